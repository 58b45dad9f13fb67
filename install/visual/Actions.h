/* Actions: the dispatcher of the event actions of the visual script.
 *
 * Every event carries an action code and its argument: none, one word or
 * a word list (words ending with NUL, the list with an extra NUL). An
 * action returns 1 (done: go on) or 0 (failed: a list of touch or press
 * events stops there, a top-level "event" ends its script). */
#ifndef VISUAL_ACTIONS_H
#define VISUAL_ACTIONS_H

#include <windows.h>

/* The action codes (ACTION_*) are the screen records' (ScreenObj.h). */
#include "install/visual/ScreenObj.h"

/* Runs the action of code with its argument (the event owns it). 1 or 0
 * as the action gives; an action that needs an argument and has none
 * fails with 87. An unknown code is fatal. A subsystem that this build
 * lacks is named in a message box "Unfinished" and fails the action
 * with 50. */
int runAction(int code, const char *argument);

/* Opens a document or a web address as "askreg" and "browse" do: an
 * argument holding "http://" is opened as it is; anything else must be a
 * file of the disc set. The shell opens it; failing that, the program the
 * shell associates with web pages is started with it. 1 when opened. */
int openDocument(const char *argument);

/* Rebuilds the top screen and, when an item's visibility changed, copies
 * the whole screen to the window; 1 then. The end of a waited-for program
 * and the refresh message use it. */
int rebuildTopScreen(void);

/* The screen stack's operations as the screen actions call them. An empty
 * entry fails its action like a missing subsystem. */
struct ActionScreens {
    void (*push)(const char *name);
    void (*pop)(void);
    void (*loadTop)(void);
    int (*build)(void);
    void (*realize)(const RECT *rect);
};
extern ActionScreens actionScreens;

#endif
