/* Procs: starting other programs — a component's setup, the game, a
 * registration tool — from the disc or the installed game.
 *
 * A program is named by a directory, a program file and argument words;
 * it is looked for on whichever drive holds the disc (locateFile) and run
 * in its own folder. A program started with the wait flag becomes the one
 * waited-for child: until it ends, the main window drops all pointer and
 * key input, and timer CHILD_TIMER_ID on the main window polls it every
 * CHILD_TIMER_MS milliseconds. The first poll that finds it ended rebuilds
 * the screen, since the child may have changed what the screen's
 * conditions test. Main thread only. */
#ifndef ENGINE_PROCS_H
#define ENGINE_PROCS_H

#include <windows.h>

/* The main window's timer that polls the waited-for child, and its period. */
#define CHILD_TIMER_ID 1
#define CHILD_TIMER_MS 50
/* How long a waited-for child may take to become ready for input. */
#define CHILD_READY_MS 60000

/* Starts program (found through locateFile as dir\program) in its folder
 * with the command line "\"<folder>\<program>\" " followed by a space and
 * each word of the word list args (may be null: no arguments); a program
 * word with a drive ("X:...") is started by that path, in dir.
 * A start that fails is reported in dialog 1309 with stopOnError set
 * (it stays set) and gives 0. With wait, the program becomes the
 * waited-for child once it is ready for input; one that is not ready
 * within CHILD_READY_MS fails without a report. While a child is waited
 * for, every launch fails at once (170, no report). */
int launchProgram(const char *dir, const char *program, const char *args, int wait);

/* Whether the waited-for child still runs. The poll that finds it ended
 * forgets it, stops the timer and rebuilds the screen (through the seams).
 * Called on every tick of the timer, by the main window's input handlers
 * before they act (input is dropped while it gives 1), and in a loop by
 * the "execmodal" event. */
int pollChild(void);
/* Whether a child is waited for, as the last poll left it; polls nothing. */
int isChildRunning(void);

/* The two process calls, replaceable by tests; procReset puts the
 * system's back. */
typedef struct ProcCalls {
    BOOL(WINAPI *CreateProcessA)(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                 LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION);
    DWORD(WINAPI *WaitForInputIdle)(HANDLE, DWORD);
} ProcCalls;

extern ProcCalls procCalls;
void procReset(void);

#endif
