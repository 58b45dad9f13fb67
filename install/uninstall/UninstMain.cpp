/* The entry point of uninstall.exe. */
#include "install/uninstall/UninstDlg.h"
#include "install/shell/ShellText.h"

// Hands runUninstall the arguments and the program's own path; its result becomes the exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    char self[MAX_PATH];
    appInstance = instance;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD n = GetModuleFileNameA(NULL, self, sizeof self);
    // A cut-off path returns the full size; an empty self matches no record.
    if (!n || n >= sizeof self)
        self[0] = 0;
    return runUninstall(uninstallArgs(GetCommandLineA()), self);
}
