/* DiskSpace: the space an installation needs on each drive, and what the
 * system says about a drive's free space and cluster size.
 *
 * Before an install run the operation records add what they will use to
 * a table of byte counts, one per drive letter A to Z; checkSpace then
 * compares every drive's need with its free space and lets the user
 * decide when the free space is too small or cannot be told.
 *
 * Free space is asked of the extended query GetDiskFreeSpaceExA, looked
 * up by name because the first Windows 95 lacks it, and otherwise of the
 * basic query GetDiskFreeSpaceA, whose 32-bit counts on Windows 9x cannot
 * show more than about 2 gigabytes: there a result of 2097151 kilobytes or
 * more means "too large to tell" and always passes.
 *
 * Plain process-wide state, used on the main thread only (the records'
 * checks and the verdict run before the progress dialog opens). */
#ifndef ENGINE_DISKSPACE_H
#define ENGINE_DISKSPACE_H

#include <windows.h>
#include <stdint.h>

/* freeSpaceKB's answers that are not a count: more than fits 32 bits, and
 * too large for the basic query of Windows 9x to tell. */
#define FREE_SPACE_HUGE      0xFFFFFFFEu
#define FREE_SPACE_UNTOLD    0xFFFFFFFFu

/* Bytes needed per drive, A: first. */
extern int32_t spaceTable[26];
/* The size number of the last directory prompt, 0 until one is read; each
 * drive's need is raised to it (taken as kilobytes). */
extern int32_t minimumSize;
/* Set once the user chose to install despite too little space; a later
 * shortage is then not shown again. Never cleared. */
extern int lowSpaceOverride;

/* The system calls behind the queries. A test may put its own function
 * into an entry (a system without the extended query, a drive of a chosen
 * size); diskQueriesReset puts the system's back. */
typedef struct DiskQueries {
    HMODULE(WINAPI *LoadLibraryA)(LPCSTR);
    FARPROC(WINAPI *GetProcAddress)(HMODULE, LPCSTR);
    BOOL(WINAPI *FreeLibrary)(HMODULE);
    BOOL(WINAPI *GetDiskFreeSpaceA)(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD);
} DiskQueries;

extern DiskQueries diskQueries;
void diskQueriesReset(void);

/* The signature of GetDiskFreeSpaceExA. */
typedef BOOL(WINAPI *FreeSpaceExProc)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

/* Bytes per cluster of the drive's root "X:\", 0 when the system cannot
 * tell. */
uint32_t clusterSize(char drive);

/* The kilobytes free for the caller on the drive: 1 with *kilobytes set
 * (FREE_SPACE_HUGE above 32 bits, FREE_SPACE_UNTOLD for too large to
 * tell), 0 when unknown. */
int freeSpaceKB(char drive, uint32_t *kilobytes);

/* Every drive's count back to 0. */
void resetSpaceTable(void);

/* Adds bytes to the count of the drive the path starts with ("c:..." or
 * "C:..."); a path that starts with no letter adds nothing. A count stops
 * at the largest 32-bit number instead of wrapping. Null path: 87. */
int addSpaceNeeded(const char *path, uint32_t bytes);

/* The verdict on the table: for each drive with a positive count, the need
 * in kilobytes (count / 1024 + 1, at least minimumSize) against its free
 * space. Unknown free space asks the user (dialog 1317) even without
 * prompting; too little space fails at once without prompting and
 * otherwise asks (dialog 1305) unless lowSpaceOverride is set. 1 when
 * every drive passed or the user went on. */
int checkSpace(int prompt);

#endif
