/* Tests of launcher.exe, run as a program.
 *
 * Drive E: is a CD-ROM drive mapped to a folder of the build, so the test can
 * lay out a disc on it: launcher.exe and, per case, the disc's programs
 * (copies of launcher_probe.exe), data files and video library. Each case
 * runs the launcher as a child process and judges it by its exit code, the
 * files in the temporary directory and the record that the started probe
 * writes (see probe.cpp).
 *
 * Command line: launcher_tests <launcher.exe> <launcher_probe.exe>; paths of
 * the host are reached through drive Z:. */
#include <windows.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "probe.h"

namespace {

const DWORD RUN_TIMEOUT_MS = 30000;     /* a launcher run or a probe's life */
const DWORD RECORD_TIMEOUT_MS = 20000;  /* from the launcher's exit to the record */
const DWORD NO_START_WAIT_MS = 2000;    /* how long a probe that was not started is awaited */
const size_t LARGE_LIBRARY_SIZE = 64 << 20;

const char LAUNCHER[] = "launcher.exe";
const char INSTALLER[] = "Install.exe";
const char PLAYER[] = "PlayGH.exe";
const char VIDEO_LIBRARY[] = "binkw32.dll";
const char DISC_ROOT[] = "E:";

/* Exit codes of the launcher. */
const DWORD GAME_RUNNING = 2;
const DWORD INSTALLER_RUNNING = 3;
const DWORD SPAWNED_INSTALLER_RUNNING = 4;
const DWORD NOT_A_DISC = 5;
const DWORD NO_TEMP_DIR = 6;
const DWORD COPY_FAILED = 7;
const DWORD START_FAILED = 8;
const DWORD STARTED = 101;
const DWORD NOT_RUN = 0xDEADBEEF;

const char *const RUNNING_EVENTS[] = {
    "GLOAMHOLD_OK", "GLOAMHOLD_INSTALLER_OK", "GH_INSTALLER_SPAWNED"
};

std::string launcherExe;  /* the built programs, as Windows paths */
std::string probeExe;

typedef std::map<std::string, std::string> Record;

std::string windowsPath(const char *arg)
{
    std::string path = arg;
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

/* The path with the prefix that lifts the MAX_PATH limit of the wide calls. */
std::wstring longPath(const std::string &path)
{
    return L"\\\\?\\" + widen(path);
}

std::string tempDir()
{
    char buf[MAX_PATH];
    DWORD n = GetTempPathA(sizeof buf, buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

bool fileExists(const std::string &path)
{
    return GetFileAttributesW(longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

/* The file's bytes, or "<missing>" if it cannot be read. */
std::string readFile(const std::string &path)
{
    HANDLE file = CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, 0, NULL);
    std::string data;
    char buf[4096];
    DWORD n;

    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    while (ReadFile(file, buf, sizeof buf, &n, NULL) && n > 0)
        data.append(buf, n);
    CloseHandle(file);
    return data;
}

void writeFile(const std::string &path, const std::string &data)
{
    HANDLE file = CreateFileW(longPath(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD n;
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path << ": " << GetLastError();
    ASSERT_TRUE(WriteFile(file, data.data(), (DWORD)data.size(), &n, NULL));
    CloseHandle(file);
}

void removeFile(const std::string &path)
{
    std::wstring name = longPath(path);
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(name.c_str());
}

/* Deletes everything below dir, read-only files and paths beyond MAX_PATH
 * included, and dir itself if removeSelf is set. */
void removeTree(const std::wstring &dir, bool removeSelf)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);

    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = dir + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(path, true);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    if (removeSelf) {
        SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(dir.c_str());
    }
}

/* Creates dir and its missing parents; dir may be longer than MAX_PATH. */
bool makeDirectories(const std::string &dir)
{
    for (size_t i = 3; i <= dir.size(); i++)
        if (i == dir.size() || dir[i] == '\\') {
            std::wstring part = longPath(dir.substr(0, i));
            if (!CreateDirectoryW(part.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
    return true;
}

/* The contents that makeDisc gives a file that is not a program. */
std::string dataOf(const std::string &name)
{
    return "contents of " + name + "\r\n";
}

/* Lays out a disc in dir: the launcher, named launcher, then the named
 * files. Install.exe and PlayGH.exe are copies of the probe; any other file
 * holds dataOf(name). */
void makeDisc(const std::string &dir, const std::vector<std::string> &files,
              const char *launcher = LAUNCHER)
{
    ASSERT_TRUE(makeDirectories(dir)) << dir;
    ASSERT_TRUE(CopyFileW(widen(launcherExe).c_str(), longPath(dir + "\\" + launcher).c_str(),
                          FALSE)) << dir << ": " << GetLastError();
    for (const std::string &name : files) {
        std::string path = dir + "\\" + name;
        if (name == INSTALLER || name == PLAYER)
            ASSERT_TRUE(CopyFileW(widen(probeExe).c_str(), longPath(path).c_str(), FALSE))
                << path << ": " << GetLastError();
        else
            writeFile(path, dataOf(name));
    }
}

/* Marks every file of a disc read-only, as on a real CD. */
void makeReadOnly(const std::string &dir, const std::vector<std::string> &files)
{
    for (const std::string &name : files)
        ASSERT_TRUE(SetFileAttributesA((dir + "\\" + name).c_str(), FILE_ATTRIBUTE_READONLY));
}

/* Starts a program with no arguments in the current directory cwd and
 * returns its process handle, null if it cannot be started. The program
 * inherits the test's inheritable handles when inherit is set. */
HANDLE startProgram(const std::wstring &exe, const wchar_t *cwd, BOOL inherit = FALSE)
{
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    std::wstring commandLine = L"\"" + exe + L"\"";

    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe.c_str(), &commandLine[0], NULL, NULL, inherit, 0, NULL, cwd,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot run the launcher: " << GetLastError();
        return NULL;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

/* Waits for the process to end, closes its handle and returns its exit code;
 * NOT_RUN for no process. */
DWORD exitCodeOf(HANDLE process)
{
    DWORD code = NOT_RUN;

    if (!process)
        return NOT_RUN;
    if (WaitForSingleObject(process, RUN_TIMEOUT_MS) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the launcher did not end";
        TerminateProcess(process, NOT_RUN);
    } else {
        GetExitCodeProcess(process, &code);
    }
    CloseHandle(process);
    return code;
}

DWORD runProgram(const std::wstring &exe, const wchar_t *cwd, BOOL inherit = FALSE)
{
    return exitCodeOf(startProgram(exe, cwd, inherit));
}

DWORD runLauncher(const std::string &dir, const char *cwd = "C:\\")
{
    return runProgram(widen(dir + "\\" + LAUNCHER), widen(cwd).c_str());
}

/* Sets an environment variable of the test for the scope, which the launcher
 * and the probe inherit; null removes it. */
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const char *value) : name_(name)
    {
        char old[32768];
        DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
        had_ = n > 0 && n < sizeof old;
        if (had_)
            old_.assign(old, n);
        SetEnvironmentVariableA(name, value);
    }
    ~ScopedEnvironment()
    {
        SetEnvironmentVariableA(name_.c_str(), had_ ? old_.c_str() : NULL);
    }

private:
    std::string name_, old_;
    bool had_;
};

class Launcher : public testing::Test {
protected:
    void SetUp() override
    {
        temp = tempDir();
        ASSERT_FALSE(temp.empty());
        recordPath = temp + "gh-probe-record.txt";
        SetEnvironmentVariableA("GH_PROBE_RECORD", recordPath.c_str());
        SetEnvironmentVariableA("GH_PROBE_HOLD", NULL);
        SetEnvironmentVariableA("GH_PROBE_HANDLE", NULL);
        recorded = CreateEventA(NULL, TRUE, FALSE, PROBE_RECORDED_EVENT);
        release = CreateEventA(NULL, TRUE, FALSE, PROBE_RELEASE_EVENT);
        ASSERT_TRUE(recorded && release);
        resetCase();
    }

    void TearDown() override
    {
        endProbes();
        CloseHandle(recorded);
        CloseHandle(release);
    }

    /* Empties the disc and removes the copies and the record of a case. */
    void resetCase()
    {
        endProbes();
        removeTree(longPath(DISC_ROOT), false);
        for (const char *name : { "ghl_Install.exe", "ghl_PlayGH.exe", VIDEO_LIBRARY }) {
            removeFile(temp + name);
            ASSERT_FALSE(fileExists(temp + name)) << "cannot remove " << temp + name;
        }
        removeFile(recordPath);
        ResetEvent(recorded);
        ResetEvent(release);
    }

    /* Waits for the record of a started probe and reads it. The probe is then
     * awaited at once, or by endProbes if keepRunning is set. */
    bool waitForRecord(Record &record, bool keepRunning = false)
    {
        if (WaitForSingleObject(recorded, RECORD_TIMEOUT_MS) != WAIT_OBJECT_0)
            return false;
        ResetEvent(recorded);
        std::string text = readFile(recordPath);
        removeFile(recordPath);
        record.clear();
        for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            std::string line = text.substr(start, end - start);
            size_t equals = line.find('=');
            if (equals != std::string::npos)
                record[line.substr(0, equals)] = line.substr(equals + 1);
        }
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, strtoul(record["pid"].c_str(), NULL, 10));
        if (process)
            probes.push_back(process);
        if (!keepRunning)
            endProbes();
        return true;
    }

    /* True if no probe reports within NO_START_WAIT_MS. */
    bool noProbeStarted()
    {
        return WaitForSingleObject(recorded, NO_START_WAIT_MS) == WAIT_TIMEOUT;
    }

    /* Lets held probes go and waits until every probe seen has ended, so that
     * their copies can be replaced. */
    void endProbes()
    {
        SetEvent(release);
        for (HANDLE process : probes) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, RUN_TIMEOUT_MS));
            CloseHandle(process);
        }
        probes.clear();
        ResetEvent(release);
    }

    std::string copyOf(const char *program) const
    {
        return temp + "ghl_" + program;
    }

    std::string temp, recordPath;
    HANDLE recorded = NULL, release = NULL;
    std::vector<HANDLE> probes;
};

const std::vector<std::string> INSTALL_DISC = { INSTALLER, "ghdata.qar", "setup.qar", VIDEO_LIBRARY };

/* The kind of disc decides the program copied and started; the copy gets the
 * disc directory as "<cd>" and the directory in quotes, and runs in it (in the
 * root of the drive for a disc in a drive root, wherever the launcher was
 * started). */
TEST_F(Launcher, StartsCopyOfDiscProgram)
{
    static const struct {
        const char *name;
        const char *dir;
        std::vector<std::string> files;
        const char *program;
        const char *launcherCwd;
    } cases[] = {
        { "install disc", "E:", INSTALL_DISC, INSTALLER },
        { "install disc, launcher started in another folder of the disc", "E:", INSTALL_DISC,
          INSTALLER, "E:\\Other" },
        { "play disc", "E:", { PLAYER, "ghmusic.qar", "PlayGH.qar", VIDEO_LIBRARY }, PLAYER },
        { "cinematics disc", "E:", { PLAYER, "ghvideo.qar", "PlayGH.qar", VIDEO_LIBRARY }, PLAYER },
        { "install and play data: install wins", "E:",
          { INSTALLER, PLAYER, "ghdata.qar", "ghmusic.qar", "ghvideo.qar", VIDEO_LIBRARY },
          INSTALLER },
        { "installer without its data on a play disc", "E:",
          { INSTALLER, PLAYER, "ghmusic.qar", VIDEO_LIBRARY }, PLAYER },
        { "install disc in a folder", "E:\\Disc 1", INSTALL_DISC, INSTALLER },
        { "play disc on a fixed drive", "C:\\gh disc", { PLAYER, "ghmusic.qar", VIDEO_LIBRARY },
          PLAYER },
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetCase();
        removeTree(longPath("C:\\gh disc"), true);
        makeDisc(c.dir, c.files);
        const char *launcherCwd = c.launcherCwd ? c.launcherCwd : "C:\\";
        ASSERT_TRUE(makeDirectories(launcherCwd));
        ASSERT_EQ(STARTED, runLauncher(c.dir, launcherCwd));

        Record record;
        ASSERT_TRUE(waitForRecord(record));
        std::string dir = c.dir;
        EXPECT_EQ("<cd>\"" + dir + "\"", record["cmdline"]);
        EXPECT_EQ(dir.size() == 2 ? dir + "\\" : dir, record["cwd"]);
        EXPECT_EQ(0, lstrcmpiA(copyOf(c.program).c_str(), record["module"].c_str()))
            << record["module"];
        EXPECT_EQ(readFile(probeExe), readFile(copyOf(c.program)));
        EXPECT_EQ(dataOf(VIDEO_LIBRARY), readFile(temp + VIDEO_LIBRARY));
        const char *other = c.program == INSTALLER ? PLAYER : INSTALLER;
        EXPECT_FALSE(fileExists(copyOf(other))) << "copied " << other << " too";
    }
    removeTree(longPath("C:\\gh disc"), true);
}

/* The launcher creates the events only to test them and holds none while it
 * copies and starts the program, else the installer would refuse to run. It
 * is watched while it copies a video library large enough to take a while. */
TEST_F(Launcher, HoldsNoEventWhileCopying)
{
    makeDisc(DISC_ROOT, { INSTALLER, "ghdata.qar" });
    writeFile("E:\\binkw32.dll", std::string(LARGE_LIBRARY_SIZE, 'B'));

    HANDLE launcher = startProgram(widen(std::string(DISC_ROOT) + "\\" + LAUNCHER), L"C:\\");
    ASSERT_TRUE(launcher != NULL);
    DWORD start = GetTickCount();
    while (!fileExists(temp + VIDEO_LIBRARY) && GetTickCount() - start < RUN_TIMEOUT_MS
           && WaitForSingleObject(launcher, 0) == WAIT_TIMEOUT)
        ;
    bool held[sizeof RUNNING_EVENTS / sizeof RUNNING_EVENTS[0]];
    for (size_t i = 0; i < sizeof held / sizeof held[0]; i++) {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, RUNNING_EVENTS[i]);
        held[i] = event != NULL;
        if (event)
            CloseHandle(event);
    }
    bool copying = WaitForSingleObject(launcher, 0) == WAIT_TIMEOUT;

    EXPECT_EQ(STARTED, exitCodeOf(launcher));
    Record record;
    EXPECT_TRUE(waitForRecord(record));
    ASSERT_TRUE(copying) << "the launcher ended before its copying could be seen";
    for (size_t i = 0; i < sizeof held / sizeof held[0]; i++)
        EXPECT_FALSE(held[i]) << RUNNING_EVENTS[i];
}

/* The copy inherits no handles: the launcher itself is given an inheritable
 * event handle, which the probe tries to set. */
TEST_F(Launcher, CopyInheritsNoHandle)
{
    SECURITY_ATTRIBUTES inheritable = { sizeof inheritable, NULL, TRUE };
    HANDLE event = CreateEventA(&inheritable, TRUE, FALSE, NULL);
    ASSERT_TRUE(event != NULL);
    ScopedEnvironment handle("GH_PROBE_HANDLE", std::to_string((UINT_PTR)event).c_str());

    makeDisc(DISC_ROOT, INSTALL_DISC);
    ASSERT_EQ(STARTED, runProgram(widen(std::string(DISC_ROOT) + "\\" + LAUNCHER), L"C:\\", TRUE));
    Record record;
    ASSERT_TRUE(waitForRecord(record));
    EXPECT_EQ("0", record["inherited"]);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0)) << "the copy set the test's event";
    CloseHandle(event);
}

/* While the game or an installer runs the launcher does nothing; the events
 * are tested in the order game, installer, installer started from a disc. */
TEST_F(Launcher, RefusesWhileEventExists)
{
    static const struct {
        const char *name;
        std::vector<const char *> held;
        DWORD code;
    } cases[] = {
        { "game", { "GLOAMHOLD_OK" }, GAME_RUNNING },
        { "installer", { "GLOAMHOLD_INSTALLER_OK" }, INSTALLER_RUNNING },
        { "installer from a disc", { "GH_INSTALLER_SPAWNED" }, SPAWNED_INSTALLER_RUNNING },
        { "game and installer from a disc", { "GH_INSTALLER_SPAWNED", "GLOAMHOLD_OK" },
          GAME_RUNNING },
        { "both installer events", { "GH_INSTALLER_SPAWNED", "GLOAMHOLD_INSTALLER_OK" },
          INSTALLER_RUNNING },
        { "all three", { "GH_INSTALLER_SPAWNED", "GLOAMHOLD_INSTALLER_OK", "GLOAMHOLD_OK" },
          GAME_RUNNING },
    };

    makeDisc(DISC_ROOT, INSTALL_DISC);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HANDLE> events;
        for (const char *name : c.held) {
            /* Held the way the game and the installer hold them. */
            HANDLE event = CreateEventA(NULL, FALSE, FALSE, name);
            ASSERT_TRUE(event != NULL) << name;
            events.push_back(event);
        }
        EXPECT_EQ(c.code, runLauncher(DISC_ROOT));
        for (HANDLE event : events)
            CloseHandle(event);
        EXPECT_FALSE(fileExists(copyOf(INSTALLER)));
        EXPECT_FALSE(fileExists(temp + VIDEO_LIBRARY));
    }
}

/* A folder is a disc only when a program and its own data file are both
 * there. */
TEST_F(Launcher, RefusesFolderThatIsNoDisc)
{
    static const struct {
        const char *name;
        std::vector<std::string> files;
    } cases[] = {
        { "empty", {} },
        { "data files only", { "ghdata.qar", "ghmusic.qar", "ghvideo.qar", VIDEO_LIBRARY } },
        { "installer without data", { INSTALLER, "setup.qar", VIDEO_LIBRARY } },
        { "player without data", { PLAYER, "PlayGH.qar", VIDEO_LIBRARY } },
        { "installer with play data", { INSTALLER, "ghmusic.qar", "ghvideo.qar" } },
        { "player with install data", { PLAYER, "ghdata.qar" } },
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetCase();
        makeDisc(DISC_ROOT, c.files);
        EXPECT_EQ(NOT_A_DISC, runLauncher(DISC_ROOT));
        EXPECT_FALSE(fileExists(copyOf(INSTALLER)));
        EXPECT_FALSE(fileExists(copyOf(PLAYER)));
        EXPECT_FALSE(fileExists(temp + VIDEO_LIBRARY));
    }
}

/* Files copied from a CD are read-only; the copies in the temporary
 * directory are not, and read-only copies left by an earlier run are
 * replaced. */
TEST_F(Launcher, CopiesOverReadOnlyFilesAndClearsAttributes)
{
    static const struct {
        const char *name;
        bool leftovers;
    } cases[] = {
        { "no earlier copies", false },
        { "read-only copies of an earlier run", true },
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetCase();
        makeDisc(DISC_ROOT, INSTALL_DISC);
        makeReadOnly(DISC_ROOT, INSTALL_DISC);
        if (c.leftovers) {
            for (std::string path : { copyOf(INSTALLER), temp + VIDEO_LIBRARY }) {
                writeFile(path, "left by an earlier run\r\n");
                ASSERT_TRUE(SetFileAttributesA(path.c_str(),
                                               FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
            }
        }
        ASSERT_EQ(STARTED, runLauncher(DISC_ROOT));
        Record record;
        ASSERT_TRUE(waitForRecord(record));
        EXPECT_EQ(readFile(probeExe), readFile(copyOf(INSTALLER)));
        EXPECT_EQ(dataOf(VIDEO_LIBRARY), readFile(temp + VIDEO_LIBRARY));
        for (std::string path : { copyOf(INSTALLER), temp + VIDEO_LIBRARY }) {
            DWORD attributes = GetFileAttributesA(path.c_str());
            EXPECT_EQ(0u, attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
                << path << ": " << attributes;
        }
    }
}

/* A copy that cannot be made ends the run with 7 and starts nothing; the
 * program is copied before the video library. */
TEST_F(Launcher, FailsWhenCopyFails)
{
    enum Fault { NO_VIDEO_LIBRARY, PROGRAM_IS_FOLDER, COPY_IN_USE, LIBRARY_IN_USE };
    static const struct {
        const char *name;
        Fault fault;
        bool programCopied;
    } cases[] = {
        { "video library missing", NO_VIDEO_LIBRARY, true },
        { "program is a folder", PROGRAM_IS_FOLDER, false },
        { "earlier program copy in use", COPY_IN_USE, false },
        { "earlier video library in use", LIBRARY_IN_USE, true },
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetCase();
        HANDLE busy = INVALID_HANDLE_VALUE;
        std::string busyPath;
        switch (c.fault) {
        case NO_VIDEO_LIBRARY:
            makeDisc(DISC_ROOT, { INSTALLER, "ghdata.qar" });
            break;
        case PROGRAM_IS_FOLDER:
            makeDisc(DISC_ROOT, { "ghdata.qar", VIDEO_LIBRARY });
            ASSERT_TRUE(CreateDirectoryA("E:\\Install.exe", NULL));
            break;
        case COPY_IN_USE:
        case LIBRARY_IN_USE:
            makeDisc(DISC_ROOT, INSTALL_DISC);
            busyPath = c.fault == COPY_IN_USE ? copyOf(INSTALLER) : temp + VIDEO_LIBRARY;
            writeFile(busyPath, "in use\r\n");
            busy = CreateFileA(busyPath.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, busy);
            break;
        }

        EXPECT_EQ(COPY_FAILED, runLauncher(DISC_ROOT));
        if (busy != INVALID_HANDLE_VALUE)
            CloseHandle(busy);
        if (c.programCopied) {
            EXPECT_EQ(readFile(probeExe), readFile(copyOf(INSTALLER)));
            EXPECT_TRUE(noProbeStarted());
        } else if (c.fault == COPY_IN_USE) {
            EXPECT_EQ("in use\r\n", readFile(copyOf(INSTALLER)));
        } else {
            EXPECT_FALSE(fileExists(copyOf(INSTALLER)));
        }
        if (c.fault == LIBRARY_IN_USE)
            EXPECT_EQ("in use\r\n", readFile(temp + VIDEO_LIBRARY));
        else
            EXPECT_FALSE(fileExists(temp + VIDEO_LIBRARY));
    }
}

/* A program file that is no executable is copied, but its process cannot be
 * created. */
TEST_F(Launcher, FailsWhenCopyCannotStart)
{
    makeDisc(DISC_ROOT, { "ghdata.qar", VIDEO_LIBRARY });
    writeFile("E:\\Install.exe", "This is no program.\r\n");
    EXPECT_EQ(START_FAILED, runLauncher(DISC_ROOT));
    EXPECT_EQ("This is no program.\r\n", readFile(copyOf(INSTALLER)));
    EXPECT_EQ(dataOf(VIDEO_LIBRARY), readFile(temp + VIDEO_LIBRARY));
}

/* A second start while the installer of the first runs returns 3 and copies
 * nothing: the running copy holds "GLOAMHOLD_INSTALLER_OK". */
TEST_F(Launcher, SecondStartWhileInstallerRuns)
{
    ScopedEnvironment hold("GH_PROBE_HOLD", "1");
    makeDisc(DISC_ROOT, INSTALL_DISC);
    ASSERT_EQ(STARTED, runLauncher(DISC_ROOT));
    Record record;
    ASSERT_TRUE(waitForRecord(record, true));

    removeFile(temp + VIDEO_LIBRARY);
    writeFile("E:\\binkw32.dll", "a newer video library\r\n");
    EXPECT_EQ(INSTALLER_RUNNING, runLauncher(DISC_ROOT));
    EXPECT_FALSE(fileExists(temp + VIDEO_LIBRARY));
    endProbes();

    /* Once the installer has ended the disc can be started again. */
    EXPECT_EQ(STARTED, runLauncher(DISC_ROOT));
    EXPECT_TRUE(waitForRecord(record, false));
    EXPECT_EQ("a newer video library\r\n", readFile(temp + VIDEO_LIBRARY));
}

/* The temporary directory comes from TMP. A path longer than 259 characters,
 * or one too long to hold the copy's name, gives 6; a copy path of exactly
 * 259 characters is made and started. */
TEST_F(Launcher, TemporaryDirectoryLength)
{
    const std::string base = "C:\\gh-temp-";
    const size_t copyName = strlen("ghl_Install.exe");
    static const struct {
        const char *name;
        size_t copyPathLength;  /* length of the copy's full path */
        DWORD code;
    } cases[] = {
        { "copy path of 259 characters", 259, STARTED },
        { "copy path of 260 characters", 260, NO_TEMP_DIR },
        { "temporary directory of 259 characters", 259 + copyName, NO_TEMP_DIR },
        { "temporary directory of 260 characters", 260 + copyName, NO_TEMP_DIR },
        { "temporary directory of 300 characters", 300 + copyName, NO_TEMP_DIR },
    };

    makeDisc(DISC_ROOT, INSTALL_DISC);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        /* The directory with its final backslash, as GetTempPath gives it. */
        size_t dirLength = c.copyPathLength - copyName;
        std::string dir = base + std::string(dirLength - base.size() - 1, 'x');
        std::string copy = dir + "\\ghl_Install.exe";
        ASSERT_EQ(c.copyPathLength, copy.size());
        if (c.code == STARTED) {
            ASSERT_TRUE(makeDirectories(dir));
        }

        DWORD code;
        {
            ScopedEnvironment tmp("TMP", dir.c_str());
            code = runLauncher(DISC_ROOT);
        }
        EXPECT_EQ(c.code, code);
        if (c.code == STARTED) {
            Record record;
            EXPECT_TRUE(waitForRecord(record));
            EXPECT_EQ(0, lstrcmpiA(copy.c_str(), record["module"].c_str())) << record["module"];
            EXPECT_EQ(dataOf(VIDEO_LIBRARY), readFile(dir + "\\" + VIDEO_LIBRARY));
        }
        removeTree(longPath(dir), true);
        EXPECT_FALSE(fileExists(copyOf(INSTALLER)));
    }
}

/* Paths at the MAX_PATH limit: a launcher path of 259 characters works, and
 * disc files whose paths would exceed 259 characters are not reached (the
 * launcher renamed short so that its own path still fits). Exit code 1 needs
 * a module path beyond the limit, from which no process can be created. */
TEST_F(Launcher, PathsAtLengthLimit)
{
    static const struct {
        const char *name;
        const char *launcher;
        DWORD code;
    } cases[] = {
        { "launcher path of 259 characters", LAUNCHER, STARTED },
        { "disc files beyond 259 characters", "a.exe", NOT_A_DISC },
    };
    const size_t pathLength = 259;

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetCase();
        /* E:\ddd...\ddd: folders of at most 200 characters. */
        std::string dir = DISC_ROOT;
        size_t dirLength = pathLength - 1 - strlen(c.launcher);
        while (dir.size() < dirLength) {
            size_t part = std::min<size_t>(200, dirLength - dir.size() - 1);
            dir += "\\" + std::string(part, 'd');
        }
        std::string path = dir + "\\" + c.launcher;
        ASSERT_EQ(pathLength, path.size());
        makeDisc(dir, INSTALL_DISC, c.launcher);

        EXPECT_EQ(c.code, runProgram(widen(path), L"C:\\"));
        if (c.code == STARTED) {
            Record record;
            EXPECT_TRUE(waitForRecord(record));
            EXPECT_EQ("<cd>\"" + dir + "\"", record["cmdline"]);
            EXPECT_EQ(dir, record["cwd"]);
            EXPECT_EQ(readFile(probeExe), readFile(copyOf(INSTALLER)));
        } else {
            EXPECT_FALSE(fileExists(copyOf(INSTALLER)));
            EXPECT_FALSE(fileExists(temp + VIDEO_LIBRARY));
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: launcher_tests <launcher.exe> <launcher_probe.exe>\n");
        return 2;
    }
    launcherExe = windowsPath(argv[1]);
    probeExe = windowsPath(argv[2]);
    return RUN_ALL_TESTS();
}
