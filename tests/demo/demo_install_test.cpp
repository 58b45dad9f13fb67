/* The demo discs installed as a player installs them: the launcher opened
 * on the install disc (E:), "Instalar" pressed in the menu (key i), the
 * licence accepted, the proposed folder taken, the progress dialog let run,
 * the registration declined and the menu closed. The play disc, the second
 * disc, is in the second CD-ROM drive (F:), or, with one drive, put into
 * E: when the installer asks for it. The demo build folder, with the discs
 * and the data they were made from (demo/gendata.py's folders and
 * manifest), is on G:.
 *
 * Then the installed folder is compared with the discs and the generated
 * data: the file list and sizes, every file of the copied archives byte for
 * byte, the saved-game archive built on the disk (one entry enciphered),
 * the log and the uninstall data file, record by record.
 *
 * One program for four runs, told apart by GH_DEMO_MODE (below): two
 * drives; one drive and the disc changed; one drive and the change
 * refused, which must undo everything; two drives and a second install
 * over the first. */
#include <windows.h>
#include <gtest/gtest.h>

#include "archive/KFile.h"
#include "install/undo/FileCipher.h"
#include "resources/resource.h"
#include "support/FileTree.h"
#include "support/UiDriver.h"
#include "uninstall/CopyProcess.h"

#include <sstream>
#include <string>
#include <vector>

#define INSTALL_DIR "C:\\Archivos de Programa\\Gloamhold"

/* One generated file: the archive it went into, its name there, its size
 * and CRC-32, as demo/gendata.py lists them in manifest.txt. */
struct Generated {
    std::string archive, name;
    size_t size;
    unsigned long crc;
};

static std::vector<Generated> manifest()
{
    std::vector<Generated> out;
    std::istringstream in(fileTreeRead("G:\\gen\\manifest.txt"));
    Generated g;
    while (in >> g.archive >> g.name >> g.size >> std::hex >> g.crc >> std::dec)
        out.push_back(g);
    return out;
}

/* The CRC-32 of zlib (reflected, polynomial 0xEDB88320). */
static unsigned long crc32Of(const std::string &data)
{
    unsigned long crc = 0xFFFFFFFFul;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320ul & (0 - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFul;
}

/* The bytes of a file in an archive on disk, read with the archive reader;
 * "<no archive>" or "<missing>" when it cannot be had. */
static std::string archived(const std::string &archive, const std::string &name)
{
    HKARCHIVE a;
    if (!KFileOpenArchive(archive.c_str(), 1000, 0, &a))
        return "<no archive>";
    std::string bytes = "<missing>";
    HKFILE f;
    if (KFileOpenEx(a, name.c_str(), 0, &f)) {
        uint32_t size = KFileSize(f, NULL), got = 0;
        bytes.assign(size, 0);
        if (size && (!KFileRead(f, &bytes[0], size, &got) || got != size))
            bytes = "<short>";
        KFileClose(f);
    }
    KFileCloseArchive(a);
    return bytes;
}

/* A visible top-level window of the process with this caption. */
struct Find {
    DWORD pid;
    const char *caption;
    HWND found;
};

static BOOL CALLBACK findOf(HWND hwnd, LPARAM param)
{
    Find *f = (Find *)param;
    char text[256];
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == f->pid && IsWindowVisible(hwnd) && GetWindowTextA(hwnd, text, sizeof text) >= 0 &&
        !strcmp(text, f->caption)) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

static HWND windowOf(DWORD pid, const char *caption)
{
    Find f = {pid, caption, NULL};
    EnumWindows(findOf, (LPARAM)&f);
    return f.found;
}

/* The first line of every dialog of the installer that asks something
 * the player would have to answer in the middle of the install. */
static std::string unexpectedDialog(DWORD pid, bool discPromptExpected = false)
{
    static const char *const captions[] = {"Inserta el disco", "Error", "Error de instalaci\xf3n",
                                           "Error de archivo de datos", "Advertencia", "Acceso denegado",
                                           "Espacio en disco insuficiente", "Espacio en disco desconocido"};
    for (const char *c : captions) {
        if (discPromptExpected && !strcmp(c, "Inserta el disco"))
            continue;
        if (HWND w = windowOf(pid, c)) {
            std::string text = c;
            for (int id : {IDC_DISC_PROMPT, IDC_ERROR_TEXT, IDC_MESSAGE_TEXT})
                text += "|" + uiControlText(w, id);
            return text;
        }
    }
    return "";
}

static void pressKey(HWND window, int key)
{
    PostMessageA(window, WM_KEYDOWN, key, 1);
    PostMessageA(window, WM_KEYUP, key, 0xC0000001);
}

/* The uninstall data file's records as lines: "file <path>", "dir <path>",
 * "move <from> > <to>", "type <n>" for any other; "<bad>" where the file
 * stops being well formed. */
static std::vector<std::string> uninstallRecords(const std::string &data, std::string *header)
{
    std::vector<std::string> out;
    *header = data.substr(0, 31);
    size_t at = 31;
    auto int32 = [&](uint32_t *v) {
        if (at + 4 > data.size())
            return false;
        *v = (uint8_t)data[at] | (uint8_t)data[at + 1] << 8 | (uint8_t)data[at + 2] << 16 |
             (uint32_t)(uint8_t)data[at + 3] << 24;
        at += 4;
        return true;
    };
    auto text = [&](std::string *t) {
        uint32_t n;
        if (!int32(&n) || n == 0 || at + n > data.size() || data[at + n - 1] != 0)
            return false;
        t->assign(data, at, n - 1);
        at += n;
        return true;
    };
    while (at < data.size()) {
        uint32_t type;
        std::string a, b;
        if (!int32(&type)) {
            out.push_back("<bad>");
            break;
        }
        if (type == 1 && text(&a))
            out.push_back("file " + a);
        else if (type == 2 && text(&a))
            out.push_back("dir " + a);
        else if (type == 4 && text(&a) && text(&b))
            out.push_back("move " + a + " > " + b);
        else {
            out.push_back("<bad> type " + std::to_string(type));
            break;
        }
    }
    return out;
}

/* GH_DEMO_MODE: empty, two drives; "swap", one drive, the play disc put in
 * when it is asked for (tests/demo/swap-run.sh changes the disc in E: when
 * H:\swap-request appears and answers with H:\swapped); "cancel", one
 * drive, the player refuses to change the disc; "again", two drives, the
 * game installed a second time over the first. */
static std::string demoMode()
{
    char mode[16] = "";
    GetEnvironmentVariableA("GH_DEMO_MODE", mode, sizeof mode);
    return mode;
}
static const bool swapping = demoMode() == "swap" || demoMode() == "cancel";
static const bool cancelling = demoMode() == "cancel";
static const bool again = demoMode() == "again";
static const bool removing = demoMode() == "uninstall" || demoMode() == "uninstall_quiet";
static const bool removingQuietly = demoMode() == "uninstall_quiet";

/* Drive C: but the Windows folder and the users' (which hold the
 * temporary folder), with every file's bytes. */
static FileTree driveC()
{
    FileTree t;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("C:\\*", &fd);
    if (h == INVALID_HANDLE_VALUE)
        return t;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == ".." || !lstrcmpiA(name.c_str(), "windows") || !lstrcmpiA(name.c_str(), "users"))
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            t["\\" + name] = "<dir>";
            fileTreeWalk("C:", "\\" + name, &t);
        } else {
            t["\\" + name] = fileTreeRead("C:\\" + name);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return t;
}

static bool swapDiscs()
{
    HANDLE h = CreateFileA("H:\\swap-request", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    for (int i = 0; i < 300; i++) {
        if (GetFileAttributesA("H:\\swapped") != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(50);
    }
    return false;
}

class DemoInstall : public ::testing::Test {
protected:
    /* The checks of a cancelled install. */
    virtual bool cancelSuite()
    {
        return false;
    }

    static std::string discPrompt, cancelMessage, warningText;
    static DWORD installPid;
    static DWORD installMs;
    static std::string chooserProposal;
    static std::vector<std::string> problems;
    static FileTree beforeInstall;

    /* The install, once for all the checks below. */
    static void runFromMenu()
    {
        removeTree("C:\\Archivos de Programa");
        beforeInstall = driveC();
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        char line[] = "E:\\launcher.exe";
        if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, "E:\\", &si, &pi)) {
            problems.push_back("the launcher did not start: " + std::to_string(GetLastError()));
            return;
        }
        WaitForSingleObject(pi.hProcess, 30000);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        if (code != 101)
            problems.push_back("launcher exit " + std::to_string(code) + ", not 101 (installer started)");

        HWND main = uiWaitForWindow("GloamholdSetup", NULL, 60000);
        if (!main) {
            problems.push_back("no menu window");
            return;
        }
        GetWindowThreadProcessId(main, &installPid);
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, installPid);

        for (int round = 0; round < (again ? 2 : 1) && problems.empty(); round++)
            installFromMenu(main, round);
        PostMessageA(main, WM_CLOSE, 0, 0);
        if (process) {
            if (WaitForSingleObject(process, 20000) != WAIT_OBJECT_0) {
                problems.push_back("the installer did not end: " + unexpectedDialog(installPid));
                TerminateProcess(process, 1);
            }
            CloseHandle(process);
        }
        printf("demo install: %lu ms from the chosen folder to the end of the install\n", (unsigned long)installMs);
    }

    /* "Instalar" pressed in the menu, the licence accepted and the proposed
       folder taken. The second time (again) the folder holds the first
       install: the warning is answered "Instalar de todos modos". */
    static void installFromMenu(HWND main, int round)
    {
        /* The menu takes keys once it is the active window. */
        HWND licence = NULL;
        for (int tries = 0; tries < 20 && !licence; tries++) {
            pressKey(main, 'I');
            licence = uiWaitForWindow(NULL, "Contrato de licencia", 1000);
        }
        if (!licence) {
            problems.push_back("no licence after the key i");
            return;
        }
        uiPressButton(licence, IDOK);
        HWND chooser = uiWaitForWindow(NULL, "Gloamhold - elige el directorio de instalaci\xf3n", 20000);
        if (!chooser) {
            problems.push_back("no directory chooser: " + unexpectedDialog(installPid));
            return;
        }
        chooserProposal = uiControlText(chooser, IDC_DIR_EDIT);
        DWORD start = GetTickCount();
        uiPressButton(chooser, IDOK);
        if (round > 0) {
            HWND warning = uiWaitForWindow(NULL, "Advertencia", 20000);
            if (!warning) {
                problems.push_back("no warning for the folder that holds files");
                return;
            }
            warningText = uiControlText(warning, -1);
            uiPressButton(warning, 2);
        }
        runInstall(start);
    }

    /* From the chosen folder to the end of the install: the play disc
       changed or refused when it is asked for, the cancel message
       acknowledged, the registration offer after a good install declined.
       Any other dialog is a problem. */
    static void runInstall(DWORD start)
    {
        DWORD answered = 0;
        for (;;) {
            if (GetTickCount() - start > 120000) {
                problems.push_back("the install did not end in two minutes");
                return;
            }
            HWND disc = windowOf(installPid, "Inserta el disco");
            if (disc && swapping && discPrompt.empty()) {
                discPrompt = uiControlText(disc, IDC_DISC_PROMPT);
                if (cancelling) {
                    uiPressButton(disc, IDCANCEL);
                } else {
                    if (!swapDiscs())
                        problems.push_back("the disc in E: was not changed");
                    uiPressButton(disc, IDOK);
                }
                answered = GetTickCount();
                continue;
            }
            /* The prompt just answered may still be closing; one that is
               still (or again) there long after is a problem. */
            if (disc && swapping && GetTickCount() - answered > 5000) {
                problems.push_back("the play disc was asked for again");
                return;
            }
            if (HWND done = windowOf(installPid, "Instalaci\xf3n cancelada.")) {
                installMs = GetTickCount() - start;
                cancelMessage = uiControlText(done, IDC_MESSAGE_TEXT);
                uiPressButton(done, IDOK);
                /* The menu's list of actions ends with the failed install:
                   no registration offer. */
                if (uiWaitForWindow(NULL, "\xbfRegistrar Gloamhold electr\xf3nicamente?", 2000))
                    problems.push_back("the registration was offered after a cancelled install");
                if (!cancelling)
                    problems.push_back("the install was cancelled");
                return;
            }
            /* A disc prompt that came up since the look above is taken on
               the next round. */
            std::string other = unexpectedDialog(installPid, swapping);
            if (!other.empty()) {
                problems.push_back("during the install: " + other);
                return;
            }
            if (HWND reg = windowOf(installPid, "\xbfRegistrar Gloamhold electr\xf3nicamente?")) {
                installMs = GetTickCount() - start;
                uiPressButton(reg, IDNO);
                if (cancelling)
                    problems.push_back("the install went through in spite of the refused disc");
                return;
            }
            Sleep(20);
        }
    }

    void SetUp() override
    {
        static bool ran;
        if (!ran) {
            ran = true;
            runFromMenu();
        }
        if (cancelling != cancelSuite())
            GTEST_SKIP() << (cancelling ? "the install was cancelled" : "the install was not cancelled");
        std::string all;
        for (const std::string &p : problems)
            all += p + "\n";
        if (!all.empty())
            FAIL() << all;
    }
};

std::string DemoInstall::discPrompt, DemoInstall::cancelMessage, DemoInstall::warningText;
DWORD DemoInstall::installPid;
DWORD DemoInstall::installMs;
std::string DemoInstall::chooserProposal;
std::vector<std::string> DemoInstall::problems;
FileTree DemoInstall::beforeInstall;

TEST_F(DemoInstall, ProposedFolder)
{
    EXPECT_EQ(INSTALL_DIR, chooserProposal);
}

/* With two drives the play disc is found in the second; with one the
 * player is asked for it once, by its name. */
TEST_F(DemoInstall, AskedForThePlayDiscOnlyWithOneDrive)
{
    EXPECT_EQ(swapping ? "Inserta el CD \"Jugar\"." : "", discPrompt);
}

class DemoCancel : public DemoInstall {
protected:
    bool cancelSuite() override
    {
        return true;
    }
};

/* The play disc refused: the cancel is told, everything the install had
 * done is undone (the folders the chooser made included), no log is
 * written and no registration offered. */
TEST_F(DemoCancel, RefusedDiscLeavesNothing)
{
    EXPECT_EQ("Inserta el CD \"Jugar\".", discPrompt);
    EXPECT_EQ("Cancelada.", cancelMessage);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\Archivos de Programa"))
        << "left: " << treeOf("C:\\Archivos de Programa").size() << " entries";
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    for (std::string dir : {std::string(temp), std::string("C:\\")})
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir + "\\Gloamhold_Inst.log").c_str())) << dir;
}

/* Every file and folder of the install, with its size; nothing else. */
TEST_F(DemoInstall, InstalledTree)
{
    FileTree t = treeOf(INSTALL_DIR);
    std::string got;
    for (const auto &e : t)
        got += e.first + (e.second == "<dir>" ? "\\" : "") + "\n";
    EXPECT_EQ("\\Gloamhold_Inst.log\n"
              "\\ghdata.qar\n"
              "\\ghmusic.qar\n"
              "\\gloamhold.ini\n"
              "\\licencia.txt\n"
              "\\manual\\\n"
              "\\manual\\Leeme.txt\n"
              "\\partidas\\\n"
              "\\partidas\\ghsave.qar\n"
              "\\uninst.dat\n"
              "\\uninstall.exe\n",
              got);
    /* The copies are the discs' files as they stand. */
    EXPECT_TRUE(t["\\ghdata.qar"] == fileTreeRead("G:\\disc\\ghdata.qar")) << t["\\ghdata.qar"].size();
    EXPECT_TRUE(t["\\ghmusic.qar"] == fileTreeRead("G:\\disc2\\ghmusic.qar")) << t["\\ghmusic.qar"].size();
    EXPECT_TRUE(t["\\uninstall.exe"] == fileTreeRead("G:\\disc\\uninstall.exe")) << t["\\uninstall.exe"].size();
    EXPECT_EQ(fileTreeRead("G:\\gen\\setup\\juego\\gloamhold.ini"), t["\\gloamhold.ini"]);
    EXPECT_EQ(archived("G:\\disc\\setup.qar", "setupdat\\licencia.txt"), t["\\licencia.txt"]);
    EXPECT_EQ(archived("G:\\disc\\setup.qar", "setupdat\\readme.txt"), t["\\manual\\Leeme.txt"]);
    EXPECT_LT(1000000u, t["\\ghdata.qar"].size()) << "a few megabytes of game data";
}

/* Every generated file of the data and music archives reads back from the
 * installed copies with its size, its CRC and the generator's bytes. */
TEST_F(DemoInstall, GameDataReadsBack)
{
    std::vector<Generated> files = manifest();
    size_t checked = 0, bytes = 0;
    for (const Generated &g : files) {
        if (g.archive != "ghdata" && g.archive != "ghmusic")
            continue;
        std::string data = archived(INSTALL_DIR "\\" + g.archive + ".qar", g.name);
        EXPECT_EQ(g.size, data.size()) << g.name;
        EXPECT_EQ(g.crc, crc32Of(data)) << g.name;
        EXPECT_TRUE(data == fileTreeRead("G:\\gen\\" + g.archive + "\\" + g.name)) << g.name;
        checked++;
        bytes += data.size();
    }
    EXPECT_LE(30u, checked) << "the manifest lists the generated files";
    EXPECT_LT(2000000u, bytes);
}

/* The saved-game archive built on the disk: the index and the slot as they
 * were, the profile enciphered with the script's key. */
TEST_F(DemoInstall, SavedGameArchive)
{
    const std::string qar = INSTALL_DIR "\\partidas\\ghsave.qar";
    const std::string index = fileTreeRead("G:\\gen\\setup\\partida\\indice.txt");
    const std::string slot = fileTreeRead("G:\\gen\\setup\\partida\\ranura0.dat");
    EXPECT_EQ(index, archived(qar, "indice.txt"));
    EXPECT_EQ(slot, archived(qar, "ranura0.dat"));
    const std::string whole = fileTreeRead(qar);
    EXPECT_NE(std::string::npos, whole.find(slot)) << "the slot is stored plain";
    EXPECT_EQ(std::string::npos, whole.find(index)) << "the index is compressed and enciphered";
    std::string plain = fileTreeRead("G:\\gen\\setup\\partida\\perfil.ini");
    std::string sealed = archived(qar, "perfil.ini");
    ASSERT_EQ(cipherLength((uint32_t)plain.size() + 1), sealed.size());
    EXPECT_TRUE(sealed.compare(0, plain.size(), plain) != 0) << "stored enciphered";
    uint32_t n = 0;
    ASSERT_TRUE(fileDecipher((uint8_t *)&sealed[0], (uint32_t)sealed.size(), "Gloamhold", &n));
    EXPECT_EQ(plain + std::string(1, '\0'), sealed.substr(0, n)) << "the file and the NUL of its read";
}

/* A good install with nothing to report: the header, a blank line and the
 * completion, in the folder the script names. */
TEST_F(DemoInstall, Log)
{
    std::string log = fileTreeRead(INSTALL_DIR "\\Gloamhold_Inst.log");
    EXPECT_EQ(0u, log.find("Log created ")) << log;
    size_t blank = log.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, blank) << log;
    EXPECT_EQ("Instalaci\xf3n completada.\r\n", log.substr(blank + 4)) << log;
}

/* The uninstall data: newest first, every folder of every block, the files
 * the removal takes away and the move it undoes, and the folders the
 * directory prompt made to try the chosen folder; no persistent file (the
 * settings, the saved games), no archive entry, no deletion. */
TEST_F(DemoInstall, UninstallData)
{
    std::string header;
    std::vector<std::string> records = uninstallRecords(fileTreeRead(INSTALL_DIR "\\uninst.dat"), &header);
    EXPECT_EQ(std::string("Gloamhold Uninstall Data File\x1a", 30) + std::string(1, '\0'), header);
    const std::string pf = "dir C:\\Archivos de Programa", gh = "dir " INSTALL_DIR;
    std::vector<std::string> want = {
        "file " INSTALL_DIR "\\ghmusic.qar", gh, pf,
        "dir " INSTALL_DIR "\\partidas", gh, pf,
        "move " INSTALL_DIR "\\readme.txt > " INSTALL_DIR "\\manual\\Leeme.txt",
        "dir " INSTALL_DIR "\\manual", gh, pf,
        "file " INSTALL_DIR "\\licencia.txt", "file " INSTALL_DIR "\\readme.txt", gh, pf,
        "file " INSTALL_DIR "\\Gloamhold_Inst.log", gh, pf,
        "file " INSTALL_DIR "\\uninstall.exe", "file " INSTALL_DIR "\\ghdata.qar", gh, pf,
    };
    std::string got, wanted;
    for (const std::string &r : records)
        got += r + "\n";
    for (const std::string &r : want)
        wanted += r + "\n";
    /* The first install's prompt made both folders (its oldest records); a
     * second install finds them there and appends its records behind. */
    const std::string made = gh + "\n" + pf + "\n";
    EXPECT_EQ(again ? wanted + made + wanted : wanted + made, got);
}

/* Installing again into the same folder: the player is warned that it
 * holds files, and the install over the first goes through (the tests
 * above then see the second install's result). */
TEST_F(DemoInstall, SecondInstallIsWarnedOf)
{
    EXPECT_EQ(again ? "El directorio que has seleccionado ya contiene archivos. Recomendamos que selecciones otro "
                      "directorio para evitar posibles problemas de compatibilidad."
                    : "",
              warningText);
}

#define UNINST_TITLE "Desinstalaci\xf3n de Gloamhold"

/* The game removed as the player removes it: the installed uninstall.exe
 * started from the game's folder with no argument (it finds uninst.dat
 * beside itself), "Sí" to its question; it hands the removal to its copy
 * in the temporary folder and ends, and the copy shows what stays,
 * answered "Aceptar". Drive C: is then as before the install but for the
 * player's things, which stay by design: the settings, the saved games and
 * the folders that hold them. Quiet (uninstall_quiet), "/S" after the
 * player has deleted those two files: nothing of the game stays, the
 * game's folder included. */
class DemoUninstall : public DemoInstall {};

TEST_F(DemoUninstall, RemovedByThePlayer)
{
    if (!removing)
        GTEST_SKIP() << "the game is not removed in this run";
    const std::string ini = fileTreeRead(INSTALL_DIR "\\gloamhold.ini");
    const std::string saves = fileTreeRead(INSTALL_DIR "\\partidas\\ghsave.qar");
    if (removingQuietly) {
        ASSERT_TRUE(DeleteFileA(INSTALL_DIR "\\gloamhold.ini"));
        ASSERT_TRUE(DeleteFileA(INSTALL_DIR "\\partidas\\ghsave.qar"));
    }
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string logFile = std::string(temp) + "Gloamhold_Uninst.log";
    DeleteFileA(logFile.c_str());

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string line = std::string("\"" INSTALL_DIR "\\uninstall.exe\"") + (removingQuietly ? " /S" : "");
    ASSERT_TRUE(CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, INSTALL_DIR, &si, &pi))
        << GetLastError();
    CloseHandle(pi.hThread);
    std::string question;
    if (!removingQuietly) {
        HWND box = uiWaitForWindow(NULL, UNINST_TITLE, 30000);
        if (box) {
            question = uiControlText(box, 0xFFFF);
            uiPressButton(box, IDYES);
        }
    }
    EXPECT_EQ(4u, waitForProcess(pi.hProcess, 30000)) << "the removal goes on in the copy";
    HANDLE copy = processNamed("ghu_uninstall.exe");
    std::string list;
    if (!removingQuietly) {
        EXPECT_EQ("\xbfQuieres desinstalar Gloamhold y todos sus componentes?", question);
        HWND last = uiWaitForWindow(NULL, UNINST_TITLE, 30000);
        ASSERT_TRUE(last != NULL) << "what stays, from the copy";
        list = uiControlText(last, IDC_DETAILS_EDIT);
        uiPressButton(last, IDOK);
    }
    if (copy) {
        EXPECT_EQ(removingQuietly ? 0u : 1u, waitForProcess(copy, 60000)) << "the copy's exit code";
    } else {
        /* Ended before it was looked for: its log is written last. */
        for (int i = 0; i < 300 && fileTreeRead(logFile).find("temporal") == std::string::npos; i++)
            Sleep(100);
    }

    FileTree want = beforeInstall;
    if (!removingQuietly) {
        want["\\Archivos de Programa"] = "<dir>";
        want["\\Archivos de Programa\\Gloamhold"] = "<dir>";
        want["\\Archivos de Programa\\Gloamhold\\gloamhold.ini"] = ini;
        want["\\Archivos de Programa\\Gloamhold\\partidas"] = "<dir>";
        want["\\Archivos de Programa\\Gloamhold\\partidas\\ghsave.qar"] = saves;
    }
    FileTree got = driveC();
    std::string wantPaths, gotPaths;
    for (const auto &e : want)
        wantPaths += e.first + "\n";
    for (const auto &e : got)
        gotPaths += e.first + "\n";
    EXPECT_EQ(wantPaths, gotPaths);
    EXPECT_TRUE(want == got) << "the settings and the saved games as they were";

    /* The folders that hold the player's things, each once. */
    const std::string notEmpty = " (la carpeta no est\xe1 vac\xed" "a)";
    if (!removingQuietly) {
        EXPECT_EQ(INSTALL_DIR + notEmpty + "\r\nC:\\Archivos de Programa" + notEmpty + "\r\n" INSTALL_DIR "\\partidas" +
                      notEmpty + "\r\n",
                  list);
    }
    const std::string log = fileTreeRead(logFile);
    EXPECT_NE(std::string::npos, log.find(removingQuietly ? "\r\nDesinstalaci\xf3n completada.\r\n"
                                                          : "\r\nDesinstalaci\xf3n incompleta: 3 elementos"))
        << log;
    EXPECT_EQ(std::string::npos, log.find(INSTALL_DIR "\\uninstall.exe")) << "removed with the rest: " << log;
    /* The copy itself: to be deleted at restart on the NT family, left in
       the temporary folder on Windows 9x. */
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(&v);
    const std::string tempCopy = std::string(temp) + "ghu_uninstall.exe";
    EXPECT_NE(std::string::npos, log.find("El programa de desinstalaci\xf3n temporal " + tempCopy +
                                          (v.dwPlatformId == VER_PLATFORM_WIN32_NT
                                               ? " se borrar\xe1 al reiniciar Windows."
                                               : " queda en la carpeta temporal")))
        << log;
}
