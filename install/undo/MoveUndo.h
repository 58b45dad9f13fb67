/* MoveUndo: move records, made by "movefile" (from and to) and by
 * "deletefile" (from only).
 *
 * A move moves the file or folder without replacing anything; undone, it
 * moves it back when the target is there. A delete deletes a file, or
 * removes a folder's empty sub-folders depth first and then the folder
 * itself (files are never deleted that way; a folder that keeps files
 * fails); it is not kept in the uninstall data file. Moves and deletes
 * take no space.
 *
 * A deleted file is only moved aside while the installation runs, so that
 * a rollback can put it back; finish, called once the installation
 * has been saved, deletes it for good. */
#ifndef UNDO_MOVEUNDO_H
#define UNDO_MOVEUNDO_H

#include "install/undo/UndoRecord.h"

class MoveUndo : public UndoRecord {
public:
    /* Takes copies of the texts; to null makes a delete record. */
    MoveUndo(const char *from, const char *to);
    ~MoveUndo() override;
    int undo() override;
    int perform() override;
    int read(UndoFields *stored) override;
    uint32_t size() override;
    int check(int prompt) override;

    /* Deletes a deleted file kept aside for good; nothing for other
       moves. */
    void finish() override;

    char *from;
    char *to;
    /* A deleted file's side name while the run may still be rolled back;
       null otherwise. */
    char *aside;

protected:
    int storedForm(UndoFields *form) override;

private:
    int remove();
};

#endif
