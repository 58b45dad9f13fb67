#include "install/undo/UndoRecord.h"
#include "install/engine/DiskSpace.h"
#include "install/engine/FileUtil.h"
#include "install/engine/SysCalls.h"
#include "install/undo/CtrlUndo.h"
#include "install/undo/DiskUndo.h"
#include "install/undo/LinkUndo.h"
#include "install/undo/MoveUndo.h"
#include "install/undo/regundo.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

static const char kModule[] = "UndoRecord";

uint32_t undoClusterSize(const char *path)
{
    if (!path || !path[0])
        return 0;
    return clusterSize(path[0]);
}

void undoAddSpace(const char *path, uint32_t bytes)
{
    addSpaceNeeded(path, bytes);
}

int undoIsFile(const char *path)
{
    DWORD attributes = pathAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void undoDeleteFile(const char *path)
{
    if (!undoIsFile(path))
        return;
    DWORD error = GetLastError();
    sysDeleteFileA(path);
    SetLastError(error);
}

void undoPutBack(char **aside, const char *path)
{
    DWORD error = GetLastError();
    if (sysMoveFileA(*aside, path)) {
        undoFreeText(*aside);
        *aside = NULL;
    }
    SetLastError(error);
}

void undoDropAside(char **aside)
{
    if (!*aside)
        return;
    DWORD error = GetLastError();
    sysDeleteFileA(*aside);
    SetLastError(error);
    undoFreeText(*aside);
    *aside = NULL;
}

void undoFreeText(char *text)
{
    if (text)
        KMemFree(text, kModule, __LINE__, 0);
}

/* The stream of a save: the file's writes through the table of changing
 * calls. */
static int writeToFile(void *context, const void *data, uint32_t count)
{
    DWORD put = 0;
    if (!sysWriteFile((HANDLE)context, data, count, &put, NULL))
        return 0;
    if (put != count) {
        KErrSetCode(ERROR_WRITE_FAULT);
        return 0;
    }
    return 1;
}

int UndoRecord::write(HANDLE file)
{
    UndoFields form = {};
    if (!file || file == INVALID_HANDLE_VALUE) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    form.type = type;
    if (!storedForm(&form))
        return 1;
    UndoOutput out = {writeToFile, file};
    return undoWriteFields(&out, &form);
}

UndoRecord *newUndoRecord(uint32_t type)
{
    switch (type) {
    case UNDO_FILE:
        return new FileUndo(NULL, NULL, NULL, 0, NULL);
    case UNDO_DIRECTORY:
        return new DirUndo(NULL);
    case UNDO_LINK:
        return new LinkUndo(NULL, NULL, NULL);
    case UNDO_MOVE:
        return new MoveUndo(NULL, NULL);
    case UNDO_REG_KEY:
        return new RegKeyUndo(0, NULL, 0);
    case UNDO_REG_VALUE:
        return new RegValueUndo(0, NULL, NULL, 0, NULL, 0);
    case UNDO_CONTROL:
        return new CtrlUndo(0);
    default:
        KErrSetCode(UNDO_ERR_DAMAGED);
        return NULL;
    }
}

/* The lists. */

static UNDO *newNode(UndoRecord *record)
{
    UNDO *node = (UNDO *)KMemAlloc(sizeof(UNDO), "UNDO", KERR_LOC_OBJECT, KMEM_ZEROFILL);
    node->record = record;
    return node;
}

static void takeOut(UNDO **first, UNDO **last, UNDO *node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        *first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        *last = node->prev;
    node->next = node->prev = NULL;
}

static void pushFront(UNDO **first, UNDO **last, UNDO *node)
{
    node->prev = NULL;
    node->next = *first;
    if (*first)
        (*first)->prev = node;
    else
        *last = node;
    *first = node;
}

static void pushBack(UNDO **first, UNDO **last, UNDO *node)
{
    node->next = NULL;
    node->prev = *last;
    if (*last)
        (*last)->next = node;
    else
        *first = node;
    *last = node;
}

static void destroyAll(UNDO **first, UNDO **last)
{
    while (*first) {
        UNDO *node = *first;
        takeOut(first, last, node);
        delete node->record;
        KMemFree(node, "UNDO", KERR_LOC_OBJECT, 0);
    }
}

static uint32_t sizeOf(const UNDO *node)
{
    uint32_t total = 0;
    for (; node; node = node->next)
        total += node->record->size();
    return total;
}

CUndo::CUndo() : toDo(NULL), toDoLast(NULL), done(NULL), doneLast(NULL) {}

CUndo::~CUndo()
{
    clearAll();
}

void CUndo::addToDo(UndoRecord *record, int position)
{
    if (!record) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    destroyAll(&done, &doneLast);
    UNDO *node = newNode(record);
    if (position == UNDO_AT_FRONT)
        pushFront(&toDo, &toDoLast, node);
    else
        pushBack(&toDo, &toDoLast, node);
}

int CUndo::performNext()
{
    UNDO *node = toDo;
    if (!node)
        return 0;
    takeOut(&toDo, &toDoLast, node);
    pushFront(&done, &doneLast, node);
    return node->record->perform() ? 2 : 1;
}

int CUndo::undoNewest()
{
    UNDO *node = done;
    if (!node)
        return 0;
    takeOut(&done, &doneLast, node);
    pushFront(&toDo, &toDoLast, node);
    return node->record->undo() ? 2 : 1;
}

void CUndo::undoAll()
{
    while (undoNewest())
        ;
}

uint32_t CUndo::toDoSize()
{
    return sizeOf(toDo);
}

uint32_t CUndo::doneSize()
{
    return sizeOf(done);
}

int CUndo::checkAll(int prompt)
{
    resetSpaceTable();
    for (UNDO *node = toDo; node; node = node->next)
        if (!node->record->check(prompt))
            return 0;
    return checkSpace(prompt);
}

int CUndo::writeAll(HANDLE file)
{
    for (UNDO *node = done; node; node = node->next)
        if (!node->record->write(file))
            return 0;
    return 1;
}

void CUndo::addDone(UndoRecord *record)
{
    if (!record) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    destroyAll(&toDo, &toDoLast);
    pushFront(&done, &doneLast, newNode(record));
}

void CUndo::clearAll()
{
    destroyAll(&toDo, &toDoLast);
    destroyAll(&done, &doneLast);
}
