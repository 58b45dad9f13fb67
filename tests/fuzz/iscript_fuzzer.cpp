/* The install script's grammar (IScriptReader) on arbitrary texts. The
 * input is split at each NUL byte into the texts "main", "a" and "b" (the
 * rest goes to "b"), served by the text loader, so "@a" in a file block
 * reaches another text and "@missing" a failed inclusion. A few symbols
 * are declared first: a name, a path, a word of 259 characters and a
 * number.
 *
 * The statements' hooks hold the reader to what it promises the engine:
 *  - every text it passes fits a word buffer (259 characters and the NUL);
 *  - block flags are flag words' bits only; an entry has only inherited
 *    bits and its own words' bits, never createqar or a bit above 0x7FEF,
 *    and has the packed bit exactly when its block is a createqar block;
 *  - an entry's extra word is there only with "encryptfile" or "volume";
 *  - names of prompts and symbols are lower case;
 *  - control kinds are 0 to 3, box kinds index the box words;
 *  - the "browse" list ends with an empty word inside its 4096 bytes.
 * The hooks answer by the statement's first character where they can fail
 * (an uninstall path or a prompt starting with "x" fails), so the paths of
 * a failing statement are run too. ASan and UBSan watch every access; a
 * fatal error (thrown by the host's stand-in) ends the input as the
 * program would end; otherwise no block may be left once the reader and
 * the table are gone. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "install/engine/IScriptRead.h"
#include "install/script/STable.h"
#include "install/shell/Seams.h"
#include "kettle/KHostNative.h"
#include "kettle/KMem.h"
#include "tests/fuzz/ScriptHostNative.h"

namespace {

const char *const kTextNames[] = {"main", "a", "b"};
const size_t kTexts = sizeof kTextNames / sizeof kTextNames[0];

void checkWord(const char *word)
{
    if (!word || strnlen(word, SCRIPT_WORD_SIZE) >= SCRIPT_WORD_SIZE)
        __builtin_trap();
}

void checkLowerName(const char *name)
{
    checkWord(name);
    for (const char *c = name; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            __builtin_trap();
}

const uint32_t kBlockBits = BLOCK_PERSISTENT | BLOCK_ARCHIVED | BLOCK_CREATED | BLOCK_LINK | BLOCK_CREATE_QAR |
                            BLOCK_SYSTEM | BLOCK_KILL_REBOOT | BLOCK_QAR_RAW;
const uint32_t kEntryBits = BLOCK_PERSISTENT | BLOCK_ARCHIVED | BLOCK_CREATED | BLOCK_LINK | BLOCK_IN_QAR |
                            BLOCK_ENCRYPT | BLOCK_SYSTEM | BLOCK_KILL_REBOOT | BLOCK_QAR_RAW | BLOCK_VOLUME;

class FuzzIScript : public IScriptReader {
public:
    explicit FuzzIScript(const char *name) : IScriptReader(name) {}

protected:
    int onFileBlock(const char *source, const char *destination, uint32_t flags, const TFName *entries,
                    unsigned count) override
    {
        checkWord(source);
        checkWord(destination);
        if (flags & ~kBlockBits)
            __builtin_trap();
        if (count && !entries)
            __builtin_trap();
        uint32_t inherited = flags & BLOCK_INHERITED;
        for (unsigned i = 0; i < count; i++) {
            const TFName *e = &entries[i];
            checkWord(e->name);
            if ((e->flags & ~kEntryBits) || (e->flags & inherited) != inherited)
                __builtin_trap();
            if (!(e->flags & BLOCK_IN_QAR) != !(flags & BLOCK_CREATE_QAR))
                __builtin_trap();
            if (e->extra) {
                checkWord(e->extra);
                if (!(e->flags & (BLOCK_ENCRYPT | BLOCK_VOLUME)))
                    __builtin_trap();
            }
        }
        return 1;
    }
    int onMove(const char *from, const char *to) override
    {
        checkWord(from);
        if (to)
            checkWord(to);
        return 1;
    }
    void onControl(uint32_t kind) override
    {
        if (kind > 3)
            __builtin_trap();
    }
    int onDirectoryPrompt(const char *name, int32_t size) override
    {
        checkLowerName(name);
        return name[0] != 'x';
    }
    int onMessagePrompt(unsigned box, const char *text, const char *caption, const char *name) override
    {
        if (box >= PROMPT_BOX_KINDS)
            __builtin_trap();
        checkWord(text);
        checkWord(caption);
        if (name) {
            checkLowerName(name);
            symSet(name, SYM_STRING, scriptHostOwned("yes"));
        }
        return text[0] != 'x';
    }
    int onUninstallFile(const char *path) override
    {
        checkWord(path);
        return path[0] != 'x';
    }
    int onInstallDirectX() override { return 1; }
    void onFail(const char *text, const char *caption) override
    {
        if (text)
            checkWord(text);
        if (caption) {
            checkWord(caption);
            if (!text)
                __builtin_trap();
        }
    }
    void onBrowse(const char *words) override
    {
        size_t at = 0;
        while (at < SCRIPT_WORD_LIST_SIZE && words[at])
            at += strnlen(words + at, SCRIPT_WORD_LIST_SIZE - at) + 1;
        if (at >= SCRIPT_WORD_LIST_SIZE)
            __builtin_trap();
    }
};

void declareSymbols()
{
    symSet("name", SYM_STRING, scriptHostOwned("Gloamhold"));
    symSet("appdir", SYM_STRING, scriptHostOwned("C:\\Juegos\\Gloamhold"));
    symSet("w259", SYM_STRING, scriptHostOwned(std::string(259, 'w')));
    int32_t *n = (int32_t *)KMemAlloc(sizeof *n, "fuzz", __LINE__, 0);
    *n = 42;
    symSet("n", SYM_INTEGER, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    scriptHostSetTexts(data, size, kTextNames, kTexts);
    KMemNativeTrack(1);
    seams.loadText = scriptHostLoadText;
    scriptHostInstallErrors = 0;

    bool fatal = false;
    FuzzIScript *reader = NULL;
    try {
        declareSymbols();
        reader = new FuzzIScript("main");
        reader->run();
    } catch (const ScriptFatal &e) {
        fatal = true;
        if (getenv("SCRIPT_FUZZ_VERBOSE"))
            fprintf(stderr, "fatal: %s\n", e.message);
    }
    delete reader;
    try {
        destroySymbols();
    } catch (const ScriptFatal &) {
        __builtin_trap();  /* the table must always go */
    }
    scriptHostEndRun(fatal);
    seams.loadText = NULL;
    scriptHostClearTexts();
    return 0;
}
