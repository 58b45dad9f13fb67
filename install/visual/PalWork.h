/* PalWork: the program's one logical palette of 256 entries. It is created
 * empty right after the main window, filled from the first screen's
 * background, and selected into every context the menus draw through; on
 * a palette display the system's static colours keep their places. */
#ifndef VISUAL_PALWORK_H
#define VISUAL_PALWORK_H

#include <windows.h>

/* Needs the main window and no palette yet (else 87 and nothing done). */
void pal_create(void);
/* Sets all 256 entries (merged with the static colours on a palette
 * display) and the window surface's colour table. */
void pal_set_entries(const PALETTEENTRY *entries);
/* Selects the palette into dc (not as background) and realises it; the
 * previous palette, for palRestore. */
HPALETTE palSelect(HDC dc);
void palRestore(HDC dc, HPALETTE previous);
/* Selects and realises the palette for the window's context. */
void palRealizeWindow(HWND window);
void palDelete(void);
/* The palette, or none before pal_create. */
HPALETTE palHandle(void);

#endif
