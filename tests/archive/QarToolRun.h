/* Running the qar tool from the tests: the program built beside the test
 * program's build folder, run with its arguments quoted, stdout and stderr
 * caught together, under a time limit (a run that does not end, such as
 * one waiting at a message box, is killed and reported as such); and
 * scratch folders and file helpers around it. Header only, shared by the
 * tool's test files. */
#ifndef TESTS_ARCHIVE_QARTOOLRUN_H
#define TESTS_ARCHIVE_QARTOOLRUN_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kettle/KOs.h"
#include "QarFixture.h"

namespace qartool {

namespace fs = std::filesystem;

#ifdef _WIN32
inline const char *qarFromTests() { return "..\\..\\archive\\qar\\qar.exe"; }
#else
inline const char *qarFromTests() { return "../../archive/qar/qar"; }
#endif

#define QAR_RUN_LIMIT_SECONDS 60   /* far beyond any run of the tests' archives */
#define QAR_RUN_TIMED_OUT     (-2)
#define QAR_RUN_SIGNALLED     (-1)

inline std::string qarProgram()
{
    return fixture::besideProgram(qarFromTests());
}

/* The quoting of one argument: the shell's, or the Windows command line's
 * (no argument of the tests ends in a backslash). */
inline std::string quote(const std::string &s)
{
#ifdef _WIN32
    return "\"" + s + "\"";
#else
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
#endif
}

struct ToolRun {
    int code;             /* exit code, QAR_RUN_TIMED_OUT or QAR_RUN_SIGNALLED */
    std::string output;   /* stdout and stderr together */
};

/* A scratch folder of its own for each test, emptied first. */
inline fs::path workFolder(const char *name)
{
    fs::path p = fs::path(fixture::besideProgram(std::string("qartool_") + name));
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::create_directories(p);
    return p;
}

inline std::string readText(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

inline ToolRun runQar(const fs::path &work, const std::vector<std::string> &args)
{
    std::string out = (work / "qar-output.txt").string();
    ToolRun r = {QAR_RUN_TIMED_OUT, ""};
#ifdef _WIN32
    std::string cmd = quote(qarProgram());
    for (const std::string &a : args)
        cmd += " " + quote(a);
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE file = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return {QAR_RUN_SIGNALLED, "cannot create " + out};
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = si.hStdError = file;
    PROCESS_INFORMATION pi;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        CloseHandle(file);
        return {QAR_RUN_SIGNALLED, "cannot start " + cmd};
    }
    if (WaitForSingleObject(pi.hProcess, QAR_RUN_LIMIT_SECONDS * 1000u) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.code = (int)code;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(file);
#else
    /* Under the sanitizers an allocation far beyond what any fixture holds
       ends the tool at once, so that a size taken from a damaged archive
       shows as a crash instead of a slow success; their reports exit with
       codes of their own, never taken for the tool's 1. */
    std::string cmd = "ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=256:allocator_may_return_null=0:exitcode=86\" "
                      "UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=87\" timeout -s KILL " +
                      std::to_string(QAR_RUN_LIMIT_SECONDS) + " " + quote(qarProgram());
    for (const std::string &a : args)
        cmd += " " + quote(a);
    cmd += " > " + quote(out) + " 2>&1";
    int status = system(cmd.c_str());
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status) == 137 ? QAR_RUN_TIMED_OUT : WEXITSTATUS(status);
    else
        r.code = QAR_RUN_SIGNALLED;
#endif
    r.output = readText(out);
    remove(out.c_str());
    return r;
}

inline void writeBytes(const fs::path &p, const std::vector<uint8_t> &data)
{
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(fixture::writeFile(p.string(), data)) << p;
}

/* The bytes of a file named in the system's narrow code page (fs::path
 * would convert such a name on Windows). */
inline std::vector<uint8_t> readBytes(const std::string &path)
{
    std::string text = readText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::vector<uint8_t> readBytes(const fs::path &p)
{
    return readBytes(p.string());
}

/* Every regular file below root, by relative path with "/". */
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> tree(const fs::path &root)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> v;
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file())
            v.push_back({fs::relative(e.path(), root).generic_string(), readBytes(e.path())});
    std::sort(v.begin(), v.end());
    return v;
}

inline size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

}  // namespace qartool

#define SKIP_WITHOUT_QAR()                                                                                 \
    do {                                                                                                   \
        if (!KOsPathExists(qartool::qarProgram().c_str()))                                                 \
            GTEST_SKIP() << "the qar program is not built: " << qartool::qarProgram();                     \
    } while (0)

#endif
