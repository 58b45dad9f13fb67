/* ghpreview: the disc author's preview of the installer's menu screens.
 *
 *   ghpreview [options] DISC SCREEN OUTPREFIX
 *   ghpreview [options] --all DISC OUTPREFIX
 *   ghpreview [options] --list DISC
 *
 * DISC is a setup archive ("setup.qar"), a disc folder holding one, or a
 * folder laid out as the archive's contents (the folder qar c packs). The
 * visual script "setupdat\setup.vis" is read from it as the installer
 * reads it, and the named screen is drawn with the installer's drawing
 * code (PreviewDraw) into 8-bit PNG files with the menu's palette:
 *
 *   OUTPREFIX-SCREEN-normal.png          the screen at rest
 *   OUTPREFIX-SCREEN-itemN-touched.png   item N (counted from 1 in the
 *   OUTPREFIX-SCREEN-itemN-pressed.png   order of the script, hidden items
 *                                        included) under the pointer, and
 *                                        pressed
 *
 * A state that draws exactly as the screen at rest (a title text, an
 * item whose colours do not change) gets no file; hidden items (a
 * condition that does not hold) get none either. Every line of the
 * standard output says what was written or left out, and why.
 *
 * The palette is the installer's: that of the first screen's background
 * ("main"), whichever screen is drawn; without a readable "main" the
 * screen's own background gives it.
 *
 * Exit codes: 0 every screen asked for was drawn; 1 damaged or missing
 * input (the script, a screen, a bitmap, a font; with --all every screen
 * is still tried) or an output that could not be written; 2 usage. */
#include "install/script/STable.h"
#include "install/visual/ScreenObj.h"
#include "install/visual/VScript.h"
#include "kettle/KHostNative.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"
#include "tools/ghpreview/PngOut.h"
#include "tools/ghpreview/PreviewDraw.h"
#include "tools/ghpreview/PreviewHost.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

static const char kUsage[] =
    "usage: ghpreview [options] DISC SCREEN OUTPREFIX\n"
    "       ghpreview [options] --all DISC OUTPREFIX\n"
    "       ghpreview [options] --list DISC\n"
    "\n"
    "Draws a screen of the installer's menu as the installer draws it and writes\n"
    "it as PNG files: OUTPREFIX-SCREEN-normal.png (at rest) and, for each item\n"
    "shown, OUTPREFIX-SCREEN-itemN-touched.png and -pressed.png (N counts the\n"
    "screen's items from 1 in the script's order). A state that looks as at rest\n"
    "gets no file.\n"
    "\n"
    "DISC: setup.qar, a disc folder holding it, or a folder of the archive's files.\n"
    "\n"
    "options:\n"
    "  --list             list the screens of the script and end\n"
    "  --all              draw every screen of the script\n"
    "  --script NAME      the visual script (default setupdat\\setup.vis)\n"
    "  --set NAME=VALUE   a string symbol set before the script is read, e.g.\n"
    "                     --set allowdx=false (defaults: a Windows 98 machine,\n"
    "                     winver=Win98 dxver=DX6 allowdx=true)\n"
    "  --runtime hold|fail  how conditions tested on the player's machine (files,\n"
    "                     folders, registry, install scripts, DirectX) come out:\n"
    "                     hold (default) shows every item that could show\n"
    "  --palette SCREEN   take the palette from SCREEN's background (default main)\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit codes: 0 done, 1 damaged or missing input or a write failed, 2 usage.\n";

struct Options {
    const char *disc = NULL;
    const char *screen = NULL;
    const char *prefix = NULL;
    const char *script = "setupdat\\setup.vis";
    const char *paletteScreen = "main";
    int list = 0;
    int all = 0;
    int runtime = PREVIEW_RUNTIME_HOLD;
    std::vector<std::pair<std::string, std::string>> sets;
};

static int usage(const char *problem)
{
    if (problem)
        fprintf(stderr, "ghpreview: %s\n", problem);
    fputs(kUsage, stderr);
    return 2;
}

/* 1 parsed, 0 usage error (message printed), -1 help printed. */
static int parseArgs(int argc, char **argv, Options *o)
{
    std::vector<const char *> plain;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "ghpreview: %s needs %s\n", a, what);
                return NULL;
            }
            return argv[++i];
        };
        if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
            fputs(kUsage, stdout);
            return -1;
        } else if (!strcmp(a, "--list")) {
            o->list = 1;
        } else if (!strcmp(a, "--all")) {
            o->all = 1;
        } else if (!strcmp(a, "--script")) {
            if (!(o->script = value("a script name")))
                return 0;
        } else if (!strcmp(a, "--palette")) {
            if (!(o->paletteScreen = value("a screen name")))
                return 0;
        } else if (!strcmp(a, "--runtime")) {
            const char *v = value("hold or fail");
            if (!v)
                return 0;
            if (!strcmp(v, "hold"))
                o->runtime = PREVIEW_RUNTIME_HOLD;
            else if (!strcmp(v, "fail"))
                o->runtime = PREVIEW_RUNTIME_FAIL;
            else {
                fprintf(stderr, "ghpreview: --runtime takes hold or fail, not %s\n", v);
                return 0;
            }
        } else if (!strcmp(a, "--set")) {
            const char *v = value("NAME=VALUE");
            if (!v)
                return 0;
            const char *eq = strchr(v, '=');
            if (!eq || eq == v) {
                fprintf(stderr, "ghpreview: --set takes NAME=VALUE, not %s\n", v);
                return 0;
            }
            o->sets.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else if (a[0] == '-' && a[1]) {
            fprintf(stderr, "ghpreview: unknown option %s\n", a);
            return 0;
        } else {
            plain.push_back(a);
        }
    }
    size_t want = o->list ? 1 : o->all ? 2 : 3;
    if (o->list && o->all) {
        fprintf(stderr, "ghpreview: --list and --all exclude each other\n");
        return 0;
    }
    if (plain.size() != want) {
        fprintf(stderr, "ghpreview: expected %zu arguments, got %zu\n", want, plain.size());
        return 0;
    }
    o->disc = plain[0];
    if (o->list)
        return 1;
    if (o->all) {
        o->prefix = plain[1];
    } else {
        o->screen = plain[1];
        o->prefix = plain[2];
    }
    return 1;
}

/* The screens of the symbol table in the order the script first defined
 * them (the table lists its newest entry first). */
static std::vector<std::string> screenNames(void)
{
    std::vector<std::string> names;
    SymTable *table = symTableGet();
    for (SymEntry *e = table ? table->newest : NULL; e; e = e->next)
        if (symKind(e) == SYM_SCREEN)
            names.insert(names.begin(), e->name);
    return names;
}

static TScreen *findScreen(const char *name)
{
    Symbol *s = symLookup(name);
    return s && symKind(s) == SYM_SCREEN ? (TScreen *)symValue(s) : NULL;
}

static void listScreens(void)
{
    for (const std::string &name : screenNames()) {
        TScreen *screen = findScreen(name.c_str());
        unsigned items = 0;
        for (TItem *i = screen->items; i; i = i->next)
            items++;
        printf("%s\tbackground %s\t%u item%s\ttitle \"%s\"\n", name.c_str(),
               screen->background ? screen->background : "(none)", items, items == 1 ? "" : "s",
               screen->title ? screen->title : "");
    }
}

/* The palette of the named screen's background; 0 when it has none that
 * reads (no problem is counted for it). */
static int paletteOf(const char *name, KBMPCOLOR *palette)
{
    TScreen *screen = findScreen(name);
    if (!screen || !screen->background)
        return 0;
    Surface s;
    int ok = previewLoadBitmap(&s, screen->background, palette);
    previewFreeSurface(&s);
    return ok;
}

static int samePixels(const Surface *a, const Surface *b)
{
    return a->width == b->width && a->height == b->height &&
           !memcmp(a->pixels, b->pixels, (size_t)pixelsPitch(a->width) * (size_t)a->height);
}

static int writePng(const std::string &path, const Surface *s, const KBMPCOLOR *palette)
{
    char error[4096];
    PixelBuffer pixels = previewPixels(s);
    if (!pngWrite(path.c_str(), &pixels, palette, error, sizeof error)) {
        fprintf(stderr, "ghpreview: %s\n", error);
        return 0;
    }
    printf("wrote %s\n", path.c_str());
    return 1;
}

/* Draws one screen in every state into PNG files; 1 when all went well. */
static int previewScreen(const Options &o, const char *name)
{
    TScreen *screen = findScreen(name);
    if (!screen) {
        fprintf(stderr, "ghpreview: %s: no screen of that name in %s (--list shows them)\n", name, o.script);
        return 0;
    }
    std::string lower = name;
    KStrLower(&lower[0]);

    /* The installer's palette: the first screen's background. */
    KBMPCOLOR palette[KBMP_PALETTE_ENTRIES];
    previewProblemsReset();
    int havePalette = paletteOf(o.paletteScreen, palette);
    previewProblemsReset();
    previewRuntimeConditionsReset();

    Surface composite;
    int ok = previewBuildScreen(screen, &composite);
    if (!ok) {
        fprintf(stderr, "ghpreview: %s: not drawn: %u problem%s\n", lower.c_str(), previewProblemCount(),
                previewProblemCount() == 1 ? "" : "s");
        previewFreeSurface(&composite);
        return 0;
    }
    if (!havePalette) {
        printf("%s: no readable background of screen %s: palette of %s\n", lower.c_str(), o.paletteScreen,
               screen->background);
        Surface s;
        previewLoadBitmap(&s, screen->background, palette);
        previewFreeSurface(&s);
    }
    if (previewRuntimeConditions())
        printf("%s: %u condition%s tested on the player's machine taken as %s (--runtime)\n", lower.c_str(),
               previewRuntimeConditions(), previewRuntimeConditions() == 1 ? "" : "s",
               o.runtime == PREVIEW_RUNTIME_HOLD ? "holding" : "failing");

    std::string base = std::string(o.prefix) + "-" + lower;
    ok = writePng(base + "-normal.png", &composite, palette);

    Surface scratch;
    previewMakeSurface(&scratch, composite.width, composite.height);
    size_t bytes = (size_t)pixelsPitch(composite.width) * (size_t)composite.height;
    unsigned n = 0;
    for (TItem *i = screen->items; i; i = i->next) {
        n++;
        if (!i->visible) {
            printf("%s: item %u hidden: a condition does not hold\n", lower.c_str(), n);
            continue;
        }
        static const struct {
            int state;
            const char *name;
        } kStates[] = {{ITEM_TOUCHED, "touched"}, {ITEM_PRESSED, "pressed"}};
        for (const auto &st : kStates) {
            memcpy(scratch.pixels, composite.pixels, bytes);
            previewDrawItem(i, &scratch, st.state);
            if (samePixels(&scratch, &composite)) {
                printf("%s: item %u %s: as at rest, no file\n", lower.c_str(), n, st.name);
                continue;
            }
            char suffix[64];
            KStrFormat(suffix, sizeof suffix, "-item%u-%s.png", n, st.name);
            ok &= writePng(base + suffix, &scratch, palette);
        }
    }
    previewFreeSurface(&scratch);
    previewFreeSurface(&composite);
    return ok;
}

int main(int argc, char **argv)
{
    Options o;
    int parsed = parseArgs(argc, argv, &o);
    if (parsed < 0)
        return 0;
    if (!parsed)
        return usage(NULL);

    /* A fatal error of the reader leaves the objects it was building; the
       tracking lets them go before the program ends. */
    KMemNativeTrack(1);
    char error[4096];
    if (!previewHostOpen(o.disc, error, sizeof error)) {
        fprintf(stderr, "ghpreview: %s\n", error);
        return 1;
    }
    int rc = 0;
    try {
        previewHostStart(o.runtime);
        for (const auto &s : o.sets)
            previewSetString(s.first.c_str(), s.second.c_str());
        unsigned before = previewInstallErrors();
        int read;
        {
            VScript script(o.script);
            read = script.run();
        }
        if (!read || previewInstallErrors() != before) {
            fprintf(stderr, "ghpreview: %s: the visual script %s could not be read whole\n",
                    previewHostSourceName(), o.script);
            rc = 1;
        }
        if (o.list) {
            listScreens();
        } else if (!rc) {
            std::vector<std::string> names;
            if (o.all)
                names = screenNames();
            else
                names.push_back(o.screen);
            if (names.empty()) {
                fprintf(stderr, "ghpreview: %s defines no screen\n", o.script);
                rc = 1;
            }
            for (const std::string &name : names)
                if (!previewScreen(o, name.c_str()))
                    rc = 1;
        }
    } catch (const PreviewFatal &e) {
        fprintf(stderr, "ghpreview: %s: %s\n", previewHostSourceName(), e.message);
        previewHostClose();
        KMemNativeFreeLiveBlocks();
        return 1;
    }
    previewHostClose();
    return rc;
}
