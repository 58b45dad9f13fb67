#include "install/shell/Pending.h"
#include "install/script/Script.h"
#include "install/script/predefs.h"
#include "kettle/KErr.h"

#include <windows.h>

void definePredefinedSymbols(void) {}

/* Until the conditions exist only "true" and "false", after any number of
   "not", are known; any other condition is read up to its ")" and is
   false. */
int evaluateIfCondition(Script *reader)
{
    char word[SCRIPT_WORD_SIZE];
    reader->expectChar('(');
    reader->expect(TOKEN_WORD, word, sizeof word);
    int negate = 0;
    while (!_stricmp(word, "not")) {
        negate = !negate;
        reader->expect(TOKEN_WORD, word, sizeof word);
    }
    int result = 0;
    if (!_stricmp(word, "true") || !_stricmp(word, "false")) {
        result = !_stricmp(word, "true");
        reader->expectChar(')');
    } else {
        int kind;
        while ((kind = reader->nextToken(word, sizeof word)) != ')')
            if (kind == TOKEN_END)
                reader->errUnexpectedToken();
    }
    return result != negate;
}

/* Without the visual-script parser no visual script can be run: start-up
 * ends through its failure path. */
int runVisualScript(const char *) { return 0; }
int pushScreen(const char *) { return 0; }
int createMainWindow(int) { return 0; }
void showFirstScreen(void) {}
int runMessageLoop(void) { return 0; }
void unwindScreens(void) {}
void stopSound(void) {}
void releaseWindowLayer(void) {}
