/* ScreenObj: making, copying, destroying, hit-testing and running the
 * screen records (the record layout is in ScreenObj.h). */
#include "kettle/KPortable.h"

#include "install/visual/ScreenObj.h"
#include "install/visual/FontSlots.h"
#include "install/script/STable.h"
#include "install/engine/MiscSupp.h"
#include "install/shell/Seams.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

// Builds the linked records of screens, takes them apart again, tests points against them and runs
// their events. New items, buttons and texts start from a template looked up in the symbol table,
// and are freed from the top down: a screen takes its items with it, an item its lists. Button
// surfaces go through a release function registered from outside, which keeps this code free of
// drawing calls. Running events and destroying items share the running table, because an action
// can free the item whose events are being walked. A text needs textLayout before its rectangle
// means anything.
static const char kModule[] = "ScreenObj";

// Null until registered; destroyButton then just clears its surface pointers.
static ButtonSurfaceRelease releaseSurfaces;

void screenObjSetSurfaceRelease(ButtonSurfaceRelease release)
{
    releaseSurfaces = release;
}

/* A zeroed record tagged with its name. The table learns how to destroy
 * screen objects before it can hold the first one. */
static void *newRecord(size_t size, const char *name)
{
    symSetObjectDestroyer(destroyScreenObject);
    // The zero fill is relied on: lists start empty, surfaces and sounds null, and drawState at
    // ITEM_NOT_DRAWN.
    return KMemAlloc(size, name, KERR_LOC_OBJECT, KMEM_ZEROFILL);
}

static void freeRecord(void *record, const char *name)
{
    KMemFree(record, name, KERR_LOC_OBJECT, 0);
}

// Takes the pointer's address so that it can be cleared, which makes a second call on the same
// field harmless.
static void freeText(char **text)
{
    if (*text)
        KMemFree(*text, kModule, __LINE__, 0);
    *text = NULL;
}

/* The value of a template symbol, when it exists with that kind. */
static void *templateOf(const char *name, uint32_t kind)
{
    // Without a symbol table there are no templates, and new records keep their built-in defaults.
    // The kind is checked because the callers cast the value straight to their record type.
    Symbol *symbol = symTableGet() ? symFind(name) : NULL;
    if (!symbol || symKind(symbol) != kind)
        return NULL;
    return symValue(symbol);
}

/* ---- templates ---- */

void *newDefaultButton(void)
{
    return newRecord(sizeof(TButton), "TButton");
}

void *newDefaultText(void)
{
    TText *text = (TText *)newRecord(sizeof(TText), "TText");
    text->font = TEXT_FONT_MED;
    text->align = TEXT_LEFT;
    text->normalColour = FONT_COLOUR_BUTTON;
    text->touchedColour = FONT_COLOUR_SELECTED;
    text->pressedColour = FONT_COLOUR_ALT;
    return text;
}

void *newDefaultItem(void)
{
    return newRecord(sizeof(TItem), "TItem");
}

/* ---- new records ---- */

TScreen *newScreen(void)
{
    return (TScreen *)newRecord(sizeof(TScreen), "TScreen");
}

TItem *newItem(void)
{
    TItem *item = (TItem *)newDefaultItem();
    const TItem *model = (const TItem *)templateOf("_default_item", SYM_ITEM);
    if (model) {
        // The strings are copied because destroyItem frees those of every item; sharing the
        // template's would free them twice.
        item->touchSound = copyStringOrNone(model->touchSound);
        item->pressSound = copyStringOrNone(model->pressSound);
        item->hotkeys = copyStringOrNone(model->hotkeys);
    }
    return item;
}

TButton *newButton(TItem *owner)
{
    TButton *button = (TButton *)newDefaultButton();
    const TButton *model = (const TButton *)templateOf("_default_button", SYM_BUTTON);
    if (model) {
        // The surfaces are not taken over from the template: destroyButton releases whatever
        // surfaces a button holds, so two buttons must not share one.
        button->normalImage = copyStringOrNone(model->normalImage);
        button->touchedImage = copyStringOrNone(model->touchedImage);
        button->pressedImage = copyStringOrNone(model->pressedImage);
        button->x = model->x;
        button->y = model->y;
        button->width = model->width;
        button->height = model->height;
    }
    button->owner = owner;
    return button;
}

TText *newText(TItem *owner)
{
    TText *text = (TText *)newDefaultText();
    const TText *model = (const TText *)templateOf("_default_text", SYM_TEXT);
    if (model) {
        // The template replaces all the defaults set by newDefaultText. The rectangle and fontData
        // are not copied; they stay zero until textLayout sets them for this text.
        text->text = copyStringOrNone(model->text);
        text->font = model->font;
        text->align = model->align;
        text->x = model->x;
        text->y = model->y;
        text->normalColour = model->normalColour;
        text->touchedColour = model->touchedColour;
        text->pressedColour = model->pressedColour;
    }
    text->owner = owner;
    return text;
}

TEvent *newEvent(int32_t action, char *argument)
{
    TEvent *event = (TEvent *)newRecord(sizeof(TEvent), "TEvent");
    event->action = action;
    // The pointer is kept, not copied, and destroyEvent frees it with KMemFree, so the caller must
    // pass an allocated string or null and not free it afterwards.
    event->argument = argument;
    return event;
}

TConditionLink *newConditionLink(void)
{
    return (TConditionLink *)newRecord(sizeof(TConditionLink), "TCondition");
}

/* ---- lists ---- */

/* Appends node to the list first..last of records linked by next. */
template <typename T> static void append(T **first, T **last, T *node)
{
    // The node's old link is overwritten, so a node must not be in another list of the same kind.
    // A null last means an empty list, which is when first has to be set too.
    node->next = NULL;
    if (*last)
        (*last)->next = node;
    else
        *first = node;
    *last = node;
}

void screenAddItem(TScreen *screen, TItem *item)
{
    append(&screen->items, &screen->lastItem, item);
}

void itemAddButton(TItem *item, TButton *button)
{
    button->owner = item;
    append(&item->buttons, &item->lastButton, button);
}

void itemAddText(TItem *item, TText *text)
{
    text->owner = item;
    append(&item->texts, &item->lastText, text);
}

void itemAddCondition(TItem *item, TConditionLink *condition)
{
    append(&item->conditions, &item->lastCondition, condition);
}

void itemAddTouchEvent(TItem *item, TEvent *event)
{
    append(&item->touchEvents, &item->lastTouchEvent, event);
}

void itemAddPressEvent(TItem *item, TEvent *event)
{
    append(&item->pressEvents, &item->lastPressEvent, event);
}

/* ---- destroying ---- */

void destroyButton(TButton *button)
{
    if (!button)
        return;
    freeText(&button->normalImage);
    freeText(&button->touchedImage);
    freeText(&button->pressedImage);
    Surface **surfaces[3] = {&button->normal, &button->touched, &button->pressed};
    for (Surface **s : surfaces) {
        // The release function frees the surface together with its record, so the pointer is dead
        // afterwards.
        if (*s && releaseSurfaces)
            releaseSurfaces(*s);
        *s = NULL;
    }
    freeRecord(button, "TButton");
}

void destroyText(TText *text)
{
    if (!text)
        return;
    freeText(&text->text);
    freeRecord(text, "TText");
}

void destroyEvent(TEvent *event)
{
    if (!event)
        return;
    freeText(&event->argument);
    freeRecord(event, "TEvent");
}

void destroyConditionLink(TConditionLink *link)
{
    if (!link)
        return;
    // The condition is embedded in the link: its contents are released first, and its own memory
    // goes with the link record.
    destroyCondition(&link->condition);
    freeRecord(link, "TCondition");
}

template <typename T> static void destroyList(T *node, void (*destroy)(T *))
{
    while (node) {
        // The link is read before destroy frees the node that holds it. The owner's first and last
        // pointers are left as they were, so the owner has to be freed next.
        T *next = node->next;
        destroy(node);
        node = next;
    }
}

/* The items whose events are running, innermost last, and whether each
 * was freed meanwhile: an action may redefine the screen of its own item
 * (a "vscript" action), which frees the item and the event list being
 * walked. */
#define MAX_RUNNING 16
// Entries 0 to runningDepth - 1 are in use.
static struct {
    TItem *item;
    int freed;
} running[MAX_RUNNING];
static int runningDepth;

void destroyItem(TItem *item)
{
    if (!item)
        return;
    // Marked before anything is freed, and without stopping at the first match, since the same
    // item can be running at several levels. The caller must have taken the item out of its
    // screen's list, or be destroying that list.
    for (int i = 0; i < runningDepth; i++)
        if (running[i].item == item)
            running[i].freed = 1;
    freeText(&item->touchSound);
    freeText(&item->pressSound);
    freeText(&item->hotkeys);
    /* The sound bytes are the media cache's. */
    item->touchSoundData = item->pressSoundData = NULL;
    destroyList(item->buttons, destroyButton);
    destroyList(item->texts, destroyText);
    destroyList(item->conditions, destroyConditionLink);
    destroyList(item->touchEvents, destroyEvent);
    destroyList(item->pressEvents, destroyEvent);
    item->loaded = 0;
    freeRecord(item, "TItem");
}

void destroyScreen(TScreen *screen)
{
    if (!screen)
        return;
    freeText(&screen->title);
    freeText(&screen->background);
    destroyList(screen->items, destroyItem);
    freeRecord(screen, "TScreen");
}

void destroyScreenObject(uint32_t kind, void *value)
{
    switch (kind) {
    case SYM_BUTTON:
        destroyButton((TButton *)value);
        break;
    case SYM_TEXT:
        destroyText((TText *)value);
        break;
    case SYM_ITEM:
        destroyItem((TItem *)value);
        break;
    case SYM_SCREEN:
        destroyScreen((TScreen *)value);
        break;
    default:
        KErrSetCode(KERR_INVALID_PARAMETER);
        break;
    }
}

/* ---- hit tests ---- */

/* a + b, held at the 32-bit limits: a corner near the limit must not
 * wrap its far edge round to the other end. */
static int32_t farEdge(int32_t a, int32_t b)
{
    // The sum is made in 64 bits so it cannot overflow: 2147483640 + 20 gives 2147483660 and is
    // held at 2147483647, where 32 bits would wrap to a negative edge and no point would hit.
    int64_t sum = (int64_t)a + b;
    if (sum > INT32_MAX)
        return INT32_MAX;
    if (sum < INT32_MIN)
        return INT32_MIN;
    return (int32_t)sum;
}

static int inRect(const ObjRect &r, int32_t px, int32_t py)
{
    return pointInRect(px, py, r.left, r.top, r.right, r.bottom);
}

ObjRect buttonRect(const TButton *button)
{
    ObjRect r = {button->x, button->y, farEdge(button->x, button->width),
                 farEdge(button->y, button->height)};
    return r;
}

ObjRect textRect(const TText *text)
{
    ObjRect r = {text->left, text->top, text->right, text->bottom};
    return r;
}

int buttonHit(const TButton *button, int32_t px, int32_t py)
{
    return button && inRect(buttonRect(button), px, py);
}

int textHit(const TText *text, int32_t px, int32_t py)
{
    return text && inRect(textRect(text), px, py);
}

int itemHit(const TItem *item, int32_t px, int32_t py)
{
    if (!item)
        return 0;
    // Visibility is not looked at here; callers that want shown items only must test visible
    // themselves.
    for (const TButton *b = item->buttons; b; b = b->next)
        if (buttonHit(b, px, py))
            return 1;
    for (const TText *t = item->texts; t; t = t->next)
        if (textHit(t, px, py))
            return 1;
    return 0;
}

/* ---- conditions, hotkeys, events ---- */

int itemEvaluate(TItem *item)
{
    if (!item) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    // The result stays in the item, where the pointer and hotkey searches read it. A new item has
    // visible 0, so it is not found by them before its first evaluation.
    item->visible = 1;
    for (const TConditionLink *c = item->conditions; c; c = c->next)
        if (!evaluateCondition(&c->condition)) {
            item->visible = 0;
            break;
        }
    return item->visible;
}

int itemHasHotkey(const TItem *item, int key)
{
    // Key 0 must be refused: strchr would find the string's terminator and report a match for
    // every item that has hotkeys.
    if (!item || !item->hotkeys || key < 1 || key > 255)
        return 0;
    return strchr(item->hotkeys, key) != NULL;
}

int eventRun(const TEvent *event)
{
    if (!event) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    return seamRunAction(event->action, event->argument);
}

static int runEvents(TItem *item, TEvent *const *list)
{
    if (runningDepth == MAX_RUNNING) {
        /* Deeper than any script nests actions: run without the guard. */
        for (const TEvent *event = *list; event; event = event->next)
            if (!eventRun(event))
                return 0;
        return 1;
    }
    // Each nested run takes its own level, so an inner run cannot disturb the outer one's freed
    // mark.
    int level = runningDepth++;
    running[level].item = item;
    running[level].freed = 0;
    int ok = 1;
    // The list head is read through the item once, before an action can free it.
    for (const TEvent *event = *list; event;) {
        // Read before the action runs, because the event may no longer exist afterwards. The saved
        // pointer may be dead too, so it is followed only after the freed check. An item freed by
        // a successful action still gives 1.
        const TEvent *next = event->next;
        if (!eventRun(event)) {
            ok = 0;
            break;
        }
        /* The list went away with its item: the rest of it is not run. */
        if (running[level].freed)
            break;
        event = next;
    }
    runningDepth--;
    return ok;
}

int itemTouch(TItem *item)
{
    if (!item) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (item->touchSoundData)
        seamPlaySound(item->touchSoundData, 1, 0);
    // The sound comes first, while the item is certain to exist. The events may free it, so a
    // caller must not use the item afterwards without checking that the screen is unchanged.
    return runEvents(item, &item->touchEvents);
}

int itemPress(TItem *item)
{
    if (!item) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (item->pressSoundData)
        seamPlaySound(item->pressSoundData, 0, 0);
    return runEvents(item, &item->pressEvents);
}

/* ---- text layout ---- */

int textLayout(TText *text, Font *font)
{
    if (!text || !font) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    text->fontData = font;
    // The width call below takes no font, so the font has to be selected before measuring.
    fontSelect(font);
    int32_t width = 0;
    if (text->text) {
        // Each mark is replaced by one byte, so the text keeps its length and is changed in place:
        // "<Go>" becomes a colour code, G, o and the restore code. A second layout finds no marks,
        // so a touchedColour changed later does not reach this text.
        for (char *p = text->text; *p; p++) {
            if (*p == '<')
                *p = (char)text->touchedColour;
            else if (*p == '>')
                *p = (char)FONT_COLOUR_RESTORE;
        }
        width = textWidthOrStop(text->text);
    }
    // With x at 100 and a width of 7, left alignment spans 100 to 107, right 93 to 100, and centre
    // 97 to 104, as 7 / 2 rounds down to 3.
    int32_t offset = 0;
    if (text->align == TEXT_RIGHT)
        offset = -width;
    else if (text->align == TEXT_CENTER)
        offset = -(width / 2);
    text->left = farEdge(text->x, offset);
    text->right = farEdge(text->left, width);
    text->top = text->y;
    text->bottom = farEdge(text->y, font->height);
    return 1;
}
