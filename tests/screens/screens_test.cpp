/* The visual script and the screen records without surfaces: what scripts
 * build (screens, items, buttons, texts, cumulative defaults, events,
 * hotkeys, conditions), the fatal reports of malformed scripts, templates,
 * hit tests, visibility through the conditions, touch and press through
 * the action and sound seams, text layout with a hand-made font, and the
 * freeing of everything a screen owns. */
#include "tests/screens/ScreensTest.h"

#include "install/script/predefs.h"
#include "install/visual/FontSlots.h"
#include "kettle/KErr.h"
#include "install/engine/MiscSupp.h"
#include "kettle/KMem.h"

#include <limits.h>
#include <string>
#include <vector>

/* ---- what scripts build ---- */

TEST_F(Screens, Builds)
{
    // The expected strings use the notation of describe(): a dash is a NULL text, "f" the font
    // slot, "a" the alignment, and "c" the normal, touched and pressed colours run together, so
    // "c347" means 3, 4 and 7. Buttons are printed before texts whatever their order in the
    // script, since each kind has its own list.
    static const struct {
        const char *name;
        const char *script;
        const char *screen;  /* the screen "m" */
    } cases[] = {
        {"empty screen", "screen m { }", "screen(title=- bg=-)"},
        {"name lower-cased, title and background replaced",
         "screen M { title = a; background = x.bmp; title = \"Bienvenido a Gloamhold\"; background = "
         "setupdat\\fondo.bmp; }",
         "screen(title=Bienvenido a Gloamhold bg=setupdat\\fondo.bmp)"},
        {"keywords in any case", "SCREEN m { Item { TouchSound = a.wav; PRESSSOUND = B.WAV; } }",
         "screen(title=- bg=- item(touch=a.wav press=B.WAV keys=-))"},
        {"nosound in any case, replacing a sound",
         "screen m { item { touchsound = a.wav; touchsound = NoSound; presssound = NOSOUND; } }",
         "screen(title=- bg=- item(touch=- press=- keys=-))"},
        {"items, buttons and texts in script order",
         "screen m { item { button { normal = 1.bmp; } button { normal = 2.bmp; } text { text = uno; } "
         "text { text = dos; } } item { } }",
         "screen(title=- bg=- item(touch=- press=- keys=- button(1.bmp,-,- @0,0) button(2.bmp,-,- @0,0) "
         "text(uno f2 a1 @0,0 c347) text(dos f2 a1 @0,0 c347)) item(touch=- press=- keys=-))"},
        {"button entries",
         "screen m { item { button { normal = n.bmp; touched = t.bmp; pressed = p.bmp; location = 0x10, -7; "
         "normal = n2.bmp; } } }",
         "screen(title=- bg=- item(touch=- press=- keys=- button(n2.bmp,t.bmp,p.bmp @16,-7)))"},
        {"a location that is no number leaves the coordinate",
         "screen m { item { button { location = 5, 6; location = x, 9; } } }",
         "screen(title=- bg=- item(touch=- press=- keys=- button(-,-,- @5,9)))"},
        {"text entries",
         "screen m { item { text { text = \"Instalar <ya>\"; font = BIG; align = Right; location = 600, 40; "
         "normal = normal; touched = grayed; pressed = game; } } }",
         "screen(title=- bg=- item(touch=- press=- keys=- text(Instalar <ya> f1 a4 @600,40 c256)))"},
        {"font, alignment and colour names",
         "screen m { item { text { font = small; align = center; normal = button; touched = selected; "
         "pressed = alt; } text { font = med; align = left; } } }",
         "screen(title=- bg=- item(touch=- press=- keys=- text(- f3 a2 @0,0 c347) text(- f2 a1 @0,0 c347)))"},
        {"hotkeys", "screen m { item { hotkey = a, esc, enter; } }",
         "screen(title=- bg=- item(touch=- press=- keys=97,27,13))"},
        {"hotkeys lower-cased and replaced",
         "screen m { item { hotkey = x; hotkey = A, space, backspace, 7, \";\"; } }",
         "screen(title=- bg=- item(touch=- press=- keys=97,32,8,55,59))"},
        {"conditions in order",
         "screen m { item { condition = true; condition = not not false; condition = not exists file x; "
         "condition = exists binkperf; } }",
         "screen(title=- bg=- item(touch=- press=- keys=- cond(256) cond(512) cond(1,not) cond(7)))"},
        {"touch and press events in order",
         "screen m { item { touchevent = playsound t.wav; pressevent = license lic.txt; pressevent = screen "
         "opciones; touchevent = nop; } }",
         "screen(title=- bg=- item(touch=- press=- keys=- touch(48:t.wav) touch(0:-) press(5:lic.txt) "
         "press(1:opciones)))"},
        {"if at the top level", "if (true) { screen m { title = si; } } if (false) { screen m { title = no; } }",
         "screen(title=si bg=-)"},
        {"an included text", "@inc screen m { title = fuera; }", "screen(title=fuera bg=-)"},
    };
    // Set once before the loop: runScript overwrites only the entry "main", and the symbol table's
    // destruction does not touch the script texts. The last case defines "m" here and again after
    // "@inc", and the later definition wins.
    scriptTexts["inc"] = "screen m { title = dentro; }";
    for (const auto &c : cases) {
        // Each case needs a fresh table, or a script that declares nothing would still find the
        // "m" of the case before. The templates go with the table, so they have to be declared
        // again.
        destroySymbols();
        declareTemplates();
        EXPECT_EQ(1, runScript(c.script)) << c.name;
        EXPECT_EQ(c.screen, describe(screenNamed("m"))) << c.name;
        // Names are folded to lower case when they are declared, while the lookup is exact:
        // "screen M" is found as "m" and not as "M".
        EXPECT_TRUE(symFind("M") == NULL) << c.name;
    }
}

TEST_F(Screens, ActionForms)
{
    // The second word of playsound is compared exactly: only a lower-case "nointerrupt" turns code
    // 48 into 49, and another spelling or word is accepted and dropped. Word-list actions keep
    // every word, "=" included, as the execmodal case shows.
    static const struct {
        const char *action;
        // The stored event as describe() prints it: the decimal action code, a colon, then the
        // argument with "|" between the words of a list, or a dash when there is none.
        const char *stored;
    } cases[] = {
        {"nop;", "0:-"},
        {"screen opciones;", "1:opciones"},
        {"BACK;", "2:-"},
        {"quit;", "3:-"},
        {"unfinished;", "4:-"},
        {"license setupdat\\licencia.txt;", "5:setupdat\\licencia.txt"},
        /* "//" starts a comment: addresses are quoted */
        {"askreg \"http://www.example.com\";", "6:http://www.example.com"},
        {"doreadme leeme.txt;", "8:leeme.txt"},
        {"iscript prueba.ins;", "16:prueba.ins"},
        {"vscript otra.vis;", "17:otra.vis"},
        {"install setup.ins;", "18:setup.ins"},
        {"assign destino \"C:\\Juegos\";", "20:destino|C:\\Juegos"},
        {"inc veces;", "21:veces"},
        {"exec . game.exe -w;", "32:.|game.exe|-w"},
        {"execwait . setup.exe;", "33:.|setup.exe"},
        {"execmodal . a.exe = b;", "34:.|a.exe|=|b"},
        {"browse \"http://www.example.com/a b\";", "40:http://www.example.com/a b"},
        {"DirectX;", "41:-"},
        {"playsound s.wav;", "48:s.wav"},
        {"playsound s.wav nointerrupt;", "49:s.wav"},
        {"playsound s.wav NoInterrupt;", "48:s.wav"},
        {"playsound s.wav otra;", "48:s.wav"},
        {"playflic intro.smk;", "50:intro.smk"},
        {"playbink a.bik b.bik;", "51:a.bik|b.bik"},
    };
    for (const auto &c : cases) {
        destroySymbols();
        declareTemplates();
        // Put inside a pressevent, the action is stored in the item and not run, so its record can
        // be examined. The same action in a top-level event would go straight to the action seam.
        EXPECT_EQ(1, runScript(std::string("screen m { item { pressevent = ") + c.action + " } }")) << c.action;
        TScreen *s = screenNamed("m");
        // Stops the test here when the script built no event, because the lines below follow these
        // pointers.
        ASSERT_TRUE(s && s->items && s->items->pressEvents) << c.action;
        EXPECT_EQ(c.stored, describe(s->items->pressEvents)) << c.action;
        EXPECT_TRUE(s->items->pressEvents->next == NULL) << c.action;
    }
}

/* Each "default" entry starts from the template before it. */
TEST_F(Screens, DefaultsAddUp)
{
    // The text template becomes small (3) with normal colour game (6) in the first block and gains
    // centre (2) in the second without losing either, hence "f3 a2 c647". The button template
    // likewise collects n.bmp and 3,4 first, then t.bmp.
    EXPECT_EQ(1, runScript("default { text { font = small; normal = game; } }\n"
                           "default { text { align = center; } button { normal = n.bmp; location = 3, 4; } }\n"
                           "default { button { touched = t.bmp; } item { touchsound = t.wav; hotkey = q; "
                           "button { normal = solo.bmp; } pressevent = quit; condition = false; } }\n"
                           "screen m { item { text { text = hola; } button { pressed = p.bmp; } } }"));
    EXPECT_EQ("screen(title=- bg=- item(touch=t.wav press=- keys=113 button(n.bmp,t.bmp,p.bmp @3,4) "
              "text(hola f3 a2 @0,0 c647)))",
              describe(screenNamed("m")))
        << "the template item's buttons, events and conditions are not copied";
    // The templates hold only what the default blocks set. The "hola" and p.bmp entries of screen
    // "m" went into copies, so neither shows up here.
    EXPECT_EQ("text(- f3 a2 @0,0 c647)", describe((TText *)templateValue("_default_text")));
    EXPECT_EQ("button(n.bmp,t.bmp,- @3,4)", describe((TButton *)templateValue("_default_button")));
    const TItem *item = (const TItem *)templateValue("_default_item");
    // The button nested in the template item started from the button template as it stood at that
    // point, which gives it t.bmp and 3,4. Its own entry replaced only the normal image.
    EXPECT_EQ("item(touch=t.wav press=- keys=113 button(solo.bmp,t.bmp,- @3,4) cond(512) press(3:-))", describe(item));
}

TEST_F(Screens, Templates)
{
    // These records are made outside the symbol table, so nothing else frees them and the test
    // destroys each one itself.
    TButton *b = (TButton *)newDefaultButton();
    TText *t = (TText *)newDefaultText();
    TItem *i = (TItem *)newDefaultItem();
    EXPECT_EQ("button(-,-,- @0,0)", describe(b));
    // The size stays 0 until itemLoad takes it from the bitmaps.
    EXPECT_EQ(0, b->width + b->height);
    EXPECT_TRUE(b->owner == NULL && b->normal == NULL);
    EXPECT_EQ("text(- f2 a1 @0,0 c347)", describe(t));
    EXPECT_EQ("item(touch=- press=- keys=-)", describe(i));
    EXPECT_EQ(0, i->loaded + i->visible + i->drawState);
    destroyButton(b);
    destroyText(t);
    destroyItem(i);
    EXPECT_EQ(0u, stillAllocated({b, t, i}));
}

/* Without templates in the table new records start empty. */
TEST_F(Screens, WithoutTemplates)
{
    // Removes the templates that SetUp declared. The records then get the same starting values as
    // newDefaultText and newDefaultButton give: font 2, alignment 1, colours 3, 4 and 7.
    destroySymbols();
    EXPECT_EQ(1, runScript("screen m { item { text { text = a; } button { } } }"));
    EXPECT_EQ("screen(title=- bg=- item(touch=- press=- keys=- button(-,-,- @0,0) text(a f2 a1 @0,0 c347)))",
              describe(screenNamed("m")));
}

/* A later "screen" of a name replaces the earlier one, which is freed. */
TEST_F(Screens, RedefinedScreenReplacesAndFrees)
{
    ASSERT_EQ(1, runScript("screen main { title = uno; item { touchsound = a.wav; hotkey = a; button { normal "
                           "= b.bmp; } text { text = t; } condition = exists file x; pressevent = exec a b; } }"));
    // The pointers have to be collected before the second script runs, since the records they are
    // read from are freed by it.
    std::vector<void *> first = blocksOf(screenNamed("main"));
    // Guards the helper itself, as a short list would make the last check weaker. The 13 are the
    // screen and its title, the item with its sound and hotkeys, and two each for the button, the
    // text, the condition and the event: 2 + 3 + 8.
    EXPECT_EQ(13u, first.size());
    ASSERT_EQ(1, runScript("screen MAIN { title = dos; }"));
    EXPECT_EQ("screen(title=dos bg=-)", describe(screenNamed("main")));
    EXPECT_EQ(0u, stillAllocated(first));
}

/* The table's destruction frees screens and templates through their
 * destroyer. */
TEST_F(Screens, DestroyingTheTableFreesEverything)
{
    ASSERT_EQ(1, runScript("default { item { presssound = p.wav; button { normal = d.bmp; } } text { text = "
                           "\"por defecto\"; } }\n"
                           "screen a { title = t; background = b.bmp; item { touchsound = a.wav; hotkey = a, esc; "
                           "button { normal = n; touched = t; pressed = p; } text { text = x; } "
                           "condition = exists regvalue HKEY_CURRENT_USER Software v; condition = equal regvalue "
                           "HKEY_CURRENT_USER Software v binary 0102; condition = iscript s.ins; "
                           "touchevent = playsound a.wav nointerrupt; pressevent = assign a b; } item { } }\n"
                           "screen b { item { text { } } }"));
    // Everything is gathered while the table still exists; after destroySymbols only the addresses
    // may be used, not what they point to.
    std::vector<void *> blocks = blocksOf(screenNamed("a"));
    std::vector<void *> b = blocksOf(screenNamed("b"));
    blocks.insert(blocks.end(), b.begin(), b.end());
    blocksOf((const TItem *)templateValue("_default_item"), blocks);
    // blocksOf walks screens and items only, so the text and button templates are added by hand.
    // The button template got no entry in this script, which leaves its record as its only block.
    TText *text = (TText *)templateValue("_default_text");
    blocks.push_back(text);
    blocks.push_back(text->text);
    blocks.push_back(templateValue("_default_button"));
    /* The registry conditions' records hold their own key, value and data. */
    const TConditionLink *c = screenNamed("a")->items->conditions;
    // blocksOf counts a condition's argument as one opaque block. For a registry condition that
    // block is a record with strings of its own, so these have to be listed separately.
    const TCondRegistry *reg = (const TCondRegistry *)c->condition.argument;
    blocks.insert(blocks.end(), {reg->key, reg->value});
    // The second condition compares with "binary 0102" and so also holds data. The "exists" form
    // before it has only a key and a value.
    reg = (const TCondRegistry *)c->next->condition.argument;
    blocks.insert(blocks.end(), {reg->key, reg->value, reg->data});
    destroySymbols();
    EXPECT_EQ(0u, stillAllocated(blocks)) << "of " << blocks.size();
}

/* ---- top-level statements ---- */

TEST_F(Screens, TopLevelEventsRunAtOnce)
{
    // The results are used up in order: nop succeeds, exec fails, and quit is never reached. The
    // failure also becomes the result of run().
    actionResults = {1, 0};
    EXPECT_EQ(0, runScript("event = nop;\nevent = exec . a.exe;\nevent = quit;\nscreen m { }"));
    EXPECT_EQ((std::vector<std::string>{"0:-", "32:.|a.exe"}), actionsRun)
        << "a failing event stops the script";
    // Parsing ends at the failed event, so the screen defined after it is not declared either.
    EXPECT_TRUE(screenNamed("m") == NULL);
}

TEST_F(Screens, EventsInsideIfBlocks)
{
    // The events of a nested block run in script order at the moment they are parsed, while the
    // false block is skipped without running its quit.
    EXPECT_EQ(1, runScript("if (true) { event = screen a; if (not false) { event = back; } }\n"
                           "if (false) { event = quit; }"));
    EXPECT_EQ((std::vector<std::string>{"1:a", "2:-"}), actionsRun);
    // A failure inside a block ends the whole script and not just the block: run() gives 0 and the
    // screen behind the event is not declared.
    actionResults = {0};
    EXPECT_EQ(0, runScript("if (true) { event = nop; screen m { } }"));
    EXPECT_TRUE(screenNamed("m") == NULL);
}

/* A preloaded file is read and not parsed; a missing one is only
 * reported. */
TEST_F(Screens, Preload)
{
    std::vector<std::string> asked;
    // The replacement loader captures nothing, so that it can serve as a plain function, and
    // reaches the local list through this static pointer. The next SetUp puts scriptTestLoader
    // back, so the pointer is not used after the list is gone.
    static std::vector<std::string> *requests;
    requests = &asked;
    seams.loadText = [](const char *name, uint32_t *size) {
        requests->push_back(name);
        return scriptTestLoader(name, size);
    };
    // Deliberately malformed: if preload parsed the file instead of only reading it, the script
    // would not reach its end with result 1.
    scriptTexts["otra.vis"] = "esto { no se lee";
    // Lets the script go on past the missing file, which then shows up only in the log. SetUp and
    // TearDown set the flag back to 1.
    stopOnError = 0;
    EXPECT_EQ(1, runScript("preload otra.vis; preload falta.vis; screen m { }"));
    EXPECT_EQ((std::vector<std::string>{"main", "otra.vis", "falta.vis"}), asked);
    EXPECT_TRUE(screenNamed("m") != NULL);
    char *log = logCopy();
    EXPECT_NE(std::string::npos, std::string(log).find("falta.vis"));
    // logCopy hands out a block that its caller has to free.
    KMemFree(log, "test", __LINE__, 0);
}

TEST_F(Screens, UnloadableScriptRunsNothing)
{
    // With stopOnError at 1 an error ends the program; here the constructor has to return so that
    // the empty script can be examined.
    stopOnError = 0;
    VScript script("ausente.vis");
    // A script whose text could not be loaded has no tokens, and run() reports failure instead of
    // treating it as an empty script that succeeds.
    EXPECT_EQ(0u, script.count);
    EXPECT_EQ(0, script.run());
}

/* ---- malformed scripts ---- */

TEST_F(Screens, MalformedScripts)
{
    static const struct {
        const char *name;
        std::string script;
        // Lines count from 1 in the text of "main". A 0 makes the macro expect the box for an
        // unknown location instead of the one with name and line.
        int line;
        const char *message;
    } cases[] = {
        {"punctuation at the top", "screen m { }\n;", 2, "unexpected token."},
        {"unknown statement", "pantalla m { }", 1, "unexpected token."},
        {"screen without a name", "screen { }", 1, "unexpected token."},
        {"unknown screen entry", "screen m {\n color = 1; }", 2, "unexpected token."},
        {"if inside an item", "screen m { item {\n if (true) { } } }", 2, "unexpected token."},
        /* line 0: the text has ended, so no line is known */
        {"unterminated screen", "screen m { item {\n", 0, "unexpected token."},
        {"unterminated if block", "if (true) { screen m { }", 0, "unexpected token."},
        {"unknown item entry", "screen m { item { sound = a; } }", 1, "unexpected token."},
        {"punctuation as an entry", "screen m { item { ; } }", 1, "unexpected token."},
        {"hotkeys without commas", "screen m { item { hotkey = a b; } }", 1, "unexpected token."},
        {"hotkey name in capitals", "screen m { item { hotkey = ESC; } }", 1, "unexpected token."},
        {"unknown hotkey name", "screen m { item { hotkey = tab; } }", 1, "unexpected token."},
        {"empty hotkey", "screen m { item { hotkey = \"\"; } }", 1, "unexpected token."},
        {"hotkey without ;", "screen m { item { hotkey = a }", 1, "unexpected token."},
        {"4096 hotkeys", "screen m { item { hotkey = a" + [] {
             std::string s;
             // Starts at 1 because the literal before the lambda already holds the first key: "a"
             // and 4095 times ",b" make 4096.
             for (int i = 1; i < 4096; i++)
                 s += ",b";
             return s;
         }() + "; } }",
         1, "token too long."},
        {"unknown event", "screen m { item { pressevent = saltar x; } }", 1, "unrecognized event."},
        {"unknown top-level event", "event = jump;", 1, "unrecognized event."},
        {"event without =", "event nop;", 1, "unexpected token."},
        {"no-argument action with one", "event = quit ahora;", 1, "unexpected token."},
        {"one-word action without its word", "screen m { item { pressevent = screen; } }", 1,
         "unexpected token."},
        {"playsound followed by =", "screen m { item { pressevent = playsound a.wav = } }", 1,
         "unexpected token."},
        {"playsound with two words", "screen m { item { pressevent = playsound a.wav b c; } }", 1,
         "unexpected token."},
        {"word list too long", "event = exec " + [] {
             // Each "a" takes two bytes in a stored word list, the letter and its terminator, so
             // 2048 words fill 4096 bytes before the extra terminator that ends the list.
             std::string s;
             for (int i = 0; i < 2048; i++)
                 s += "a ";
             return s;
         }() + ";",
         1, "token too long."},
        {"unknown font", "screen m { item { text { font = huge; } } }", 1, "unexpected token."},
        {"unknown alignment", "screen m { item { text { align = middle; } } }", 1, "unexpected token."},
        {"unknown colour", "screen m { item { text { normal = purple; } } }", 1, "unexpected token."},
        {"colour number", "screen m { item { text { normal = 3; } } }", 1, "unexpected token."},
        {"unknown text entry", "screen m { item { text { size = 3; } } }", 1, "unexpected token."},
        {"unknown button entry", "screen m { item { button { image = a; } } }", 1, "unexpected token."},
        {"location without comma", "screen m { item { button { location = 1 2; } } }", 1, "unexpected token."},
        {"default of a screen", "default { screen { } }", 1, "unexpected token."},
        {"unknown font slot", "fonts { huge = a.fnt; }", 1, "unexpected token."},
        {"preload without ;", "preload a.vis }", 1, "unexpected token."},
        {"condition syntax", "screen m { item { condition = exists nada; } }", 1, "unexpected token."},
        {"title without =", "screen m { title a; }", 1, "unexpected token."},
    };
    // No table reset is needed between cases: each script runs in the child process of a death
    // test and ends it, so the symbols of the parent stay as SetUp left them.
    for (const auto &c : cases)
        EXPECT_SCRIPT_FATAL(c.script, c.line, c.message, c.name);
}

TEST_F(Screens, RedeclaredWithAnotherKind)
{
    // SetUp has declared _default_text as a text, so a screen of that name clashes in kind. The
    // check is written out instead of using EXPECT_SCRIPT_FATAL because this box names no script
    // line.
    scriptTexts["main"] = "screen _default_text { }";
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            VScript script("main");
            script.run();
        },
        ::testing::ExitedWithCode(1), fatalShown("Redeclaration of symbol _default_text using differing type."));
}

/* ---- hit tests ---- */

TEST_F(Screens, ButtonHitTest)
{
    TButton b = {};
    b.x = 10;
    b.y = 20;
    b.width = 30;
    b.height = 40;
    // Both edges belong to the button: x runs from 10 to 10 + 30 = 40 and y from 20 to 20 + 40 =
    // 60, so 40,60 hits while 41,60 and 40,61 miss.
    static const struct {
        int32_t x, y;
        int hit;
    } cases[] = {
        {10, 20, 1}, {40, 60, 1}, {25, 40, 1}, {9, 20, 0}, {10, 19, 0}, {41, 60, 0}, {40, 61, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.hit, buttonHit(&b, c.x, c.y)) << c.x << "," << c.y;
    ObjRect r = buttonRect(&b);
    EXPECT_EQ((std::vector<int32_t>{10, 20, 40, 60}), (std::vector<int32_t>{r.left, r.top, r.right, r.bottom}));

    /* A corner near the limit does not wrap its far edge round. */
    b.x = INT32_MAX - 5;
    b.y = INT32_MAX - 5;
    b.width = b.height = 100;
    // The far edge would lie at INT32_MAX + 95. Wrapped round it would be negative, and even this
    // point, 5 pixels inside the corner, would miss.
    EXPECT_EQ(1, buttonHit(&b, INT32_MAX, INT32_MAX));
    EXPECT_EQ(0, buttonHit(&b, INT32_MIN, INT32_MIN));
    EXPECT_EQ(0, buttonHit(NULL, 0, 0));
}

TEST_F(Screens, ItemHitTest)
{
    ASSERT_EQ(1, runScript("screen m { item { button { location = 0, 0; } button { location = 100, 0; } "
                           "text { location = 0, 100; } } }"));
    TItem *item = screenNamed("m")->items;
    // Nothing is loaded in this test, so the sizes that itemLoad would take from the bitmaps are
    // set by hand, and so is the box that textLayout would compute.
    for (TButton *b = item->buttons; b; b = b->next)
        b->width = b->height = 10;
    TText *t = item->texts;
    t->left = 0;
    t->top = 100;
    t->right = 50;
    t->bottom = 110;
    // An item is hit when one of its parts is: 105,10 lies on the second button and 50,110 on the
    // far corner of the text. The space between the parts, such as 50,50, does not count.
    static const struct {
        int32_t x, y;
        int hit;
    } cases[] = {
        {5, 5, 1}, {105, 10, 1}, {50, 110, 1}, {50, 50, 0}, {11, 0, 0}, {51, 100, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.hit, itemHit(item, c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(0, itemHit(NULL, 0, 0));
}

TEST_F(Screens, Hotkeys)
{
    ASSERT_EQ(1, runScript("screen m { item { hotkey = a, esc, 7; } item { } }"));
    const TItem *item = screenNamed("m")->items;
    // The comparison does not fold case, so callers have to pass lower-case codes. Key 0 must not
    // match the terminator of the key string, and 256 + 'a' must not be cut down to the byte 'a'.
    static const struct {
        int key;
        int has;
    } cases[] = {{'a', 1}, {27, 1}, {'7', 1}, {'A', 0}, {'b', 0}, {0, 0}, {256 + 'a', 0}, {-1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.has, itemHasHotkey(item, c.key)) << c.key;
    // The second item has no hotkeys at all, so its key string is NULL.
    EXPECT_EQ(0, itemHasHotkey(item->next, 'a'));
}

/* ---- conditions ---- */

TEST_F(Screens, Visibility)
{
    // An item is visible only if all its conditions hold, and one without conditions is visible.
    // Numbers are compared by value, so 0x10 equals 16.
    static const struct {
        const char *conditions;
        int visible;
    } cases[] = {
        {"", 1},
        {"condition = true;", 1},
        {"condition = not false;", 0},
        {"condition = not true;", 1},
        {"condition = true; condition = false;", 0},
        {"condition = equalstr winver Win95; condition = true;", 0},
        {"condition = equalval 0x10 16;", 1},
        /* the first fails, so the second, whose test would stop the
           program, is never evaluated */
        {"condition = false; condition = exists binkperf;", 0},
    };
    // Defined once for all cases, which works because this loop keeps the symbol table: each
    // script replaces only the screen "m" of the one before.
    defineStringSymbol("winver", "WinNT5");
    for (const auto &c : cases) {
        ASSERT_EQ(1, runScript(std::string("screen m { item { ") + c.conditions + " } }")) << c.conditions;
        TItem *item = screenNamed("m")->items;
        // Starts from the opposite value, so the check below fails unless itemEvaluate really
        // writes the field.
        item->visible = !c.visible;
        EXPECT_EQ(c.visible, itemEvaluate(item)) << c.conditions;
        EXPECT_EQ(c.visible, item->visible) << c.conditions;
    }
}

/* Conditions are tested each time the item is evaluated. */
TEST_F(Screens, ConditionsAreEvaluatedEachTime)
{
    // The fake seam gives 1 for both scripts, so the first condition holds and the negated one
    // fails. That makes the result 0 but still lets both run, in order, on each evaluation.
    ASSERT_EQ(1, runScript("screen m { item { condition = iscript prueba.ins; condition = not iscript otra.ins; } }"));
    TItem *item = screenNamed("m")->items;
    EXPECT_EQ(0, itemEvaluate(item));
    EXPECT_EQ(0, itemEvaluate(item));
    EXPECT_EQ((std::vector<std::string>{"prueba.ins", "otra.ins", "prueba.ins", "otra.ins"}), installScriptsRun);
}

TEST_F(Screens, ConditionWithoutTestStops)
{
    // The script itself is accepted; the condition stops the program only when it is tested. The
    // "true" before it lets the evaluation get that far.
    ASSERT_EQ(1, runScript("screen m { item { condition = true; condition = exists directdraw; } }"));
    TItem *item = screenNamed("m")->items;
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            itemEvaluate(item);
        },
        ::testing::ExitedWithCode(1), fatalShown("Unrecognized condition specifier."));
}

/* ---- touch and press ---- */

TEST_F(Screens, TouchAndPress)
{
    ASSERT_EQ(1, runScript("screen m { item { touchevent = playsound t.wav; touchevent = screen b; pressevent = "
                           "install setup.ins; pressevent = exec . a.exe -x; } }"));
    TItem *item = screenNamed("m")->items;
    // The item was never loaded, so its sound data is filled in by hand. Literals will do, because
    // fakePlaySound records the data as a string.
    item->touchSoundData = "toque";
    item->pressSoundData = "pulsar";
    EXPECT_EQ(1, itemTouch(item));
    // A touch sound may be interrupted and a press sound may not, which is the 1 and the 0 after
    // the first slash. The playsound event does not appear here, since it goes through the action
    // seam.
    EXPECT_EQ((std::vector<std::string>{"toque/1/0"}), soundsPlayed);
    EXPECT_EQ((std::vector<std::string>{"48:t.wav", "1:b"}), actionsRun);
    soundsPlayed.clear();
    actionsRun.clear();
    EXPECT_EQ(1, itemPress(item));
    EXPECT_EQ((std::vector<std::string>{"pulsar/0/0"}), soundsPlayed);
    EXPECT_EQ((std::vector<std::string>{"18:setup.ins", "32:.|a.exe|-x"}), actionsRun);
}

TEST_F(Screens, FailingEventStopsTheList)
{
    ASSERT_EQ(1, runScript("screen m { item { pressevent = license l.txt; pressevent = screen b; pressevent = "
                           "quit; touchevent = nop; touchevent = back; } }"));
    TItem *item = screenNamed("m")->items;
    // The second press event fails, so the quit behind it is not run and itemPress passes the 0
    // on.
    actionResults = {1, 0};
    EXPECT_EQ(0, itemPress(item));
    EXPECT_EQ((std::vector<std::string>{"5:l.txt", "1:b"}), actionsRun);
    EXPECT_TRUE(soundsPlayed.empty()) << "an item without sounds plays none";
    actionsRun.clear();
    actionResults = {0};
    EXPECT_EQ(0, itemTouch(item));
    EXPECT_EQ((std::vector<std::string>{"0:-"}), actionsRun);
}

/* An event whose action redefines the screen of its own item (as a
 * "vscript" action can) frees the list being run: the rest of it is not
 * run, and nothing of the freed item is read again. */
static int redefiningAction(int code, const char *argument)
{
    // Recorded first, so that the test can see which events were started even though the item is
    // about to disappear.
    fakeRunAction(code, argument);
    if (code == ACTION_VSCRIPT)
        runScript("screen m { title = otra; }");
    // Reports success, so that the list ends because it was freed and not because an event failed.
    return 1;
}

TEST_F(Screens, EventThatRedefinesItsScreenEndsTheList)
{
    ASSERT_EQ(1, runScript("screen m { item { pressevent = vscript otra.vis; pressevent = screen b; } }"));
    TItem *item = screenNamed("m")->items;
    // Taken before the press, as the old item may no longer be read afterwards; from there on
    // "item" is a dangling pointer.
    std::vector<void *> blocks = blocksOf(screenNamed("m"));
    seams.runAction = redefiningAction;
    // Losing its own screen does not count as a failure of the press: the result is still that of
    // the event that ran.
    EXPECT_EQ(1, itemPress(item));
    EXPECT_EQ((std::vector<std::string>{"17:otra.vis"}), actionsRun);
    EXPECT_EQ(0u, stillAllocated(blocks)) << "the old definition is gone";
    EXPECT_EQ("screen(title=otra bg=-)", describe(screenNamed("m")));
}

TEST_F(Screens, WithoutDispatcher)
{
    seams.runAction = NULL;
    // This event belongs to no item, so the test frees it itself.
    TEvent *e = newEvent(ACTION_QUIT, NULL);
    EXPECT_EQ(0, eventRun(e));
    EXPECT_EQ(50u, KErrGetCode());
    destroyEvent(e);
    EXPECT_EQ(0, eventRun(NULL));
    EXPECT_EQ(87u, KErrGetCode());
}

/* ---- text layout ---- */

/* A font for the layout: codes 32 to 'z', height 12, unit 8; every glyph
 * is 'a' (9 pixels wide, advance 10) except 'b' (0 wide, advance 1). */
static std::vector<uint8_t> layoutFont()
{
    const uint8_t first = 32, last = 'z';
    std::vector<uint8_t> f = {0, 0, 0, 0, first, last, 8, 12};
    // The offset of the first glyph record, behind the 8-byte header and one 4-byte offset per
    // code. Codes 32 to 122 are 91, so the records start at 8 + 4 * 91 = 372.
    uint32_t records = 8 + 4 * (last - first + 1);
    for (unsigned code = first; code <= last; code++) {
        // All codes share the record at 372 except 'b', which points to the next one at 376.
        uint32_t off = records + (code == 'b' ? 4 : 0);
        // The offsets are stored with the lowest byte first.
        for (int i = 0; i < 4; i++)
            f.push_back((uint8_t)(off >> (8 * i)));
    }
    // Two records of 4 bytes with no pixels behind them, since layout needs only the widths. The
    // advance is one more than the width in the first byte.
    const uint8_t glyphs[] = {9, 0, 0, 0, /* 'b' */ 0, 0, 0, 0};
    f.insert(f.end(), glyphs, glyphs + sizeof glyphs);
    return f;
}

// Adds the hand-made font to the fixture, so that textLayout can be called with it directly,
// without font slots or an install disc.
class Layout : public Screens {
protected:
    Font *font = NULL;
    void SetUp() override
    {
        Screens::SetUp();
        std::vector<uint8_t> bytes = layoutFont();
        font = fontFromBuffer(bytes.data(), (uint32_t)bytes.size());
        ASSERT_TRUE(font != NULL);
    }
    void TearDown() override
    {
        // Freed before the base class destroys the symbol table, whose texts may still point to it
        // through fontData. Destroying a text must therefore not touch its font.
        fontFree(font);
        Screens::TearDown();
    }
};

TEST_F(Layout, Alignments)
{
    // Ten "a" of advance 10 and one "b" of advance 1 make 101. Right alignment gives 600 - 101 =
    // 499. Centring subtracts 101 / 2 = 50, so 600 starts at 550 and -600 at -650. In the last
    // case the right edge stops at INT32_MAX instead of wrapping.
    static const struct {
        const char *name;
        const char *text;
        int align;
        int32_t x;
        int32_t left, right;
    } cases[] = {
        {"right, 101 wide", "aaaaaaaaaab", TEXT_RIGHT, 600, 499, 600},
        {"centred, 101 wide", "aaaaaaaaaab", TEXT_CENTER, 600, 550, 651},
        {"left, 101 wide", "aaaaaaaaaab", TEXT_LEFT, 600, 600, 701},
        {"centred, -101 half truncated toward zero", "aaaaaaaaaab", TEXT_CENTER, -600, -650, -549},
        {"widest line", "aa\naaaa\na", TEXT_RIGHT, 100, 60, 100},
        {"colour marks are no width", "<aa>", TEXT_LEFT, 0, 0, 20},
        {"no text", NULL, TEXT_CENTER, 30, 30, 30},
        {"near the limit", "aa", TEXT_LEFT, INT32_MAX - 5, INT32_MAX - 5, INT32_MAX},
    };
    for (const auto &c : cases) {
        TText *t = (TText *)newDefaultText();
        // The text must be an allocated copy: textLayout rewrites colour marks in place and
        // destroyText frees the string.
        t->text = c.text ? copyString(c.text) : NULL;
        t->align = c.align;
        t->x = c.x;
        t->y = 40;
        ASSERT_EQ(1, textLayout(t, font)) << c.name;
        EXPECT_EQ(c.left, t->left) << c.name;
        EXPECT_EQ(c.right, t->right) << c.name;
        EXPECT_EQ(40, t->top) << c.name;
        // The height is one font height, 40 + 12, in every case, including the text of three lines
        // and the one with none.
        EXPECT_EQ(52, t->bottom) << c.name;
        EXPECT_EQ(font, t->fontData) << c.name;
        EXPECT_EQ(c.right, textRect(t).right) << c.name;
        destroyText(t);
    }
}

/* "<" switches to the touched colour, ">" restores it. */
TEST_F(Layout, ColourMarks)
{
    ASSERT_EQ(1, runScript("screen m { item { text { text = \"a<b>a\"; } text { text = \"<a>\"; touched = game; } } }"));
    TText *t = screenNamed("m")->items->texts;
    ASSERT_EQ(1, textLayout(t, font));
    // Each mark is replaced by a single byte, so the text keeps its length: "<" becomes the number
    // of the touched colour, here 4, and ">" becomes 1. describe() prints such control bytes with
    // a "^".
    EXPECT_EQ("text(a^4b^1a f2 a1 @0,0 c347)", describe(t));
    ASSERT_EQ(1, textLayout(t->next, font));
    // Here the touched colour is game, so the same mark becomes 6.
    EXPECT_EQ("text(^6a^1 f2 a1 @0,0 c367)", describe(t->next));
}

TEST_F(Layout, Errors)
{
    TText *t = (TText *)newDefaultText();
    t->text = copyString("a~a");
    // Values that no layout of this text would give, to show that a refused call leaves the box
    // alone.
    t->left = t->right = 77;
    // Without a font the call is refused before the characters are looked at, so the "~" does not
    // yet stop the program.
    EXPECT_EQ(0, textLayout(t, NULL));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(77, t->left);
    EXPECT_EQ(77, t->right);
    EXPECT_TRUE(t->fontData == NULL);
    EXPECT_EQ(0, textLayout(NULL, font));
    // "~" is code 126 and the font ends at 'z', 122. The wildcards in the pattern stand where the
    // message has accented letters, so the check does not depend on their encoding.
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            textLayout(t, font);
        },
        ::testing::ExitedWithCode(1), "UI shown: ERROR\\|.*cter no v.*lido en la cadena: '~' \\(126\\)");
    // The fatal call ran in the child process, so the parent still owns the text.
    destroyText(t);
}
