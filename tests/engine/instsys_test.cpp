/* File versions and the DirectX version number, on fixture libraries with
 * known version blocks and on the system's own libraries. */
#include "install/engine/InstSys.h"
#include "kettle/KErr.h"
#include "support/VersionFixture.h"
#include "tests/disc/FakeDisc.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string>

// Checks how a file's version numbers are read and compared, and how a DirectX number is derived
// from the ddraw and dsound versions and the Windows version. The early tests take one step each,
// with tables of inputs and expected results; the last one puts the steps together on the running
// system. plainFile supplies the file without a version block, rewriting the same file in the temp
// folder at each call.
static std::string plainFile()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string path = std::string(temp) + "sin-version.dll";
    writePlainFile(path, "MZ no version here");
    return path;
}

TEST(InstSys, FileVersion)
{
    // A filler that differs from both expected halves, so a value left unwritten shows up; the
    // failing cases below use it to prove the outputs stay untouched.
    uint32_t high = 0xDEADBEEF, low = 0xDEADBEEF;
    ASSERT_TRUE(fileVersion(dx6Library().c_str(), &high, &low)) << dx6Library() << " " << GetLastError();
    // Each half packs two 16-bit numbers: 0x00040006 is 4.6 and 0x000201B4 is 2.436, so the
    // version is 4.6.2.436.
    EXPECT_EQ(0x00040006u, high);
    EXPECT_EQ(0x000201B4u, low);

    static const struct {
        const char *name;
        std::string path;
    } without[] = {
        {"no version block", plainFile()},
        {"missing file", "C:\\no\\such\\file.dll"},
    };
    for (const auto &c : without) {
        high = low = 0xDEADBEEF;
        EXPECT_FALSE(fileVersion(c.path.c_str(), &high, &low)) << c.name;
        EXPECT_EQ(0xDEADBEEFu, high) << c.name;
        EXPECT_EQ(0xDEADBEEFu, low) << c.name;
    }
    // Another code is set first, so the 87 (invalid parameter) must come from the refused NULL
    // path.
    SetLastError(0xCAFE);
    EXPECT_FALSE(fileVersion(NULL, &high, &low));
    EXPECT_EQ(87u, GetLastError());
}

TEST(InstSys, CompareFileVersions)
{
    std::string dx6 = dx6Library(), dx5 = dx5Library(), plain = plainFile();
    static const struct {
        const char *name;
        const std::string &newFile, &oldFile;
        // 1 means the new file is higher, 0 that it is lower or equal, and -1 that either file has
        // no version to compare.
        int result;
    } cases[] = {
        {"old one lower", dx6, dx5, 1},
        {"old one higher", dx5, dx6, 0},
        {"same version", dx6, dx6, 0},
        {"old one without version", dx6, plain, -1},
        {"new one without version", plain, dx6, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, compareFileVersions(c.newFile.c_str(), c.oldFile.c_str())) << c.name;
}

TEST(InstSys, Generations)
{
    // Indexed by the minor version: 4 gives 3, 6 gives 6. The row isn't monotonic, since 10 falls
    // back to 5 between sevens, so a plain comparison can't replace the lookup.
    static const int generation[] = {0, 0, 1, 2, 3, 5, 6, 7, 7, 7, 5, 7, 7};
    for (uint32_t x = 0; x < sizeof generation / sizeof generation[0]; x++)
        EXPECT_EQ(generation[x], directXGeneration(x)) << "minor " << x;
    // Minors far past the table stay at 7.
    EXPECT_EQ(7, directXGeneration(0xFFFF));
}

TEST(InstSys, NtFloor)
{
    static const struct {
        const char *name;
        DWORD platform, major;
        const char *servicePack;
        // On NT 4 the service pack text decides: "Service Pack 3" gives 3, while none or "Service
        // Pack 6a" gives 2. From major version 5 on it is 7.
        int floor;
    } cases[] = {
        {"Windows 98", VER_PLATFORM_WIN32_WINDOWS, 4, "", 0},
        {"NT 3.51", VER_PLATFORM_WIN32_NT, 3, "Service Pack 5", 0},
        {"NT 4.0", VER_PLATFORM_WIN32_NT, 4, "", 2},
        {"NT 4.0 SP3", VER_PLATFORM_WIN32_NT, 4, "Service Pack 3", 3},
        {"NT 4.0 SP6a", VER_PLATFORM_WIN32_NT, 4, "Service Pack 6a", 2},
        {"Windows 2000", VER_PLATFORM_WIN32_NT, 5, "", 7},
        {"Windows 10", VER_PLATFORM_WIN32_NT, 10, "", 7},
        {"Win32s", VER_PLATFORM_WIN32s, 3, "", 0},
    };
    for (const auto &c : cases) {
        OSVERSIONINFOA v = {};
        v.dwOSVersionInfoSize = sizeof v;
        v.dwPlatformId = c.platform;
        v.dwMajorVersion = c.major;
        strcpy(v.szCSDVersion, c.servicePack);
        EXPECT_EQ(c.floor, directXNtFloor(&v)) << c.name;
    }
    EXPECT_EQ(0, directXNtFloor(NULL));
}

/* The number from the system folder's libraries, raised to the floor of
 * the NT version the system reports. */
TEST(InstSys, DirectXVersionOfTheSystem)
{
    OSVERSIONINFOA version = {};
    // GetVersionExA fails unless the size is filled in before the call.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    int floor = directXNtFloor(&version);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        EXPECT_LE(2, floor) << "NT " << version.dwMajorVersion << " " << version.szCSDVersion;
        if (version.dwMajorVersion >= 5) {
            EXPECT_EQ(7, floor);
        }
    }

    std::string dx6 = dx6Library(), dx5 = dx5Library(), plain = plainFile();
    static const struct {
        const char *name;
        const std::string &ddraw, &dsound;
        // The number before the floor is applied. It follows ddraw, but drops to 0 when either
        // library gives no version.
        int number;
    } cases[] = {
        {"DirectX 6 with its DirectX 5 dsound", dx6, dx5, 6},
        {"DirectX 5 ddraw with a DirectX 6 dsound", dx5, dx6, 5},
        {"both DirectX 6", dx6, dx6, 6},
        {"dsound without version", dx6, plain, 0},
        {"no ddraw", std::string(), dx5, 0},
    };
    for (const auto &c : cases) {
        SystemDirectX swapped(c.ddraw, c.dsound);
        // The larger number wins: with a floor of 7 every row expects 7, with a floor of 2 the row
        // without a dsound version expects 2.
        EXPECT_EQ(c.number > floor ? c.number : floor, directXVersion()) << c.name;
    }
}
