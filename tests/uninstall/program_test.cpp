/* uninstall.exe's run: the command line, the question, the progress
 * dialog, the final message or the list of what stays, the refusal of a
 * damaged data file and the log. In-process with the real dialogs, driven
 * as a user would; then the built program itself as a child process,
 * quiet and with its dialogs pressed from here. */
#include "tests/uninstall/UninstallTest.h"
#include "install/uninstall/UninstDlg.h"
#include "install/uninstall/SelfCopy.h"
#include "install/uninstall/UninstRes.h"
#include "install/engine/SysCalls.h"
#include "install/shell/LOGFILE.h"

#include "tests/uninstall/CopyProcess.h"
#include "tests/support/ChildProcess.h"

#include <functional>

#define TEXT_TITLE    "Desinstalaci\xf3n de Gloamhold"
#define TEXT_CONFIRM  "\xbf" "Quieres desinstalar Gloamhold y todos sus componentes?"
#define TEXT_DONE     "Gloamhold se ha desinstalado correctamente."
#define TEXT_PROGRESS "Desinstalando Gloamhold"

static std::string testProgram()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    return path;
}

static std::string inQuotes(const std::string &s)
{
    return "\"" + s + "\"";
}

TEST(CommandLine, Forms)
{
    static const struct {
        const char *args;
        int ok;
        const char *path;
        int quiet;
        unsigned long original;
    } cases[] = {
        {"", 1, "C:\\Juegos\\Gloamhold\\uninst.dat", 0},
        {"   ", 1, "C:\\Juegos\\Gloamhold\\uninst.dat", 0},
        {"/S", 1, "C:\\Juegos\\Gloamhold\\uninst.dat", 1},
        {"/s \"C:\\Archivos de programa\\G\\u.dat\"", 1, "C:\\Archivos de programa\\G\\u.dat", 1},
        {" C:\\Archivos de programa\\G\\u.dat  ", 1, "C:\\Archivos de programa\\G\\u.dat", 0},
        {"\"C:\\a b\\u.dat", 1, "C:\\a b\\u.dat", 0},
        {"/S/S", 0, "", 1},
        {"/x C:\\u.dat", 0, "", 0},
        {"/Silent", 0, "", 0},
        /* The temporary copy's marker: the starter's handle. */
        {"/T:124 /S \"C:\\a b\\u.dat\"", 1, "C:\\a b\\u.dat", 1, 124},
        {"/t:4294967295", 1, "C:\\Juegos\\Gloamhold\\uninst.dat", 0, 4294967295ul},
        {"/T:4294967296 C:\\u.dat", 0, "", 0},
        {"/T:0 C:\\u.dat", 0, "", 0},
        {"/T: C:\\u.dat", 0, "", 0},
        {"/T C:\\u.dat", 0, "", 0},
        {"/T:12x C:\\u.dat", 0, "", 0},
        {"/T:000000000000012 C:\\u.dat", 0, "", 0},
    };
    for (const auto &c : cases) {
        char path[GH_PATH_SIZE];
        memset(path, 'x', sizeof path);
        int quiet = -1;
        unsigned long original = 0xDEAD;
        EXPECT_EQ(c.ok, uninstallParseCommandLine(c.args, "C:\\Juegos\\Gloamhold\\uninstall.exe", path, sizeof path,
                                                  &quiet, &original))
            << c.args;
        EXPECT_STREQ(c.path, path) << c.args;
        if (c.ok) {
            EXPECT_EQ(c.quiet, quiet) << c.args;
            EXPECT_EQ(c.original, original) << c.args;
        }
    }
    char path[GH_PATH_SIZE];
    int quiet;
    unsigned long original;
    std::string tooLong = "C:\\" + std::string(300, 'a');
    EXPECT_EQ(0, uninstallParseCommandLine(tooLong.c_str(), "C:\\u.exe", path, sizeof path, &quiet, &original));
    EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, GetLastError());
    EXPECT_STREQ("", uninstallArgs(""));
    EXPECT_STREQ(" /S x", uninstallArgs("uninstall.exe /S x"));
    EXPECT_STREQ(" x", uninstallArgs("\"C:\\a b\\uninstall.exe\" x"));
}

class Program : public UninstallTest {
protected:
    void SetUp() override
    {
        UninstallTest::SetUp();
        uiLetRun(TEXT_PROGRESS);
    }
    void TearDown() override
    {
        uiLetRunClear();
        UninstallTest::TearDown();
    }
    int run(const std::string &args, const std::vector<int> &answers)
    {
        uiScriptAnswers(answers);
        int code = runUninstall(args.c_str(), testProgram().c_str());
        uiScriptStop();
        return code;
    }
    static std::string shown()
    {
        std::string s;
        for (const UiShown &u : uiShown())
            s += u.allText() + "\n";
        return s;
    }
};

TEST_F(Program, AsksRemovesAndSaysSo)
{
    const FileTree before = treeOf(root);
    installTwice();
    EXPECT_EQ(UNINST_DONE, run(inQuotes(dat), {IDYES, IDOK}));
    ASSERT_EQ(2u, uiShown().size()) << shown();
    EXPECT_EQ(TEXT_TITLE, uiShown()[0].caption);
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find(TEXT_CONFIRM)) << shown();
    EXPECT_EQ(TEXT_TITLE, uiShown()[1].caption);
    EXPECT_NE(std::string::npos, uiShown()[1].allText().find(TEXT_DONE)) << shown();
    EXPECT_EQ(before, treeOf(root));
    EXPECT_NE(std::string::npos, logText().find("Desinstalaci\xf3n completada.")) << logText();
}

TEST_F(Program, NoTouchesNothing)
{
    installTwice();
    const FileTree installed = treeOf(root);
    sysReset();
    EXPECT_EQ(UNINST_DECLINED, run(inQuotes(dat), {IDNO}));
    EXPECT_EQ(1u, uiShown().size()) << shown();
    EXPECT_EQ(installed, treeOf(root));
    EXPECT_EQ(0u, sysChangingCalls());
}

/* A saved game in the game's folder: the folders stay and are listed in
 * the final dialog, and in the log file. */
TEST_F(Program, WhatStaysIsShownAndLogged)
{
    installTwice();
    writePlainFile(game + "\\data\\partida.sav", "mine");
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string logFile = std::string(temp) + "Gloamhold_Uninst.log";
    DeleteFileA(logFile.c_str());

    EXPECT_EQ(UNINST_LEFT, run(dat, {IDYES, IDOK}));
    ASSERT_EQ(2u, uiShown().size()) << shown();
    const UiShown &last = uiShown()[1];
    EXPECT_EQ(TEXT_TITLE, last.caption);
    std::string list = last.text(IDC_DETAILS_EDIT);
    EXPECT_EQ(game + "\\data (la carpeta no est\xe1 vac\xed" "a)\r\n" + game + " (la carpeta no est\xe1 vac\xed" "a)\r\n", list);
    EXPECT_EQ("mine", readPlainFile(game + "\\data\\partida.sav"));
    std::string log = readPlainFile(logFile);
    EXPECT_NE(std::string::npos, log.find("No se ha podido eliminar: " + game + "\\data (la carpeta")) << log;
    EXPECT_NE(std::string::npos, log.find("Desinstalaci\xf3n incompleta: 2 elementos")) << log;
    DeleteFileA(logFile.c_str());
}

/* A data file that is missing or damaged: a message that says which and
 * that nothing was removed, and nothing is touched. */
TEST_F(Program, RefusedDataFiles)
{
    installTwice();
    const std::string good = readPlainFile(dat);
    static const struct {
        const char *name;
        size_t cut;     /* bytes kept; 0: the whole file */
        bool missing;
        const char *says;
    } cases[] = {
        {"missing", 0, true, "No se encuentra el archivo de datos"},
        {"header cut", 20, false, "est\xe1 da\xf1" "ado o incompleto"},
        {"record cut", 40, false, "est\xe1 da\xf1" "ado o incompleto"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.missing ? game + "\\nada.dat" : dat;
        if (!c.missing)
            writePlainFile(dat, good.substr(0, c.cut));
        const FileTree installed = treeOf(root);
        sysReset();
        EXPECT_EQ(UNINST_BAD_FILE, run(inQuotes(path), {IDOK}));
        ASSERT_EQ(1u, uiShown().size()) << shown();
        EXPECT_NE(std::string::npos, uiShown()[0].allText().find(c.says)) << shown();
        EXPECT_NE(std::string::npos, uiShown()[0].allText().find(path)) << shown();
        EXPECT_NE(std::string::npos, uiShown()[0].allText().find("No se ha eliminado nada.")) << shown();
        EXPECT_EQ(installed, treeOf(root));
        EXPECT_EQ(0u, sysChangingCalls());
        /* Quiet: the same refusal without a word. */
        EXPECT_EQ(UNINST_BAD_FILE, run("/S " + inQuotes(path), {}));
        EXPECT_TRUE(uiShown().empty()) << shown();
        EXPECT_EQ(installed, treeOf(root));
        EXPECT_NE(std::string::npos, logText().find(c.says)) << "the log says why: " << logText();
    }
}

/* The built program. */
static std::string uninstallExe()
{
    return builtProgram("install\\uninstall\\uninstall.exe");
}

/* Runs a program (the built one unless told) in a current directory
 * (the test's unless told), drive() meanwhile; its exit code. */
static DWORD runChild(const std::string &commandLine, const std::function<void(DWORD pid)> &drive,
                      const std::string &program = uninstallExe(), const char *currentDir = NULL)
{
    return runAndWait(program, commandLine, drive, currentDir);
}

/* A command line the program does not know: the usage, nothing read. */
TEST_F(Program, UnknownOption)
{
    installTwice();
    const FileTree installed = treeOf(root);
    EXPECT_EQ(UNINST_BAD_FILE, run("/X " + inQuotes(dat), {IDOK}));
    ASSERT_EQ(1u, uiShown().size()) << shown();
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("Uso: uninstall.exe [/S]")) << shown();
    EXPECT_EQ(installed, treeOf(root));
}

TEST_F(Program, TheBuiltProgramQuiet)
{
    const FileTree before = treeOf(root);
    installTwice();
    EXPECT_EQ((DWORD)UNINST_DONE, runChild("uninstall.exe /S " + inQuotes(dat), nullptr));
    EXPECT_EQ(before, treeOf(root));
    EXPECT_EQ((DWORD)UNINST_BAD_FILE, runChild("uninstall.exe /S " + inQuotes(dat), nullptr)) << "gone with the rest";
}

/* The program's own windows, found and pressed from here: the question,
 * then the final message. */
TEST_F(Program, TheBuiltProgramDriven)
{
    const FileTree before = treeOf(root);
    installTwice();
    std::string question, done;
    DWORD code = runChild("\"" + uninstallExe() + "\" " + dat, [&](DWORD) {
        HWND box = uiWaitForWindow(NULL, TEXT_TITLE, 30000);
        ASSERT_TRUE(box != NULL) << "the question";
        question = uiControlText(box, 0xFFFF);
        uiPressButton(box, IDYES);
        HWND last = NULL;
        for (int i = 0; i < 300 && !last; i++) {
            Sleep(100);
            HWND w = uiWaitForWindow(NULL, TEXT_TITLE, 100);
            if (w && w != box && IsWindow(w))
                last = w;
        }
        ASSERT_TRUE(last != NULL) << "the final message";
        done = uiControlText(last, 0xFFFF);
        uiPressButton(last, IDOK);
    });
    EXPECT_EQ((DWORD)UNINST_DONE, code);
    EXPECT_EQ(TEXT_CONFIRM, question);
    EXPECT_EQ(TEXT_DONE, done);
    EXPECT_EQ(before, treeOf(root));
}

/* The game as the install leaves it: uninstall.exe copied into the game's
 * folder and recorded with the rest, the data file beside it. Started from
 * there, the program hands the removal to its copy in the temporary folder
 * (ghu_uninstall.exe), which takes the game's folder, the program's file
 * with it. */
class Relocation : public Program {
protected:
    std::string installed;  /* game\uninstall.exe */
    std::string tempCopy;   /* %TEMP%\ghu_uninstall.exe */
    std::string logFile;    /* %TEMP%\Gloamhold_Uninst.log */

    void SetUp() override
    {
        Program::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        tempCopy = std::string(temp) + "ghu_uninstall.exe";
        logFile = std::string(temp) + "Gloamhold_Uninst.log";
        installed = game + "\\uninstall.exe";
        writePlainFile(disc + "\\uninstall.exe", readPlainFile(uninstallExe()));
        /* An earlier test's copy may still be ending. */
        for (int i = 0; i < 100 && copyRunning(); i++)
            Sleep(100);
        DeleteFileA(tempCopy.c_str());
        RemoveDirectoryA(tempCopy.c_str());
        DeleteFileA(logFile.c_str());
    }
    void TearDown() override
    {
        RemoveDirectoryA(tempCopy.c_str());
        Program::TearDown();
    }
    void installWithProgram()
    {
        install({dir(game), dir(game + "\\data"), copy("uninstall.exe", installed), copy("a.bin", game + "\\a.bin"),
                 copy("p.bin", game + "\\data\\p.bin")});
        ASSERT_EQ(readPlainFile(uninstallExe()), readPlainFile(installed));
    }

    static bool copyRunning()
    {
        HANDLE h = processNamed("ghu_uninstall.exe");
        if (h)
            CloseHandle(h);
        return h != NULL;
    }

    /* Waits for the copy to end; its exit code, or 0xDEAD when it was
       never seen running (it may have ended first: then its log tells
       that it is done). */
    DWORD waitForCopy()
    {
        for (int i = 0; i < 600; i++) {
            if (HANDLE h = processNamed("ghu_uninstall.exe"))
                return waitForProcess(h, 60000);
            std::string log = readPlainFile(logFile);
            if (log.find("reiniciar Windows") != std::string::npos || log.find("carpeta temporal") != std::string::npos)
                return 0xDEAD;
            Sleep(100);
        }
        return 0xDEAD;
    }

    /* The copy's own end: asked for at restart on the NT family, left in
       the temporary folder on Windows 9x; the log says which. */
    void checkCopyLeftOver()
    {
        std::string log = readPlainFile(logFile);
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(tempCopy.c_str())) << "running, it could not delete itself";
        OSVERSIONINFOA v = {};
        v.dwOSVersionInfoSize = sizeof v;
        GetVersionExA(&v);
        if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
            EXPECT_NE(std::string::npos, log.find("El programa de desinstalaci\xf3n temporal " + tempCopy +
                                                  " se borrar\xe1 al reiniciar Windows."))
                << log;
            /* The delayed deletion: the copy's path and an empty target in
               the session manager's list. */
            char list[16384];
            DWORD size = sizeof list;
            HKEY key;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                                   "System\\CurrentControlSet\\Control\\Session Manager", 0,
                                                   KEY_QUERY_VALUE, &key));
            LONG r = RegQueryValueExA(key, "PendingFileRenameOperations", NULL, NULL, (BYTE *)list, &size);
            RegCloseKey(key);
            ASSERT_EQ(ERROR_SUCCESS, r);
            bool listed = false;
            for (DWORD at = 0; at < size && list[at];) {
                std::string from = list + at;
                at += (DWORD)from.size() + 1;
                std::string to = at < size ? list + at : "?";
                at += (DWORD)to.size() + 1;
                listed |= from.size() >= tempCopy.size() &&
                          !lstrcmpiA(from.substr(from.size() - tempCopy.size()).c_str(), tempCopy.c_str()) && to.empty();
            }
            EXPECT_TRUE(listed) << "the copy is to be deleted at restart";
        } else {
            EXPECT_NE(std::string::npos, log.find("El programa de desinstalaci\xf3n temporal " + tempCopy +
                                                  " queda en la carpeta temporal"))
                << log;
        }
    }
};

/* Quiet, started from the game's folder with no data file named (the one
 * beside it): the program ends at once with its own code, the copy
 * removes everything, the program's file and the game's folder with it. */
TEST_F(Relocation, QuietFromTheGameFolder)
{
    const FileTree before = treeOf(root);
    installWithProgram();
    EXPECT_EQ((DWORD)UNINST_RELOCATED, runChild("uninstall.exe /S", nullptr, installed, game.c_str()));
    DWORD code = waitForCopy();
    if (code != 0xDEAD) {
        EXPECT_EQ((DWORD)UNINST_DONE, code);
    }
    EXPECT_EQ(joinedPaths(pathsOf(before)), joinedPaths(pathsOf(treeOf(root))));
    EXPECT_EQ(before, treeOf(root));
    EXPECT_NE(std::string::npos, readPlainFile(logFile).find("Desinstalaci\xf3n completada.")) << readPlainFile(logFile);
    checkCopyLeftOver();
}

/* As a player runs it: the question from the program, the final message
 * from its copy; the copy asks nothing again. */
TEST_F(Relocation, DrivenQuestionThenCopysMessage)
{
    const FileTree before = treeOf(root);
    installWithProgram();
    std::string question;
    DWORD first = runChild("\"" + installed + "\"", [&](DWORD) {
        HWND box = uiWaitForWindow(NULL, TEXT_TITLE, 30000);
        ASSERT_TRUE(box != NULL) << "the question";
        question = uiControlText(box, 0xFFFF);
        uiPressButton(box, IDYES);
    }, installed, game.c_str());
    EXPECT_EQ((DWORD)UNINST_RELOCATED, first);
    EXPECT_EQ(TEXT_CONFIRM, question);
    HWND last = uiWaitForWindow(NULL, TEXT_TITLE, 30000);
    ASSERT_TRUE(last != NULL) << "the copy's final message";
    std::string done = uiControlText(last, 0xFFFF);
    uiPressButton(last, IDOK);
    DWORD code = waitForCopy();
    if (code != 0xDEAD) {
        EXPECT_EQ((DWORD)UNINST_DONE, code);
    }
    EXPECT_EQ(TEXT_DONE, done);
    EXPECT_EQ(before, treeOf(root));
    checkCopyLeftOver();
}

/* No copy can be made (a folder holds its name): the removal goes on in
 * place, the program and its folder stay and are listed, the log says
 * why. */
TEST_F(Relocation, WithoutACopyInPlace)
{
    installWithProgram();
    ASSERT_TRUE(CreateDirectoryA(tempCopy.c_str(), NULL));
    EXPECT_EQ((DWORD)UNINST_LEFT, runChild("uninstall.exe /S", nullptr, installed, game.c_str()));
    EXPECT_FALSE(copyRunning());
    EXPECT_EQ("uninstall.exe\n", joinedPaths(pathsOf(treeOf(game))).substr(1));
    std::string log = readPlainFile(logFile);
    EXPECT_NE(std::string::npos, log.find("No se ha podido copiar el programa de desinstalaci\xf3n a la carpeta temporal (" +
                                          tempCopy + ")")) << log;
    EXPECT_NE(std::string::npos, log.find(installed + " (el programa de desinstalaci\xf3n no puede borrarse")) << log;
}

/* Declined: the program asked and ended; no copy was made or started. */
TEST_F(Relocation, DeclinedMakesNoCopy)
{
    installWithProgram();
    const FileTree installedTree = treeOf(root);
    DWORD code = runChild("\"" + installed + "\"", [&](DWORD) {
        HWND box = uiWaitForWindow(NULL, TEXT_TITLE, 30000);
        ASSERT_TRUE(box != NULL) << "the question";
        uiPressButton(box, IDNO);
    }, installed, game.c_str());
    EXPECT_EQ((DWORD)UNINST_DECLINED, code);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(tempCopy.c_str()));
    EXPECT_EQ(installedTree, treeOf(root));
}

/* The copy's wait for its starter: a process still asking its question
 * holds the copy back; once it has ended the wait returns. The handle is
 * closed either way. */
TEST_F(Relocation, CopyWaitsForItsStarter)
{
    installWithProgram();
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string line = "\"" + installed + "\"";
    ASSERT_TRUE(CreateProcessA(installed.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, game.c_str(), &si, &pi));
    HWND box = uiWaitForWindow(NULL, TEXT_TITLE, 30000);
    ASSERT_TRUE(box != NULL) << "the question";
    HANDLE h = NULL;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &h, SYNCHRONIZE, FALSE, 0));
    SetLastError(0xDEAD);
    EXPECT_EQ(0, selfCopyAwaitOriginal((unsigned long)(ULONG_PTR)h, 300));
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, GetLastError());
    EXPECT_FALSE(GetHandleInformation(h, &si.dwFlags)) << "closed";
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &h, SYNCHRONIZE, FALSE, 0));
    uiPressButton(box, IDNO);
    EXPECT_EQ(1, selfCopyAwaitOriginal((unsigned long)(ULONG_PTR)h, 30000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 0)) << "it has ended";
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(0, selfCopyAwaitOriginal(0, 10));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(SelfCopyPath, TemporaryFolderAndPrefix)
{
    char temp[MAX_PATH], path[GH_PATH_SIZE];
    GetTempPathA(sizeof temp, temp);
    ASSERT_EQ(1, selfCopyPath("C:\\Archivos de Programa\\Gloamhold\\uninstall.exe", path, sizeof path));
    EXPECT_EQ(std::string(temp) + "ghu_uninstall.exe", path);
    memset(path, 'x', sizeof path);
    EXPECT_EQ(0, selfCopyPath(("C:\\" + std::string(GH_PATH_SIZE, 'a')).c_str(), path, sizeof path));
    EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, GetLastError());
    EXPECT_STREQ("", path);
    EXPECT_EQ(0, selfCopyPath("", path, sizeof path));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
}

/* The copy started by hand as the program starts it, for a starter that
 * is still running (the installed program, asking its question): the copy
 * touches nothing until the starter has ended, then removes everything,
 * the starter's file included. */
TEST_F(Relocation, CopyTouchesNothingWhileItsStarterRuns)
{
    const FileTree before = treeOf(root);
    installWithProgram();
    const FileTree installedTree = treeOf(root);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION starter = {}, copy = {};
    std::string line = "\"" + installed + "\"";
    ASSERT_TRUE(CreateProcessA(installed.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, game.c_str(), &si, &starter));
    HWND box = uiWaitForWindow(NULL, TEXT_TITLE, 30000);
    ASSERT_TRUE(box != NULL) << "the question";

    ASSERT_TRUE(CopyFileA(uninstallExe().c_str(), tempCopy.c_str(), FALSE));
    HANDLE h = NULL;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), starter.hProcess, GetCurrentProcess(), &h, SYNCHRONIZE, TRUE, 0));
    line = "\"" + tempCopy + "\" /T:" + std::to_string((unsigned long)(ULONG_PTR)h) + " /S " + inQuotes(dat);
    ASSERT_TRUE(CreateProcessA(tempCopy.c_str(), &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &copy));
    CloseHandle(h);
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(copy.hProcess, 1500)) << "the copy waits";
    EXPECT_EQ(installedTree, treeOf(root)) << "nothing removed yet";

    uiPressButton(box, IDNO);
    EXPECT_EQ((DWORD)UNINST_DECLINED, waitForProcess(starter.hProcess, 30000));
    EXPECT_EQ((DWORD)UNINST_DONE, waitForProcess(copy.hProcess, 60000));
    CloseHandle(starter.hThread);
    CloseHandle(copy.hThread);
    EXPECT_EQ(before, treeOf(root));
}
