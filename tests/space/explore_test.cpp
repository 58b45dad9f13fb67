/* The directory chooser and the test of a typed path, against the real
 * file system and the real dialog: a second thread plays the user, finding
 * the chooser and its error dialogs by caption, typing into the edit
 * field, opening and clicking folders of the tree and pressing buttons.
 * E: is a CD-ROM drive, F: another fixed drive. */
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include "install/engine/Explore.h"
#include "install/engine/SysCalls.h"
#include "tests/support/FileTree.h"
#include "install/script/STable.h"
#include "install/shell/Dialogs.h"
#include "install/shell/DiscState.h"
#include "kettle/KErr.h"
#include "resources/resource.h"
#include "support/UiDriver.h"

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

static const char kChooserCaption[] = "Gloamhold - elige el directorio de instalaci\xf3n";
static const char kErrorCaption[] = "Error de instalaci\xf3n";
/* The fixed texts that tell dialogs 1308 and 1310 apart. */
static const char kFileInTheWay[] = "no es v\xe1lida porque se refiere a un archivo existente.";
static const char kInvalidFolder[] = "no es v\xe1lida, est\xe1 incompleta, es demasiado larga o est\xe1 protegida";

/* ---- Files ---- */

static void writeFile(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
    CloseHandle(h);
}

/* Every file and folder below dir, sorted: what "left as it was" means. */
static void listTree(const std::string &dir, const std::string &prefix, std::vector<std::string> &out)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..")
            continue;
        out.push_back(prefix + name);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            listTree(dir + "\\" + name, prefix + name + "\\", out);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

static std::vector<std::string> snapshot(const std::string &dir)
{
    std::vector<std::string> out;
    listTree(dir, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

static std::string upper(std::string s)
{
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

class Explore : public ::testing::Test {
protected:
    std::string work; /* C:\space\<test>, empty */
    char savedSource[GH_PATH_SIZE];
    int hadSource;

    void SetUp() override
    {
        ASSERT_EQ((UINT)DRIVE_CDROM, GetDriveTypeA("E:\\")) << "E: must be a CD-ROM drive";
        ASSERT_EQ((UINT)DRIVE_FIXED, GetDriveTypeA("F:\\")) << "F: must be a fixed drive";
        CreateDirectoryA("C:\\space", NULL);
        work = std::string("C:\\space\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        removeTree(work);
        ASSERT_TRUE(CreateDirectoryA(work.c_str(), NULL)) << work;
        symTableCreate();
        sysReset();
        hadSource = getSourceDir(savedSource, 0);
    }
    void TearDown() override
    {
        sysReset();
        destroySymbols();
        if (hadSource)
            setSourceDir((std::string(savedSource) + "\\x").c_str());
        else
            setSourceDir("");
        removeTree(work);
    }
    /* A path below work with exactly n backslashes. */
    std::string pathWithBackslashes(size_t n) const
    {
        std::string p = work;
        while ((size_t)std::count(p.begin(), p.end(), '\\') < n)
            p += "\\d";
        return p;
    }
};

/* ---- Validating typed paths ---- */

TEST_F(Explore, ValidateTypedPath)
{
    writeFile(work + "\\archivo.txt");
    ASSERT_TRUE(CreateDirectoryA((work + "\\existe").c_str(), NULL));
    ASSERT_TRUE(setSourceDir((work + "\\disco\\setup.exe").c_str()));
    std::string longName200 = work + "\\" + std::string(200 - work.size() - 1, 'x');
    ASSERT_EQ(200u, longName200.size());
    std::string longName201 = longName200 + "y";
    static const struct Case {
        const char *what;
        std::string path;
        int valid, reason;
    } cases[] = {
        {"an existing folder", work + "\\existe", 1, 0},
        {"an existing folder with a backslash", work + "\\existe\\", 1, 0},
        {"a drive root", "C:\\", 1, 0},
        {"a new folder", work + "\\nuevo", 1, 0},
        {"new folders with a backslash at the end", work + "\\nuevo\\a\\b\\", 1, 0},
        {"new folders on another fixed drive", "F:\\Juegos\\Gloamhold", 1, 0},
        {"7 backslashes", pathWithBackslashes(7), 1, 0},
        {"8 backslashes", pathWithBackslashes(8), 0, IDD_DIR_ERROR2},
        {"more than 7 backslashes, existing", "C:\\space\\..\\space\\..\\space\\..\\space\\..\\", 0, IDD_DIR_ERROR2},
        {"200 characters", longName200, 1, 0},
        {"201 characters", longName201, 0, IDD_DIR_ERROR2},
        {"the CD-ROM drive", "E:\\Juegos\\Gloamhold", 0, IDD_DIR_ERROR2},
        {"the CD-ROM drive's root", "E:\\", 0, IDD_DIR_ERROR2},
        {"a drive that is not there", "Q:\\Juegos", 0, IDD_DIR_ERROR2},
        {"no drive", "Juegos\\Gloamhold", 0, IDD_DIR_ERROR2},
        {"empty", "", 0, IDD_DIR_ERROR2},
        {"the source directory", upper(work) + "\\DISCO", 0, IDD_DIR_ERROR2},
        {"below the source directory", work + "\\disco\\sub", 1, 0},
        {"a file in the middle", work + "\\archivo.txt\\sub\\dir", 0, IDD_DIR_ERROR},
        {"a file at the end", work + "\\archivo.txt", 0, IDD_DIR_ERROR},
        {"a name that cannot be a folder", work + "\\nuevo\\mal<nombre\\sub", 0, IDD_DIR_ERROR2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ": " << c.path);
        std::vector<std::string> before = snapshot(work), beforeF = snapshot("F:");
        int reason = -1;
        EXPECT_EQ(c.valid, validateTypedPath(c.path.c_str(), &reason));
        EXPECT_EQ(c.reason, reason);
        EXPECT_EQ(before, snapshot(work)) << "folders left behind";
        EXPECT_EQ(beforeF, snapshot("F:")) << "folders left behind on F:";
    }
    KErrSetCode(0);
    int reason;
    EXPECT_EQ(0, validateTypedPath(NULL, &reason));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(0, validateTypedPath("C:\\", NULL));
    EXPECT_EQ(87u, KErrGetCode());
}

/* A folder that the system refuses to make, at each level: the folders
 * made before it are removed again, deepest first, and nothing else is
 * touched. */
TEST_F(Explore, FolderThatCannotBeMade)
{
    std::string path = work + "\\a\\b\\c";
    for (unsigned failing = 1; failing <= 3; failing++) {
        SCOPED_TRACE(testing::Message() << "creation " << failing << " fails");
        sysReset();
        sysFailAt(failing, ERROR_ACCESS_DENIED);
        int reason = -1;
        EXPECT_EQ(0, validateTypedPath(path.c_str(), &reason));
        EXPECT_EQ(IDD_DIR_ERROR2, reason);
        EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
        /* failing - 1 folders made, then as many removed. */
        EXPECT_EQ(2 * (failing - 1) + 1, sysChangingCalls());
        EXPECT_TRUE(snapshot(work).empty());
    }
    sysReset();
    int reason = -1;
    EXPECT_EQ(1, validateTypedPath(path.c_str(), &reason));
    EXPECT_EQ(6u, sysChangingCalls()) << "three made, three removed";
    EXPECT_TRUE(snapshot(work).empty());
}

/* ---- The chooser, driven from a second thread ---- */

static std::string childTexts(HWND dialog)
{
    std::string all;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char buf[1024];
        LRESULT n = SendMessageA(c, WM_GETTEXT, sizeof buf, (LPARAM)buf);
        all += std::string(buf, n > 0 ? (size_t)n : 0) + "|";
    }
    return all;
}

static int waitGone(HWND window, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start >= timeoutMs)
            return 0;
        Sleep(20);
    }
    return 1;
}

static BOOL CALLBACK cancelOne(HWND hwnd, LPARAM found)
{
    DWORD pid;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd)) {
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        *(int *)found = 1;
    }
    return TRUE;
}

/* After a failed step: closes whatever this process still shows, so the
 * test thread comes back. */
static void cancelEverything()
{
    for (int round = 0; round < 100; round++) {
        int found = 0;
        EnumWindows(cancelOne, (LPARAM)&found);
        if (!found)
            return;
        Sleep(50);
    }
}

struct Chosen {
    int result;
    std::string path;
    DWORD error;
    bool sentinelKept;
};

/* Runs the chooser on this thread with the proposal while user plays the
 * user on another. */
static Chosen runChooser(const std::string &proposal, const std::function<void(HWND)> &user,
                         size_t size = GH_PATH_SIZE)
{
    std::thread driver([&] {
        HWND dialog = uiWaitForWindow(NULL, kChooserCaption, 10000);
        if (!dialog) {
            ADD_FAILURE() << "the chooser did not show";
            cancelEverything();
            return;
        }
        user(dialog);
        if (!waitGone(dialog, 5000)) {
            ADD_FAILURE() << "the chooser is still up";
            cancelEverything();
        }
    });
    std::vector<char> buf(size + 16, '\x55');
    int result = chooseDirectory(buf.data(), size, proposal.c_str());
    DWORD error = GetLastError();
    driver.join();
    Chosen chosen;
    chosen.result = result;
    chosen.error = error;
    chosen.path = std::string(buf.data(), strnlen(buf.data(), size));
    chosen.sentinelKept = std::all_of(buf.begin() + size, buf.end(), [](char c) { return c == '\x55'; });
    return chosen;
}

/* Driver steps, on the driver thread. */
static void typePath(HWND dialog, const std::string &path)
{
    SendMessageA(GetDlgItem(dialog, IDC_DIR_EDIT), WM_SETTEXT, 0, (LPARAM)path.c_str());
}

static std::string editText(HWND dialog)
{
    return uiControlText(dialog, IDC_DIR_EDIT);
}

static void pressEnter(HWND dialog)
{
    HWND edit = GetDlgItem(dialog, IDC_DIR_EDIT);
    PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(edit, WM_KEYUP, VK_RETURN, 0);
}

static HWND treeOf(HWND dialog)
{
    return GetDlgItem(dialog, IDC_DIR_TREE);
}

static std::string itemText(HWND tree, HTREEITEM item)
{
    char buf[GH_PATH_SIZE] = "";
    TVITEMA tv;
    memset(&tv, 0, sizeof tv);
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = sizeof buf;
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&tv);
    return buf;
}

static std::vector<HTREEITEM> children(HWND tree, HTREEITEM parent)
{
    std::vector<HTREEITEM> out;
    HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT,
                                             (LPARAM)parent);
    for (; item; item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item))
        out.push_back(item);
    return out;
}

static std::vector<std::string> childNames(HWND tree, HTREEITEM parent)
{
    std::vector<std::string> names;
    for (HTREEITEM item : children(tree, parent))
        names.push_back(itemText(tree, item));
    return names;
}

/* The child whose text holds part; null when none does. */
static HTREEITEM childWith(HWND tree, HTREEITEM parent, const std::string &part)
{
    for (HTREEITEM item : children(tree, parent))
        if (itemText(tree, item).find(part) != std::string::npos)
            return item;
    return NULL;
}

static void openItem(HWND tree, HTREEITEM item)
{
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)item);
}

static void clickItem(HWND tree, HTREEITEM item)
{
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)item);
}

static UINT itemState(HWND tree, HTREEITEM item)
{
    return (UINT)SendMessageA(tree, TVM_GETITEMSTATE, (WPARAM)item, TVIS_EXPANDED);
}

static int hasChildrenMark(HWND tree, HTREEITEM item)
{
    TVITEMA tv;
    memset(&tv, 0, sizeof tv);
    tv.mask = TVIF_CHILDREN;
    tv.hItem = item;
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&tv);
    return tv.cChildren;
}

TEST_F(Explore, ChooserShowsProposalAndCancels)
{
    const std::string proposal = "C:\\Archivos de Programa\\Gloamhold";
    DWORD testThread = GetCurrentThreadId();
    Chosen chosen = runChooser(proposal, [&](HWND dialog) {
        EXPECT_EQ(proposal, editText(dialog));
        std::string texts = childTexts(dialog);
        EXPECT_NE(std::string::npos, texts.find("&Selecciona un directorio de instalaci\xf3n escribiendo su nombre o "
                                                "haciendo clic con el rat\xf3n:"))
            << texts;
        EXPECT_EQ("&Aceptar", uiControlText(dialog, IDOK));
        EXPECT_EQ("&Cancelar", uiControlText(dialog, IDCANCEL));
        char cls[64];
        GetClassNameA(treeOf(dialog), cls, sizeof cls);
        EXPECT_STREQ("SysTreeView32", cls);
        GUITHREADINFO gui;
        memset(&gui, 0, sizeof gui);
        gui.cbSize = sizeof gui;
        ASSERT_TRUE(GetGUIThreadInfo(testThread, &gui));
        EXPECT_EQ(GetDlgItem(dialog, IDC_DIR_EDIT), gui.hwndFocus) << "the edit field has the focus";
        EXPECT_EQ(1, SendMessageA(dialog, autoPlayMessageId(), 0, 0)) << "no autoplay while the chooser is up";
        uiPressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(0, chosen.result);
    EXPECT_EQ((DWORD)ERROR_CANCELLED, chosen.error);
    EXPECT_EQ(std::string(GH_PATH_SIZE, '\x55'), chosen.path) << "the buffer is untouched";
    EXPECT_TRUE(chosen.sentinelKept);
}

/* The tree: My Computer alone at the top, opened, with the drives; a
 * drive's folders appear when it is opened, without files, in the order of
 * their folder's own comparison. That comparison passes over hyphens
 * ("ab" before "a-c") while the directory lists by character codes ("a-c"
 * first), so the names show whether the children were sorted. */
TEST_F(Explore, ChooserTreeOfMyComputer)
{
    std::string juegos = work + "\\Juegos";
    ASSERT_TRUE(CreateDirectoryA(juegos.c_str(), NULL));
    for (const char *name : {"B", "a-c", "ab", "a"})
        ASSERT_TRUE(CreateDirectoryA((juegos + "\\" + name).c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((juegos + "\\a\\hijo").c_str(), NULL));
    writeFile(juegos + "\\archivo.txt");
    Chosen chosen = runChooser("C:\\propuesta", [&](HWND dialog) {
        HWND tree = treeOf(dialog);
        std::vector<HTREEITEM> top = children(tree, NULL);
        ASSERT_EQ(1u, top.size()) << "only My Computer at the top";
        HTREEITEM computer = top[0];
        EXPECT_TRUE(itemState(tree, computer) & TVIS_EXPANDED) << "My Computer is open";
        HTREEITEM c = childWith(tree, computer, "C:");
        ASSERT_TRUE(c != NULL) << testing::PrintToString(childNames(tree, computer));
        EXPECT_TRUE(childWith(tree, computer, "E:") != NULL) << "the CD-ROM drive is shown";
        EXPECT_TRUE(childWith(tree, computer, "F:") != NULL);
        EXPECT_TRUE(children(tree, c).empty()) << "a drive is filled when it is opened";
        EXPECT_EQ(1, hasChildrenMark(tree, c));

        openItem(tree, c);
        HTREEITEM space = childWith(tree, c, "space");
        ASSERT_TRUE(space != NULL) << testing::PrintToString(childNames(tree, c));
        openItem(tree, space);
        HTREEITEM mine = childWith(tree, space, ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(mine != NULL);
        openItem(tree, mine);
        HTREEITEM j = childWith(tree, mine, "Juegos");
        ASSERT_TRUE(j != NULL);
        openItem(tree, j);
        EXPECT_EQ((std::vector<std::string>{"a", "ab", "a-c", "B"}), childNames(tree, j))
            << "folders only, in the folder's own order (which passes over the hyphen)";
        HTREEITEM a = childWith(tree, j, "a");
        ASSERT_TRUE(a != NULL);
        EXPECT_EQ(1, hasChildrenMark(tree, a));
        EXPECT_EQ("C:\\propuesta", editText(dialog)) << "opening changes nothing";
        uiPressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(0, chosen.result);
}

/* Clicking a folder proposes the game's folder inside it: "\Gloamhold",
 * or the script's "partialpath"; My Computer itself has no path and
 * changes nothing. The proposal taken is then validated and returned. */
TEST_F(Explore, ChooserClickProposesSubfolder)
{
    ASSERT_TRUE(CreateDirectoryA((work + "\\Juegos").c_str(), NULL));
    static const struct {
        const char *partialPath;
        const char *suffix;
    } cases[] = {{NULL, "\\Gloamhold"}, {"\\Mio", "\\Mio"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        if (c.partialPath)
            defineStringSymbol("partialpath", c.partialPath);
        std::vector<std::string> before = snapshot(work);
        Chosen chosen = runChooser("C:\\propuesta", [&](HWND dialog) {
            HWND tree = treeOf(dialog);
            HTREEITEM computer = children(tree, NULL).at(0);
            clickItem(tree, computer);
            EXPECT_EQ("C:\\propuesta", editText(dialog)) << "My Computer has no path";
            HTREEITEM drive = childWith(tree, computer, "C:");
            ASSERT_TRUE(drive != NULL);
            clickItem(tree, drive);
            EXPECT_EQ(std::string("C:") + c.suffix, editText(dialog)) << "the drive root, one backslash";
            openItem(tree, drive);
            HTREEITEM space = childWith(tree, drive, "space");
            ASSERT_TRUE(space != NULL);
            openItem(tree, space);
            HTREEITEM mine = childWith(tree, space, ::testing::UnitTest::GetInstance()->current_test_info()->name());
            ASSERT_TRUE(mine != NULL);
            openItem(tree, mine);
            HTREEITEM j = childWith(tree, mine, "Juegos");
            ASSERT_TRUE(j != NULL);
            clickItem(tree, j);
            EXPECT_EQ(work + "\\Juegos" + c.suffix, editText(dialog));
            uiPressButton(dialog, IDOK);
        });
        EXPECT_EQ(1, chosen.result);
        EXPECT_EQ(work + "\\Juegos" + c.suffix, chosen.path);
        EXPECT_EQ(before, snapshot(work)) << "the chooser made nothing";
    }
}

/* A typed path that is not there yet is taken (Enter in the edit field),
 * without its trailing backslashes, and nothing is made. */
TEST_F(Explore, ChooserTakesTypedPath)
{
    static const struct {
        std::string typed, result;
        size_t size;
    } cases[] = {
        {work + "\\Nuevo\\Gloamhold\\", work + "\\Nuevo\\Gloamhold", GH_PATH_SIZE},
        {work + "\\Nuevo\\\\//", work + "\\Nuevo", GH_PATH_SIZE},
        {"C:\\", "C:", GH_PATH_SIZE},
        /* A buffer of 12 takes 11 characters of the typed text. */
        {"C:\\space\\abcdefgh", "C:\\space\\ab", 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> before = snapshot("C:\\space");
        Chosen chosen = runChooser("C:\\propuesta", [&](HWND dialog) {
            typePath(dialog, c.typed);
            pressEnter(dialog);
        }, c.size);
        EXPECT_EQ(1, chosen.result);
        EXPECT_EQ(c.result, chosen.path);
        EXPECT_TRUE(chosen.sentinelKept);
        EXPECT_EQ(before, snapshot("C:\\space"));
    }
}

/* Refused paths: the error dialog of the reason names the path; after
 * "Aceptar" the chooser stays, with the proposal back in the edit field
 * and the focus on it. Nothing is left on the disk. */
TEST_F(Explore, ChooserRefusesAndStays)
{
    writeFile(work + "\\archivo.txt");
    const std::string proposal = work + "\\propuesta";
    static const struct {
        const char *what;
        std::string path;
        const char *reasonText;
    } cases[] = {
        {"CD-ROM", "E:\\Juegos\\Gloamhold", kInvalidFolder},
        {"too deep", pathWithBackslashes(8), kInvalidFolder},
        {"a file in the way", work + "\\archivo.txt\\Gloamhold", kFileInTheWay},
        {"cannot be made", work + "\\nuevo\\mal|nombre", kInvalidFolder},
    };
    DWORD testThread = GetCurrentThreadId();
    std::vector<std::string> before = snapshot(work);
    Chosen chosen = runChooser(proposal, [&](HWND dialog) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            typePath(dialog, c.path);
            uiPressButton(dialog, IDOK);
            HWND error = uiWaitForWindow(NULL, kErrorCaption, 5000);
            ASSERT_TRUE(error != NULL) << "no error dialog";
            std::string texts = childTexts(error);
            EXPECT_NE(std::string::npos, texts.find("La carpeta especificada:")) << texts;
            EXPECT_NE(std::string::npos, texts.find(c.reasonText)) << texts;
            EXPECT_EQ(c.path + "\n", uiControlText(error, IDC_ERROR_TEXT));
            uiPressButton(error, IDOK);
            ASSERT_TRUE(waitGone(error, 5000));
            /* The chooser handles the rest of the click after the dialog. */
            Sleep(100);
            EXPECT_TRUE(IsWindowVisible(dialog)) << "the chooser stays";
            EXPECT_EQ(proposal, editText(dialog));
            GUITHREADINFO gui;
            memset(&gui, 0, sizeof gui);
            gui.cbSize = sizeof gui;
            GetGUIThreadInfo(testThread, &gui);
            EXPECT_EQ(GetDlgItem(dialog, IDC_DIR_EDIT), gui.hwndFocus);
        }
        uiPressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(0, chosen.result);
    EXPECT_EQ(before, snapshot(work));
}
