/*
 * Keeps one process-wide table of named values and owns what those values point to. Names are
 * lowered into a temporary copy before they are searched or declared, except in symFind and
 * findStringSymbolValue, which compare them as given. symSet either hands its value to symAssign
 * for a symbol that exists or goes through symDeclare, which creates the table on first use.
 * Replacement goes through symDestroyValue, which picks the way to release a value from its kind,
 * so the kind in payload[0] must be right before a value is stored in payload[1].
 */
#include "kettle/KPortable.h"

#include "install/script/STable.h"
#include "install/shell/ErrReport.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

static const char kModule[] = "STable";

static SymTable *table;
static SymObjectDestroyer objectDestroyer;

#define KIND(s) ((uint32_t)(s)->payload[0])
#define VALUE(s) ((void *)(s)->payload[1])

static void setValue(Symbol *s, void *value)
{
    s->payload[1] = (uintptr_t)value;
}

// Relies on the four screen kinds being consecutive, 32 to 35. Destroying, assigning and the
// refusals in symAssignText and symIncrement all go by this range.
static int isScreenObject(uint32_t kind)
{
    return kind >= SYM_BUTTON && kind <= SYM_SCREEN;
}

/* A lower-case copy of name (ASCII letters only: names are identifiers of
 * the scripts and the program, compared the same way on every system). */
static char *lowerCopy(const char *name)
{
    size_t n = strlen(name) + 1;
    char *copy = (char *)KMemAlloc(n, kModule, __LINE__, 0);
    memcpy(copy, name, n);
    KStrLower(copy);
    return copy;
}

// Trailing text is ignored: "12abc" gives 12, while "abc" moves end nowhere and returns 0. The
// number is held in a long long, so "3000000000" arrives whole and is then cut to 2147483647.
int symParseDecimal(const char *text, int32_t *out)
{
    char *end;
    long long v = strtoll(text, &end, 10);
    if (end == text)
        return 0;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    *out = (int32_t)v;
    return 1;
}

SymTable *symTableCreate(void)
{
    if (!table)
        table = tabCreate(NULL, symDestroyValue);
    return table;
}

SymTable *symTableGet(void)
{
    return table;
}

void destroySymbols(void)
{
    if (!table)
        return;
    // The global is cleared before the entries go, so a lookup made by a destroyer during the
    // teardown finds no table instead of one that is half gone.
    SymTable *t = table;
    table = NULL;
    tabDestroy(t);
}

void symSetObjectDestroyer(SymObjectDestroyer destroy)
{
    objectDestroyer = destroy;
}

Symbol *symFind(const char *name)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    return table ? tabFind(table, name) : NULL;
}

Symbol *symLookup(const char *name)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    char *lower = lowerCopy(name);
    Symbol *s = symFind(lower);
    KMemFree(lower, kModule, __LINE__, 0);
    return s;
}

Symbol *symDeclare(const char *name, uint32_t kind, void *value)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    SymTable *t = symTableCreate();
    char *lower = lowerCopy(name);
    if (tabFind(t, lower))
        fatal("Redeclaration of symbol %s.", lower);
    /* Without name copies the entry keeps the caller's name, which is only
       right when it is already in lower case; the lowered text is a
       temporary, so that one is always copied. */
    Symbol *s;
    if (strcmp(lower, name) && !t->copyNames) {
        t->copyNames = 1;
        s = tabInsert(t, lower);
        t->copyNames = 0;
    } else {
        s = tabInsert(t, t->copyNames ? lower : name);
    }
    KMemFree(lower, kModule, __LINE__, 0);
    s->payload[0] = kind;
    // symAssign looks at the old value first, so the slot must be null here; otherwise it would
    // free or write through whatever the new entry held.
    setValue(s, NULL);
    if (value)
        symAssign(s, value);
    return s;
}

int symAssign(Symbol *symbol, void *value)
{
    if (!symbol || !value) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    uint32_t kind = KIND(symbol);
    if (kind == SYM_STRING || isScreenObject(kind)) {
        /* Handing back the value the symbol holds must not free it. */
        if (VALUE(symbol) != value) {
            symDestroyValue(symbol);
            setValue(symbol, value);
        }
    } else if (kind == SYM_INTEGER) {
        // The cell is kept for the life of the value and only its number changes, so a pointer
        // obtained from symValue sees later assignments. Strings and screen objects are replaced,
        // and a pointer to the old one is then dead.
        int32_t *cell = (int32_t *)VALUE(symbol);
        if (!cell) {
            cell = (int32_t *)KMemAlloc(sizeof *cell, kModule, __LINE__, 0);
            setValue(symbol, cell);
        }
        // Handing back the symbol's own cell leaves it alone; freeing it would leave the symbol
        // pointing at released memory.
        if (cell != value) {
            *cell = *(const int32_t *)value;
            KMemFree(value, kModule, __LINE__, 0);
        }
    } else {
        fatal("Unrecognized symbol type");
    }
    return 1;
}

Symbol *symSet(const char *name, uint32_t kind, void *value)
{
    if (!name || !value) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    char *lower = lowerCopy(name);
    Symbol *s = table ? tabFind(table, lower) : NULL;
    if (s) {
        // The kind decides how a value is released, so a mismatch has to stop here, before
        // symAssign treats the new value as one of the old kind.
        if (KIND(s) != kind)
            fatal("Redeclaration of symbol %s using differing type.", lower);
        symAssign(s, value);
    } else {
        /* The caller's name, not the temporary: without name copies the
           table keeps the name it is given. */
        s = symDeclare(name, kind, value);
    }
    KMemFree(lower, kModule, __LINE__, 0);
    return s;
}

/* The symbol of a name taken from a script, which must exist with a value. */
static Symbol *findWithValue(const char *name)
{
    if (!name)
        fatal("undefined symbol (%s).", "Name unknown");
    Symbol *s = symLookup(name);
    if (!s || !VALUE(s))
        fatal("undefined symbol (%s).", name);
    return s;
}

int symAssignText(const char *words)
{
    // Never null and always has a value, since findWithValue ends the program otherwise.
    Symbol *s = findWithValue(words);
    // The text starts just past the name's NUL: for "count\0" followed by "12\0\0" that is words +
    // 6. A list holding only the name leaves text at the final NUL, an empty string.
    const char *text = words + strlen(words) + 1;
    uint32_t kind = KIND(s);
    if (kind == SYM_STRING) {
        size_t n = strlen(text) + 1;
        char *copy = (char *)KMemAlloc(n, kModule, __LINE__, 0);
        memcpy(copy, text, n);
        return symAssign(s, copy);
    }
    if (kind == SYM_INTEGER) {
        int32_t *value = (int32_t *)KMemAlloc(sizeof *value, kModule, __LINE__, 0);
        *value = 0;
        symParseDecimal(text, value);
        return symAssign(s, value);
    }
    if (isScreenObject(kind))
        fatal("cannot reference the specified type.");
    fatal("unrecognized symbol type.");
}

int symIncrement(const char *name)
{
    Symbol *s = findWithValue(name);
    uint32_t kind = KIND(s);
    if (kind == SYM_INTEGER) {
        // The sum is made unsigned because signed overflow is undefined; 2147483647 becomes
        // -2147483648.
        int32_t *cell = (int32_t *)VALUE(s);
        *cell = (int32_t)((uint32_t)*cell + 1u);
        return 1;
    }
    if (kind == SYM_STRING || isScreenObject(kind))
        fatal("cannot inc the specified type.");
    fatal("tried to inc unrecognized symbol type.");
}

void *symValue(Symbol *symbol)
{
    if (!symbol) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    return VALUE(symbol);
}

uint32_t symKind(Symbol *symbol)
{
    if (!symbol) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return SYM_STRING;
    }
    return KIND(symbol);
}

void symDestroyValue(SymEntry *symbol)
{
    if (!symbol)
        return;
    void *value = VALUE(symbol);
    // A symbol without a value leaves before its kind is examined, so calling this twice does no
    // harm.
    if (!value)
        return;
    uint32_t kind = KIND(symbol);
    if (kind == SYM_STRING || kind == SYM_INTEGER)
        KMemFree(value, kModule, __LINE__, 0);
    else if (isScreenObject(kind) && objectDestroyer)
        objectDestroyer(kind, value);
    else if (isScreenObject(kind))
        KMemFree(value, kModule, __LINE__, 0);
    else
        fatal("Unrecognized Symbol type.");
    setValue(symbol, NULL);
}

// The text still belongs to the table: it lasts until the symbol gets another value or the table
// is destroyed.
const char *findStringSymbolValue(const char *name)
{
    Symbol *s = symFind(name);
    if (!s || KIND(s) != SYM_STRING)
        return NULL;
    return (const char *)VALUE(s);
}

void defineStringSymbol(const char *name, const char *value)
{
    if (!name || !value) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    // The copy gives the table a block it can free itself. It is made before symSet destroys the
    // old text, so value may be the symbol's own current text.
    size_t n = strlen(value) + 1;
    char *copy = (char *)KMemAlloc(n, kModule, __LINE__, 0);
    memcpy(copy, value, n);
    symSet(name, SYM_STRING, copy);
}
