/*
 * Collects the log of an install run in one growing heap buffer and writes it to the first
 * directory that accepts it. logBeginRun empties the log, adds the header and marks it clean; each
 * later append clears that mark, and logEndRun uses it to choose between the completed text and
 * the details warning before calling logWrite. The buffer, its length and the flag are plain
 * statics without a lock, so one thread at a time may use them.
 */
#include "install/shell/LOGFILE.h"
#include "install/shell/ErrReport.h"
#include "install/shell/Seams.h"
#include "install/shell/ShellText.h"
#include "install/engine/FileUtil.h"
#include "install/engine/SysCalls.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <string.h>

static const char kModule[] = "LOGFILE";

/* Capacity grows in small steps until the first append, in large ones
 * after: most runs log a header and nothing else. */
#define LOG_FIRST_STEP  256
#define LOG_LATER_STEP  2048
#define LOG_PRINTF_MAX  1024

// Not NUL-terminated: only the first logLen of its logCap bytes count, which is why readers go
// through logCopy.
static char *logText;
static size_t logLen;
static size_t logCap;
static int logAppended;
static int logClean = 1;

// Keeps the buffer and its capacity for the next run.
void logReset(void)
{
    logLen = 0;
    logClean = 1;
}

static int logReserve(size_t extra)
{
    size_t need = logLen + extra;
    if (need <= logCap)
        return 1;
    size_t step = logAppended ? LOG_LATER_STEP : LOG_FIRST_STEP;
    // Rounds up to a whole step. A first append of 60 bytes gives 256; a later need of 270 gives
    // 2048. The buffer may move, so no pointer into it survives an append.
    size_t cap = (need + step - 1) / step * step;
    logText = (char *)KMemReAlloc(logText, cap, kModule, __LINE__, 0);
    logCap = cap;
    return 1;
}

int logAppend(const char *text)
{
    if (!text) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    size_t out = 0;
    // Has to count just as the copy loop below writes: LF 2, CR 0, others 1. "a\r\nb" needs 4
    // bytes and comes out unchanged, so an existing CR LF is not doubled.
    for (const char *p = text; *p; p++)
        out += *p == '\n' ? 2 : *p == '\r' ? 0 : 1;
    logClean = 0;
    logReserve(out);
    // Set after the reserve, so that the first append still uses the small step.
    logAppended = 1;
    for (const char *p = text; *p; p++) {
        if (*p == '\r')
            continue;
        if (*p == '\n')
            logText[logLen++] = '\r';
        logText[logLen++] = *p;
    }
    return 1;
}

int logPrintf(const char *format, ...)
{
    char buf[LOG_PRINTF_MAX];
    va_list args;
    va_start(args, format);
    KStrFormatV(buf, sizeof buf, format, args);
    va_end(args);
    return logAppend(buf);
}

void logMarkClean(void)
{
    logClean = 1;
}

int logIsClean(void)
{
    return logClean;
}

size_t logLength(void)
{
    return logLen;
}

char *logCopy(void)
{
    char *copy = (char *)KMemAlloc(logLen + 1, kModule, __LINE__, 0);
    // Before the first append logText is null, so an empty log must not reach memcpy.
    if (logLen)
        memcpy(copy, logText, logLen);
    copy[logLen] = 0;
    return copy;
}

int logWriteTo(const char *path)
{
    if (!path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (logClean)
        return 1;
    HANDLE file = sysCreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    // A short write counts as a failure even when the call itself succeeds.
    BOOL ok = sysWriteFile(file, logText, (DWORD)logLen, &written, NULL) && written == logLen;
    // Saved before closing and deleting, which can overwrite it. A short write may leave no error,
    // hence the substitute code below.
    DWORD err = GetLastError();
    sysCloseHandle(file);
    if (!ok) {
        sysDeleteFileA(path);
        KErrSetCode(err ? err : ERROR_WRITE_FAULT);
        return 0;
    }
    return 1;
}

/* Joins dir and the log's file name and writes there. */
static int logWriteToDir(const char *dir)
{
    char path[GH_PATH_SIZE];
    char name[GH_PATH_SIZE];
    // A missing directory is an ordinary failure that sends logWrite on to the next place.
    if (!dir || !dir[0])
        return 0;
    if (!KStrCopy(path, sizeof path, dir))
        return 0;
    loadString(IDS_LOG_FILE_NAME, name, sizeof name);
    if (!joinPath(path, name, sizeof path))
        return 0;
    return logWriteTo(path);
}

int logWrite(void)
{
    char symbol[GH_PATH_SIZE];
    char dir[GH_PATH_SIZE];
    loadString(IDS_LOG_PATH_SYMBOL, symbol, sizeof symbol);
    if (logWriteToDir(seamStringSymbol(symbol)))
        return 1;
    DWORD n = GetEnvironmentVariableA("TEMP", dir, sizeof dir);
    // The call returns 0 for a missing variable and the size needed for one that is too long; both
    // are passed over.
    if (n > 0 && n < sizeof dir && logWriteToDir(dir))
        return 1;
    if (logWriteToDir("C:\\"))
        return 1;
    n = GetWindowsDirectoryA(dir, sizeof dir);
    if (n > 0 && n < sizeof dir && logWriteToDir(dir))
        return 1;
    return 0;
}

void logHeaderFor(const SYSTEMTIME *when, char *buf, size_t size)
{
    char date[32], time[32];
    // Hour 0 becomes 12am, 12 stays 12pm and 15 becomes 3pm.
    int hour = when->wHour % 12 ? when->wHour % 12 : 12;
    KStrFormat(date, sizeof date, "%02d-%02d-%02d", when->wMonth, when->wDay, when->wYear);
    KStrFormat(time, sizeof time, "%2d:%02d%s", hour, when->wMinute, when->wHour >= 12 ? "pm" : "am");
    if (!formatString(buf, size, IDS_LOG_HEADER, date, time))
        buf[0] = 0;
}

void logBeginRun(void)
{
    SYSTEMTIME now;
    char header[GH_TEXT_SIZE];
    GetLocalTime(&now);
    logHeaderFor(&now, header, sizeof header);
    logReset();
    logAppend(header);
    // Must follow the append, which has just cleared the flag.
    logMarkClean();
}

void logEndRun(HWND owner, int failed, int cancelled)
{
    char text[GH_TEXT_SIZE];
    // Tested first, so a cancelled run writes nothing even if it also failed.
    if (cancelled)
        return;
    /* The closing texts of the string table carry no line end of their
       own; as lines of the log they get one. */
    if (failed) {
        loadString(IDS_INSTALL_CANCELLED, text, sizeof text);
        logAppend(text);
        logAppend("\n");
    } else if (logIsClean()) {
        // Appending this line clears the clean flag, so logWrite then creates the file for a run
        // without problems too.
        loadString(IDS_INSTALL_COMPLETED, text, sizeof text);
        logAppend(text);
        logAppend("\n");
    } else {
        char *copy = logCopy();
        warningWithDetails(owner, copy);
        KMemFree(copy, kModule, __LINE__, 0);
    }
    logWrite();
}
