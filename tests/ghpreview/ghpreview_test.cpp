/* ghpreview against small discs built here: a folder of the setup
 * archive's files (a 64 x 48 background, 16 x 8 button plates, a font of
 * one glyph, a visual script), the same packed with qar, and damaged
 * variants. The PNG files are decoded with libpng and checked pixel by
 * pixel against what the script says.
 *
 * Colours: palette entry i is (i, 255 - i, 128), so every index has its
 * own colour. The background is index 5; the plates are 100 (normal), 101
 * (touched) and 102 (pressed). The glyph "A" is 3 x 3 pixels of shade 7,
 * so a text in colour code k paints index 10 + 8 * (k - 2) + 7. */
#include <gtest/gtest.h>

#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kWidth = 64, kHeight = 48;
const int kBackground = 5, kNormal = 100, kTouched = 101, kPressed = 102;
/* The button of item 1: 16 x 8 at 8,8; its text "AA" at 8,30 in the
 * colours "button" (3), "selected" (4) and "alt" (7). */
const int kButtonX = 8, kButtonY = 8, kButtonW = 16, kButtonH = 8;
const int kTextNormal = 10 + 8 * 1 + 7, kTextTouched = 10 + 8 * 2 + 7, kTextPressed = 10 + 8 * 5 + 7;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb colourOf(int index)
{
    return Rgb{(uint8_t)index, (uint8_t)(255 - index), 128};
}

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s += (char)(v >> (8 * i));
}

void put16(std::string &s, uint16_t v)
{
    s += (char)v;
    s += (char)(v >> 8);
}

/* An 8-bit Windows bitmap of one colour index, with the fixture palette:
 * file header, information header, 256 colour entries (blue, green, red,
 * 0), rows bottom-up padded to 4 bytes. */
std::string bitmap(int width, int height, int index)
{
    int stride = (width + 3) & ~3;
    std::string s = "BM";
    put32(s, 14 + 40 + 1024 + stride * height);
    put32(s, 0);
    put32(s, 14 + 40 + 1024);
    put32(s, 40);
    put32(s, width);
    put32(s, height);
    put16(s, 1);
    put16(s, 8);
    put32(s, 0);
    put32(s, stride * height);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 256);
    put32(s, 0);
    for (int i = 0; i < 256; i++) {
        Rgb c = colourOf(i);
        s += (char)c.b;
        s += (char)c.g;
        s += (char)c.r;
        s += (char)0;
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < stride; x++)
            s += (char)(x < width ? index : 0);
    return s;
}

/* A font of the one character "A": 3 x 3 pixels of shade 7 at the pen,
 * cell height 6, unit 4. Header (first 65, last 65), one offset (12), the
 * glyph record. */
std::string font()
{
    std::string s(4, '\0');
    s += (char)65;
    s += (char)65;
    s += (char)4;
    s += (char)6;
    put32(s, 12);
    s += std::string("\x03\x03\x00\x00", 4);
    s += std::string(9, '\x07');
    return s;
}

const char kScript[] =
    "// the fixture menu\r\n"
    "screen main\r\n"
    "{\r\n"
    "    title = Fixture;\r\n"
    "    background = art\\bg.bmp;\r\n"
    "    item\r\n"
    "    {\r\n"
    "        button { normal = art\\n.bmp; touched = art\\t.bmp; pressed = art\\p.bmp; location = 8, 8; }\r\n"
    "        text { text = AA; location = 8, 30; normal = button; touched = selected; pressed = alt; }\r\n"
    "        pressevent = quit;\r\n"
    "    }\r\n"
    "    item\r\n"
    "    {\r\n"
    "        condition = false;\r\n"
    "        button { normal = art\\n.bmp; touched = art\\t.bmp; pressed = art\\p.bmp; location = 40, 8; }\r\n"
    "    }\r\n"
    "}\r\n"
    "screen broken\r\n"
    "{\r\n"
    "    background = art\\bg.bmp;\r\n"
    "    item { button { normal = art\\n.bmp; touched = art\\wide.bmp; pressed = art\\p.bmp; location = 8, 8; } }\r\n"
    "}\r\n"
    "screen missing { background = art\\nothere.bmp; }\r\n"
    "screen last { background = art\\bg.bmp; }\r\n";

struct ToolRun {
    int code;
    std::string out, err;
};

struct Picture {
    int width = 0, height = 0;
    bool colourMapped = false;
    std::vector<uint8_t> rgb;
    Rgb at(int x, int y) const
    {
        const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    }
};

class GhPreview : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/ghpreview-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        disc = dir + "/disc";
        makeDisc(disc, kScript);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    std::string disc;

    /* The archive's files, laid out as qar c takes them (folders in
       another case than the script names them). */
    void makeDisc(const std::string &root, const std::string &script)
    {
        for (const char *d : {"", "/SetupDat", "/Art", "/font"})
            mkdir((root + d).c_str(), 0755);
        writeFile(root + "/SetupDat/Setup.vis", script);
        writeFile(root + "/Art/bg.bmp", bitmap(kWidth, kHeight, kBackground));
        writeFile(root + "/Art/n.bmp", bitmap(kButtonW, kButtonH, kNormal));
        writeFile(root + "/Art/t.bmp", bitmap(kButtonW, kButtonH, kTouched));
        writeFile(root + "/Art/p.bmp", bitmap(kButtonW, kButtonH, kPressed));
        writeFile(root + "/Art/wide.bmp", bitmap(kButtonW + 1, kButtonH, kTouched));
        for (const char *f : {"/font/font32.fnt", "/font/font16.fnt", "/font/font10.fnt"})
            writeFile(root + f, font());
    }

    ToolRun run(const std::string &args)
    {
        std::string out = dir + "/stdout", err = dir + "/stderr";
        std::string cmd = std::string("'") + GH_PREVIEW + "' " + args + " >'" + out + "' 2>'" + err + "'";
        int status = system(cmd.c_str());
        ToolRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readFile(out);
        r.err = readFile(err);
        /* A leak report leaves the tool's exit code as it was. */
        if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
            ADD_FAILURE() << args << ":\n" << r.err;
        return r;
    }

    Picture load(const std::string &path)
    {
        Picture pic;
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) {
            ADD_FAILURE() << path << ": " << image.message;
            return pic;
        }
        pic.colourMapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
        image.format = PNG_FORMAT_RGB;
        pic.rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, NULL, pic.rgb.data(), 0, NULL)) {
            ADD_FAILURE() << path << ": " << image.message;
            png_image_free(&image);
            return Picture();
        }
        pic.width = (int)image.width;
        pic.height = (int)image.height;
        return pic;
    }
};

bool inButton(int x, int y)
{
    return x >= kButtonX && x < kButtonX + kButtonW && y >= kButtonY && y < kButtonY + kButtonH;
}

TEST_F(GhPreview, ScreenAtRest)
{
    ToolRun r = run("'" + disc + "' main '" + dir + "/p'");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture pic = load(dir + "/p-main-normal.png");
    ASSERT_EQ(pic.width, kWidth);
    ASSERT_EQ(pic.height, kHeight);
    EXPECT_TRUE(pic.colourMapped) << "an 8-bit picture with a palette";
    EXPECT_EQ(pic.at(60, 40), colourOf(kBackground));
    EXPECT_EQ(pic.at(kButtonX, kButtonY), colourOf(kNormal));
    EXPECT_EQ(pic.at(kButtonX + kButtonW - 1, kButtonY + kButtonH - 1), colourOf(kNormal));
    EXPECT_EQ(pic.at(kButtonX + kButtonW, kButtonY), colourOf(kBackground));
    /* The two glyphs of "AA": 8..10 and 12..14 (advance 4), rows 30..32. */
    EXPECT_EQ(pic.at(8, 30), colourOf(kTextNormal));
    EXPECT_EQ(pic.at(14, 32), colourOf(kTextNormal));
    EXPECT_EQ(pic.at(11, 31), colourOf(kBackground));
    /* Item 2's condition is false: its plate at 40,8 is not drawn, and it
       has no pictures of its own. */
    EXPECT_EQ(pic.at(40, 8), colourOf(kBackground));
    EXPECT_EQ(pic.at(55, 15), colourOf(kBackground));
    EXPECT_FALSE(exists(dir + "/p-main-item2-touched.png"));
    EXPECT_FALSE(exists(dir + "/p-main-item2-pressed.png"));
    EXPECT_NE(r.out.find("item 2 hidden"), std::string::npos) << r.out;
}

/* Under the pointer and pressed, item 1 differs from the screen at rest
 * exactly in its plate (the state's bitmap) and in its glyphs (the
 * state's colour), nowhere else. */
TEST_F(GhPreview, ItemStatesDifferOnlyWhereTheScriptSays)
{
    ToolRun r = run("'" + disc + "' main '" + dir + "/p'");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture rest = load(dir + "/p-main-normal.png");
    ASSERT_EQ(rest.width, kWidth);
    static const struct {
        const char *file;
        int plate, text;
    } kCases[] = {
        {"p-main-item1-touched.png", kTouched, kTextTouched},
        {"p-main-item1-pressed.png", kPressed, kTextPressed},
    };
    for (const auto &c : kCases) {
        Picture pic = load(dir + "/" + c.file);
        ASSERT_EQ(pic.width, kWidth) << c.file;
        ASSERT_EQ(pic.height, kHeight) << c.file;
        int plate = 0, glyphs = 0, other = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                if (inButton(x, y)) {
                    plate += pic.at(x, y) == colourOf(c.plate);
                } else if (rest.at(x, y) == colourOf(kTextNormal)) {
                    glyphs += pic.at(x, y) == colourOf(c.text);
                } else {
                    other += !(pic.at(x, y) == rest.at(x, y));
                }
            }
        EXPECT_EQ(plate, kButtonW * kButtonH) << c.file;
        EXPECT_EQ(glyphs, 2 * 9) << c.file;
        EXPECT_EQ(other, 0) << c.file;
    }
}

/* The same disc packed by qar, as a file and as the setup archive of a disc
 * folder (in another case): the same pictures, byte for byte. */
TEST_F(GhPreview, ArchiveGivesTheFolderPictures)
{
    ASSERT_EQ(run("'" + disc + "' main '" + dir + "/folder'").code, 0);
    mkdir((dir + "/cd").c_str(), 0755);
    std::string archive = dir + "/cd/SETUP.QAR";
    std::string cmd = std::string("'") + GH_QAR + "' c '" + archive + "' '" + disc +
                      "' --compress --encrypt --fixkey --listfile >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    static const char *const kInputs[] = {"/cd/SETUP.QAR", "/cd"};
    for (const char *input : kInputs) {
        ToolRun r = run("'" + dir + input + "' main '" + dir + "/packed'");
        ASSERT_EQ(r.code, 0) << input << ": " << r.err;
        for (const char *state : {"-normal.png", "-item1-touched.png", "-item1-pressed.png"}) {
            std::string a = readFile(dir + "/folder-main" + state);
            EXPECT_FALSE(a.empty()) << state;
            EXPECT_EQ(a, readFile(dir + "/packed-main" + state)) << input << state;
        }
    }
}

TEST_F(GhPreview, ListsScreensInScriptOrder)
{
    ToolRun r = run("--list '" + disc + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    size_t a = r.out.find("main\t"), b = r.out.find("broken\t"), c = r.out.find("missing\t"),
           d = r.out.find("last\t");
    ASSERT_NE(a, std::string::npos) << r.out;
    ASSERT_NE(d, std::string::npos) << r.out;
    EXPECT_TRUE(a < b && b < c && c < d) << r.out;
    EXPECT_NE(r.out.find("2 items"), std::string::npos) << r.out;
}

/* --all: a broken screen is reported and the screens after it are still
 * drawn; the run fails. */
TEST_F(GhPreview, AllScreensGoOnPastBrokenOnes)
{
    ToolRun r = run("--all '" + disc + "' '" + dir + "/all'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Button image for touched state differs in size"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("art\\nothere.bmp"), std::string::npos) << r.err;
    EXPECT_TRUE(exists(dir + "/all-main-normal.png"));
    EXPECT_TRUE(exists(dir + "/all-last-normal.png"));
    EXPECT_FALSE(exists(dir + "/all-broken-normal.png"));
    EXPECT_FALSE(exists(dir + "/all-missing-normal.png"));
}

/* The conditions are read as the installer reads them. A test of the
 * player's machine comes out as --runtime says, "not" included; the disc's
 * own files ("afile") are looked up, and "not" inverts that answer. */
TEST_F(GhPreview, ConditionsAsTheInstallerReadsThem)
{
    static const struct {
        const char *condition;
        bool shownHold, shownFail;
    } kItems[] = {
        {"exists afile art\\n.bmp", true, true},
        {"not exists afile art\\n.bmp", false, false},
        {"not exists afile art\\nothere.bmp", true, true},
        {"not exists file C:\\nada.txt", true, false},
        {"exists dir C:\\Juegos", true, false},
        {"not exists regkey HKEY_LOCAL_MACHINE Software\\Gloamhold", true, false},
        {"equal regvalue HKEY_CURRENT_USER Software\\Gloamhold Raw binary 0a0B", true, false},
        {"not iscript setupdat\\check.iss", true, false},
        {"equalval 3 3", true, true},
        {"not equalval 3 3", true, true},
    };
    std::string script = "screen main\r\n{\r\n    background = art\\bg.bmp;\r\n";
    for (const auto &c : kItems)
        script += std::string("    item { condition = ") + c.condition + "; }\r\n";
    script += "}\r\n";
    std::string conditions = dir + "/conditions";
    makeDisc(conditions, script);
    for (const char *policy : {"hold", "fail"}) {
        ToolRun r = run(std::string("--runtime ") + policy + " '" + conditions + "' main '" + dir + "/c'");
        ASSERT_EQ(r.code, 0) << policy << ": " << r.err;
        int n = 0;
        for (const auto &c : kItems) {
            bool shown = !strcmp(policy, "hold") ? c.shownHold : c.shownFail;
            std::string hidden = "item " + std::to_string(++n) + " hidden";
            EXPECT_EQ(r.out.find(hidden) == std::string::npos, shown) << policy << ": " << c.condition;
        }
    }

    /* What the installer refuses, the preview refuses at the same place. */
    static const struct {
        const char *condition;
        const char *message;
    } kRefused[] = {
        {"exists regkey HKEY_NOWHERE Software", "line 3: unrecognized token."},
        {"equal regvalue HKEY_USERS k v binary 0x1", "line 3: unexpected token."},
        {"equal regvalue HKEY_USERS k v qword 1", "line 3: unexpected token."},
    };
    for (const auto &c : kRefused) {
        std::string refused = dir + "/refused";
        makeDisc(refused, std::string("screen main {\r\n  background = art\\bg.bmp;\r\n  item { condition = ") +
                              c.condition + "; }\r\n}\r\n");
        ToolRun r = run("'" + refused + "' main '" + dir + "/r'");
        EXPECT_EQ(r.code, 1) << c.condition;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.condition << ": " << r.err;
    }
}

/* Damaged or wrong input: a clean message, exit code 1 (2 for usage), no
 * picture, and (as in every run) no sanitizer report. */
TEST_F(GhPreview, DamagedInputFailsCleanly)
{
    std::string bad = dir + "/bad";
    makeDisc(bad, "screen main\r\n{\r\n    background art\\bg.bmp;\r\n}\r\n");
    std::string garbage = dir + "/garbage.qar";
    writeFile(garbage, std::string(4096, 'x'));
    std::string noscript = dir + "/noscript";
    mkdir(noscript.c_str(), 0755);
    std::string badfont = dir + "/badfont";
    makeDisc(badfont, std::string(kScript) + "fonts { big = art\\bg.bmp; }\r\n");
    static const struct {
        const char *name;
        std::string args;
        int code;
        const char *message;
    } kCases[] = {
        {"syntax error", "'" + bad + "' main '" + dir + "/x'", 1,
         "Error in script file setupdat\\setup.vis, line 3: unexpected token."},
        {"not an archive", "'" + garbage + "' main '" + dir + "/x'", 1, "not a readable setup archive"},
        {"no script", "'" + noscript + "' main '" + dir + "/x'", 1, "setupdat\\setup.vis"},
        {"bad font file", "'" + badfont + "' main '" + dir + "/x'", 1, "is not a valid font file"},
        {"no such screen", "'" + disc + "' nosuch '" + dir + "/x'", 1, "nosuch: no screen of that name"},
        {"no such disc", "'" + dir + "/nothere' main '" + dir + "/x'", 1, "no such file or folder"},
        {"unwritable output", "'" + disc + "' main '" + dir + "/nofolder/x'", 1, "nofolder/x-main-normal.png"},
        {"too few arguments", "'" + disc + "' main", 2, "usage:"},
        {"unknown option", "--bogus '" + disc + "' main '" + dir + "/x'", 2, "unknown option --bogus"},
    };
    for (const auto &c : kCases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(exists(dir + "/x-main-normal.png")) << c.name;
    }
}

/* The packed disc with bytes changed at places drawn from a fixed seed:
 * every run ends with 0 (the damage missed what the screen uses) or 1,
 * never by a signal or with a sanitizer's report. */
TEST_F(GhPreview, DamagedArchivesSweep)
{
    std::string archive = dir + "/setup.qar";
    std::string cmd = std::string("'") + GH_QAR + "' c '" + archive + "' '" + disc +
                      "' --compress --encrypt --fixkey --listfile >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string good = readFile(archive);
    ASSERT_GT(good.size(), 512u);
    srand(20261230);
    int outcomes[3] = {0, 0, 0};
    for (int n = 0; n < 24; n++) {
        std::string damaged = good;
        int changes = 1 + rand() % 4;
        for (int i = 0; i < changes; i++)
            damaged[(size_t)rand() % damaged.size()] ^= (char)(1 + rand() % 255);
        writeFile(dir + "/damaged.qar", damaged);
        ToolRun r = run("'" + dir + "/damaged.qar' main '" + dir + "/d'");
        EXPECT_TRUE(r.code == 0 || r.code == 1) << "variant " << n << " exit " << r.code << ": " << r.err;
        outcomes[r.code == 0 ? 0 : r.code == 1 ? 1 : 2]++;
    }
    /* The damage must reach something: a sweep where every variant still
       draws would test nothing. */
    EXPECT_GT(outcomes[1], 0);
    printf("damaged archives: %d drawn, %d refused, %d crashed\n", outcomes[0], outcomes[1], outcomes[2]);
}

}  // namespace
