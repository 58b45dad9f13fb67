/* ScreenObj: the records a visual script builds its screens from.
 *
 *   TScreen   title, background bitmap, items
 *   TItem     sounds, hotkeys, buttons, texts, conditions, touch events
 *             and press events
 *   TButton   three bitmaps (normal, touched, pressed) at a corner
 *   TText     a text in one of the three fonts, anchored left, centred or
 *             right, with a colour code per state
 *   TEvent    an action code and its argument (none, a word or a word
 *             list), carried out by the action dispatcher
 *   TCondition (predefs.h) all of an item's conditions must hold for it
 *             to be shown
 *
 * Plain records in singly linked lists that keep the order of the script
 * (new elements go to the end). Every record comes from KMemAlloc tagged
 * with its record name; every text a record holds is its own copy, freed
 * with it. The symbol table owns the screens and the three templates
 * ("_default_button", "_default_text", "_default_item") and destroys them
 * through destroyScreenObject, which making the first record registers.
 *
 * Item states for drawing: 0 not drawn yet, 1 normal, 2 touched, 3 pressed.
 *
 * This part is portable (the visual-script parser builds natively on it);
 * loading and drawing are ScreenBuild (portable, over a host that keeps
 * the surfaces) and ScreenDraw.cpp (the installer's host). Main thread
 * only. */
#ifndef VISUAL_SCREENOBJ_H
#define VISUAL_SCREENOBJ_H

#include <stdint.h>

#include "install/script/predefs.h"

struct Font;
struct Surface;

#define ITEM_NOT_DRAWN  0
#define ITEM_NORMAL     1
#define ITEM_TOUCHED    2
#define ITEM_PRESSED    3

/* Text alignments and font numbers as the script names them. */
#define TEXT_LEFT    1
#define TEXT_CENTER  2
#define TEXT_RIGHT   4
#define TEXT_FONT_BIG    1
#define TEXT_FONT_MED    2
#define TEXT_FONT_SMALL  3

/* Edges inclusive, as the hit tests take them. */
struct ObjRect {
    int32_t left, top, right, bottom;
};

struct TItem;

struct TButton {
    TButton *next;
    TItem *owner;          /* none for a template */
    char *normalImage;     /* bitmap file names; freed once loaded */
    char *touchedImage;
    char *pressedImage;
    Surface *normal;       /* made when the owner item is loaded */
    Surface *touched;
    Surface *pressed;
    int32_t x, y;          /* top-left corner in window pixels */
    int32_t width, height; /* the normal bitmap's size, set at load */
};

struct TText {
    TText *next;
    TItem *owner;
    char *text;            /* colour marks replaced at layout */
    int32_t font;          /* TEXT_FONT_* */
    int32_t align;         /* TEXT_LEFT, TEXT_CENTER, TEXT_RIGHT */
    int32_t x, y;          /* anchor: left end, centre or right end; top */
    Font *fontData;        /* set at layout */
    int32_t left, top, right, bottom;  /* set at layout */
    uint8_t normalColour;  /* colour codes 2..7 of states 1, 2, 3 */
    uint8_t touchedColour;
    uint8_t pressedColour;
};

/* Action codes of events, as the dispatcher carries them out. */
#define ACTION_NOP          0
#define ACTION_SCREEN       1
#define ACTION_BACK         2
#define ACTION_QUIT         3
#define ACTION_UNFINISHED   4
#define ACTION_LICENSE      5
#define ACTION_ASKREG       6
#define ACTION_DOREADME     8
#define ACTION_ISCRIPT      16
#define ACTION_VSCRIPT      17
#define ACTION_INSTALL      18
#define ACTION_ASSIGN       20
#define ACTION_INC          21
#define ACTION_EXEC         32
#define ACTION_EXECWAIT     33
#define ACTION_EXECMODAL    34
#define ACTION_BROWSE       40
#define ACTION_DIRECTX      41
#define ACTION_PLAYSOUND    48
#define ACTION_PLAYSOUND_NOINTERRUPT 49
#define ACTION_PLAYFLIC     50
#define ACTION_PLAYBINK     51

struct TEvent {
    TEvent *next;
    int32_t action;        /* action code */
    char *argument;        /* none, a word or a word list */
};

/* A condition in an item's list. */
struct TConditionLink {
    TConditionLink *next;
    TCondition condition;
};

struct TItem {
    TItem *next;
    char *touchSound;      /* sound file names; freed once loaded */
    char *pressSound;
    const char *touchSoundData;  /* the media cache's bytes, set at load */
    const char *pressSoundData;
    int loaded;
    int visible;           /* every condition held at the last evaluation */
    int drawState;         /* ITEM_* it was last drawn in */
    char *hotkeys;         /* one character per key code, or none */
    TButton *buttons, *lastButton;
    TText *texts, *lastText;
    TConditionLink *conditions, *lastCondition;
    TEvent *touchEvents, *lastTouchEvent;
    TEvent *pressEvents, *lastPressEvent;
};

struct TScreen {
    char *title;           /* none, or the window title */
    char *background;      /* none, or the background bitmap file */
    TItem *items, *lastItem;
};

/* The templates the predefined symbols start with: an empty button; a
 * text in the med font, left aligned at 0,0 with the colours "button",
 * "selected" and "alt"; an item without sounds or hotkeys. */
void *newDefaultButton(void);
void *newDefaultText(void);
void *newDefaultItem(void);

/* New records. A new item, button or text starts as a copy of the current
 * template symbol of its kind (its names and texts copied; an item's
 * buttons, texts, conditions and events are not); without a template it
 * starts empty. */
TScreen *newScreen(void);
TItem *newItem(void);
TButton *newButton(TItem *owner);
TText *newText(TItem *owner);
TEvent *newEvent(int32_t action, char *argument);   /* takes argument */

/* Appending keeps the script's order. */
void screenAddItem(TScreen *screen, TItem *item);
void itemAddButton(TItem *item, TButton *button);
void itemAddText(TItem *item, TText *text);
void itemAddCondition(TItem *item, TConditionLink *condition);
void itemAddTouchEvent(TItem *item, TEvent *event);
void itemAddPressEvent(TItem *item, TEvent *event);
/* A new, empty condition for parseCondition to fill. */
TConditionLink *newConditionLink(void);

/* Destroying frees the record, its texts and everything in its lists. A
 * button's surfaces are freed with it. Null is no error. */
void destroyScreen(TScreen *screen);
void destroyItem(TItem *item);
void destroyButton(TButton *button);
void destroyText(TText *text);
void destroyEvent(TEvent *event);
void destroyConditionLink(TConditionLink *link);
/* The symbol table's destroyer of kinds 32 to 35. */
void destroyScreenObject(uint32_t kind, void *value);

/* Hit tests, edges inclusive: a button covers x..x + width and
 * y..y + height, a text its laid-out rectangle; an item is hit when one of
 * its buttons or texts is. */
int buttonHit(const TButton *button, int32_t px, int32_t py);
int textHit(const TText *text, int32_t px, int32_t py);
int itemHit(const TItem *item, int32_t px, int32_t py);
/* The rectangle a drawn button or text covers. */
ObjRect buttonRect(const TButton *button);
ObjRect textRect(const TText *text);

/* Evaluates the conditions in order, stopping at the first that fails;
 * sets and returns visible (1 when all hold or there are none). */
int itemEvaluate(TItem *item);
/* Whether the item's hotkeys hold key (1 to 255). */
int itemHasHotkey(const TItem *item, int key);

/* The touch sound, played so that the next sound may interrupt it, then
 * the touch events in order until one fails. 1 when all ran. */
int itemTouch(TItem *item);
/* The press sound, played so that the next sound does not interrupt it,
 * then the press events likewise. */
int itemPress(TItem *item);
/* The event's action through the dispatcher; its result. */
int eventRun(const TEvent *event);

/* Lays the text out with font: "<" becomes the touched colour's code and
 * ">" the code that restores the colour; the rectangle spans the widest
 * line from the anchor, one font height from y. A character the font
 * lacks is fatal. Without a text the rectangle is empty at the anchor. A
 * null font gives 87 and leaves the text as it was. */
int textLayout(TText *text, Font *font);

/* How the surfaces of a loaded button are freed (the loader's host frees
 * each surface and its record); loading the first button registers it. */
typedef void (*ButtonSurfaceRelease)(Surface *surface);
void screenObjSetSurfaceRelease(ButtonSurfaceRelease release);

/* Loading and drawing in the installer (ScreenDraw.cpp, Windows): the
 * portable ScreenBuild calls with the installer's host, installerScreens. */
struct ScreenHost;
extern const ScreenHost installerScreens;

/* Once per item: its sounds through the media cache, its buttons' bitmaps
 * (all three images required, all of the normal one's size; fatal
 * otherwise), its texts laid out (an empty font slot gets its default
 * font first). A bitmap that cannot be read asks the main window to
 * close, and loading goes on. */
void itemLoad(TItem *item);
void buttonLoad(TButton *button);
/* Copies the state's bitmap (1 normal, 2 touched, else pressed) into
 * target's pixels at the button's corner. */
void buttonDraw(TButton *button, Surface *target, int state, ObjRect *out);
/* Draws the text at its rectangle in the state's colour (1 normal,
 * 2 touched, else pressed). */
void textDraw(TText *text, Surface *target, int state, ObjRect *out);

#endif
