/* insplan: the dry run of an install script, a console program (see
 * Plan.h). The plan goes to the standard output. */
#include "install/plan/Plan.h"
#include "archive/KFile.h"

#include <windows.h>
#include <string.h>

static void writeConsole(void *context, const char *text)
{
    DWORD put;
    WriteFile((HANDLE)context, text, (DWORD)strlen(text), &put, NULL);
}

int main(int argc, char **argv)
{
    /* As the installer: a drive without a disc fails its calls instead of
       asking, and a read error of an archive returns to the caller. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    return planMain(argc - 1, argv + 1, writeConsole, GetStdHandle(STD_OUTPUT_HANDLE));
}
