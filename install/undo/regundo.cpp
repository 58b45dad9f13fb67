#include "install/undo/regundo.h"
#include "install/engine/MiscSupp.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <string.h>

static const char kModule[] = "regundo";

/* Two clusters of the Windows folder's drive, where the registry lives. */
static uint32_t registrySpace(char *drive)
{
    char windows[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (!n || n >= sizeof windows)
        windows[0] = 0;
    drive[0] = windows[0];
    drive[1] = 0;
    return 2 * undoClusterSize(drive);
}

RegKeyUndo::RegKeyUndo(uint32_t root, const char *path, uint32_t flags)
    : UndoRecord(UNDO_REG_KEY), root(root), path(copyStringOrNone(path)), flags(flags)
{
}

RegKeyUndo::~RegKeyUndo()
{
    undoFreeText(path);
}

int RegKeyUndo::undo()
{
    return 1;
}

int RegKeyUndo::perform()
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

int RegKeyUndo::read(UndoFields *stored)
{
    root = stored->field[0].number;
    path = stored->field[1].bytes;
    flags = stored->field[2].number;
    stored->field[1].bytes = NULL;
    return 1;
}

uint32_t RegKeyUndo::size()
{
    char drive[2];
    return registrySpace(drive);
}

int RegKeyUndo::check(int prompt)
{
    char drive[2];
    undoAddSpace(drive, registrySpace(drive));
    return 1;
}

int RegKeyUndo::storedForm(UndoFields *form)
{
    form->field[0].number = root;
    undoSetText(&form->field[1], path);
    form->field[2].number = flags;
    return 1;
}

RegValueUndo::RegValueUndo(uint32_t root, const char *path, const char *name, uint32_t valueType,
                           const void *data, uint32_t dataSize)
    : UndoRecord(UNDO_REG_VALUE), root(root), path(copyStringOrNone(path)), name(copyStringOrNone(name)),
      valueType(valueType), data(NULL), dataSize(data ? dataSize : 0)
{
    if (this->dataSize) {
        this->data = (char *)KMemAlloc(this->dataSize, kModule, __LINE__, 0);
        memcpy(this->data, data, this->dataSize);
    }
}

RegValueUndo::~RegValueUndo()
{
    undoFreeText(path);
    undoFreeText(name);
    if (data)
        KMemFree(data, kModule, __LINE__, 0);
}

int RegValueUndo::undo()
{
    return 1;
}

int RegValueUndo::perform()
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

int RegValueUndo::read(UndoFields *stored)
{
    root = stored->field[0].number;
    path = stored->field[1].bytes;
    name = stored->field[2].bytes;
    valueType = stored->field[3].number;
    dataSize = stored->field[4].length;
    if (dataSize) {
        data = stored->field[4].bytes;
        stored->field[4].bytes = NULL;
    }
    stored->field[1].bytes = stored->field[2].bytes = NULL;
    return 1;
}

uint32_t RegValueUndo::size()
{
    char drive[2];
    return dataSize + registrySpace(drive);
}

int RegValueUndo::check(int prompt)
{
    char drive[2];
    undoAddSpace(drive, dataSize + registrySpace(drive));
    return 1;
}

int RegValueUndo::storedForm(UndoFields *form)
{
    form->field[0].number = root;
    undoSetText(&form->field[1], path);
    undoSetText(&form->field[2], name);
    form->field[3].number = valueType;
    form->field[4].bytes = data;
    form->field[4].length = dataSize;
    return 1;
}
