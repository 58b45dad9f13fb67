/* VScript: the statements of the visual script (the grammar is in
 * VScript.h). What they build are the records of ScreenObj.h, held by the
 * symbol table. */
#include "kettle/KPortable.h"

#include "install/visual/VScript.h"
#include "install/visual/FontSlots.h"
#include "install/script/STable.h"
#include "install/script/predefs.h"
#include "install/engine/MiscSupp.h"
#include "install/shell/Seams.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

// The handlers here turn the tokens of the reader into screen records, templates, font slots and
// events. handleStatement picks a handler by the statement's first word; handlers with a brace
// body loop on nextEntry and hand nested braces to the body readers, which fill a record made by
// the caller. Screens and templates reach the symbol table only after their closing brace has been
// read, while a top-level event runs as soon as it is parsed. Syntax errors go to the reader's
// fatal reports, so code behind such a call can count on valid input.
static const char kModule[] = "VScript";

/* The size of the key string of one "hotkey" entry, its NUL included. */
#define HOTKEYS_SIZE 4096

static int is(const char *word, const char *keyword)
{
    return KStrEqualNoCase(word, keyword);
}

// Hands text over to the field, which owns it from then on. The old string is freed, so a field
// must own what it holds, including a value it started with from a template. Text may be null,
// which leaves the field empty, but must not be the field's present pointer, as that would be
// freed first.
static void replaceText(char **field, char *text)
{
    if (*field)
        KMemFree(*field, kModule, __LINE__, 0);
    *field = text;
}

VScript::VScript(const char *name) : Script(name)
{
}

// Also reached by the reader that readPreload makes, which is closed without ever being run.
VScript::~VScript()
{
    closeAll();
}

/* The next entry of a body: 1 with its word, 0 at the closing brace. */
int VScript::nextEntry(char *word)
{
    // Word must have room for SCRIPT_WORD_SIZE bytes: the size cannot be taken from the pointer.
    int kind = nextToken(word, SCRIPT_WORD_SIZE);
    if (kind == '}')
        return 0;
    // The end of the text is neither a word nor a brace, so a body that is never closed is an
    // error too.
    if (kind != TOKEN_WORD)
        errUnexpectedToken();
    return 1;
}

/* "=" FILE ";": a copy of the word. */
char *VScript::readFileEntry()
{
    expectChar('=');
    // The caller must take over this copy; the body readers give it to replaceText, sounds passing
    // through soundName first.
    char *word = readName();
    expectChar(';');
    return word;
}

/* "=" NAME ";" where NAME, compared without regard to case, is one of
 * names (ended by a null); the value of its place. */
int VScript::readNamed(const char *const *names, const int *values)
{
    char word[SCRIPT_WORD_SIZE];
    expectChar('=');
    expect(TOKEN_WORD, word, sizeof word);
    // The position in names selects the value: with the alignment tables, "= Center ;" matches at
    // i = 1 and gives TEXT_CENTER.
    for (int i = 0; names[i]; i++)
        if (is(word, names[i])) {
            expectChar(';');
            return values[i];
        }
    errUnexpectedToken();
}

/* "=" X "," Y ";". A word that is no number leaves its coordinate as it
 * was, as the reader's numbers do. */
void VScript::readLocation(int32_t *x, int32_t *y)
{
    expectChar('=');
    readNumber(TOKEN_NUMBER, x);
    expectChar(',');
    readNumber(TOKEN_NUMBER, y);
    expectChar(';');
}

/* ---- actions ---- */

enum ArgumentForm { NO_ARGUMENT, ONE_WORD, WORD_LIST, SOUND };

// One row per action keyword, with the code its event gets and the form of argument to read. An
// action that takes one of these forms needs only a new row for parsing; a new form also needs a
// case in readAction.
static const struct {
    const char *keyword;
    int32_t code;
    ArgumentForm form;
} kActions[] = {
    {"nop", ACTION_NOP, NO_ARGUMENT},
    {"screen", ACTION_SCREEN, ONE_WORD},
    {"back", ACTION_BACK, NO_ARGUMENT},
    {"quit", ACTION_QUIT, NO_ARGUMENT},
    {"unfinished", ACTION_UNFINISHED, NO_ARGUMENT},
    {"license", ACTION_LICENSE, ONE_WORD},
    {"askreg", ACTION_ASKREG, ONE_WORD},
    {"doreadme", ACTION_DOREADME, ONE_WORD},
    {"iscript", ACTION_ISCRIPT, ONE_WORD},
    {"vscript", ACTION_VSCRIPT, ONE_WORD},
    {"install", ACTION_INSTALL, ONE_WORD},
    {"assign", ACTION_ASSIGN, WORD_LIST},
    {"inc", ACTION_INC, WORD_LIST},
    {"exec", ACTION_EXEC, WORD_LIST},
    {"execwait", ACTION_EXECWAIT, WORD_LIST},
    {"execmodal", ACTION_EXECMODAL, WORD_LIST},
    {"browse", ACTION_BROWSE, ONE_WORD},
    {"directx", ACTION_DIRECTX, NO_ARGUMENT},
    {"playsound", ACTION_PLAYSOUND, SOUND},
    {"playflic", ACTION_PLAYFLIC, WORD_LIST},
    {"playbink", ACTION_PLAYBINK, WORD_LIST},
};

/* After the "=" of an event: the keyword, its argument and the ";". */
TEvent *VScript::readAction()
{
    char word[SCRIPT_WORD_SIZE];
    expect(TOKEN_WORD, word, sizeof word);
    for (const auto &a : kActions) {
        if (!is(word, a.keyword))
            continue;
        // A copy, because the "nointerrupt" word below may change the code while the table is
        // constant.
        int32_t code = a.code;
        char *argument = NULL;
        switch (a.form) {
        case NO_ARGUMENT:
            expectChar(';');
            break;
        case ONE_WORD:
            argument = readName();
            expectChar(';');
            break;
        case WORD_LIST:
            // No semicolon is expected here, as in the other cases, since the list runs up to it
            // and readWordList takes it.
            argument = readWordList();
            break;
        case SOUND: {
            argument = readName();
            // The token after the file decides: "playsound a.wav;" gives the semicolon itself,
            // which is then already consumed, while "playsound a.wav nointerrupt;" gives a word
            // and leaves the semicolon to be read. Reusing word is harmless, as the matched
            // keyword is no longer needed.
            int kind = nextToken(word, sizeof word);
            if (kind == TOKEN_WORD) {
                /* Only the lower-case word counts; any other leaves the
                   sound interruptible. */
                if (!strcmp(word, "nointerrupt"))
                    code = ACTION_PLAYSOUND_NOINTERRUPT;
                expectChar(';');
            } else if (kind != ';') {
                errUnexpectedToken();
            }
            break;
        }
        }
        return newEvent(code, argument);
    }
    // Reached only when no row matched, since a match returns from inside the loop.
    reportError("unrecognized event.");
}

/* ---- bodies ---- */

void VScript::readButtonBody(TButton *button)
{
    char word[SCRIPT_WORD_SIZE];
    expectChar('{');
    while (nextEntry(word)) {
        if (is(word, "normal"))
            replaceText(&button->normalImage, readFileEntry());
        else if (is(word, "touched"))
            replaceText(&button->touchedImage, readFileEntry());
        else if (is(word, "pressed"))
            replaceText(&button->pressedImage, readFileEntry());
        else if (is(word, "location"))
            readLocation(&button->x, &button->y);
        else
            errUnexpectedToken();
    }
}

// These tables pair by position, so a name and its value must be added at the same place in both;
// only the names end with a null. Colour codes must fit in a byte, because readTextBody narrows
// them to uint8_t.
static const char *const kColourNames[] = {"normal", "button", "selected", "grayed", "game", "alt", NULL};
static const int kColourCodes[] = {FONT_COLOUR_NORMAL, FONT_COLOUR_BUTTON, FONT_COLOUR_SELECTED,
                                   FONT_COLOUR_GRAYED, FONT_COLOUR_GAME, FONT_COLOUR_ALT};
static const char *const kFontNames[] = {"big", "med", "small", NULL};
static const int kFontNumbers[] = {TEXT_FONT_BIG, TEXT_FONT_MED, TEXT_FONT_SMALL};
static const char *const kAlignNames[] = {"left", "center", "right", NULL};
static const int kAlignments[] = {TEXT_LEFT, TEXT_CENTER, TEXT_RIGHT};

void VScript::readTextBody(TText *text)
{
    char word[SCRIPT_WORD_SIZE];
    expectChar('{');
    while (nextEntry(word)) {
        if (is(word, "text"))
            replaceText(&text->text, readFileEntry());
        else if (is(word, "font"))
            text->font = readNamed(kFontNames, kFontNumbers);
        else if (is(word, "align"))
            text->align = readNamed(kAlignNames, kAlignments);
        else if (is(word, "location"))
            readLocation(&text->x, &text->y);
        else if (is(word, "normal"))
            text->normalColour = (uint8_t)readNamed(kColourNames, kColourCodes);
        else if (is(word, "touched"))
            text->touchedColour = (uint8_t)readNamed(kColourNames, kColourCodes);
        else if (is(word, "pressed"))
            text->pressedColour = (uint8_t)readNamed(kColourNames, kColourCodes);
        else
            errUnexpectedToken();
    }
}

// Unlike the keywords, these are matched with strcmp, so "ESC" is refused. The codes are the
// characters' ASCII values, which equal the Windows virtual-key codes of the same keys.
static const struct {
    const char *name;
    char code;
} kKeyNames[] = {{"esc", 27}, {"backspace", 8}, {"space", 32}, {"enter", 13}};

/* "=" KEY { "," KEY } ";": the item's keys become these, in order. */
void VScript::readHotkeys(TItem *item)
{
    char keys[HOTKEYS_SIZE];
    char word[SCRIPT_WORD_SIZE];
    size_t n = 0;
    expectChar('=');
    for (;;) {
        expect(TOKEN_WORD, word, sizeof word);
        // Zero stands for "no key found". It could not be stored anyway, since it would end the
        // key string early.
        char code = 0;
        if (word[0] && !word[1]) {
            code = KStrLowerAscii(word[0]);
        } else {
            for (const auto &k : kKeyNames)
                if (!strcmp(word, k.name))
                    code = k.code;
        }
        /* A longer word names no key. */
        if (!code)
            errUnexpectedToken();
        // Keeps one byte for the closing NUL: with 4095 keys stored, n + 1 is 4096 and a further
        // key is refused.
        if (n + 1 >= sizeof keys)
            errTokenTooLong();
        keys[n++] = code;
        int kind = nextToken(word, sizeof word);
        if (kind == ';')
            break;
        if (kind != ',')
            errUnexpectedToken();
    }
    keys[n] = 0;
    // The keys are built in a local buffer, so the item needs a copy of its own. An earlier list,
    // also one from the template, is replaced and not extended.
    replaceText(&item->hotkeys, copyString(keys));
}

/* "touchsound" and "presssound": "nosound" in any case means none. */
static char *soundName(char *word)
{
    if (is(word, "nosound")) {
        KMemFree(word, kModule, __LINE__, 0);
        return NULL;
    }
    return word;
}

void VScript::readItemBody(TItem *item)
{
    char word[SCRIPT_WORD_SIZE];
    expectChar('{');
    while (nextEntry(word)) {
        if (is(word, "touchsound")) {
            replaceText(&item->touchSound, soundName(readFileEntry()));
        } else if (is(word, "presssound")) {
            replaceText(&item->pressSound, soundName(readFileEntry()));
        } else if (is(word, "touchevent")) {
            // readAction starts behind the "=", so each caller has to consume it first.
            expectChar('=');
            itemAddTouchEvent(item, readAction());
        } else if (is(word, "pressevent")) {
            expectChar('=');
            itemAddPressEvent(item, readAction());
        } else if (is(word, "condition")) {
            // The link is put on the item first and filled in place. parseCondition is given this
            // reader and reads the rest of the entry, its "=" included.
            TConditionLink *link = newConditionLink();
            itemAddCondition(item, link);
            parseCondition(&link->condition, this);
        } else if (is(word, "hotkey")) {
            readHotkeys(item);
        } else if (is(word, "button")) {
            // The new button is attached before its body is read, so readButtonBody changes the
            // item's own record; texts are handled the same way.
            TButton *button = newButton(item);
            itemAddButton(item, button);
            readButtonBody(button);
        } else if (is(word, "text")) {
            TText *text = newText(item);
            itemAddText(item, text);
            readTextBody(text);
        } else {
            errUnexpectedToken();
        }
    }
}

/* ---- statements ---- */

void VScript::readScreen()
{
    // The name needs a buffer of its own, because nextEntry overwrites word with each entry.
    char name[SCRIPT_WORD_SIZE], word[SCRIPT_WORD_SIZE];
    expect(TOKEN_WORD, name, sizeof name);
    KStrLower(name);
    TScreen *screen = newScreen();
    expectChar('{');
    while (nextEntry(word)) {
        if (is(word, "title")) {
            replaceText(&screen->title, readFileEntry());
        } else if (is(word, "background")) {
            replaceText(&screen->background, readFileEntry());
        } else if (is(word, "item")) {
            TItem *item = newItem();
            screenAddItem(screen, item);
            readItemBody(item);
        } else {
            errUnexpectedToken();
        }
    }
    // Stored only once the body is complete, so an action that looks the name up before this point
    // does not find the new definition.
    symSet(name, SYM_SCREEN, screen);
}

void VScript::readDefaults()
{
    char word[SCRIPT_WORD_SIZE];
    expectChar('{');
    while (nextEntry(word)) {
        if (is(word, "button")) {
            // Null in place of an item: this button becomes the template and belongs to no item.
            TButton *button = newButton(NULL);
            readButtonBody(button);
            symSet("_default_button", SYM_BUTTON, button);
        } else if (is(word, "text")) {
            TText *text = newText(NULL);
            readTextBody(text);
            symSet("_default_text", SYM_TEXT, text);
        } else if (is(word, "item")) {
            TItem *item = newItem();
            readItemBody(item);
            symSet("_default_item", SYM_ITEM, item);
        } else {
            errUnexpectedToken();
        }
    }
}

int VScript::readTopEvent()
{
    expectChar('=');
    TEvent *event = readAction();
    // The result is kept because the event is destroyed before returning. visualEventDone is
    // called whether the event succeeded or failed, and only after the event is gone.
    int result = eventRun(event);
    destroyEvent(event);
    visualEventDone();
    return result;
}

void VScript::readFonts()
{
    char word[SCRIPT_WORD_SIZE];
    expectChar('{');
    while (nextEntry(word)) {
        // The slot is settled before word is reused for the font's file name.
        int slot;
        if (is(word, "big"))
            slot = FONT_SLOT_BIG;
        else if (is(word, "med"))
            slot = FONT_SLOT_MED;
        else if (is(word, "small"))
            slot = FONT_SLOT_SMALL;
        else
            errUnexpectedToken();
        expectChar('=');
        expect(TOKEN_WORD, word, sizeof word);
        expectChar(';');
        if (!setFontSlot(slot, word))
            errCannotOpenFile(word);
    }
}

/* Reads the file into the media cache now, so that its later use does
 * not touch the disc. */
void VScript::readPreload()
{
    char word[SCRIPT_WORD_SIZE];
    expect(TOKEN_WORD, word, sizeof word);
    expectChar(';');
    // Constructing the reader is what loads the file. It is never run, so the contents are not
    // parsed and need not be a script, and the statement still counts as done when the load fails.
    VScript preload(word);
}

int VScript::handleStatement(int kind, const char *text)
{
    if (kind != TOKEN_WORD)
        errUnexpectedToken();
    if (is(text, "screen"))
        readScreen();
    else if (is(text, "default"))
        readDefaults();
    else if (is(text, "event"))
        return readTopEvent();
    else if (is(text, "fonts"))
        readFonts();
    else if (is(text, "preload"))
        readPreload();
    else
        errUnexpectedToken();
    // Only an event can give 0 and so end the run; the other statements either finish or stop in a
    // fatal report.
    return 1;
}
