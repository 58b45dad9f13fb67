/* ScreenStack: the screens that have been shown and the stack of them.
 *
 * An entry is made the first time a name is pushed and stays until the
 * unwind at shut-down, so a screen's bitmaps are read once per run; popping
 * keeps the entry loaded. The stack holds entry indices, bottom first.
 *
 * A screen is the value of its symbol, and a later visual script may
 * define it again: the symbol table then destroys the old definition. So
 * an entry never trusts the definition it remembers. Before any use the
 * top entry looks its name up again; when it finds another definition (or
 * the one it holds has items that were never loaded, which a loaded entry
 * cannot have, or another background), it drops its surfaces and the
 * touched item, and loads the new definition as if it had never been
 * shown. The remembered pointer is only compared, never followed, until it
 * has been found again. */
#include "install/visual/ScreenStack.h"
#include "install/engine/MiscSupp.h"
#include "install/visual/FontSlots.h"
#include "install/visual/MediaEx.h"
#include "install/visual/ScreenObj.h"
#include "install/visual/ScreenBuild.h"
#include "install/script/STable.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

#include <string.h>

static const char kModule[] = "ScreenStack";

struct ScreenEntry {
    TScreen *screen;       /* the definition last found by name */
    int loaded;            /* surfaces made, items loaded */
    char *name;            /* as pushed */
    char *backgroundName;  /* the definition's background when loaded */
    Surface background;
    Surface composite;
};

static ScreenEntry entries[SCREENSTACK_MAX];
static int entriesUsed;
static int stack[SCREENSTACK_MAX];
static int stackDepth;
/* Set by every build: the next pointer move forgets the touched item. */
static int resetTouched;
static TItem *touchedItem;
/* Changes whenever the top may show another screen or definition, so that
 * input handling notices when an item's events changed the screen under
 * it. */
static unsigned generation;

static void freeText(char **text)
{
    if (*text)
        KMemFree(*text, kModule, __LINE__, 0);
    *text = NULL;
}

/* The screen the name stands for now: none when there is no such symbol
 * or it is not a screen. */
static TScreen *screenByName(const char *name, int *exists)
{
    Symbol *s = symFind(name);
    if (exists)
        *exists = s != NULL;
    if (!s || symKind(s) != SYM_SCREEN)
        return NULL;
    return (TScreen *)symValue(s);
}

static void unload(ScreenEntry *e)
{
    e->loaded = 0;
    freeText(&e->backgroundName);
    freeSurface(&e->composite);
    freeSurface(&e->background);
}

static int sameText(const char *a, const char *b)
{
    return a == b || (a && b && !strcmp(a, b));
}

/* Whether the loaded entry's definition is still the one it loaded: a
 * loaded entry has loaded every item of its screen. */
static int stillLoadedDefinition(const ScreenEntry *e)
{
    if (!sameText(e->backgroundName, e->screen->background))
        return 0;
    for (const TItem *i = e->screen->items; i; i = i->next)
        if (!i->loaded)
            return 0;
    return 1;
}

/* Finds the entry's screen again by name; see the top of the file. */
static void follow(ScreenEntry *e)
{
    TScreen *now = screenByName(e->name, NULL);
    if (!now)
        fatal("ScreenStack :: %s is not a screen.", e->name);
    if (now == e->screen && (!e->loaded || stillLoadedDefinition(e)))
        return;
    unload(e);
    e->screen = now;
    touchedItem = NULL;
    generation++;
}

static ScreenEntry *topEntry(void)
{
    if (!stackDepth)
        return NULL;
    ScreenEntry *e = &entries[stack[stackDepth - 1]];
    follow(e);
    return e;
}

/* Each button or text the screen code draws into the composite is copied
 * to the window at once. */
static void realizeDrawn(const ObjRect *r, void *context)
{
    RECT rect = {r->left, r->top, r->right, r->bottom};
    ScreenStack::realize(&rect);
}

namespace ScreenStack {

void push(const char *name)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    int index = -1;
    for (int i = 0; i < entriesUsed; i++)
        if (!strcmp(entries[i].name, name)) {
            index = i;
            break;
        }
    if (index < 0) {
        int exists;
        TScreen *screen = screenByName(name, &exists);
        if (!exists)
            fatal("ScreenStack :: push():  findSymbol() failed");
        if (!screen)
            fatal("ScreenStack :: push():  %s is not a screen.", name);
        if (entriesUsed >= SCREENSTACK_MAX || stackDepth >= SCREENSTACK_MAX)
            fatal("ScreenStack :: push():  ScreenArray full.");
        ScreenEntry *e = &entries[entriesUsed];
        memset(e, 0, sizeof *e);
        e->name = copyString(name);
        e->screen = screen;
        index = entriesUsed++;
    }
    if (stackDepth >= SCREENSTACK_MAX)
        fatal("ScreenStack :: push():  ScreenArray full.");
    stack[stackDepth++] = index;
    generation++;
}

void pop(void)
{
    if (!stackDepth)
        fatal("ScreenStack :: pop():  ScreenArray empty.");
    stackDepth--;
    generation++;
}

void loadTop(void)
{
    ScreenEntry *e = topEntry();
    if (!e || e->loaded)
        return;
    e->loaded = 1;
    e->backgroundName = copyStringOrNone(e->screen->background);
    if (!e->screen->background || !loadBitmap(&e->background, e->screen->background, 0))
        PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    if (e->background.bitmap)
        createSurface(&e->composite, e->background.width, e->background.height);
    /* The items' texts are laid out with their fonts, so the fonts come
       first. */
    loadDefaultFonts();
    for (TItem *i = e->screen->items; i; i = i->next)
        itemLoad(i);
}

int build(void)
{
    ScreenEntry *e = topEntry();
    if (!e) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    /* An entry that follows a new definition of its screen is unloaded
       even when it was shown before; it is composed only once loaded. */
    if (!e->loaded)
        loadTop();
    resetTouched = 1;
    /* The composite's pixels are written directly: what GDI still has
       queued goes first. Without a background the program is closing;
       there is nothing to compose. */
    GdiFlush();
    PixelBuffer background = surfacePixels(&e->background);
    PixelBuffer composite = surfacePixels(&e->composite);
    return screenCompose(&installerScreens, e->screen, &background, &composite, realizeDrawn, NULL);
}

void realize(const RECT *rect)
{
    ScreenEntry *e = topEntry();
    if (!e)
        return;
    if (!e->loaded)
        loadTop();
    if (rect) {
        if (e->composite.dc &&
            !BitBlt(windowSurface.dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                    e->composite.dc, rect->left, rect->top, SRCCOPY))
            fatal("ScreenStack :: realize(): BitBlt 2");
    } else {
        SetWindowTextA(mainWindow, e->screen->title ? e->screen->title : "");
        if (e->composite.dc &&
            !BitBlt(windowSurface.dc, 0, 0, e->composite.width, e->composite.height, e->composite.dc, 0, 0,
                    SRCCOPY))
            fatal("ScreenStack :: realize(): BitBlt 1");
    }
    InvalidateRect(mainWindow, rect, FALSE);
}

int drawItem(TItem *item, int state)
{
    if (!item || state < ITEM_NORMAL || state > ITEM_PRESSED) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (state == item->drawState)
        return 0;
    ScreenEntry *e = topEntry();
    PixelBuffer composite = {NULL, 0, 0, 0};
    if (e) {
        GdiFlush();
        composite = surfacePixels(&e->composite);
    }
    screenItemDraw(&installerScreens, item, &composite, state, realizeDrawn, NULL);
    return 1;
}

TItem *pointerMove(int x, int y, int buttonHeld)
{
    ScreenEntry *e = topEntry();
    if (resetTouched) {
        resetTouched = 0;
        touchedItem = NULL;
    }
    if (!e)
        return NULL;
    if (touchedItem && itemHit(touchedItem, x, y))
        return touchedItem;
    TItem *found = NULL;
    for (TItem *i = e->screen->items; i; i = i->next)
        if (i->visible && itemHit(i, x, y)) {
            found = i;
            break;
        }
    if (found != touchedItem) {
        TItem *previous = touchedItem;
        unsigned before = generation;
        if (found && drawItem(found, buttonHeld ? ITEM_PRESSED : ITEM_TOUCHED)) {
            itemTouch(found);
            topEntry();
        }
        /* The touch events may have changed the screen (or defined it
           again): neither item is then one of the screen shown. */
        if (generation != before) {
            touchedItem = NULL;
            return NULL;
        }
        if (previous)
            drawItem(previous, ITEM_NORMAL);
        touchedItem = found;
    }
    return touchedItem;
}

void press(int x, int y)
{
    unsigned before = generation;
    pointerMove(x, y, 0);
    if (touchedItem && generation == before)
        drawItem(touchedItem, ITEM_PRESSED);
}

void release(int x, int y)
{
    unsigned before = generation;
    pointerMove(x, y, 1);
    if (touchedItem && generation == before && drawItem(touchedItem, ITEM_NORMAL))
        itemPress(touchedItem);
}

/* The first visible item of the top screen with the key among its
 * hotkeys: the key's low 8 bits, A to Z lowered. */
static TItem *hotkeyItem(int key)
{
    ScreenEntry *e = topEntry();
    if (!e)
        return NULL;
    key &= 0xFF;
    if (key >= 'A' && key <= 'Z')
        key += 'a' - 'A';
    for (TItem *i = e->screen->items; i; i = i->next)
        if (i->visible && itemHasHotkey(i, key))
            return i;
    return NULL;
}

void keyDown(int key)
{
    if (TItem *i = hotkeyItem(key))
        drawItem(i, ITEM_PRESSED);
}

void keyUp(int key)
{
    TItem *i = hotkeyItem(key);
    if (i && drawItem(i, ITEM_NORMAL))
        itemPress(i);
}

void unwind(void)
{
    while (stackDepth)
        pop();
    for (int i = entriesUsed - 1; i >= 0; i--) {
        unload(&entries[i]);
        freeText(&entries[i].name);
        entries[i].screen = NULL;
    }
    entriesUsed = 0;
    touchedItem = NULL;
    resetTouched = 0;
    freeFontSlots();
}

TScreen *top(void)
{
    ScreenEntry *e = topEntry();
    return e ? e->screen : NULL;
}

int depth(void)
{
    return stackDepth;
}

int entryCount(void)
{
    return entriesUsed;
}

const Surface *topComposite(void)
{
    ScreenEntry *e = topEntry();
    return e ? &e->composite : NULL;
}

TItem *touched(void)
{
    return touchedItem;
}

}  // namespace ScreenStack

int pushScreen(const char *name)
{
    ScreenStack::push(name);
    return 1;
}

void showFirstScreen(void)
{
    ScreenStack::loadTop();
    ScreenStack::build();
    ScreenStack::realize(NULL);
}

void unwindScreens(void)
{
    ScreenStack::unwind();
}
