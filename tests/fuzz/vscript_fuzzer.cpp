/* The visual-script parser on arbitrary texts. The input is split at each
 * NUL byte into the texts "main", "a" and "b" (the rest goes to "b"),
 * served by the text loader, so that "@a", "preload b;" and the others
 * reach each other; after 64 requests no text loads any more. The three
 * templates are declared first, as at start-up; the host around the parser
 * is VScriptHostNative.cpp (conditions, fonts, actions) and
 * ScriptHostNative.cpp (reports, the "if" condition).
 *
 * ASan and UBSan watch every access; a fatal error (thrown by the host's
 * fatal) ends the input as the program would end. Whatever the text, every
 * screen in the table holds only well-formed records (fonts, alignments
 * and colours the language names; hotkeys and word lists inside their
 * sizes; owners set), and once the table is gone no block is left, except
 * after a fatal, where the program would have ended. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "install/script/STable.h"
#include "install/shell/Seams.h"
#include "install/visual/ScreenObj.h"
#include "install/visual/VScript.h"
#include "kettle/KHostNative.h"
#include "kettle/KMem.h"
#include "tests/fuzz/ScriptHostNative.h"
#include "tests/fuzz/VScriptHostNative.h"

namespace {

const char *const kTextNames[] = {"main", "a", "b"};
const size_t kTexts = sizeof kTextNames / sizeof kTextNames[0];

void require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void checkText(const TText *t, const TItem *owner)
{
    require(t->owner == owner);
    require(t->font >= TEXT_FONT_BIG && t->font <= TEXT_FONT_SMALL);
    require(t->align == TEXT_LEFT || t->align == TEXT_CENTER || t->align == TEXT_RIGHT);
    for (uint8_t c : {t->normalColour, t->touchedColour, t->pressedColour})
        require(c >= 2 && c <= 7);
    require(!t->text || strnlen(t->text, SCRIPT_WORD_SIZE) < SCRIPT_WORD_SIZE);
}

void checkEvents(const TEvent *e)
{
    for (; e; e = e->next) {
        if (!e->argument)
            continue;
        static const int32_t lists[] = {ACTION_ASSIGN,   ACTION_INC,      ACTION_EXEC,    ACTION_EXECWAIT,
                                        ACTION_EXECMODAL, ACTION_PLAYFLIC, ACTION_PLAYBINK};
        bool isList = false;
        for (int32_t code : lists)
            isList |= e->action == code;
        if (!isList) {
            require(strnlen(e->argument, SCRIPT_WORD_SIZE) < SCRIPT_WORD_SIZE);
            continue;
        }
        size_t at = 0;
        while (at < SCRIPT_WORD_LIST_SIZE && e->argument[at])
            at += strnlen(e->argument + at, SCRIPT_WORD_LIST_SIZE - at) + 1;
        require(at < SCRIPT_WORD_LIST_SIZE);
    }
}

void checkItem(const TItem *item)
{
    require(!item->hotkeys || strnlen(item->hotkeys, 4096) < 4096);
    for (const TButton *b = item->buttons; b; b = b->next)
        require(b->owner == item && !b->normal && !b->touched && !b->pressed);
    for (const TText *t = item->texts; t; t = t->next)
        checkText(t, item);
    checkEvents(item->touchEvents);
    checkEvents(item->pressEvents);
    /* Hit tests and events on whatever the script built. */
    itemHit(item, INT32_MAX, INT32_MIN);
    itemEvaluate((TItem *)item);
    itemTouch((TItem *)item);
    itemPress((TItem *)item);
}

void checkTable()
{
    for (SymEntry *e = symTableGet()->newest; e; e = e->next) {
        void *value = symValue(e);
        if (!value)
            continue;
        switch (symKind(e)) {
        case SYM_SCREEN:
            for (const TItem *i = ((const TScreen *)value)->items; i; i = i->next)
                checkItem(i);
            break;
        case SYM_ITEM:
            checkItem((const TItem *)value);
            break;
        case SYM_TEXT:
            checkText((const TText *)value, NULL);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    scriptHostSetTexts(data, size, kTextNames, kTexts);
    KMemNativeTrack(1);
    seams.loadText = scriptHostLoadText;
    seams.runAction = vscriptHostRunAction;
    seams.playSound = vscriptHostPlaySound;

    bool fatal = false;
    try {
        symDeclare("_default_button", SYM_BUTTON, newDefaultButton());
        symDeclare("_default_text", SYM_TEXT, newDefaultText());
        symDeclare("_default_item", SYM_ITEM, newDefaultItem());
        VScript script("main");
        script.run();
        checkTable();
    } catch (const ScriptFatal &e) {
        fatal = true;
        if (getenv("SCRIPT_FUZZ_VERBOSE"))
            fprintf(stderr, "fatal: %s\n", e.message);
    }
    try {
        destroySymbols();
    } catch (const ScriptFatal &) {
        __builtin_trap();
    }
    scriptHostEndRun(fatal);
    seams = InstallerSeams();
    scriptHostClearTexts();
    return 0;
}
