/* regundo: registry key records and registry value records.
 *
 * A key record stands for one key that the installation creates (root,
 * path and the key flags below); a value record for one value it sets
 * (root, key path, name, type and data). Both weigh two clusters of the
 * Windows folder's drive, a value its data besides. The uninstall data
 * file keeps every field of both.
 *
 * Writing and removing keys and values is not part of this build: both
 * kinds' perform fails with 50 and their undo does nothing. */
#ifndef UNDO_REGUNDO_H
#define UNDO_REGUNDO_H

#include "install/undo/UndoRecord.h"

/* Key flags. */
#define REGKEY_PERSISTENT 0x1u  /* undo leaves the key in place */
#define REGKEY_CREATED    0x2u  /* not created by perform; deleted by undo */
#define REGKEY_KILLSUB    0x4u  /* undo deletes the key's whole tree */

class RegKeyUndo : public UndoRecord {
public:
    /* Takes a copy of the path. */
    RegKeyUndo(uint32_t root, const char *path, uint32_t flags);
    ~RegKeyUndo() override;
    int undo() override;
    int perform() override;
    int read(UndoFields *stored) override;
    uint32_t size() override;
    int check(int prompt) override;

    uint32_t root;  /* the value of a predefined root handle */
    char *path;
    uint32_t flags;

protected:
    int storedForm(UndoFields *form) override;
};

class RegValueUndo : public UndoRecord {
public:
    /* Takes copies of the texts and of the size bytes of data. */
    RegValueUndo(uint32_t root, const char *path, const char *name, uint32_t valueType, const void *data,
                 uint32_t dataSize);
    ~RegValueUndo() override;
    int undo() override;
    int perform() override;
    int read(UndoFields *stored) override;
    uint32_t size() override;
    int check(int prompt) override;

    uint32_t root;
    char *path;
    char *name;
    uint32_t valueType;  /* REG_SZ, REG_BINARY, REG_DWORD or REG_MULTI_SZ */
    char *data;          /* null when dataSize is 0 */
    uint32_t dataSize;

protected:
    int storedForm(UndoFields *form) override;
};

#endif
