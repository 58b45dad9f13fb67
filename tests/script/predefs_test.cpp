/* The predefined symbols against the real registry and folders of the
 * Windows version Wine reports (GH_EXPECT_WINVER names the "winver" the run
 * must give), and both condition languages against real files, archives
 * and registry values. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/script/STable.h"
#include "install/script/Script.h"
#include "install/script/predefs.h"
#include "install/engine/InstSys.h"
#include "kettle/KMem.h"
#include "script/ScriptTest.h"
#include "support/RegExact.h"
#include "support/UiDriver.h"
#include "support/VersionFixture.h"
#include "tests/disc/FakeDisc.h"

#include <stdlib.h>
#include <map>
#include <string>

// Tests write registry values, files or symbols first, then let the code under test read them, and
// compare the outcome with values worked out separately. Script text travels through the map
// aliased here: a helper stores it under a name, the loader hook hands it to a Reader, and the
// parser takes it from there. The symbol table, the source directory and the loader hook are
// shared by the whole process, so the fixtures set them up before a test and clear the symbols and
// the hook afterwards. Registry settings must be in place before definePredefinedSymbols runs, and
// tests that define the symbols several times destroy them between rounds. Paths that end the
// program run in death tests, where a scripted OK answers the fatal box.
static auto &texts = scriptTexts;

// A reader with no statements of its own, so the condition parsers can be called on it directly.
// Just the "$(desktop)" death test goes through run().
class Reader : public Script {
public:
    explicit Reader(const char *name) : Script(name) {}
    int handleStatement(int, const char *) override { return 1; }
};

/* The condition of an "if", read from the text "cond". */
static int ifCondition(const std::string &text)
{
    // The loader returns a pointer into this map entry, so the text must be stored before it is
    // asked for and left alone while the reader uses it. The name "cond" also shows up in the
    // expected error messages.
    texts["cond"] = text;
    Reader r("cond");
    return evaluateIfCondition(&r);
}

/* A visual-script condition read from the text after "condition". */
static TCondition readCondition(const std::string &text)
{
    texts["cond"] = text;
    Reader r("cond");
    TCondition c;
    // Filled with a non-zero pattern so that a field parseCondition forgets to set holds garbage
    // and not a lucky zero.
    memset(&c, 0xA5, sizeof c);
    parseCondition(&c, &r);
    // The reader is destroyed on return while the condition lives on, so what it points to must
    // not belong to the reader. The caller releases it with destroyCondition.
    return c;
}

static const char kWork[] = "C:\\predefs";
static const char kTestKey[] = "Software\\GloamholdTest";
static const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
static const char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Picks the expected results wherever NT and Windows 9x differ, such as "dxver" and "allowdx".
static bool isNt()
{
    OSVERSIONINFOA v = {};
    // GetVersionExA refuses a structure whose size is not filled in; the zeroed platform id would
    // then read as "not NT".
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(&v);
    return v.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

/* A registry value that a test changes and puts back as it was. */
class SavedValue {
public:
    // Takes a snapshot of the value; the destructor puts it back even when a failed ASSERT leaves
    // the test early.
    SavedValue(HKEY root, const char *key, const char *name) : name(name)
    {
        // Opens the key or creates it, so a test can store a value where the key did not exist
        // before.
        RegCreateKeyExA(root, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &opened, NULL);
        // Goes in as the capacity of the buffer and comes back as the stored length, which the
        // destructor needs to write the same bytes again.
        size = sizeof data;
        had = RegQueryValueExA(opened, name, NULL, &type, data, &size) == ERROR_SUCCESS;
    }
    ~SavedValue()
    {
        // A value that was not there before is deleted, so nothing the test stored under that name
        // stays behind.
        if (had)
            RegSetValueExA(opened, name, 0, type, data, size);
        else
            RegDeleteValueA(opened, name);
        RegCloseKey(opened);
    }
    /* Stores the bytes exactly as given; the size read back. */
    DWORD set(DWORD t, const std::string &bytes)
    {
        // The length is what the string holds, so a NUL is stored only if the caller appended one.
        // The buffer tests need values without it.
        return regStoreExact(opened, name, t, bytes.data(), (DWORD)bytes.size());
    }
    // The appended NUL counts in the string's size: "C:\\Menu" has 7 characters and is stored as 8
    // bytes.
    void setText(const char *text) { set(REG_SZ, std::string(text) + '\0'); }
    void remove() { RegDeleteValueA(opened, name); }

private:
    // Kept as a pointer and used again in the destructor, so the caller's string must outlive the
    // object; the tests pass literals.
    const char *name;
    HKEY opened = NULL;
    bool had = false;
    DWORD type = 0, size = 0;
    BYTE data[1024];
};

// Works out the expected folder straight from the registry, apart from the code under test.
static std::string shellFolder(const char *name)
{
    char buf[MAX_PATH] = "";
    DWORD size = sizeof buf, type;
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_READ, &k) == ERROR_SUCCESS) {
        // The type is looked at only after a successful query, since a failed one may leave it
        // unset. A value of another type is discarded, matching the rule that just REG_SZ counts.
        if (RegQueryValueExA(k, name, NULL, &type, (BYTE *)buf, &size) != ERROR_SUCCESS || type != REG_SZ)
            buf[0] = 0;
        RegCloseKey(k);
    }
    return buf;
}

// Returns a marker for a symbol that does not exist and another for one declared without a value,
// so a test can tell the two apart. The value is read as text, so this suits string symbols.
static std::string valueOf(const char *name)
{
    Symbol *s = symFind(name);
    if (!s)
        return "<none>";
    const char *v = (const char *)symValue(s);
    return v ? v : "<no value>";
}

// Starts a test with no symbols, the map as text source and a known source directory. Derived
// fixtures must call this SetUp first, because it wipes the symbol table.
class Predefs : public DiscTest {
protected:
    void SetUp() override
    {
        DiscTest::SetUp();
        seams.loadText = scriptTestLoader;
        texts.clear();
        // Drops symbols left from before, so a lookup cannot succeed on an old definition.
        destroySymbols();
        CreateDirectoryA(kWork, NULL);
        // The path names a program file inside the work folder; "appdir" is later expected to be
        // the folder without the file name.
        ASSERT_TRUE(setSourceDir((std::string(kWork) + "\\Install.exe").c_str()));
    }
    void TearDown() override
    {
        destroySymbols();
        seams.loadText = NULL;
        DiscTest::TearDown();
    }
};

TEST_F(Predefs, Values)
{
    definePredefinedSymbols();
    char windir[MAX_PATH], sysdir[MAX_PATH];
    GetWindowsDirectoryA(windir, sizeof windir);
    GetSystemDirectoryA(sysdir, sizeof sysdir);
    const char *winver = getenv("GH_EXPECT_WINVER");
    // Has to come before the table below, which builds a std::string from this pointer; a null one
    // would be undefined behaviour.
    ASSERT_TRUE(winver) << "the run names the Windows version it reports";
    static const struct {
        const char *name;
        std::string value;
    } cases[] = {
        {"progmenu", shellFolder("Programs")},
        {"programfiles", "C:\\Program Files"},
        {"windir", windir},
        {"sysdir", sysdir},
        {"keyuninstall", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {"appdir", kWork},
        {"desktop", shellFolder("Desktop")},
        {"usersave", shellFolder("Personal")},
        {"winver", winver},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.value, valueOf(c.name)) << c.name;
        EXPECT_EQ(SYM_STRING, symKind(symFind(c.name))) << c.name;
    }
    EXPECT_NE("", valueOf("progmenu"));
    EXPECT_NE('\\', valueOf("windir").back());
    // On Windows 9x both symbols depend on the registry, which DirectXGenerationSymbols covers.
    if (isNt()) {
        EXPECT_EQ("DX3", valueOf("dxver"));
        EXPECT_EQ("false", valueOf("allowdx"));
    }
    static const struct {
        const char *name;
        uint32_t kind;
    } templates[] = {
        {"_default_button", SYM_BUTTON}, {"_default_text", SYM_TEXT}, {"_default_item", SYM_ITEM}};
    for (const auto &t : templates) {
        // Stops the test here if the template is missing, before its kind is asked for.
        ASSERT_TRUE(symFind(t.name)) << t.name;
        EXPECT_EQ(t.kind, symKind(symFind(t.name))) << t.name;
    }
    /* A script may overwrite them; the table keeps one of each. */
    defineStringSymbol("windir", "D:\\OTRO");
    // The later definition wins over the predefined one.
    EXPECT_EQ("D:\\OTRO", valueOf("windir"));
}

/* A folder the registry does not name leaves its symbol declared without a
 * value: "defined" sees it, a substitution refuses it. */
TEST_F(Predefs, FolderNotInTheRegistry)
{
    SavedValue desktop(HKEY_CURRENT_USER, kShellFolders, "Desktop");
    SavedValue personal(HKEY_CURRENT_USER, kShellFolders, "Personal");
    // Both settings change before the symbols are defined, since the folders are read at that
    // moment: one value is missing, the other has the wrong type.
    desktop.remove();
    personal.set(REG_EXPAND_SZ, std::string("C:\\Docs") + '\0');
    definePredefinedSymbols();
    EXPECT_EQ("<no value>", valueOf("desktop"));
    EXPECT_EQ("<no value>", valueOf("usersave")) << "only REG_SZ counts";
    EXPECT_TRUE(ifCondition("(defined desktop)"));
    texts["main"] = "$(desktop)";
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            Reader r("main");
            r.run();
        },
        ::testing::ExitedWithCode(1), scriptErrorShown("main", 1, "undefined symbol (desktop)."));
}

/* A start menu the registry cannot name, or a source directory that is
 * not known, ends the program with the string's text. */
TEST_F(Predefs, FatalWithoutStartMenuOrSourceDirectory)
{
    /* The texts as the box shows them, in the ANSI code page. */
    static const char kNoStartMenu[] = "No se ha encontrado el men\xfa" " de inicio del programa.";
    // A hex escape runs on through hex digits; here the "n" that follows is not one, so the escape
    // stops by itself.
    static const char kNoSource[] = "Imposible determinar el directorio del programa de instalaci\xf3n.";
    static const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"no start menu", kNoStartMenu},
        {"start menu too long", kNoStartMenu},
        {"no source directory", kNoSource},
    };
    SavedValue programs(HKEY_CURRENT_USER, kShellFolders, "Programs");
    // Each round breaks one thing. The last stores a usable start menu, so that the source
    // directory is the one thing left to fail.
    for (const auto &c : cases) {
        if (!strcmp(c.name, "no start menu"))
            programs.remove();
        else if (!strcmp(c.name, "start menu too long"))
            programs.setText(std::string(260, 'p').c_str());
        else
            programs.setText("C:\\Menu");
        // The source directory belongs to the process, so it is changed inside the child and the
        // parent keeps its own. The registry is shared between processes and is therefore prepared
        // before the child starts.
        EXPECT_EXIT(
            {
                if (!strcmp(c.name, "no source directory"))
                    setSourceDir("");
                uiScriptAnswers({IDOK});
                definePredefinedSymbols();
            },
            ::testing::ExitedWithCode(1), fatalShown(c.message))
            << c.name;
    }
}

// Walks through the sources of the folder in order of preference: the registry setting, the folder
// on C:, the first other drive that has one, and at last the C: name even though no such folder
// exists.
TEST_F(Predefs, ProgramFilesFolder)
{
    SavedValue path(HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesPath");
    char drive[MAX_PATH];
    GetEnvironmentVariableA("SystemDrive", drive, sizeof drive);

    // Stored as REG_EXPAND_SZ with a variable inside, so the expected result needs the expansion:
    // with SystemDrive at "C:" it gives "C:\\Juegos".
    path.set(REG_EXPAND_SZ, std::string("%SystemDrive%\\Juegos") + '\0');
    definePredefinedSymbols();
    EXPECT_EQ(std::string(drive) + "\\Juegos", valueOf("programfiles")) << "the setting, expanded";
    destroySymbols();

    path.setText("");
    definePredefinedSymbols();
    EXPECT_EQ("C:\\Program Files", valueOf("programfiles")) << "beside the Windows folder";
    destroySymbols();

    /* Without a Program Files on C: the first drive that has one, else
       C:'s name all the same. */
    path.remove();
    // Renamed and not deleted, so its contents survive; the last line of the test moves it back.
    // The search on F: means nothing unless this succeeds.
    ASSERT_TRUE(MoveFileA("C:\\Program Files", "C:\\Program Files.gone"));
    CreateDirectoryA("F:\\Program Files", NULL);
    definePredefinedSymbols();
    EXPECT_EQ("F:\\Program Files", valueOf("programfiles"));
    destroySymbols();
    // With this gone and the C: folder still renamed, the next round falls through to the plain C:
    // name.
    RemoveDirectoryA("F:\\Program Files");
    definePredefinedSymbols();
    EXPECT_EQ("C:\\Program Files", valueOf("programfiles"));
    ASSERT_TRUE(MoveFileA("C:\\Program Files.gone", "C:\\Program Files"));
}

/* The setting is read into a path buffer of 260 bytes: 259 characters fit,
 * with their NUL or without one; 260 do not, and the search runs. */
TEST_F(Predefs, ProgramFilesSettingAtItsBuffer)
{
    SavedValue path(HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesPath");
    static const struct {
        const char *name;
        size_t length;
        bool terminated, fits;
    } cases[] = {
        {"259 characters and the NUL", 259, true, true},
        {"259 characters without the NUL", 259, false, true},
        {"260 characters and the NUL", 260, true, false},
        {"260 characters without the NUL", 260, false, false},
    };
    // The first and last cases both store 260 bytes, yet only the first fits: its last byte is the
    // NUL, while the other leaves no room for one. The byte count alone does not decide.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix takes 3 characters, so a length of 259 adds 256 letters.
        std::string setting = "C:\\" + std::string(c.length - 3, 'p');
        std::string bytes = c.terminated ? setting + '\0' : setting;
        // Makes sure the registry kept the exact size; an added NUL would turn an unterminated
        // case into a terminated one.
        ASSERT_EQ(bytes.size(), path.set(REG_SZ, bytes));
        definePredefinedSymbols();
        EXPECT_EQ(c.fits ? setting : "C:\\Program Files", valueOf("programfiles"));
        destroySymbols();
    }
}

/* "Version" is read into 80 bytes: 79 characters fit, 80 do not and count
 * as no version. Only Windows 9x reads it. */
TEST_F(Predefs, DirectXVersionAtItsBuffer)
{
    static const char kDirectX[] = "SOFTWARE\\Microsoft\\DirectX";
    static const struct {
        const char *name;
        size_t length;
        bool terminated, fits;
    } cases[] = {
        {"79 characters and the NUL", 79, true, true},
        {"79 characters without the NUL", 79, false, true},
        {"80 characters and the NUL", 80, true, false},
        {"80 characters without the NUL", 80, false, false},
    };
    SavedValue saved(HKEY_LOCAL_MACHINE, kDirectX, "Version");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        /* DirectX 7, padded with blanks the scan ignores. */
        std::string version = "4.07.00.0700";
        // The version has 12 characters, so 67 blanks bring it to 79 and 68 to 80.
        version += std::string(c.length - version.size(), ' ');
        std::string bytes = c.terminated ? version + '\0' : version;
        ASSERT_EQ(bytes.size(), saved.set(REG_SZ, bytes));
        definePredefinedSymbols();
        if (isNt()) {
            EXPECT_EQ("DX3", valueOf("dxver"));
        } else {
            // A version that does not fit gives the same pair as no version at all: "DX3" with
            // "allowdx" true.
            EXPECT_EQ(c.fits ? "DX7" : "DX3", valueOf("dxver"));
            EXPECT_EQ(c.fits ? "false" : "true", valueOf("allowdx"));
        }
        destroySymbols();
    }
}

/* The DirectX generation the registry names decides "dxver" and "allowdx"
 * on Windows 9x; on NT they are fixed. */
TEST_F(Predefs, DirectXGenerationSymbols)
{
    static const char kDirectX[] = "SOFTWARE\\Microsoft\\DirectX";
    // With a leading 4, the second number picks the generation: 6 gives DX6, 7 gives DX7, 8 and 9
    // give DX8+, and 5 stays at DX3. Another leading number, such as 5, also gives DX3. "allowdx"
    // turns false from 4.06.03.0518 on, one build above the last row that is still true.
    static const struct {
        const char *version; /* null: no key at all */
        const char *dxver, *allowdx;
    } cases[] = {
        {NULL, "DX3", "true"},
        {"", "DX3", "true"},
        {"4.05.00.0155", "DX3", "true"},
        {"4.06.02.0436", "DX6", "true"},
        {"4.06.03.0517", "DX6", "true"},
        {"4.06.03.0518", "DX6", "false"},
        {"4.07.00.0700", "DX7", "false"},
        {"4.08.00.0400", "DX8+", "false"},
        {"4.09.00.0904", "DX8+", "false"},
        {"5.00.00.0000", "DX3", "true"},
        {"basura", "DX3", "true"},
    };
    SavedValue saved(HKEY_LOCAL_MACHINE, kDirectX, "Version");
    for (const auto &c : cases) {
        if (!c.version) {
            saved.remove();
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDirectX);
        } else {
            HKEY k;
            // Created again here because the first case deleted the key. The length passed below
            // adds one for the NUL.
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDirectX, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL);
            RegSetValueExA(k, "Version", 0, REG_SZ, (const BYTE *)c.version, (DWORD)strlen(c.version) + 1);
            RegCloseKey(k);
        }
        definePredefinedSymbols();
        EXPECT_EQ(isNt() ? "DX3" : c.dxver, valueOf("dxver")) << (c.version ? c.version : "no key");
        EXPECT_EQ(isNt() ? "false" : c.allowdx, valueOf("allowdx")) << (c.version ? c.version : "no key");
        destroySymbols();
        // The key was deleted just before the symbols were defined, so if it exists now, defining
        // them created it.
        if (!c.version) {
            HKEY k;
            LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDirectX, 0, KEY_READ, &k);
            EXPECT_EQ(isNt() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS, opened) << "the key is made on Windows 9x";
            if (opened == ERROR_SUCCESS)
                RegCloseKey(k);
        }
    }
}

/* Files, an archive and registry values the conditions look at, and an
 * install disc in the drive for the guarded archive reads. Death tests
 * run the test again in a child while this process holds the archives
 * open: each process has its own. */
class Conditions : public Predefs {
protected:
    HKARCHIVE archive = NULL;
    HKEY key = NULL;
    std::string dll;
    // The base runs first because it destroys all symbols; the two defined at the end must come
    // after it.
    void SetUp() override
    {
        Predefs::SetUp();
        std::string pid = std::to_string(GetCurrentProcessId());
        std::string disc = discDir(pid);
        writeArchive(disc + "\\setup.qar", {{"marca", "setup"}});
        writePlainFile(disc + "\\ghdata.qar", "data");
        useDisc(disc);
        writePlainFile(std::string(kWork) + "\\a.txt", "hola");
        writePlainFile(std::string(kWork) + "\\b.txt", "hola");
        writePlainFile(std::string(kWork) + "\\c.txt", "hole");
        dll = std::string(kWork) + "\\v.dll";
        // A library with version information, which the "filever" rows compare.
        CopyFileA(dx6Library().c_str(), dll.c_str(), FALSE);
        std::string data = std::string(kWork) + "\\datos" + pid + ".qar";
        writeArchive(data, {{"datos\\x.txt", "hola"}, {"datos\\y.txt", "adios"}});
        // Stays open for the whole test, so that "afile" conditions can find names inside it.
        ASSERT_TRUE(KFileOpenArchive(data.c_str(), 0, 0, &archive));
        RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
        // Five bytes: the four letters and the NUL. The parsed "string" operand has the same size,
        // as ObjectForms checks.
        RegSetValueExA(key, "texto", 0, REG_SZ, (const BYTE *)"hola", 5);
        DWORD n = 42;
        RegSetValueExA(key, "numero", 0, REG_DWORD, (const BYTE *)&n, 4);
        RegSetValueExA(key, "bytes", 0, REG_BINARY, (const BYTE *)"\x01\xff\x7a", 3);
        // Far longer than the other values, to show that existence and comparison cope with large
        // data.
        RegSetValueExA(key, "largo", 0, REG_BINARY, (const BYTE *)std::string(5000, 'x').data(), 5000);
        symDeclare("vacio", SYM_STRING, NULL);
        defineStringSymbol("idioma", "es");
    }
    void TearDown() override
    {
        // Still null if SetUp stopped before the archive was opened.
        if (archive)
            KFileCloseArchive(archive);
        RegCloseKey(key);
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
        Predefs::TearDown();
    }
};

TEST_F(Conditions, IfForms)
{
    std::string a = std::string(kWork) + "\\a.txt", b = std::string(kWork) + "\\b.txt";
    std::string c = std::string(kWork) + "\\c.txt", none = std::string(kWork) + "\\none.txt";
    static const struct {
        std::string text;
        int result;
    } cases[] = {
        {"(true)", 1},
        {"(false)", 0},
        {"(not true)", 0},
        {"(not not true)", 1},
        {"(NOT Not not FALSE)", 1},
        {"(defined vacio)", 1},
        {"(defined VACIO)", 0},
        {"(defined nosuch)", 0},
        {"(equal abc abc)", 1},
        {"(equal abc ABC)", 0},
        {"(EQUALI abc ABC)", 1},
        {"(equal $(idioma) es)", 1},
        {"(equalvals 0x10 16)", 1},
        {"(equalvals 0X10 17)", 0},
        {"(equalvals nada 0)", 1},
        {"(exists file " + a + ")", 1},
        {"(exists File " + none + ")", 0},
        {"(exists dir " + std::string(kWork) + ")", 1},
        {"(exists dir " + a + ")", 0},
        {"(exists afile datos\\x.txt)", 1},
        {"(exists afile datos\\z.txt)", 0},
        {"(exists afile " + a + ")", 0},
        {"(filever " + dll + " 4.6.2.436)", 1},
        {"(filever " + dll + " 4.06.02.0436)", 0},
        {"(filever " + a + " 0.0.0.0)", 0},
        {"(filediff file " + a + " file " + a + ")", 1},
        {"(not filediff file " + a + " file " + a + ")", 0},
        {"(filediff file " + a + " file " + b + ")", 1},
        {"(filediff file " + a + " file " + c + ")", 0},
        {"(filediff file " + a + " afile datos\\x.txt)", 1},
        {"(filediff AFILE datos\\y.txt file " + a + ")", 0},
        {"(filediff file " + a + " file " + none + ")", 0},
        {"(filediff afile datos\\z.txt afile datos\\z.txt)", 0},
        {"(dxmin 0)", 1},
        {"(dxmax 7)", 1},
        {"(dxmin 8)", 0},
    };
    // No answers are queued, since no box is expected; the check after the loop confirms it.
    uiScriptAnswers({});
    for (const auto &t : cases)
        EXPECT_EQ(t.result, ifCondition(t.text)) << t.text;
    EXPECT_TRUE(uiShown().empty()) << "no condition asks anything";
}

/* dxmin and dxmax compare with the number of the system's libraries. */
TEST_F(Conditions, DirectXNumber)
{
    SystemDirectX dx6(dx6Library(), dx5Library());
    int number = directXVersion();
    EXPECT_EQ(isNt() ? 7 : 6, number);
    // Both bounds are inclusive. With 7, "dxmin 7" and "dxmax 7" both hold; with 6, "dxmin 7"
    // fails and "dxmin 6" holds. "dxmax 5" fails for either number.
    EXPECT_EQ(number >= 7, ifCondition("(dxmin 7)"));
    EXPECT_TRUE(ifCondition("(dxmax 7)"));
    EXPECT_TRUE(ifCondition("(dxmin 6)"));
    EXPECT_EQ(number <= 5, ifCondition("(dxmax 5)"));
}

// Quotes keep a trailing blank inside the token, so "hola " reaches the comparison as five
// characters and differs from the stored four.
static std::string quoted(const std::string &s) { return "\"" + s + "\""; }

TEST_F(Conditions, ObjectForms)
{
    std::string a = std::string(kWork) + "\\a.txt", none = std::string(kWork) + "\\none.txt";
    std::string reg = std::string("HKEY_CURRENT_USER ") + kTestKey + " ";
    // "not" inverts tests of files and registry values but leaves the constant kinds as they are:
    // "= not true;" is still COND_TRUE with result 1. A registry comparison needs the same type,
    // length and bytes, so 01ff does not match 01 ff 7a. A missing value is unequal, which makes
    // its negation 1.
    static const struct {
        std::string text;
        uint32_t kind;
        // Here -1 marks kinds that are read but not evaluated in this test.
        int result;
    } cases[] = {
        {"= true;", COND_TRUE, 1},
        {"= not true;", COND_TRUE, 1},
        {"= false;", COND_FALSE, 0},
        {"= NOT false ;", COND_FALSE, 0},
        {"= exists file " + a + ";", COND_FILE, 1},
        {"= not exists file " + a + ";", COND_FILE, 0},
        {"= exists file " + none + ";", COND_FILE, 0},
        {"= exists dir " + std::string(kWork) + ";", COND_DIR, 1},
        {"= not not exists DIR " + a + ";", COND_DIR, 0},
        {"= exists afile datos\\x.txt;", COND_AFILE, 1},
        {"= not exists afile datos\\z.txt;", COND_AFILE, 1},
        {"= exists regkey " + std::string("HKEY_CURRENT_USER ") + kTestKey + ";", COND_REGKEY, 1},
        {"= exists regkey HKEY_CURRENT_USER Software\\NoSuchKey;", COND_REGKEY, 0},
        {"= exists regvalue " + reg + "texto;", COND_REGVALUE, 1},
        {"= exists regvalue " + reg + "largo;", COND_REGVALUE, 1},
        {"= exists regvalue " + reg + "nada;", COND_REGVALUE, 0},
        {"= equal regvalue " + reg + "texto string hola;", COND_REGEQUAL, 1},
        {"= equal regvalue " + reg + "texto STRING Hola;", COND_REGEQUAL, 0},
        {"= equal regvalue " + reg + "texto string " + quoted("hola ") + ";", COND_REGEQUAL, 0},
        {"= equal regvalue " + reg + "numero dword 0x2A;", COND_REGEQUAL, 1},
        {"= equal regvalue " + reg + "numero dword 43;", COND_REGEQUAL, 0},
        {"= equal regvalue " + reg + "texto dword 42;", COND_REGEQUAL, 0},
        {"= equal regvalue " + reg + "bytes binary 01ff7a;", COND_REGEQUAL, 1},
        {"= equal regvalue " + reg + "bytes binary 01ff;", COND_REGEQUAL, 0},
        {"= not equal regvalue " + reg + "nada binary 01;", COND_REGEQUAL, 1},
        {"= equal regvalue " + reg + "largo binary 78;", COND_REGEQUAL, 0},
        {"= equalstr idioma es;", COND_TRUE, 1},
        {"= equalstr IDIOMA es;", COND_TRUE, 1},
        {"= equalstr idioma ES;", COND_FALSE, 0},
        {"= equalstr vacio vacio;", COND_TRUE, 1},
        {"= not equalstr uno dos;", COND_FALSE, 0},
        {"= equalval 0x10 16;", COND_TRUE, 1},
        {"= not equalval 1 1;", COND_TRUE, 1},
        {"= exists binkperf;", COND_BINKPERF, -1},
        {"= exists directdraw;", COND_DIRECTDRAW, -1},
        {"= iscript comprobar.ins;", COND_ISCRIPT, -1},
    };
    for (const auto &t : cases) {
        TCondition c = readCondition(t.text);
        EXPECT_EQ(t.kind, c.kind) << t.text;
        if (t.result >= 0) {
            EXPECT_EQ(t.result, evaluateCondition(&c)) << t.text;
        }
        destroyCondition(&c);
        // Destroying must also reset the pointer, so the condition does not keep a dangling
        // argument.
        EXPECT_EQ(NULL, c.argument) << t.text;
    }
    TCondition s = readCondition("= iscript comprobar.ins;");
    EXPECT_STREQ("comprobar.ins", (const char *)s.argument);
    destroyCondition(&s);
    TCondition r = readCondition("= not equal regvalue " + reg + "texto string hola;");
    // What the argument points to depends on the kind: plain text for COND_ISCRIPT, this record
    // for COND_REGEQUAL.
    const TCondRegistry *record = (const TCondRegistry *)r.argument;
    EXPECT_EQ(1, r.negate);
    // The numeric value of HKEY_CURRENT_USER; the type 1 checked below is REG_SZ.
    EXPECT_EQ(0x80000001u, record->root);
    EXPECT_STREQ(kTestKey, record->key);
    EXPECT_STREQ("texto", record->value);
    EXPECT_EQ(1u, record->type);
    EXPECT_EQ(5u, record->size);
    // Compares five bytes, so the terminating NUL is checked too.
    EXPECT_EQ(0, memcmp("hola", record->data, 5));
    destroyCondition(&r);
}

/* A test runs whenever the condition is evaluated; equalstr and equalval
 * are decided once, when read. */
TEST_F(Conditions, WhenTheyAreDecided)
{
    std::string later = std::string(kWork) + "\\later.txt";
    // Removes a file left by an earlier run, which would make the first evaluation true.
    DeleteFileA(later.c_str());
    TCondition file = readCondition("= exists file " + later + ";");
    TCondition str = readCondition("= equalstr idioma es;");
    EXPECT_FALSE(evaluateCondition(&file));
    writePlainFile(later, "x");
    // The symbol changes after the condition was read. Were "equalstr" evaluated late, "en"
    // against "es" would turn false below.
    defineStringSymbol("idioma", "en");
    EXPECT_TRUE(evaluateCondition(&file));
    EXPECT_TRUE(evaluateCondition(&str));
    DeleteFileA(later.c_str());
    EXPECT_FALSE(evaluateCondition(&file));
    destroyCondition(&file);
    destroyCondition(&str);
}

/* Malformed conditions end in the reader's fatal box; kinds without a test
 * stop the program when first evaluated. */
TEST_F(Conditions, Errors)
{
    static const struct {
        std::string text;
        bool object; /* a visual-script condition, else an "if" */
        const char *message;
    } cases[] = {
        {"(prompt directx)", false, "unexpected token."},
        {"(nosuch)", false, "unexpected token."},
        {"true)", false, "unexpected token."},
        {"(true x)", false, "unexpected token."},
        {"(exists disk C:\\)", false, "unexpected token."},
        {"(filediff disk a file b)", false, "unexpected token."},
        {"(equal a)", false, "unexpected token."},
        {"(" + std::string(260, 'w') + ")", false, "token too long."},
        {"true;", true, "unexpected token."},
        {"= nosuch;", true, "unexpected token."},
        {"= exists nosuch x;", true, "unexpected token."},
        {"= exists regkey HKEY_LOCAL_MACHINE;", true, "unexpected token."},
        {"= exists regkey hkey_current_user Software;", true, "unrecognized token."},
        {"= exists regvalue HKLM Software x;", true, "unrecognized token."},
        {"= equal regkey HKEY_CURRENT_USER a b string c;", true, "unexpected token."},
        {"= equal regvalue HKEY_CURRENT_USER a b float 1;", true, "unexpected token."},
        {"= equal regvalue HKEY_CURRENT_USER a b binary 0g;", true, "unexpected token."},
        {"= equal regvalue HKEY_CURRENT_USER a b binary 0 1;", true, "unexpected token."},
        {"= true x;", true, "unexpected token."},
        {"= true\n\n;;", true, NULL}, /* reads fine: the second ";" is not its own */
    };
    for (const auto &c : cases) {
        if (!c.message) {
            // Reading stops at the first ";", so line breaks before it and a second one after it
            // do no harm.
            TCondition t = readCondition(c.text);
            EXPECT_EQ(COND_TRUE, t.kind) << c.text;
            continue;
        }
        // One table serves both languages; the flag picks the parser inside the child.
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                if (c.object)
                    readCondition(c.text);
                else
                    ifCondition(c.text);
            },
            ::testing::ExitedWithCode(1), scriptErrorShown("cond", 1, c.message))
            << c.text;
    }
    // Reading these succeeds; the evaluation is what fails, with or without "not". The expected
    // text has no script name or line, because the reader is already gone.
    for (const char *text : {"= exists binkperf;", "= not exists directdraw;"}) {
        TCondition t = readCondition(text);
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                evaluateCondition(&t);
            },
            ::testing::ExitedWithCode(1), fatalShown("Unrecognized condition specifier."))
            << text;
        // The fatal evaluation happened in the child, so the parent still owns its condition and
        // releases it.
        destroyCondition(&t);
    }
}
