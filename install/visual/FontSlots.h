/* FontSlots: the installer's three fonts (big, med and small) and the
 * installer-facing side of the bitmap fonts: font files read from the
 * archives, and the fatal reports of damaged fonts and of characters a
 * font lacks. Windows only; the fonts themselves are Fonts.h. */
#ifndef VISUAL_FONTSLOTS_H
#define VISUAL_FONTSLOTS_H

#include "install/visual/Fonts.h"

/* The slots, numbered as the visual script's font names. */
#define FONT_SLOT_BIG    1
#define FONT_SLOT_MED    2
#define FONT_SLOT_SMALL  3

/* The font in the named file of the open archives; none when the file
 * cannot be read. A file that is not a valid font is fatal, naming it. */
Font *loadFont(const char *name);

/* A "fonts" entry: loads name into the slot (1 big, 2 med, 3 small) and
 * frees the font it held. 0 (slot unchanged) when the file cannot be read;
 * a bad slot gives 87. */
int setFontSlot(int slot, const char *name);
/* At the first screen: each empty slot gets its default file (strings
 * 1204 to 1206). One that cannot be read is fatal, naming it: every text
 * needs its font. */
void loadDefaultFonts(void);
/* The font for a text's font number: 1 big, 3 small, anything else med. */
Font *fontForSlot(int slot);
/* Frees the three fonts (shut-down). */
void freeFontSlots(void);

/* fontTextWidth of text with the selected font; a character the font
 * lacks is fatal with string 300. */
int textWidthOrStop(const char *text);

#endif
