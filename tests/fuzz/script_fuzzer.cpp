/* The script reader and the symbol table on arbitrary texts. The input is
 * split at each NUL byte into the texts "main", "a", "b" and "c" (the rest
 * goes to "c"), served by the text loader, so "@a" and the others reach
 * each other; "c" is served without its length, as a loader that does not
 * know it does, and after 64 requests no text loads any more. A few
 * symbols are declared first: strings, one of them naming a text
 * ("@alias"), one 259 and one 260 characters long, one 4095, one holding
 * "$(n)", one with a quote; integers at the 32-bit limits; a symbol
 * without a value, a screen object and one of an unknown kind. The
 * registry stand-in answers ${HKEY_LOCAL_MACHINE Software\Gloamhold ...}
 * (see ScriptHostNative.cpp).
 *
 * The reader's statements:
 *   set <name> <word> ;    string symbol        int <name> <number> ;
 *   list <words...> ;      a word list          assign <words...> ;
 *   inc <name> ;           declare <name> ;     skip { ... }
 *   include <name>         pop                  stop (ends the run)
 * and "if" is the reader's own. Any other token is passed over.
 *
 * ASan and UBSan watch every access; a fatal error (thrown here by the
 * stand-in of fatal) ends the input as the program would end. Whatever
 * the text, every word fits its buffer, a word list ends with an empty
 * word within its 4096 bytes, and once the reader and the table are gone
 * no block is left, except after a fatal, where the program would have
 * ended with the block in flight. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "install/script/STable.h"
#include "install/script/Script.h"
#include "kettle/KMem.h"
#include "kettle/KHostNative.h"
#include "install/shell/Seams.h"
#include "tests/fuzz/ScriptHostNative.h"

namespace {

const char *const kTextNames[] = {"main", "a", "b", "c"};
const size_t kTexts = sizeof kTextNames / sizeof kTextNames[0];

int32_t *ownedInt(int32_t v)
{
    int32_t *cell = (int32_t *)KMemAlloc(sizeof v, "fuzz", __LINE__, 0);
    *cell = v;
    return cell;
}

void checkWord(const char *word)
{
    if (strnlen(word, SCRIPT_WORD_SIZE) >= SCRIPT_WORD_SIZE)
        __builtin_trap();
}

/* A word list ends with an empty word inside its block. */
void checkWordList(const char *list)
{
    size_t at = 0;
    while (at < SCRIPT_WORD_LIST_SIZE && list[at])
        at += strnlen(list + at, SCRIPT_WORD_LIST_SIZE - at) + 1;
    if (at >= SCRIPT_WORD_LIST_SIZE)
        __builtin_trap();
}

class FuzzReader : public Script {
public:
    explicit FuzzReader(const char *name) : Script(name) {}

    int handleStatement(int kind, const char *text) override
    {
        char word[SCRIPT_WORD_SIZE];
        checkWord(text);
        if (kind != TOKEN_WORD)
            return 1;
        if (!strcasecmp(text, "set")) {
            char *name = readName();
            expect(TOKEN_WORD, word, sizeof word);
            expectChar(';');
            char *value = scriptHostOwned(word);
            /* A fatal inside leaves name in flight, as the program would. */
            symSet(name, SYM_STRING, value);
            KMemFree(name, "fuzz", __LINE__, 0);
        } else if (!strcasecmp(text, "int")) {
            char *name = readName();
            int32_t v = 0;
            if (!readNumber(TOKEN_NUMBER, &v)) {
                KMemFree(name, "fuzz", __LINE__, 0);
                return 0;
            }
            expectChar(';');
            symSet(name, SYM_INTEGER, ownedInt(v));
            KMemFree(name, "fuzz", __LINE__, 0);
        } else if (!strcasecmp(text, "list") || !strcasecmp(text, "assign")) {
            char *list = readWordList();
            checkWordList(list);
            if (!strcasecmp(text, "assign"))
                symAssignText(list);
            KMemFree(list, "fuzz", __LINE__, 0);
        } else if (!strcasecmp(text, "inc")) {
            expect(TOKEN_WORD, word, sizeof word);
            expectChar(';');
            symIncrement(word);
        } else if (!strcasecmp(text, "declare")) {
            expect(TOKEN_WORD, word, sizeof word);
            expectChar(';');
            symDeclare(word, SYM_STRING, NULL);
        } else if (!strcasecmp(text, "skip")) {
            skipBlock();
        } else if (!strcasecmp(text, "include")) {
            expect(TOKEN_WORD, word, sizeof word);
            pushSource(word);
        } else if (!strcasecmp(text, "pop")) {
            popSource();
        } else if (!strcasecmp(text, "stop")) {
            return 0;
        }
        return 1;
    }
};

void declareSymbols()
{
    symSet("name", SYM_STRING, scriptHostOwned("Gloamhold"));
    symSet("alias", SYM_STRING, scriptHostOwned("b"));
    symSet("quote", SYM_STRING, scriptHostOwned("di\"ce"));
    symSet("dollar", SYM_STRING, scriptHostOwned("$(n)"));
    symSet("w259", SYM_STRING, scriptHostOwned(std::string(259, 'w')));
    symSet("w260", SYM_STRING, scriptHostOwned(std::string(260, 'w')));
    symSet("l4095", SYM_STRING, scriptHostOwned(std::string(4095, 'l')));
    symSet("n", SYM_INTEGER, ownedInt(42));
    symSet("min", SYM_INTEGER, ownedInt(INT32_MIN));
    symSet("max", SYM_INTEGER, ownedInt(INT32_MAX));
    symDeclare("empty", SYM_STRING, NULL);
    symSet("button", SYM_BUTTON, KMemAlloc(8, "fuzz", __LINE__, 0));
    Symbol *odd = symDeclare("odd", 7, NULL);
    odd->payload[1] = (uintptr_t)KMemAlloc(8, "fuzz", __LINE__, 0);
}

/* The table frees no value of an unknown kind: that one goes first. */
void destroyTable()
{
    Symbol *odd = symFind("odd");
    if (odd && odd->payload[1]) {
        KMemFree((void *)odd->payload[1], "fuzz", __LINE__, 0);
        odd->payload[1] = 0;
    }
    destroySymbols();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* The last text, "c", comes without its size. */
    scriptHostSetTexts(data, size, kTextNames, kTexts, true);
    KMemNativeTrack(1);
    seams.loadText = scriptHostLoadText;
    scriptHostInstallErrors = 0;

    bool fatal = false;
    FuzzReader *reader = NULL;
    try {
        declareSymbols();
        reader = new FuzzReader("main");
        reader->run();
    } catch (const ScriptFatal &e) {
        fatal = true;
        /* For reading what a crash's input did. */
        if (getenv("SCRIPT_FUZZ_VERBOSE"))
            fprintf(stderr, "fatal: %s\n", e.message);
    }
    delete reader;
    try {
        destroyTable();
    } catch (const ScriptFatal &) {
        __builtin_trap();  /* the table must always go */
    }
    scriptHostEndRun(fatal);
    seams.loadText = NULL;
    scriptHostClearTexts();
    return 0;
}
