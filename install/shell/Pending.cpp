#include "install/shell/Pending.h"
#include "install/shell/ShellText.h"

#include <string.h>

void KFileSetReadErrorMode(int, void *) {}
void KFileShutdown(void) {}
void discStartup(void) {}
void closeDiscArchive(void) {}
void definePredefinedSymbols(void) {}
void destroySymbols(void) {}

#define MAX_PENDING_SYMBOLS 8

static struct {
    char name[GH_PATH_SIZE];
    char value[GH_PATH_SIZE];
} symbols[MAX_PENDING_SYMBOLS];

const char *findStringSymbolValue(const char *name)
{
    for (auto &s : symbols)
        if (name && s.name[0] && !strcmp(s.name, name))
            return s.value[0] ? s.value : NULL;
    return NULL;
}

void defineStringSymbol(const char *name, const char *value)
{
    for (auto &s : symbols)
        if (!s.name[0] || !strcmp(s.name, name)) {
            copyText(s.name, sizeof s.name, name);
            copyText(s.value, sizeof s.value, value);
            return;
        }
}

/* Without the script reader no visual script can be loaded: start-up ends
 * through its failure path. */
int runVisualScript(const char *) { return 0; }
int pushScreen(const char *) { return 0; }
int createMainWindow(int) { return 0; }
void showFirstScreen(void) {}
int runMessageLoop(void) { return 0; }
void unwindScreens(void) {}
void stopSound(void) {}
void freeMediaCache(void) {}
void releaseWindowLayer(void) {}
