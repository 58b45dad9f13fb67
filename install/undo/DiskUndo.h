/* DiskUndo: file records and directory records.
 *
 * A file record copies one file into place (out of the setup archives,
 * from a disc or disk, or from another labelled disc), packs one file into
 * an archive on the user's disk, or only registers a file (made by the
 * game, or the archive of an archive-building block) so that rollback and
 * uninstall delete it. A directory record makes one folder with its
 * missing parents; undone, it removes the folder when it is empty.
 *
 * The record of an archive-building block whose archive exists already
 * keeps the archive's bytes when it is performed, so that a rollback
 * restores the archive as it was rather than deleting it. A copy onto a
 * file that is there already moves that file aside first and a rollback
 * puts it back; it is deleted once the installation has been saved. A
 * rollback deletes only what the record wrote, and removes only folders
 * the record made.
 *
 * The uninstall data file keeps the destination of a file record, unless
 * the file is persistent or went into an archive, and the path of a
 * directory record. */
#ifndef UNDO_DISKUNDO_H
#define UNDO_DISKUNDO_H

#include "install/undo/UndoRecord.h"

/* File flags. */
#define FILE_PERSISTENT   0x0001u  /* stays at uninstall: not stored */
#define FILE_ARCHIVED     0x0002u  /* the source is in the setup archives */
#define FILE_CREATED      0x0004u  /* nothing copied; only deleted on undo */
#define FILE_LINK_TASK    0x0008u  /* progress shows the shortcut task */
#define FILE_CREATE_QAR   0x0010u  /* the record of a built archive itself */
#define FILE_IN_QAR       0x0020u  /* packed into the archive named by archive */
#define FILE_ENCRYPT      0x0080u  /* enciphered with extra as key */
#define FILE_SYSTEM       0x0100u  /* a shared system file, never deleted */
#define FILE_KILL_REBOOT  0x0400u  /* deleted at the next restart */
#define FILE_QAR_RAW      0x0800u  /* stored plain in the archive */
#define FILE_VOLUME       0x4000u  /* on the disc labelled extra */

/* Whether a path has a ".." component: a source that would leave its
 * archive or disc folder, or a destination (often made from a symbol) that
 * would leave the folder it was recorded under. A file record with such a
 * path is refused, never carried out. */
int pathClimbs(const char *path);

/* Missing sources of this run's checks; the run sets it to 0 as it
 * starts. After MISS_PROMPTS misses a missing source fails its check
 * without asking again. */
extern int missCount;
#define MISS_PROMPTS 3

class FileUndo : public UndoRecord {
public:
    /* Takes copies of the texts (any may be null). */
    FileUndo(const char *source, const char *destination, const char *archive, uint32_t flags,
             const char *extra);
    ~FileUndo() override;
    int undo() override;
    int perform() override;
    int read(UndoFields *stored) override;
    uint32_t size() override;
    int check(int prompt) override;

    char *source;
    char *destination;  /* the name inside the archive with FILE_IN_QAR */
    char *archive;
    uint32_t flags;
    char *extra;        /* disc label (FILE_VOLUME) or key (FILE_ENCRYPT) */
    /* The record of a built archive that was already there: its bytes as
       they were, which a rollback puts back instead of deleting the
       archive with the earlier entries. Null otherwise. */
    char *saved;
    uint32_t savedLength;
    /* Set by a perform that did not write the destination (it failed or
       was cancelled): whatever is there is not this installation's, and a
       rollback leaves it. Records read back from the uninstall data file
       have it clear. */
    int notWritten;
    /* The file that was at the destination before the copy, moved aside
       to this side name while the run may still be rolled back (a
       rollback puts it back); null when there was none. */
    char *earlier;
    /* Deletes the earlier file for good. */
    void finish() override;

protected:
    int storedForm(UndoFields *form) override;

private:
    int pack();
    /* The source's size as measured for progress and space; 0 when the
       record adds nothing. */
    uint32_t measure(int *fromSource);
};

class DirUndo : public UndoRecord {
public:
    explicit DirUndo(const char *path);
    ~DirUndo() override;
    int undo() override;
    int perform() override;
    int read(UndoFields *stored) override;
    uint32_t size() override;
    int check(int prompt) override;

    char *path;
    /* Set by a perform that found the folder there already: a rollback
       leaves it. Records read back from the uninstall data file have it
       clear, so an uninstall removes the folder when it is empty. */
    int existed;
    /* A folder the script's directory prompt made before the run (to try
       the chosen folder): it is there when the record is performed, yet a
       rollback removes it when empty, since the installation made it. */
    int madeEarlier;

protected:
    int storedForm(UndoFields *form) override;
};

#endif
