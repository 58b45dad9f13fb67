/* A test stand-in that runs pieces of the installer shell in a process of
 * their own, so the tests can drive them from outside as a user would.
 *
 *   shell_probe hold        the start-up checks, then an error dialog that
 *                           waits for its button; exit code 10 * checks
 *                           result + dialog result
 *   shell_probe warn TEXT   the warning with details; exit code 0
 *   shell_probe error TEXT  the install error dialog; exit code its result
 *   shell_probe space       the not-enough-space dialog; exit code its result */
#include <windows.h>
#include <string.h>

#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "install/shell/Startup.h"
#include "resources/resource.h"

int main(int argc, char **argv)
{
    appInstance = GetModuleHandleA(NULL);
    if (argc >= 2 && !strcmp(argv[1], "hold")) {
        int go = checkInstances();
        return 10 * go + errorDialog(IDD_ERROR, "held");
    }
    if (argc >= 3 && !strcmp(argv[1], "warn")) {
        warningWithDetails(NULL, argv[2]);
        return 0;
    }
    if (argc >= 3 && !strcmp(argv[1], "error"))
        return reportInstallError(IDD_ERROR, argv[2]);
    if (argc >= 2 && !strcmp(argv[1], "space"))
        return notEnoughSpace('C', 1843200, 524288);
    return 99;
}
