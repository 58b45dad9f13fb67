/* VScript: the visual script, which defines the screens of the menu, the
 * defaults of their parts, the fonts and the files read ahead of use.
 *
 * It is a kind of the script reader (Script.h): the reader supplies the
 * tokens, "@" inclusions, "$" substitutions, "if" and the fatal reports;
 * this reader gives the statements their meaning. Keywords are compared
 * without regard to case; names, files and texts keep theirs.
 *
 *   statement = "screen" NAME "{" { screen-entry } "}"
 *             | "default" "{" { ("button" | "text" | "item") "{" body "}" } "}"
 *             | "event" "=" action
 *             | "fonts" "{" { ("big" | "med" | "small") "=" FILE ";" } "}"
 *             | "preload" FILE ";"
 *   screen-entry = "title" "=" WORD ";" | "background" "=" FILE ";"
 *             | "item" "{" { item-entry } "}"
 *   item-entry = ("touchsound" | "presssound") "=" FILE ";"  ("nosound": none)
 *             | ("touchevent" | "pressevent") "=" action
 *             | "condition" "=" condition                (predefs.h)
 *             | "hotkey" "=" KEY { "," KEY } ";"
 *               (KEY: one character, lower-cased, or esc, backspace,
 *               space, enter, written in lower case)
 *             | "button" "{" { button-entry } "}" | "text" "{" { text-entry } "}"
 *   button-entry = ("normal" | "touched" | "pressed") "=" FILE ";"
 *             | "location" "=" X "," Y ";"
 *   text-entry = "text" "=" WORD ";" | "font" "=" (big | med | small) ";"
 *             | "align" "=" (left | center | right) ";"
 *             | "location" "=" X "," Y ";"
 *             | ("normal" | "touched" | "pressed") "=" COLOUR ";"
 *               (COLOUR: normal, button, selected, grayed, game, alt)
 *   action    = (nop | back | quit | unfinished | directx) ";"
 *             | (screen | license | askreg | doreadme | iscript | vscript
 *               | install | browse) WORD ";"
 *             | (exec | execwait | execmodal | playflic | playbink | assign
 *               | inc) WORD { WORD } ";"                   (a word list)
 *             | playsound FILE [WORD] ";"  (the word nointerrupt, in lower
 *               case, makes the sound one the next does not interrupt)
 *
 * A screen is stored as the symbol of its lower-cased name (replacing an
 * earlier screen of that name); a "default" entry replaces the template
 * of its kind, starting from the one before, so defaults add up. New
 * items, buttons and texts start as copies of the templates. A top-level
 * "event" runs at once; its failure ends the run with 0. */
#ifndef VISUAL_VSCRIPT_H
#define VISUAL_VSCRIPT_H

#include "install/script/Script.h"
#include "install/visual/ScreenObj.h"

class VScript : public Script {
public:
    /* Loads the named text through the media cache; one that cannot be
       loaded is reported and leaves the reader without a text, so that
       run returns 0 at once. */
    explicit VScript(const char *name);
    ~VScript() override;

    /* A top-level statement: 1, or an "event"'s result. */
    int handleStatement(int kind, const char *text) override;

private:
    void readScreen();
    void readDefaults();
    int readTopEvent();
    void readFonts();
    void readPreload();
    void readItemBody(TItem *item);
    void readButtonBody(TButton *button);
    void readTextBody(TText *text);
    void readHotkeys(TItem *item);
    void readLocation(int32_t *x, int32_t *y);
    char *readFileEntry();
    int readNamed(const char *const *names, const int *values);
    TEvent *readAction();
    int nextEntry(char *word);
};

/* Reads and runs the named visual script; the parse loop's result. */
int runVisualScript(const char *name);

/* Called after each top-level "event": closes the disc archive once the
 * message loop runs, so that the disc may be changed between events. */
void visualEventDone(void);

#endif
