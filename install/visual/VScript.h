/* VScript: the visual script, which defines the screens, their items, the
 * defaults, fonts and preloaded media of the menu. */
#ifndef VISUAL_VSCRIPT_H
#define VISUAL_VSCRIPT_H

/* Loads the named visual script and runs its parse loop; 0 when it cannot
 * be loaded or run. */
int runVisualScript(const char *name);

#endif
