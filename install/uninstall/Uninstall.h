/* Uninstall: the removal of what installations recorded in an uninstall
 * data file (layout in install/undo/UndoStore.h), for uninstall.exe.
 *
 * The file holds the records of each save newest first, and the saves one
 * after the other in time order, with nothing that marks where one save
 * ends. The records are undone in the file's order, so that each save's
 * own records go newest first: files and values before the folders and
 * keys that hold them. Across saves that order is not the reverse of the
 * installations: a folder of an earlier save into which a later save put
 * files is still full when its turn comes, and a file that a later save
 * moved on is not yet back where the earlier move left it. So after the
 * first pass over the records, further passes take again every record not
 * done with, as long as a pass removes anything.
 *
 * Whether a record's thing is still there is looked up after its undo
 * (which reports nothing: what cannot be removed stays): a file, link or
 * folder by its path, a move by its target (undone, the file has gone back
 * to where it came from), a key or a value in the registry. A key marked
 * persistent stays by design and counts as kept, not as left; persistent
 * files and deletions were never stored. Control records have nothing to
 * undo.
 *
 * Two files are treated apart. The uninstall data file itself (a record may
 * name it) is deleted only once every record but the folders is gone, so
 * that a removal that leaves something can be run again; then the folders
 * get their passes once more, since one of them may have held it. The
 * running program cannot delete its own file: a record that names it is
 * left untouched and reported, and so is the folder that holds it.
 *
 * Every change goes through the table of changing calls (SysCalls.h):
 * the records' undos and the data file's deletion. */
#ifndef UNINSTALL_UNINSTALL_H
#define UNINSTALL_UNINSTALL_H

#include <windows.h>

#include "install/undo/UndoRecord.h"
#include "kettle/KStr.h"

/* The program's exit codes. */
#define UNINST_DONE      0  /* every record removed (or nothing was recorded) */
#define UNINST_LEFT      1  /* some things stay; they are listed and logged */
#define UNINST_BAD_FILE  2  /* the data file is missing, unreadable or damaged: nothing touched */
#define UNINST_DECLINED  3  /* the user answered no: nothing touched */
#define UNINST_RELOCATED 4  /* the removal goes on in a temporary copy (SelfCopy.h) */

/* What became of one record. */
enum {
    ITEM_PENDING,   /* still there; taken again by the next pass */
    ITEM_REMOVED,   /* removed by this run */
    ITEM_ABSENT,    /* not there, and not removed by this run */
    ITEM_KEPT,      /* stays by design (a persistent key) */
    ITEM_NONE,      /* nothing to undo (a control record) */
    ITEM_DATA_FILE, /* names the data file: goes with it at the end */
    ITEM_SELF       /* names the running program: stays */
};

typedef struct UninstallItem {
    UndoRecord *record;  /* owned by the run's list */
    int state;
} UninstallItem;

/* Told of each record as the first pass comes to it (index from 0 of
 * total), with the text that names it; on the thread of the removal. */
typedef struct UninstallSink {
    void (*record)(void *context, const char *name, unsigned index, unsigned total);
    void *context;
} UninstallSink;

/* Empty as made, so that uninstallClose may come before uninstallOpen. */
typedef struct UninstallRun {
    CUndo list;                  /* the records as loaded (done list) */
    UninstallItem *items = NULL; /* the records in the file's order */
    unsigned count = 0;
    char dataFile[GH_PATH_SIZE] = "";  /* full path */
    char self[GH_PATH_SIZE] = "";      /* the running program's file, or empty */
    /* The outcome, once uninstallRemove has run. */
    unsigned passes = 0;
    int dataFileRemoved = 0;
} UninstallRun;

/* Reads the data file into a new run (run is filled in; call
 * uninstallClose afterwards whatever the result). self is the program's
 * own file (null or empty: none). Fails with the reader's code and
 * touches nothing: 2 or 3 for a missing file, 1006 for a file that is not
 * an uninstall data file or is damaged, 38 for one cut short, another
 * system code when it cannot be read; a path that does not fit 259
 * characters fails with 206. */
int uninstallOpen(UninstallRun *run, const char *dataFile, const char *self);

/* Undoes every record (passes as above), then the data file when nothing
 * but folders was left. sink may be null. */
void uninstallRemove(UninstallRun *run, const UninstallSink *sink);

/* What stays: the things of the records left (pending or self), each
 * thing once however many records name it, and the data file when it
 * could not be deleted; uninstallCountOf counts records of a state. */
unsigned uninstallLeftCount(const UninstallRun *run);
unsigned uninstallCountOf(const UninstallRun *run, int state);

/* The things that stay, one line each ending in CR LF, in the file's
 * order, each once; the data file last when it stays. A new text (KMemFree it); an
 * empty text when nothing stays. */
char *uninstallLeftText(const UninstallRun *run);

/* The text that names a record: its path, the target of a move, a key as
 * ROOT\path and a value as ROOT\path:name. */
void uninstallRecordName(const UndoRecord *record, char *out, size_t size);

/* Frees the run's records and lists; touches nothing on the disk. */
void uninstallClose(UninstallRun *run);

/* The command line after the program's name: options first ("/S" or "/s":
 * quiet, no dialog at all; "/T:" and a number: the program is the
 * temporary copy of SelfCopy.h, and the number the handle of the process
 * that started it), then the data file's path, in double quotes or as the
 * rest of the line (so an unquoted path with spaces works). Without a path
 * the data file is "uninst.dat" in the program's own folder (self).
 * *original is 0 without "/T:". 0 with code 206 when the path does not
 * fit, 87 for an unknown option or a "/T:" without a number other than
 * 0. */
int uninstallParseCommandLine(const char *args, const char *self, char *dataFile, size_t size, int *quiet,
                              unsigned long *original);

#endif
