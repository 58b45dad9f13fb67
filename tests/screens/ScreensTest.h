/* Helpers of the screen tests: the visual scripts run from a test loader,
 * fakes of the action and sound seams that record their calls, the three
 * templates as start-up declares them, a text form of what a script built,
 * and the blocks a screen owns. */
#ifndef TESTS_SCREENS_SCREENSTEST_H
#define TESTS_SCREENS_SCREENSTEST_H

#include <windows.h>
#include <gtest/gtest.h>

#include "install/script/STable.h"
#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "install/shell/Seams.h"
#include "install/visual/ScreenObj.h"
#include "install/visual/VScript.h"
#include "script/ScriptTest.h"
#include "support/UiDriver.h"

#include <deque>
#include <string>
#include <vector>

/* Every call of the action seam as "code:argument" (word lists with "|"
 * between their words), and the results to give, 1 once they run out. */
inline std::vector<std::string> actionsRun;
inline std::deque<int> actionResults;
/* Every call of the sound seam as "data/interruptible/owned". */
inline std::vector<std::string> soundsPlayed;
inline std::vector<std::string> installScriptsRun;

/* A word list "a\0b\0\0" as "a|b"; a plain word as it stands. */
inline std::string wordsOf(const char *list, bool isList)
{
    if (!list)
        return "-";
    if (!isList)
        return list;
    std::string out;
    for (const char *w = list; *w; w += strlen(w) + 1)
        out += (out.empty() ? "" : "|") + std::string(w);
    return out;
}

inline bool isWordListAction(int code)
{
    return code == ACTION_ASSIGN || code == ACTION_INC || code == ACTION_EXEC ||
           code == ACTION_EXECWAIT || code == ACTION_EXECMODAL || code == ACTION_PLAYFLIC ||
           code == ACTION_PLAYBINK;
}

inline int fakeRunAction(int code, const char *argument)
{
    actionsRun.push_back(std::to_string(code) + ":" + wordsOf(argument, isWordListAction(code)));
    if (actionResults.empty())
        return 1;
    int r = actionResults.front();
    actionResults.pop_front();
    return r;
}

inline int fakePlaySound(const void *data, int interruptible, int owned)
{
    soundsPlayed.push_back(std::string((const char *)data) + "/" + std::to_string(interruptible) + "/" +
                           std::to_string(owned));
    return 1;
}

inline int fakeRunInstallScript(const char *name, int perform)
{
    installScriptsRun.push_back(name);
    return 1;
}

/* The templates as the predefined set declares them. */
inline void declareTemplates()
{
    symDeclare("_default_button", SYM_BUTTON, newDefaultButton());
    symDeclare("_default_text", SYM_TEXT, newDefaultText());
    symDeclare("_default_item", SYM_ITEM, newDefaultItem());
}

/* Runs text as the visual script "main"; the parse loop's result. */
inline int runScript(const std::string &text)
{
    scriptTexts["main"] = text;
    VScript script("main");
    return script.run();
}

inline TScreen *screenNamed(const char *name)
{
    Symbol *s = symFind(name);
    if (!s || symKind(s) != SYM_SCREEN)
        return NULL;
    return (TScreen *)symValue(s);
}

inline void *templateValue(const char *name)
{
    Symbol *s = symFind(name);
    return s ? symValue(s) : NULL;
}

inline std::string opt(const char *text)
{
    return text ? text : "-";
}

/* Key codes as numbers: "97,27,13". */
inline std::string keysOf(const char *keys)
{
    if (!keys)
        return "-";
    std::string out;
    for (const char *k = keys; *k; k++)
        out += (out.empty() ? "" : ",") + std::to_string((unsigned char)*k);
    return out;
}

inline std::string describe(const TButton *b)
{
    return "button(" + opt(b->normalImage) + "," + opt(b->touchedImage) + "," + opt(b->pressedImage) +
           " @" + std::to_string(b->x) + "," + std::to_string(b->y) + ")";
}

inline std::string describe(const TText *t)
{
    std::string text;
    for (const char *p = t->text; p && *p; p++)
        text += (unsigned char)*p < 32 ? "^" + std::to_string(*p) : std::string(1, *p);
    return "text(" + (t->text ? text : "-") + " f" + std::to_string(t->font) + " a" +
           std::to_string(t->align) + " @" + std::to_string(t->x) + "," + std::to_string(t->y) + " c" +
           std::to_string(t->normalColour) + std::to_string(t->touchedColour) +
           std::to_string(t->pressedColour) + ")";
}

inline std::string describe(const TEvent *e)
{
    return std::to_string(e->action) + ":" + wordsOf(e->argument, isWordListAction(e->action));
}

inline std::string describe(const TItem *item)
{
    std::string s = "item(touch=" + opt(item->touchSound) + " press=" + opt(item->pressSound) +
                    " keys=" + keysOf(item->hotkeys);
    for (const TButton *b = item->buttons; b; b = b->next)
        s += " " + describe(b);
    for (const TText *t = item->texts; t; t = t->next)
        s += " " + describe(t);
    for (const TConditionLink *c = item->conditions; c; c = c->next)
        s += " cond(" + std::to_string(c->condition.kind) + (c->condition.negate ? ",not" : "") + ")";
    for (const TEvent *e = item->touchEvents; e; e = e->next)
        s += " touch(" + describe(e) + ")";
    for (const TEvent *e = item->pressEvents; e; e = e->next)
        s += " press(" + describe(e) + ")";
    return s + ")";
}

inline std::string describe(const TScreen *screen)
{
    if (!screen)
        return "none";
    std::string s = "screen(title=" + opt(screen->title) + " bg=" + opt(screen->background);
    for (const TItem *i = screen->items; i; i = i->next)
        s += " " + describe(i);
    return s + ")";
}

/* Every block a screen owns: its records and their texts. */
inline void blocksOf(const TItem *item, std::vector<void *> &out)
{
    out.push_back((void *)item);
    for (char *t : {item->touchSound, item->pressSound, item->hotkeys})
        if (t)
            out.push_back(t);
    for (const TButton *b = item->buttons; b; b = b->next) {
        out.push_back((void *)b);
        for (char *t : {b->normalImage, b->touchedImage, b->pressedImage})
            if (t)
                out.push_back(t);
    }
    for (const TText *t = item->texts; t; t = t->next) {
        out.push_back((void *)t);
        if (t->text)
            out.push_back(t->text);
    }
    for (const TConditionLink *c = item->conditions; c; c = c->next) {
        out.push_back((void *)c);
        if (c->condition.argument)
            out.push_back(c->condition.argument);
    }
    for (const TEvent *lists : {item->touchEvents, item->pressEvents})
        for (const TEvent *e = lists; e; e = e->next) {
            out.push_back((void *)e);
            if (e->argument)
                out.push_back(e->argument);
        }
}

inline std::vector<void *> blocksOf(const TScreen *screen)
{
    std::vector<void *> out = {(void *)screen};
    for (char *t : {screen->title, screen->background})
        if (t)
            out.push_back(t);
    for (const TItem *i = screen->items; i; i = i->next)
        blocksOf(i, out);
    return out;
}

/* How many of the blocks are still allocated: freeing a block that is no
 * longer one fails, so this frees the live ones (use it only on blocks that
 * should be gone). */
inline size_t stillAllocated(const std::vector<void *> &blocks)
{
    size_t live = 0;
    for (void *b : blocks)
        live += KMemFree(b, "test", __LINE__, 0) == 1;
    return live;
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override
    {
        seams.loadText = scriptTestLoader;
        seams.runAction = fakeRunAction;
        seams.playSound = fakePlaySound;
        seams.runInstallScript = fakeRunInstallScript;
        scriptTexts.clear();
        actionsRun.clear();
        actionResults.clear();
        soundsPlayed.clear();
        installScriptsRun.clear();
        destroySymbols();
        declareTemplates();
        stopOnError = 1;
        logReset();
    }
    void TearDown() override
    {
        uiScriptStop();
        destroySymbols();
        stopOnError = 1;
    }
};

/* A script that must stop with the box for message at line of "main"
 * (line 0: after the end of the text). */
#define EXPECT_SCRIPT_FATAL(text, line, message, name)                                               \
    do {                                                                                             \
        scriptTexts["main"] = (text);                                                                \
        EXPECT_EXIT(                                                                                 \
            {                                                                                        \
                uiScriptAnswers({IDOK});                                                             \
                VScript script("main");                                                              \
                script.run();                                                                        \
            },                                                                                       \
            ::testing::ExitedWithCode(1),                                                            \
            (line) ? scriptErrorShown("main", (line), (message))                                     \
                   : fatalShown(std::string("Error in script file (location unknown): ") + (message))) \
            << (name);                                                                               \
    } while (0)

#endif
