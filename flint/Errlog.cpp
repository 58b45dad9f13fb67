/* Errlog: the crash reporter's set-up and its log file.
 *
 * The reporter's exception filter and its report writer are not part of
 * this build yet; start-up and shut-down already call these two entries in
 * their places, so the reporter plugs in here without touching the shell. */
#include "flint/Errlog.h"

void initCrashReporter(int flags)
{
    (void)flags;
}

void closeCrashLog(void)
{
}
