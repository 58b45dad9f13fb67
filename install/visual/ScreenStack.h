/* ScreenStack: the one object that knows which screen is shown. It keeps
 * up to sixteen screens that have been shown, each with its background and
 * composite surface, and a stack of them: the top is the screen in the
 * window. It composes the top screen, copies it to the window surface,
 * hit-tests the pointer, tracks the touched item, draws items in their
 * touched and pressed states, plays their sounds and runs their events.
 * The main window feeds it input; the event actions push, pop and rebuild.
 * Main thread only. */
#ifndef VISUAL_SCREENSTACK_H
#define VISUAL_SCREENSTACK_H

#include <windows.h>

struct TItem;
struct TScreen;
struct Surface;

#define SCREENSTACK_MAX 16

namespace ScreenStack {

/* Makes the named screen the top; neither loads nor draws. Errors are
 * fatal: no symbol of that name, a symbol that is not a screen, no free
 * entry or stack place. */
void push(const char *name);
/* Removes the top screen; its entry stays loaded. Fatal when empty. */
void pop(void);
/* Makes sure the top entry's surfaces exist and its items are loaded. */
void loadTop(void);
/* Composes the top screen; 1 when an item's visibility changed. */
int build(void);
/* Copies the top screen's composite to the window surface and invalidates
 * that part of the window (the whole window for none). */
void realize(const RECT *rect);
/* Draws item in state 1 (normal) to 3 (pressed); 1 when drawn. */
int drawItem(TItem *item, int state);
/* Pointer input in client coordinates, keys as virtual-key codes. */
TItem *pointerMove(int x, int y, int buttonHeld);
void press(int x, int y);
void release(int x, int y);
void keyDown(int key);
void keyUp(int key);
/* Empties the stack and frees every entry and the three fonts. */
void unwind(void);

/* The definition on top (after a redefinition, the current one); none
 * with an empty stack. */
TScreen *top(void);
/* Screens on the stack, and entries made. */
int depth(void);
int entryCount(void);
/* The top entry's composite (background plus drawn items); none with an
 * empty stack. */
const Surface *topComposite(void);
/* The item the pointer is on, or none. */
TItem *touched(void);

}  // namespace ScreenStack

/* Start-up's steps: push the first screen; then load, build and copy it to
 * the window. */
int pushScreen(const char *name);
void showFirstScreen(void);
/* Shut-down: ScreenStack::unwind. */
void unwindScreens(void);

#endif
