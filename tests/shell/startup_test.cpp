/* The source directory and the command line the launcher passes. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/shell/DiscState.h"
#include "install/shell/Startup.h"
#include "install/shell/ShellText.h"

#include <string>

// Checks how the installer settles its source directory, which is shared state: setSourceDir
// stores it, getSourceDir reads it back, and readCommandLine fills it from the launcher's
// argument. The stored value is the path cut before its last backslash, so a disc folder becomes
// its parent. Tests therefore set the directory before reading it.
TEST(Startup, SetSourceDirKeepsTheParent)
{
    // A path without a backslash has nothing to cut and stays whole, as "E:" and "disc" do. "E:\"
    // loses only its final backslash, and a file path gives the file's folder.
    static const struct {
        const char *path, *dir;
    } cases[] = {
        {"E:", "E:"},
        {"E:\\", "E:"},
        {"E:\\Setup", "E:"},
        {"C:\\Games\\Disc", "C:\\Games"},
        {"C:\\Games\\Disc\\install.exe", "C:\\Games\\Disc"},
        {"\\\\server\\share\\disc", "\\\\server\\share"},
        {"disc", "disc"},
    };
    for (const auto &c : cases) {
        char buf[GH_PATH_SIZE];
        ASSERT_TRUE(setSourceDir(c.path)) << c.path;
        ASSERT_TRUE(getSourceDir(buf, 0)) << c.path;
        EXPECT_STREQ(c.dir, buf) << c.path;
    }
}

TEST(Startup, SetSourceDirRefusesTooLongPath)
{
    char buf[GH_PATH_SIZE];
    // Stores a known value first, so that the check after the refused 303-character path can tell
    // an untouched directory from a partly overwritten one.
    setSourceDir("E:\\Setup");
    std::string longPath = "C:\\" + std::string(300, 'a');
    EXPECT_FALSE(setSourceDir(longPath.c_str()));
    ASSERT_TRUE(getSourceDir(buf, 0));
    EXPECT_STREQ("E:", buf) << "the source directory is left as it was";
}

TEST(Startup, ProgramDirIsModuleFolder)
{
    char module[MAX_PATH], buf[GH_PATH_SIZE];
    GetModuleFileNameA(NULL, module, sizeof module);
    *strrchr(module, '\\') = 0;
    ASSERT_TRUE(programDir(buf, 1));
    EXPECT_STREQ(module, buf);
}

TEST(Startup, CommandLine)
{
    char module[MAX_PATH];
    GetModuleFileNameA(NULL, module, sizeof module);
    *strrchr(module, '\\') = 0;
    *strrchr(module, '\\') = 0; /* the program's folder, reduced once more */

    // The prefix must be followed at once by a quote, so a space between them is malformed. The
    // path is then cut like any other: "F:\Disc\Sub" gives "F:\Disc". Without a prefix the line is
    // still accepted and the program's folder is used, but an empty line is refused.
    static const struct {
        const char *line;
        int ok;
        const char *dir; /* null: the program's own folder's parent */
    } cases[] = {
        {"<cd>\"E:\"", 1, "E:"},
        {"<cd>\"E:\\Setup\"", 1, "E:"},
        {"<cd>\"E:\\Setup\" ignored words", 1, "E:"},
        {"<cd>\"F:\\Disc\\Sub", 1, "F:\\Disc"}, /* no closing quote: to the end */
        {"<cd>\"\"", 1, NULL},                 /* empty path: the program's folder */
        {"\"C:\\x\\install.exe\"", 1, NULL},   /* no prefix */
        {"install.exe <cd>\"E:\"", 1, NULL},   /* the prefix only counts first */
        {"<cd>E:", 0, NULL},
        {"<cd> \"E:\"", 0, NULL},
        {"<cd>", 0, NULL},
        {"", 0, NULL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        char buf[GH_PATH_SIZE];
        // The first three rows all expect "E:", so a value left by one row could pass for the
        // result of the next.
        setSourceDir("");
        EXPECT_EQ(c.ok, readCommandLine(c.line));
        // For a refused line only the return value is checked, not the directory.
        if (!c.ok)
            continue;
        ASSERT_TRUE(getSourceDir(buf, 0));
        EXPECT_STREQ(c.dir ? c.dir : module, buf);
    }
    EXPECT_FALSE(readCommandLine(NULL));
}

TEST(Startup, CommandLineWithOverlongDiscPathIsMalformed)
{
    std::string line = "<cd>\"C:\\" + std::string(400, 'a') + "\"";
    // The closing quote is there, so it is the 403-character path that makes the line fail.
    EXPECT_FALSE(readCommandLine(line.c_str()));
}
