/*
 * Owns the three fonts in a table indexed by slot number. setFontSlot and loadDefaultFonts fill it
 * through loadFont, and fontForSlot lends out the pointers, which last until the slot is refilled
 * or freeFontSlots runs.
 */
#include "install/visual/FontSlots.h"
#include "install/engine/MiscSupp.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <windows.h>

static const char kModule[] = "FontSlots";

/* Indexed by slot number; 0 is not used. */
static Font *slots[4];

Font *loadFont(const char *name)
{
    uint32_t size = 0;
    char *data = readArchiveFile(name, &size);
    if (!data)
        return NULL;
    Font *font = fontFromBuffer(data, size);
    // fontFromBuffer has copied the bytes, so the archive buffer can go.
    KMemFree(data, kModule, __LINE__, 0);
    if (!font)
        fatal("Error:  %s is not a valid font file.", name);
    return font;
}

int setFontSlot(int slot, const char *name)
{
    if (slot < FONT_SLOT_BIG || slot > FONT_SLOT_SMALL || !name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    Font *font = loadFont(name);
    if (!font)
        return 0;
    // Freed only after the new font has loaded, so a failure keeps the old one. If the old font
    // was selected, none is selected afterwards.
    fontFree(slots[slot]);
    slots[slot] = font;
    return 1;
}

void loadDefaultFonts(void)
{
    static const UINT names[4] = {0, IDS_FONT_BIG, IDS_FONT_MED, IDS_FONT_SMALL};
    for (int slot = FONT_SLOT_BIG; slot <= FONT_SLOT_SMALL; slot++) {
        // Keeps fonts that setFontSlot has already loaded.
        if (slots[slot])
            continue;
        char name[GH_PATH_SIZE];
        loadString(names[slot], name, sizeof name);
        slots[slot] = loadFont(name);
        if (!slots[slot])
            fatal("Error:  unable to load font %s.", name);
    }
}

Font *fontForSlot(int slot)
{
    // Slot 0 or 7 becomes 2, which also keeps the index inside the table.
    if (slot != FONT_SLOT_BIG && slot != FONT_SLOT_SMALL)
        slot = FONT_SLOT_MED;
    return slots[slot];
}

void freeFontSlots(void)
{
    for (int slot = FONT_SLOT_BIG; slot <= FONT_SLOT_SMALL; slot++) {
        fontFree(slots[slot]);
        slots[slot] = NULL;
    }
}

int textWidthOrStop(const char *text)
{
    int width = 0;
    unsigned char bad = 0;
    // Without a selected font or a text, bad was never set, so the width is simply 0.
    if (!fontTextWidth(text, &width, &bad) && fontSelected() && text) {
        char format[GH_TEXT_SIZE];
        loadString(IDS_BAD_CHARACTER, format, sizeof format);
        fatal(format, bad, bad);
    }
    return width;
}
