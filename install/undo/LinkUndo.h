/* LinkUndo: link records. Performed, a link record creates a shortcut
 * file (or, for a web address, an internet-shortcut file); undone, it
 * deletes that file when it is there. The uninstall data file keeps the
 * path of the shortcut file only. */
#ifndef UNDO_LINKUNDO_H
#define UNDO_LINKUNDO_H

#include "install/undo/UndoRecord.h"

class LinkUndo : public UndoRecord {
public:
    /* Takes copies of the texts (any may be null). */
    LinkUndo(const char *linkFile, const char *target, const char *arguments);
    ~LinkUndo() override;
    int undo() override;
    /* Creating links is not part of this build: fails with 50. */
    int perform() override;
    int read(UndoFields *stored) override;
    uint32_t size() override;
    int check(int prompt) override;

    char *linkFile;   /* the file created: with ".lnk" or ".pif", or a web link's name */
    char *target;     /* program, document or web address */
    char *arguments;  /* of a shell shortcut; may be empty */

protected:
    int storedForm(UndoFields *form) override;
};

#endif
