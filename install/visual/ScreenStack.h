/* ScreenStack: the screens that have been shown and the stack of them; the
 * top one is the screen in the window. */
#ifndef VISUAL_SCREENSTACK_H
#define VISUAL_SCREENSTACK_H

/* Pushes the named screen; 0 when it cannot be pushed. */
int pushScreen(const char *name);
/* Loads the top screen's bitmaps and fonts, builds it and copies it to the
 * window. */
void showFirstScreen(void);
/* Pops every screen and frees the fonts (shut-down). */
void unwindScreens(void);

#endif
