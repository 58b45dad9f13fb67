/* UndoRecord: the operation records of an installation and the operation
 * list CUndo that holds them.
 *
 * Everything an install script changes on the machine is first recorded,
 * and only later measured, checked, carried out, undone when the
 * installation fails or is cancelled, and saved in the uninstall data
 * file (UndoFile.h). A record is handled only through this interface; its
 * kinds (type ids of UndoStore.h) live in CtrlUndo, DiskUndo, LinkUndo,
 * MoveUndo and regundo.
 *
 * A list owns its records. The to-do list holds the records not performed
 * yet, in the order they were made; the done list the performed ones,
 * newest first. Used by one thread at a time (the main thread while a
 * script is read and while the list is saved, the install worker while
 * records are performed or undone); no lock is taken. */
#ifndef UNDO_UNDORECORD_H
#define UNDO_UNDORECORD_H

#include <windows.h>
#include <stdint.h>

#include "install/undo/UndoStore.h"

class UndoRecord {
public:
    explicit UndoRecord(uint32_t type) : type(type) {}
    /* Frees the record's own texts and data; never undoes anything. */
    virtual ~UndoRecord() {}
    /* Reverses the record's effect. What cannot be removed stays, without
       a report: every kind returns 1. */
    virtual int undo() = 0;
    /* Carries out the record's effect; a failure has been reported by the
       record (reportInstallError) before it returns 0. */
    virtual int perform() = 0;
    /* Appends the stored form to the uninstall data file; a record that
       has nothing to undo later writes nothing and returns 1. */
    virtual int write(HANDLE file);
    /* Takes the fields of its stored form, read after its type id, over
       (stored then owns no bytes); every other field stays empty or 0. */
    virtual int read(UndoFields *stored) = 0;
    /* Bytes of disk space the record uses when performed. */
    virtual uint32_t size() = 0;
    /* The pre-run check: verifies what the record needs (asking the user
       where its kind does, when prompt is set) and adds its space to the
       drive's count of the space table. */
    virtual int check(int prompt) = 0;
    /* Once the installation has been saved and can no longer be rolled
       back: drops what the record kept aside for a rollback (a deleted or
       replaced file). Nothing for most kinds. */
    virtual void finish() {}

    uint32_t type;

protected:
    /* The stored form for write, pointing at the record's own fields; 0
       when the record stores nothing. */
    virtual int storedForm(UndoFields *form) = 0;
};

/* Makes an empty record of the kind of a type id; null (code 1006) for a
 * number that names no kind. */
UndoRecord *newUndoRecord(uint32_t type);

/* A node of a list, allocated zero-filled with the tag "UNDO". */
struct UNDO {
    UNDO *next;
    UNDO *prev;
    UndoRecord *record;
};

/* Where addToDo puts a record. */
#define UNDO_AT_END   0
#define UNDO_AT_FRONT 1

class CUndo {
public:
    CUndo();
    /* Destroys every record without undoing it. */
    ~CUndo();

    /* Destroys the done list's records (not undone), then puts the record
       into the to-do list. */
    void addToDo(UndoRecord *record, int position);
    /* 0 when the to-do list is empty; otherwise moves its first record to
       the front of the done list and performs it: 2 when that succeeded,
       1 when it failed (the record stays done, so undoAll undoes it too). */
    int performNext();
    /* 0 when the done list is empty; otherwise moves its first (newest)
       record to the front of the to-do list and undoes it: 2 or 1. */
    int undoNewest();
    /* undoNewest until the done list is empty, whatever single undos give. */
    void undoAll();
    uint32_t toDoSize();
    uint32_t doneSize();
    /* Empties the space table, checks every to-do record in order (the
       first that fails ends it with 0), then gives the space verdict. */
    int checkAll(int prompt);
    /* Writes every done record, newest first; the first failure gives 0. */
    int writeAll(HANDLE file);
    /* Destroys the to-do list's records, then puts the record at the front
       of the done list (for records read back from a file). */
    void addDone(UndoRecord *record);
    /* Destroys every record of both lists without undoing. */
    void clearAll();

    UNDO *toDo;      /* first to perform */
    UNDO *toDoLast;
    UNDO *done;      /* newest */
    UNDO *doneLast;  /* oldest */
};

/* Helpers of the record kinds. */
uint32_t undoClusterSize(const char *path);
void undoAddSpace(const char *path, uint32_t bytes);
/* A file (not a folder) of that name is there; asks no disc and leaves an
 * install run as it is. */
int undoIsFile(const char *path);
/* Deletes the file when it is there; a file that cannot be removed stays. */
void undoDeleteFile(const char *path);
/* A file moved aside (to the side name *aside) goes back to path; *aside is
 * then freed and none. One that cannot go back stays under its side name,
 * which *aside keeps. The last error is as before. */
void undoPutBack(char **aside, const char *path);
/* Deletes the file moved aside, once it is no longer needed, and frees
 * its name (*aside none; nothing to do when it already is). */
void undoDropAside(char **aside);
/* KMemFree of a text that may be none. */
void undoFreeText(char *text);

#endif
