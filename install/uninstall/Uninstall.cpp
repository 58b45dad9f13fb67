#include "install/uninstall/Uninstall.h"
#include "install/uninstall/UninstRes.h"
#include "install/engine/FileUtil.h"
#include "install/engine/RegFuncs.h"
#include "install/engine/SysCalls.h"
#include "install/shell/ShellText.h"
#include "install/undo/DiskUndo.h"
#include "install/undo/LinkUndo.h"
#include "install/undo/MoveUndo.h"
#include "install/undo/UndoFile.h"
#include "install/undo/regundo.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <string.h>

static const char kModule[] = "Uninstall";
static const char kDefaultDataFile[] = "uninst.dat";

/* The path a file-like record names: the file, the link or the folder. */
static const char *recordPath(const UndoRecord *r)
{
    switch (r->type) {
    case UNDO_FILE:
        return ((const FileUndo *)r)->destination;
    case UNDO_DIRECTORY:
        return ((const DirUndo *)r)->path;
    case UNDO_LINK:
        return ((const LinkUndo *)r)->linkFile;
    default:
        return NULL;
    }
}


/* Whether the thing the record made is still there. */
static int stillThere(const UndoRecord *r)
{
    DWORD error = GetLastError();
    int there = 0;
    switch (r->type) {
    case UNDO_FILE:
    case UNDO_LINK:
        there = pathExists(recordPath(r));
        break;
    case UNDO_DIRECTORY:
        there = isFolder(recordPath(r));
        break;
    case UNDO_MOVE: {
        const MoveUndo *m = (const MoveUndo *)r;
        there = m->from && m->from[0] && pathExists(m->to);
        break;
    }
    case UNDO_REG_KEY: {
        const RegKeyUndo *k = (const RegKeyUndo *)r;
        there = k->path && keyExists((HKEY)(ULONG_PTR)k->root, k->path);
        break;
    }
    case UNDO_REG_VALUE: {
        const RegValueUndo *v = (const RegValueUndo *)r;
        there = v->path && v->name && valueExists((HKEY)(ULONG_PTR)v->root, v->path, v->name);
        break;
    }
    }
    SetLastError(error);
    return there;
}

static int samePath(const char *a, const char *b)
{
    return a && b && a[0] && b[0] && !lstrcmpiA(a, b);
}

/* The state a record starts in. */
static int firstState(const UninstallRun *run, const UndoRecord *r)
{
    if (r->type == UNDO_CONTROL)
        return ITEM_NONE;
    if (r->type == UNDO_REG_KEY && (((const RegKeyUndo *)r)->flags & REGKEY_PERSISTENT))
        return ITEM_KEPT;
    const char *path = recordPath(r);
    if (r->type == UNDO_MOVE)
        path = ((const MoveUndo *)r)->to;
    if (r->type != UNDO_DIRECTORY) {
        if (samePath(path, run->self))
            return ITEM_SELF;
        if (samePath(path, run->dataFile))
            return ITEM_DATA_FILE;
    }
    return ITEM_PENDING;
}

int uninstallOpen(UninstallRun *run, const char *dataFile, const char *self)
{
    if (!run || !dataFile || !dataFile[0]) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    run->items = NULL;
    run->count = 0;
    run->passes = 0;
    run->dataFileRemoved = 0;
    run->self[0] = 0;
    /* The full path, to tell the data file among the records' paths. */
    char *namePart;
    DWORD n = GetFullPathNameA(dataFile, sizeof run->dataFile, run->dataFile, &namePart);
    if (!n || n >= sizeof run->dataFile) {
        run->dataFile[0] = 0;
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (self && !KStrCopy(run->self, sizeof run->self, self)) {
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (!loadUninstallFile(&run->list, run->dataFile))
        return 0;
    for (UNDO *u = run->list.done; u; u = u->next)
        run->count++;
    if (run->count)
        run->items = (UninstallItem *)KMemAlloc(run->count * sizeof(UninstallItem), kModule, __LINE__, KMEM_ZEROFILL);
    /* Each record read went to the head of the done list: the file's
       order runs from its tail. */
    unsigned i = 0;
    for (UNDO *u = run->list.doneLast; u; u = u->prev, i++) {
        run->items[i].record = u->record;
        run->items[i].state = firstState(run, u->record);
    }
    return 1;
}

/* One pass over the pending records of the kinds asked for: each one
 * whose thing is there is undone and looked at again. A thing that is not
 * there stays pending: a later record (a move of a later save that took
 * the file on) may bring it back. Returns how many this pass removed. */
static unsigned removalPass(UninstallRun *run, int foldersOnly, const UninstallSink *sink)
{
    unsigned gone = 0;
    char name[GH_TEXT_SIZE];
    for (unsigned i = 0; i < run->count; i++) {
        UninstallItem *item = &run->items[i];
        if (sink && sink->record) {
            uninstallRecordName(item->record, name, sizeof name);
            sink->record(sink->context, name, i, run->count);
        }
        if (item->state != ITEM_PENDING || (foldersOnly && item->record->type != UNDO_DIRECTORY))
            continue;
        if (!stillThere(item->record))
            continue;
        item->record->undo();
        if (!stillThere(item->record)) {
            item->state = ITEM_REMOVED;
            gone++;
        }
    }
    run->passes++;
    return gone;
}

/* Passes while one removes something; then what is pending and not there
 * was gone before. */
static void passes(UninstallRun *run, int foldersOnly, const UninstallSink *sink)
{
    if (removalPass(run, foldersOnly, sink))
        while (removalPass(run, foldersOnly, NULL))
            ;
}

/* Pending records whose thing is not there: gone before this run. */
static void markAbsent(UninstallRun *run)
{
    for (unsigned i = 0; i < run->count; i++)
        if (run->items[i].state == ITEM_PENDING && !stillThere(run->items[i].record))
            run->items[i].state = ITEM_ABSENT;
}

/* Whether a record other than a folder is still pending. */
static int anythingButFolders(const UninstallRun *run)
{
    for (unsigned i = 0; i < run->count; i++)
        if (run->items[i].state == ITEM_PENDING && run->items[i].record->type != UNDO_DIRECTORY)
            return 1;
    return 0;
}

void uninstallRemove(UninstallRun *run, const UninstallSink *sink)
{
    if (!run) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    DWORD error = GetLastError();
    /* The first pass tells the sink of every record; the later ones are
       quick and go unannounced. */
    passes(run, 0, sink);
    markAbsent(run);
    if (!anythingButFolders(run)) {
        if (!pathExists(run->dataFile) || sysDeleteFileA(run->dataFile))
            run->dataFileRemoved = 1;
        if (run->dataFileRemoved) {
            for (unsigned i = 0; i < run->count; i++)
                if (run->items[i].state == ITEM_DATA_FILE)
                    run->items[i].state = ITEM_REMOVED;
            passes(run, 1, NULL);
            markAbsent(run);
        }
    }
    SetLastError(error);
}

unsigned uninstallCountOf(const UninstallRun *run, int state)
{
    unsigned n = 0;
    for (unsigned i = 0; run && i < run->count; i++)
        n += run->items[i].state == state;
    return n;
}

static int staysAfterRun(const UninstallItem *item)
{
    return item->state == ITEM_PENDING || item->state == ITEM_SELF;
}

/* Whether an earlier record that stays names the same thing: every block
 * of a script records the folders of its destination, so one folder has
 * many records. */
static int staysAlready(const UninstallRun *run, unsigned i)
{
    char name[GH_TEXT_SIZE], earlier[GH_TEXT_SIZE];
    const UndoRecord *r = run->items[i].record;
    uninstallRecordName(r, name, sizeof name);
    for (unsigned j = 0; j < i; j++) {
        const UndoRecord *e = run->items[j].record;
        if (!staysAfterRun(&run->items[j]) || e->type != r->type)
            continue;
        uninstallRecordName(e, earlier, sizeof earlier);
        if (!lstrcmpiA(name, earlier))
            return 1;
    }
    return 0;
}

unsigned uninstallLeftCount(const UninstallRun *run)
{
    if (!run)
        return 0;
    /* Records that name the data file stand for it: it counts once. */
    unsigned n = !run->dataFileRemoved;
    for (unsigned i = 0; i < run->count; i++)
        n += staysAfterRun(&run->items[i]) && !staysAlready(run, i);
    return n;
}

void uninstallRecordName(const UndoRecord *r, char *out, size_t size)
{
    if (!out || !size)
        return;
    out[0] = 0;
    if (!r)
        return;
    switch (r->type) {
    case UNDO_MOVE: {
        const MoveUndo *m = (const MoveUndo *)r;
        KStrCopy(out, size, m->to);
        break;
    }
    case UNDO_REG_KEY: {
        const RegKeyUndo *k = (const RegKeyUndo *)r;
        const char *root = rootKeyName((HKEY)(ULONG_PTR)k->root);
        KStrFormat(out, size, "%s\\%s", root ? root : "?", k->path ? k->path : "");
        break;
    }
    case UNDO_REG_VALUE: {
        const RegValueUndo *v = (const RegValueUndo *)r;
        const char *root = rootKeyName((HKEY)(ULONG_PTR)v->root);
        KStrFormat(out, size, "%s\\%s:%s", root ? root : "?", v->path ? v->path : "", v->name ? v->name : "");
        break;
    }
    default:
        KStrCopy(out, size, recordPath(r));
        break;
    }
}

/* A folder with nothing in it (one that cannot be listed counts as
 * empty: its removal failed for another reason). */
static int folderIsEmpty(const char *path)
{
    char pattern[GH_PATH_SIZE];
    if (!KStrCopy(pattern, sizeof pattern, path) || !joinPath(pattern, "*", sizeof pattern))
        return 1;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    int empty = 1;
    do {
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
            empty = 0;
    } while (empty && FindNextFileA(h, &found));
    FindClose(h);
    return empty;
}

/* Appends a line and CR LF to a growing text. */
static void addLine(char **text, size_t *length, const char *line)
{
    size_t n = strlen(line);
    *text = (char *)KMemReAlloc(*text, *length + n + 3, kModule, __LINE__, 0);
    memcpy(*text + *length, line, n);
    memcpy(*text + *length + n, "\r\n", 3);
    *length += n + 2;
}

char *uninstallLeftText(const UninstallRun *run)
{
    char *text = (char *)KMemAlloc(1, kModule, __LINE__, 0);
    size_t length = 0;
    text[0] = 0;
    if (!run)
        return text;
    char name[GH_TEXT_SIZE], line[GH_TEXT_SIZE];
    for (unsigned i = 0; i < run->count; i++) {
        const UninstallItem *item = &run->items[i];
        if (!staysAfterRun(item) || staysAlready(run, i))
            continue;
        uninstallRecordName(item->record, name, sizeof name);
        UINT id = 0;
        const char *from = "";
        if (item->state == ITEM_SELF)
            id = IDS_UNINST_LEFT_SELF;
        else if (item->record->type == UNDO_DIRECTORY && !folderIsEmpty(name))
            id = IDS_UNINST_LEFT_FOLDER;
        else if (item->record->type == UNDO_MOVE) {
            id = IDS_UNINST_LEFT_MOVE;
            from = ((const MoveUndo *)item->record)->from;
        }
        if (!id || !formatString(line, sizeof line, id, name, from))
            KStrCopy(line, sizeof line, name);
        addLine(&text, &length, line);
    }
    if (!run->dataFileRemoved) {
        if (!formatString(line, sizeof line, IDS_UNINST_LEFT_DATA, run->dataFile))
            KStrCopy(line, sizeof line, run->dataFile);
        addLine(&text, &length, line);
    }
    return text;
}

void uninstallClose(UninstallRun *run)
{
    if (!run)
        return;
    if (run->items)
        KMemFree(run->items, kModule, __LINE__, 0);
    run->items = NULL;
    run->count = 0;
    run->list.clearAll();
}

int uninstallParseCommandLine(const char *args, const char *self, char *dataFile, size_t size, int *quiet,
                              unsigned long *original)
{
    if (!args || !dataFile || !size || !quiet || !original) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    *quiet = 0;
    *original = 0;
    dataFile[0] = 0;
    const char *p = args;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p != '/')
            break;
        if ((p[1] == 'S' || p[1] == 's') && (!p[2] || p[2] == ' ' || p[2] == '\t')) {
            *quiet = 1;
            p += 2;
            continue;
        }
        if ((p[1] == 'T' || p[1] == 't') && p[2] == ':' && p[3] >= '0' && p[3] <= '9') {
            /* A handle value: at most 10 digits, below 2^32. */
            unsigned long long value = 0;
            const char *digit = p + 3;
            while (*digit >= '0' && *digit <= '9' && digit - p < 14)
                value = value * 10 + (unsigned)(*digit++ - '0');
            if (value && value <= 0xFFFFFFFFull && (!*digit || *digit == ' ' || *digit == '\t')) {
                *original = (unsigned long)value;
                p = digit;
                continue;
            }
        }
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    char path[GH_PATH_SIZE];
    size_t n;
    if (*p == '"') {
        const char *end = strchr(++p, '"');
        n = end ? (size_t)(end - p) : strlen(p);
    } else {
        n = strlen(p);
        while (n && (p[n - 1] == ' ' || p[n - 1] == '\t'))
            n--;
    }
    if (n >= sizeof path) {
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    memcpy(path, p, n);
    path[n] = 0;
    if (!path[0]) {
        /* The default: the data file beside the program. */
        if (!KStrCopy(path, sizeof path, self ? self : "")) {
            KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        char *slash = strrchr(path, '\\');
        if (slash)
            slash[1] = 0;
        else
            path[0] = 0;
        if (!joinPath(path, kDefaultDataFile, sizeof path)) {
            KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
    }
    if (!KStrCopy(dataFile, size, path)) {
        dataFile[0] = 0;
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return 1;
}
