/* Fake discs for the disc-state and archive-glue tests: folders on the
 * CD-ROM drive E: (a folder in TEMP when there is none) holding marker
 * archives made with the archive writer, and the reset of the process-wide
 * disc state between tests. */
#ifndef TESTS_DISC_FAKEDISC_H
#define TESTS_DISC_FAKEDISC_H

#include <windows.h>
#include <gtest/gtest.h>

#include "archive/KFile.h"
#include "archive/QARAPI.h"
#include "archive/QarFormat.h"
#include "install/shell/DiscState.h"
#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "install/shell/Startup.h"
#include "kettle/KMem.h"
#include "support/UiDriver.h"

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> FileList;

/* The root the fake discs live under: E:\ when it is a CD-ROM drive. */
inline std::string fakeDiscRoot()
{
    if (GetDriveTypeA("E:\\") == DRIVE_CDROM)
        return "E:\\";
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return temp;
}

/* An empty folder below the root for one disc. */
inline std::string fakeDiscDir(const std::string &name)
{
    std::string dir = fakeDiscRoot() + name;
    CreateDirectoryA(dir.c_str(), NULL);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((dir + "\\" + fd.cFileName).c_str());
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return dir;
}

inline void writePlainFile(const std::string &path, const std::string &bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
    DWORD put;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, NULL);
    CloseHandle(h);
}

inline std::string readPlainFile(const std::string &path)
{
    std::string bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    char buf[4096];
    DWORD got;
    while (ReadFile(h, buf, sizeof buf, &got, NULL) && got)
        bytes.append(buf, got);
    CloseHandle(h);
    return bytes;
}

/* An archive at path holding the files stored plain. */
inline void writeArchive(const std::string &path, const FileList &files, uint32_t hashSize = 16)
{
    DeleteFileA(path.c_str());
    HQARWRITER w = QarWriterOpen(path.c_str(), 0, hashSize);
    ASSERT_TRUE(w != NULL) << path << " " << GetLastError();
    for (const auto &f : files)
        ASSERT_TRUE(QarWriterAdd(w, f.first.c_str(), QAR_ADD_REPLACE, f.second.data(), (uint32_t)f.second.size()))
            << f.first;
    ASSERT_TRUE(QarWriterClose(w)) << path;
}

/* Makes dir the source directory, as "<cd>" with a program in it would. */
inline void useDisc(const std::string &dir)
{
    ASSERT_TRUE(setSourceDir((dir + "\\Install.exe").c_str()));
}

/* No disc state left over from an earlier test. */
inline void resetDiscState()
{
    closeDiscArchive();
    discKind = 0;
    installDiscIn = playDiscIn = cinematicsDiscIn = 0;
    discName[0] = 0;
    discPromptText[0] = 0;
    closeAfterEvent = 0;
}

/* The name the archive reader gives an archive. */
inline std::string archiveName(HKARCHIVE a)
{
    char buf[MAX_PATH] = "";
    KFileName(a, buf, sizeof buf);
    return buf;
}

/* The log with its CR LF line ends back as the LF of the texts logged. */
inline std::string logText()
{
    char *copy = logCopy();
    std::string s;
    for (const char *p = copy; *p; p++)
        if (*p != '\r')
            s += *p;
    KMemFree(copy, "test", __LINE__, 0);
    return s;
}

/* True when an archive holding name is open (searched like any read). */
inline bool archiveHolds(const char *name)
{
    HKFILE f;
    if (!KFileOpen(name, &f))
        return false;
    KFileClose(f);
    return true;
}

class DiscTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDiscState();
        logReset();
        stopOnError = 1;
        KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    }
    void TearDown() override
    {
        uiScriptStop();
        resetDiscState();
    }
    /* A folder named after the running test and the case. */
    std::string discDir(const std::string &tag = "")
    {
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        return fakeDiscDir(std::string(t->name()) + tag);
    }
};

#endif
