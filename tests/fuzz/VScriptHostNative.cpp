/* The program around the visual-script parser in the native build, for its
 * fuzzer, beside ScriptHostNative.cpp (the script core's host):
 *
 *  - the conditions are the real ones over the script host's fake
 *    machine (ScriptHostNative.h);
 *  - a "fonts" entry loads when the file name starts with "font\" and
 *    otherwise cannot be read; texts measure 0 wide;
 *  - the action dispatcher fails an action whose argument starts with
 *    "fail" and carries out every other; sounds play.
 * Test code only. */
#include "install/engine/MiscSupp.h"
#include "install/script/Script.h"
#include "install/script/predefs.h"
#include "install/shell/Seams.h"
#include "tests/fuzz/ScriptHostNative.h"
#include "tests/fuzz/VScriptHostNative.h"
#include "install/visual/FontSlots.h"
#include "install/visual/VScript.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

#include <string.h>

void parseCondition(TCondition *condition, Script *reader)
{
    conditionParse(&scriptHostMachine, condition, reader);
}

int evaluateCondition(const TCondition *condition)
{
    return conditionEvaluate(&scriptHostMachine, condition);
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
