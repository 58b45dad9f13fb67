/* The program around the visual-script parser in the native build, for its
 * fuzzer, beside ScriptHostNative.cpp (the script core's host):
 *
 *  - the condition property reads "=" {"not"} and then "true", "false" or
 *    "exists file|dir|afile" with a path, and ";" (the real one,
 *    predefs.cpp, reads the registry and the archives);
 *  - a "fonts" entry loads when the file name starts with "font\" and
 *    otherwise cannot be read; texts measure 0 wide;
 *  - the action dispatcher fails an action whose argument starts with
 *    "fail" and carries out every other; sounds play;
 *  - the installer base's string copies and pointInRect.
 * Test code only. */
#include "install/engine/MiscSupp.h"
#include "install/script/Script.h"
#include "install/script/predefs.h"
#include "install/shell/Seams.h"
#include "tests/fuzz/VScriptHostNative.h"
#include "install/visual/FontSlots.h"
#include "install/visual/VScript.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

#include <string.h>

char *copyString(const char *text)
{
    if (!text) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    size_t n = strlen(text) + 1;
    char *copy = (char *)KMemAlloc(n, "fuzz", __LINE__, 0);
    memcpy(copy, text, n);
    return copy;
}

char *copyStringOrNone(const char *text)
{
    return text ? copyString(text) : NULL;
}

int pointInRect(int x, int y, int left, int top, int right, int bottom)
{
    return left <= x && x <= right && top <= y && y <= bottom;
}

void parseCondition(TCondition *condition, Script *reader)
{
    char word[SCRIPT_WORD_SIZE];
    condition->kind = COND_FALSE;
    condition->negate = 0;
    condition->argument = NULL;
    reader->expectChar('=');
    for (;;) {
        reader->expect(TOKEN_WORD, word, sizeof word);
        if (!KStrEqualNoCase(word, "not"))
            break;
        condition->negate = !condition->negate;
    }
    if (KStrEqualNoCase(word, "true")) {
        condition->kind = COND_TRUE;
    } else if (KStrEqualNoCase(word, "false")) {
        condition->kind = COND_FALSE;
    } else if (KStrEqualNoCase(word, "exists")) {
        reader->expect(TOKEN_WORD, word, sizeof word);
        if (KStrEqualNoCase(word, "file"))
            condition->kind = COND_FILE;
        else if (KStrEqualNoCase(word, "dir"))
            condition->kind = COND_DIR;
        else if (KStrEqualNoCase(word, "afile"))
            condition->kind = COND_AFILE;
        else
            reader->errUnexpectedToken();
        condition->argument = reader->readName();
    } else {
        reader->errUnexpectedToken();
    }
    reader->expectChar(';');
}

int evaluateCondition(const TCondition *condition)
{
    if (condition->kind == COND_TRUE)
        return 1;
    if (condition->kind == COND_FALSE)
        return 0;
    return condition->negate;
}

void destroyCondition(TCondition *condition)
{
    if (condition && condition->argument)
        KMemFree(condition->argument, "fuzz", __LINE__, 0);
    if (condition)
        condition->argument = NULL;
}

int setFontSlot(int slot, const char *name)
{
    return !strncmp(name, "font\\", 5);
}

int textWidthOrStop(const char *text)
{
    return 0;
}

/* The dispatcher and the sound player the fuzzer puts into the table of
 * seams: an action whose argument starts with "fail" fails. */
int vscriptHostRunAction(int code, const char *argument)
{
    return !(argument && !strncmp(argument, "fail", 4));
}

int vscriptHostPlaySound(const void *data, int interruptible, int owned)
{
    return 1;
}

void visualEventDone(void)
{
}
