/* Startup: the installer's spine from its entry point to its exit.
 *
 * It refuses to start while another installer or the game runs, reads the
 * command line the launcher passes ("<cd>" followed by the disc path in
 * double quotes) into the source directory, initialises the subsystems in a
 * fixed order, runs the menu and shuts everything down in a fixed order. */
#ifndef SHELL_STARTUP_H
#define SHELL_STARTUP_H

#include <windows.h>

/* Named objects shared with the launcher and the game. */
#define EVENT_INSTALLER_OK        "GLOAMHOLD_INSTALLER_OK"
#define EVENT_GAME_OK             "GLOAMHOLD_OK"
#define EVENT_INSTALLER_SPAWNED   "GH_INSTALLER_SPAWNED"
#define EVENT_INSTALLER_INSTANCE  "GLOAMHOLD_INSTALLER_INSTANCE"
#define CLASS_INSTALLER_WINDOW    "GloamholdSetup"
#define CLASS_GAME_WINDOW         "Gloamhold"

/* The command line prefix the launcher puts before the disc path. */
#define CD_PREFIX "<cd>"

extern char windowTitle[256];
extern HCURSOR arrowCursor, busyCursor;
extern UINT autoPlayMessage;

/* Reads the command line text into the source directory; 0 when it is
 * malformed (none, or "<cd>" not followed by a double quote). */
int readCommandLine(const char *commandLine);

/* The event and window checks before anything is shown: 1 to go on, 0 when
 * another installer, an installer instance or the game runs. */
int checkInstances(void);

/* Fills the table of seams (Seams.h) with the functions of their owners. */
void wireSeams(void);

/* The whole program; returns the process exit code. */
int installMain(HINSTANCE instance, int showCommand);

/* Shut-down in its fixed order. */
void shutDown(void);

#endif
