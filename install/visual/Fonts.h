/* Fonts: the installer's bitmap fonts and the drawing of texts with them
 * into 8-bit pixel buffers.
 *
 * Font file (read whole; little-endian; offsets from the start of the file):
 *
 *   offset  size           meaning
 *   0       4              not read
 *   4       1              first character code (unsigned)
 *   5       1              last character code (unsigned)
 *   6       1              unit: a space is unit / 2 pixels wide (rounded
 *                          down); a tab stop every 2 * unit pixels
 *   7       1              height: glyph cell height in pixels
 *   8       4 * count      one 32-bit offset per character code from first
 *                          to last (count = last - first + 1), to its glyph
 *
 * Glyph record:
 *
 *   0       1              width in pixels
 *   1       1              rows
 *   2       1              left: pixels from the pen to the first column
 *   3       1              top: rows from the line's top to the first row
 *   4       ...            pixel codes
 *
 * Pixel codes cover width * rows pixels row by row, left to right:
 *   0..7    paints one pixel with that shade;
 *   8..255  skips (code >> 3) pixels, which keep their colour, then paints
 *           one pixel with shade (code & 7) unless that is 0. A skip may run
 *           over a row's end into the next row.
 * The glyph ends after its last row. A shade s paints entry s of the
 * current colour table. A glyph advances the pen by left + width + 1.
 *
 * Colour tables: six tables of eight palette indices, one per colour code
 * 2 "normal", 3 "button", 4 "selected", 5 "grayed", 6 "game" and 7 "alt";
 * code k uses entries 8 * (k - 2) to 8 * (k - 2) + 7 of fontColours.
 *
 * Control characters in a text:
 *   1          restores the saved colour table
 *   2..7       saves the current table and switches to that code's table
 *              (ignored, like 1, while the current table is 5, "grayed")
 *   9          moves to the next tab stop, counted from the clip's left
 *   10         ends the line
 *   12         ends the line and the text
 *   13, 26     nothing
 *   18         moves the rest of the line to end at the clip's right edge
 *   19         moves it by half of that (centred in the space left)
 *   20         painted as the font's glyph 20, but measures 0 wide
 *   32         unit / 2 pixels of space
 * Every other character is a glyph of the font and must lie in its range.
 *
 * The drawing state is process-wide (one selected font, its colour tables,
 * clip and spacing) and is used by the main thread only. Portable: no
 * operating-system header. */
#ifndef VISUAL_FONTS_H
#define VISUAL_FONTS_H

#include <stdint.h>

#include "install/visual/Pixels.h"

#define FONT_HEADER_SIZE   8u
#define FONT_GLYPH_HEADER  4u

/* Colour codes; 1 restores the saved table. */
#define FONT_COLOUR_RESTORE   1
#define FONT_COLOUR_NORMAL    2
#define FONT_COLOUR_BUTTON    3
#define FONT_COLOUR_SELECTED  4
#define FONT_COLOUR_GRAYED    5
#define FONT_COLOUR_GAME      6
#define FONT_COLOUR_ALT       7

#define FONT_LINE_GAP   3
#define FONT_SPACING    1
#define FONT_CLIP_MAX   32767

/* A loaded font: one block holding this record and a copy of the file, to
 * which glyphs[] points. glyphs[i] is the record of code first + i; every
 * record and its pixel codes lie inside the file. */
typedef struct Font {
    uint8_t first, last, unit, height;
    uint32_t size;
    const uint8_t *file;
    const uint8_t *glyphs[256];
} Font;


/* The six colour tables. */
extern uint8_t fontColours[48];
/* Fills the colour tables with the palette indices 10 + i, as every screen
 * build does. */
void fontResetColours(void);

/* A font from the bytes of a font file (copied; the caller keeps data).
 * Every offset and every glyph with its pixel codes is checked to lie in
 * the file before it is used; a file that fails is refused with 1006. A
 * null data gives 87. */
Font *fontFromBuffer(const void *data, uint32_t size);
/* Frees a font; it is no longer selected. A null font is no error. */
void fontFree(Font *font);

/* Makes font the selected one, unless it already is: then the current and
 * saved colour tables become code 2's, the tab stop 2 * unit and the clip
 * (0, 0, 32767, 32767). A null font gives 87. */
int fontSelect(Font *font);
Font *fontSelected(void);
/* Code 1 restores the saved table; 2 to 7 save the current one and switch
 * to that code's table (also from "grayed": the rule that keeps a grayed
 * text grayed holds for the codes inside a text). Others give 87. */
int fontSetColour(int code);
/* The clip rectangle, edges inclusive; drawing also keeps inside the
 * target. Lasts until the next fontSelect of another font. */
void fontSetClip(int left, int top, int right, int bottom);

/* Width of one character of a text with the selected font: 0 for the
 * zero-width control codes, the tab stop for a tab, unit / 2 for a space,
 * else the glyph's advance. A character the font lacks (code 20 included,
 * since it is painted as a glyph) gives 0 with 87. */
int fontCharWidth(unsigned char c, int *width);
/* The widest line of text, lines split at newlines, the text ending at a
 * form feed; tabs count one tab stop each. On a character the font lacks:
 * 0 with 87 and *bad (may be null) set to that character. */
int fontTextWidth(const char *text, int *width, unsigned char *bad);

/* Draws text with the selected font and the current colour table, its first
 * line at (x, y), following lines at the clip's left, wrapped at word
 * boundaries inside the clip. The text is drawn as it stands: a "%" is a
 * glyph like any other. Nothing is drawn when the first line does not lie
 * inside the clip. A text with a character the font lacks, no selected
 * font or a bad target give 87 and draw nothing. */
int fontDrawText(const PixelBuffer *target, int x, int y, const char *text);

#endif
