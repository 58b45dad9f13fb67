/* Errlog: the crash reporter's set-up and its log file. */
#ifndef FLINT_ERRLOG_H
#define FLINT_ERRLOG_H

/* Reads the reporter's settings; flags 0 for the installer. */
void initCrashReporter(int flags);

/* Closes the crash log if it is open. */
void closeCrashLog(void);

#endif
