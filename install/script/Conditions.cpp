/* Conditions: reading and evaluating the two condition languages (the
 * grammar is in Conditions.h). */
#include "kettle/KPortable.h"

#include "install/script/Conditions.h"
#include "install/script/STable.h"
#include "install/script/Script.h"
#include "install/engine/MiscSupp.h"
#include "install/shell/ErrReport.h"
#include "install/shell/Seams.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

#include <string.h>

// Reads two small condition languages from a Script token reader and answers them through the
// host's ConditionQueries table. The "if" form is read and answered in one pass. The property form
// is split: conditionParse turns the text into a TCondition that owns heap copies of its operands,
// conditionEvaluate can then test it repeatedly, and destroyCondition frees the operands. A
// machineTest in the table replaces the tests of the machine, and its answer is returned without
// applying "not".
static const char kModule[] = "Conditions";

static int isWord(const char *word, const char *keyword)
{
    return KStrEqualNoCase(word, keyword);
}

// The size is not passed along, so word must point to a buffer of at least SCRIPT_WORD_SIZE bytes.
static void readWord(Script *reader, char *word)
{
    reader->expect(TOKEN_WORD, word, SCRIPT_WORD_SIZE);
}

/* Reads words while they are "not"; the first other word is left in word.
 * Returns the parity of the "not" words. */
static int readNegations(Script *reader, char *word)
{
    int negate = 0;
    readWord(reader, word);
    while (isWord(word, "not")) {
        // Toggling keeps the value at exactly 0 or 1, which the final comparisons with the result
        // rely on: "not not defined X" gives 0.
        negate = !negate;
        readWord(reader, word);
    }
    return negate;
}

static int32_t readInteger(Script *reader)
{
    int32_t n = 0;
    reader->readNumber(TOKEN_NUMBER, &n);
    return n;
}

/* "file" (0) or "afile" (1); anything else is a syntax error. */
static int readFileKind(Script *reader)
{
    char word[SCRIPT_WORD_SIZE];
    readWord(reader, word);
    if (isWord(word, "file"))
        return 0;
    if (isWord(word, "afile"))
        return 1;
    // This does not return, so no value follows it.
    reader->errUnexpectedToken();
}

static int fileHasVersion(const ConditionQueries *q, const char *path, const char *expected)
{
    uint32_t high, low;
    // A file whose version cannot be had counts as not matching, so "not filever" is true for it.
    if (!q->fileVersion(path, &high, &low))
        return 0;
    char text[64];
    KStrFormat(text, sizeof text, "%d.%d.%d.%d", (int)(high >> 16), (int)(high & 0xFFFF), (int)(low >> 16),
               (int)(low & 0xFFFF));
    return !strcmp(text, expected);
}

// Each branch reads all its operands before it asks a query, so the reader stands at the closing
// parenthesis whatever the answer is.
int conditionEvaluateIf(const ConditionQueries *q, Script *reader)
{
    char word[SCRIPT_WORD_SIZE], a[SCRIPT_WORD_SIZE], b[SCRIPT_WORD_SIZE];
    reader->expectChar('(');
    int negate = readNegations(reader, word);
    /* A test of the machine the host decides as a whole. */
    int decided = 0;
    int result;
    if (isWord(word, "defined")) {
        readWord(reader, a);
        result = symFind(a) != NULL;
    } else if (isWord(word, "equal") || isWord(word, "equali")) {
        int ignoreCase = isWord(word, "equali");
        readWord(reader, a);
        readWord(reader, b);
        result = ignoreCase ? KStrEqualNoCase(a, b) : !strcmp(a, b);
    } else if (isWord(word, "equalvals")) {
        int32_t n = readInteger(reader);
        result = n == readInteger(reader);
    } else if (isWord(word, "exists")) {
        // The kind replaces the keyword in word; the branch is already chosen, and the tests below
        // look at the kind. It is checked before the path is read, so a wrong kind is reported at
        // its own token.
        readWord(reader, word);
        if (!isWord(word, "file") && !isWord(word, "afile") && !isWord(word, "dir"))
            reader->errUnexpectedToken();
        readWord(reader, a);
        if (isWord(word, "afile"))
            result = q->archiveFileExists(a);
        else if ((decided = q->machineTest != NULL))
            result = q->machineTest();
        else if (isWord(word, "file"))
            result = q->fileExists(a);
        else
            result = q->dirExists(a);
    } else if (isWord(word, "dxmin") || isWord(word, "dxmax")) {
        // Both bounds are inclusive. With version 8, "dxmin 7" is true (8 >= 7) and "dxmax 7" is
        // false (7 >= 8 fails).
        const int atMost = isWord(word, "dxmax");
        int32_t n = readInteger(reader);
        if ((decided = q->machineTest != NULL))
            result = q->machineTest();
        else
            result = atMost ? n >= q->directXVersion() : q->directXVersion() >= n;
    } else if (isWord(word, "false")) {
        result = 0;
    } else if (isWord(word, "true")) {
        result = 1;
    } else if (isWord(word, "filever")) {
        readWord(reader, a);
        readWord(reader, b);
        decided = q->machineTest != NULL;
        result = decided ? q->machineTest() : fileHasVersion(q, a, b);
    } else if (isWord(word, "filediff")) {
        int archived1 = readFileKind(reader);
        readWord(reader, a);
        int archived2 = readFileKind(reader);
        readWord(reader, b);
        decided = q->machineTest != NULL;
        // The result is 1 when the two files match in size and bytes. An unreadable file counts as
        // different and gives 0.
        result = decided ? q->machineTest() : !q->filesDiffer(a, archived1, b, archived2);
    } else {
        /* "prompt" takes its word before it is refused. */
        if (isWord(word, "prompt"))
            readWord(reader, a);
        reader->errUnexpectedToken();
    }
    reader->expectChar(')');
    if (decided)
        return result;
    // Works as an exclusive or, so the result must be exactly 0 or 1: a query answering 2 would
    // stay true under "not".
    return result != negate;
}

// The word buffer is local, so the operand is copied to the heap; the copy belongs to the
// condition until destroyCondition frees it.
static char *readCopy(Script *reader)
{
    char word[SCRIPT_WORD_SIZE];
    readWord(reader, word);
    return copyString(word);
}

/* Root key, key path and, with a value name, the value name. */
static TCondRegistry *readRegistryOperand(const ConditionQueries *q, Script *reader, int withValue)
{
    char word[SCRIPT_WORD_SIZE];
    readWord(reader, word);
    uint32_t root = q->rootKey(word);
    if (!root)
        reader->errUnrecognizedToken();
    // Zero filling matters: value stays null for "regkey" and data stays null outside "equal
    // regvalue", and destroyCondition tests both before freeing.
    TCondRegistry *reg = (TCondRegistry *)KMemAlloc(sizeof *reg, kModule, __LINE__, KMEM_ZEROFILL);
    reg->root = root;
    reg->key = readCopy(reader);
    if (withValue)
        reg->value = readCopy(reader);
    return reg;
}

/* The expected value of "equal regvalue": its type word and data. */
static void readExpectedValue(Script *reader, TCondRegistry *reg)
{
    char word[SCRIPT_WORD_SIZE];
    readWord(reader, word);
    if (isWord(word, "string")) {
        readWord(reader, word);
        reg->type = COND_REG_SZ;
        // The size counts the terminating NUL, so "abc" gives 4.
        reg->size = (uint32_t)strlen(word) + 1;
        reg->data = (uint8_t *)copyString(word);
    } else if (isWord(word, "dword")) {
        int32_t n = readInteger(reader);
        reg->type = COND_REG_DWORD;
        reg->size = sizeof n;
        reg->data = (uint8_t *)KMemAlloc(sizeof n, kModule, __LINE__, 0);
        memcpy(reg->data, &n, sizeof n);
    } else if (isWord(word, "binary")) {
        readWord(reader, word);
        uint32_t count = 0;
        // The returned block is kept as reg->data and later released with KMemFree, so it must
        // come from the same allocator.
        uint8_t *bytes = parseHexBytes(word, &count);
        if (!bytes)
            reader->errUnexpectedToken();
        reg->type = COND_REG_BINARY;
        reg->size = count;
        reg->data = bytes;
    } else {
        reader->errUnexpectedToken();
    }
}

// Overwrites argument without freeing it, so a condition that was already parsed must go through
// destroyCondition first.
void conditionParse(const ConditionQueries *q, TCondition *condition, Script *reader)
{
    char word[SCRIPT_WORD_SIZE], a[SCRIPT_WORD_SIZE], b[SCRIPT_WORD_SIZE];
    condition->kind = COND_FALSE;
    condition->negate = 0;
    condition->argument = NULL;
    reader->expectChar('=');
    condition->negate = readNegations(reader, word);
    if (isWord(word, "exists")) {
        readWord(reader, word);
        if (isWord(word, "file") || isWord(word, "dir") || isWord(word, "afile")) {
            condition->kind = isWord(word, "file") ? COND_FILE : isWord(word, "dir") ? COND_DIR : COND_AFILE;
            condition->argument = readCopy(reader);
        } else if (isWord(word, "regkey")) {
            condition->kind = COND_REGKEY;
            condition->argument = readRegistryOperand(q, reader, 0);
        } else if (isWord(word, "regvalue")) {
            condition->kind = COND_REGVALUE;
            condition->argument = readRegistryOperand(q, reader, 1);
        } else if (isWord(word, "binkperf")) {
            condition->kind = COND_BINKPERF;
        } else if (isWord(word, "directdraw")) {
            condition->kind = COND_DIRECTDRAW;
        } else {
            reader->errUnexpectedToken();
        }
    } else if (isWord(word, "equal")) {
        readWord(reader, word);
        if (!isWord(word, "regvalue"))
            reader->errUnexpectedToken();
        TCondRegistry *reg = readRegistryOperand(q, reader, 1);
        condition->kind = COND_REGEQUAL;
        condition->argument = reg;
        readExpectedValue(reader, reg);
    } else if (isWord(word, "iscript")) {
        condition->kind = COND_ISCRIPT;
        condition->argument = readCopy(reader);
    } else if (isWord(word, "true") || isWord(word, "false")) {
        condition->kind = isWord(word, "true") ? COND_TRUE : COND_FALSE;
    } else if (isWord(word, "equalstr")) {
        readWord(reader, a);
        readWord(reader, b);
        // True when a equals b as written, or when a names a string symbol whose value is b: with
        // LANG set to "en", "equalstr LANG en" holds. Only a is looked up, and the outcome is
        // fixed here, so later changes of the symbol have no effect.
        Symbol *symbol = symLookup(a);
        int same = !strcmp(a, b);
        if (symbol && symKind(symbol) == SYM_STRING && symValue(symbol) &&
            !strcmp((const char *)symValue(symbol), b))
            same = 1;
        condition->kind = same ? COND_TRUE : COND_FALSE;
    } else if (isWord(word, "equalval")) {
        int32_t n = readInteger(reader);
        condition->kind = n == readInteger(reader) ? COND_TRUE : COND_FALSE;
    } else {
        reader->errUnexpectedToken();
    }
    reader->expectChar(';');
}

int conditionEvaluate(const ConditionQueries *q, const TCondition *condition)
{
    if (!condition) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    // Both pointers view the same argument; the kind decides which one may be used.
    const char *text = (const char *)condition->argument;
    const TCondRegistry *reg = (const TCondRegistry *)condition->argument;
    int result;
    switch (condition->kind) {
    case COND_TRUE:
        return 1;
    case COND_FALSE:
        return 0;
    // Handled ahead of the machineTest check because the archives are asked even by a host without
    // the player's machine.
    case COND_AFILE:
        result = q->archiveFileExists(text);
        break;
    default:
        // Comes before the inner switch, so with machineTest set even the kinds that have no test
        // get an answer instead of the fatal error.
        if (q->machineTest)
            return q->machineTest();
        switch (condition->kind) {
        case COND_FILE:
            result = q->fileExists(text);
            break;
        case COND_DIR:
            result = q->dirExists(text);
            break;
        case COND_REGKEY:
            result = q->keyExists(reg->root, reg->key);
            break;
        case COND_REGVALUE:
            result = q->valueExists(reg->root, reg->key, reg->value);
            break;
        case COND_REGEQUAL:
            result = q->valueMatches(reg);
            break;
        case COND_ISCRIPT:
            // Only a return of exactly 1 counts as true; every other value is false before "not"
            // is applied.
            result = seamRunInstallScript(text, 0) == 1;
            break;
        default:
            // No result is set on this path, so it relies on fatal not returning.
            fatal("Unrecognized condition specifier.");
        }
        break;
    }
    return result != condition->negate;
}

void destroyCondition(TCondition *condition)
{
    if (!condition || !condition->argument)
        return;
    // The kind selects how argument is freed, so it must not change between conditionParse and
    // this call.
    switch (condition->kind) {
    case COND_REGKEY:
    case COND_REGVALUE:
    case COND_REGEQUAL: {
        TCondRegistry *reg = (TCondRegistry *)condition->argument;
        // Freed without a test because readRegistryOperand always sets the key.
        KMemFree(reg->key, kModule, __LINE__, 0);
        if (reg->value)
            KMemFree(reg->value, kModule, __LINE__, 0);
        if (reg->data)
            KMemFree(reg->data, kModule, __LINE__, 0);
        KMemFree(reg, kModule, __LINE__, 0);
        break;
    }
    default:
        KMemFree(condition->argument, kModule, __LINE__, 0);
        break;
    }
    // Makes a second call harmless. The kind stays, so a condition that needs its operand must not
    // be evaluated after this.
    condition->argument = NULL;
}
