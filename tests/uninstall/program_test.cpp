/* uninstall.exe's run: the command line, the question, the progress
 * dialog, the final message or the list of what stays, the refusal of a
 * damaged data file and the log. In-process with the real dialogs, driven
 * as a user would; then the built program itself as a child process,
 * quiet and with its dialogs pressed from here. */
#include "tests/uninstall/UninstallTest.h"
#include "install/uninstall/UninstDlg.h"
#include "install/uninstall/UninstRes.h"
#include "install/engine/SysCalls.h"
#include "install/shell/LOGFILE.h"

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
    };
    for (const auto &c : cases) {
        char path[GH_PATH_SIZE];
        memset(path, 'x', sizeof path);
        int quiet = -1;
        EXPECT_EQ(c.ok, uninstallParseCommandLine(c.args, "C:\\Juegos\\Gloamhold\\uninstall.exe", path, sizeof path,
                                                  &quiet))
            << c.args;
        EXPECT_STREQ(c.path, path) << c.args;
        if (c.ok) {
            EXPECT_EQ(c.quiet, quiet) << c.args;
        }
    }
    char path[GH_PATH_SIZE];
    int quiet;
    std::string tooLong = "C:\\" + std::string(300, 'a');
    EXPECT_EQ(0, uninstallParseCommandLine(tooLong.c_str(), "C:\\u.exe", path, sizeof path, &quiet));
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
    std::string p = testProgram();
    p.resize(p.rfind('\\'));
    return p + "\\..\\..\\install\\uninstall\\uninstall.exe";
}

static DWORD runChild(const std::string &commandLine, const std::function<void(DWORD pid)> &drive)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string line = commandLine;
    if (!CreateProcessA(uninstallExe().c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << uninstallExe() << ": " << GetLastError();
        return 0xDEAD;
    }
    if (drive)
        drive(pi.dwProcessId);
    DWORD code = 0xDEAD;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 0xDEAD);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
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
