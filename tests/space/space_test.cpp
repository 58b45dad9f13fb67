/* The per-drive space table, the free-space and cluster-size queries and
 * the space verdict with its prompts, answered by the UI driver. Drives of
 * a chosen size are played by replacing the system's queries (DiskQueries);
 * the real queries are checked against the drives Wine maps. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/engine/DiskSpace.h"
#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "kettle/KErr.h"
#include "resources/resource.h"
#include "support/UiDriver.h"

#include <map>
#include <string>
#include <vector>

static int isWin9x()
{
    return (GetVersion() & 0x80000000u) != 0;
}

/* ---- Fake drives ----
 * Each fake drive has a free size in bytes for the extended query and the
 * geometry the basic query reports; a drive that is not in the map fails
 * both queries. */
struct FakeDrive {
    uint64_t availableBytes;
    DWORD sectorsPerCluster, bytesPerSector, freeClusters;
    bool extendedFails = false;
};

static std::map<char, FakeDrive> fakeDrives;
static std::vector<char> queried;       /* drives asked, in order */
static int extendedPresent;              /* GetProcAddress finds the extended query */
static int libraryHeld;                  /* LoadLibraryA minus FreeLibrary */
static const HMODULE kFakeKernel = (HMODULE)0x4b45524e;

static char driveOf(LPCSTR root)
{
    return root && root[0] && root[1] == ':' && root[2] == '\\' && !root[3] ? root[0] : 0;
}

static BOOL WINAPI fakeFreeSpaceEx(LPCSTR root, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                   PULARGE_INTEGER free)
{
    char drive = driveOf(root);
    queried.push_back(drive);
    auto it = fakeDrives.find(drive);
    if (it == fakeDrives.end() || it->second.extendedFails) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    available->QuadPart = it->second.availableBytes;
    total->QuadPart = it->second.availableBytes * 2;
    free->QuadPart = it->second.availableBytes;
    return TRUE;
}

static BOOL WINAPI fakeFreeSpace(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                 LPDWORD freeClusters, LPDWORD clusters)
{
    char drive = driveOf(root);
    if (!extendedPresent)
        queried.push_back(drive);
    auto it = fakeDrives.find(drive);
    if (it == fakeDrives.end()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    *sectorsPerCluster = it->second.sectorsPerCluster;
    *bytesPerSector = it->second.bytesPerSector;
    *freeClusters = it->second.freeClusters;
    *clusters = it->second.freeClusters;
    return TRUE;
}

static HMODULE WINAPI fakeLoadLibrary(LPCSTR name)
{
    EXPECT_STREQ("kernel32.dll", name);
    libraryHeld++;
    return kFakeKernel;
}

static FARPROC WINAPI fakeGetProcAddress(HMODULE module, LPCSTR name)
{
    EXPECT_EQ(kFakeKernel, module);
    EXPECT_STREQ("GetDiskFreeSpaceExA", name);
    return extendedPresent ? (FARPROC)(void *)fakeFreeSpaceEx : NULL;
}

static BOOL WINAPI fakeFreeLibrary(HMODULE module)
{
    EXPECT_EQ(kFakeKernel, module);
    libraryHeld--;
    return TRUE;
}

/* GetProcAddress of the system, except that this system never had the
 * extended query. */
static FARPROC WINAPI withoutExtended(HMODULE module, LPCSTR name)
{
    if (!strcmp(name, "GetDiskFreeSpaceExA"))
        return NULL;
    return GetProcAddress(module, name);
}

/* A drive of kilobytes free, with 512-byte sectors and 8-sector clusters
 * for the basic query (which then reports it rounded down to 4 KB). */
static FakeDrive driveWithKB(uint64_t kilobytes)
{
    return FakeDrive{kilobytes * 1024, 8, 512, (DWORD)(kilobytes / 4)};
}

class Space : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSpaceTable();
        minimumSize = 0;
        lowSpaceOverride = 0;
        fakeDrives.clear();
        queried.clear();
        extendedPresent = 1;
        libraryHeld = 0;
        logReset();
    }
    void TearDown() override
    {
        diskQueriesReset();
        resetSpaceTable();
        minimumSize = 0;
        lowSpaceOverride = 0;
        uiScriptStop();
    }
    static void useFakeDrives()
    {
        diskQueries.LoadLibraryA = fakeLoadLibrary;
        diskQueries.GetProcAddress = fakeGetProcAddress;
        diskQueries.FreeLibrary = fakeFreeLibrary;
        diskQueries.GetDiskFreeSpaceA = fakeFreeSpace;
    }
};

TEST_F(Space, AddSpaceNeededSumsPerDrive)
{
    int32_t sentinel[26];
    for (int i = 0; i < 26; i++)
        spaceTable[i] = sentinel[i] = 1000 + i;
    static const struct {
        const char *path;
        uint32_t bytes;
    } adds[] = {
        {"C:\\Juegos\\a.dat", 100}, {"c:\\Juegos\\b.dat", 23}, {"F:", 7},
        {"z:\\x", 1},               {"A\\x", 5},              /* a letter is enough */
        {"\\\\server\\share\\x", 999}, {"1:\\x", 999}, {"", 999}, {"[:\\x", 999}, {"`:\\x", 999},
    };
    for (const auto &a : adds) {
        SCOPED_TRACE(a.path);
        EXPECT_EQ(1, addSpaceNeeded(a.path, a.bytes));
    }
    sentinel['C' - 'A'] += 123;
    sentinel['F' - 'A'] += 7;
    sentinel['Z' - 'A'] += 1;
    sentinel[0] += 5;
    for (int i = 0; i < 26; i++)
        EXPECT_EQ(sentinel[i], spaceTable[i]) << (char)('A' + i);

    resetSpaceTable();
    for (int i = 0; i < 26; i++)
        EXPECT_EQ(0, spaceTable[i]) << (char)('A' + i);

    KErrSetCode(0);
    EXPECT_EQ(0, addSpaceNeeded(NULL, 1));
    EXPECT_EQ(87u, KErrGetCode());
}

/* Counts past 2 gigabytes stay at the largest count: a count that wrapped
 * to a negative number would skip the drive's test altogether. */
TEST_F(Space, CountStopsAtLargest)
{
    ASSERT_EQ(1, addSpaceNeeded("D:\\big", 0x7FFFFF00u));
    ASSERT_EQ(1, addSpaceNeeded("D:\\big2", 0x1000u));
    EXPECT_EQ(INT32_MAX, spaceTable['D' - 'A']);
    ASSERT_EQ(1, addSpaceNeeded("E:\\huge", 0xFFFFFFFFu));
    EXPECT_EQ(INT32_MAX, spaceTable['E' - 'A']);

    useFakeDrives();
    fakeDrives['D'] = driveWithKB(1024 * 1024);
    fakeDrives['E'] = driveWithKB(4 * 1024 * 1024);
    EXPECT_EQ(0, checkSpace(0)) << "2 GB needed, 1 GB free";
    resetSpaceTable();
    addSpaceNeeded("E:\\huge", 0xFFFFFFFFu);
    EXPECT_EQ(1, checkSpace(0));
}

TEST_F(Space, FreeSpaceFromTheExtendedQuery)
{
    useFakeDrives();
    static const struct {
        uint64_t bytes;
        uint32_t kilobytes;
    } cases[] = {
        {0, 0},
        {1023, 0},
        {1024, 1},
        {3ull << 30, 3u << 20},
        {(uint64_t)0xFFFFFFFEu << 10, 0xFFFFFFFEu},
        /* 0xFFFFFFFF means "too large to tell" and is not a count. */
        {(uint64_t)0xFFFFFFFFu << 10, FREE_SPACE_HUGE},
        {1ull << 50, FREE_SPACE_HUGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        fakeDrives['G'] = FakeDrive{c.bytes, 1, 1, 1};
        uint32_t kb = 0xdeadbeef;
        EXPECT_EQ(1, freeSpaceKB('G', &kb));
        EXPECT_EQ(c.kilobytes, kb);
        EXPECT_EQ(0, libraryHeld) << "kernel32 released after the call";
    }
    KErrSetCode(0);
    EXPECT_EQ(0, freeSpaceKB('G', NULL));
    EXPECT_EQ(87u, KErrGetCode());
}

/* Without the extended query: the basic query's product, and on Windows
 * 9x anything from 2097151 KB on is too large to tell. */
TEST_F(Space, FreeSpaceFromTheBasicQuery)
{
    useFakeDrives();
    extendedPresent = 0;
    static const struct {
        FakeDrive drive;
        uint32_t nt, ninetyX;
    } cases[] = {
        {{0, 8, 512, 0}, 0, 0},
        {{0, 1, 512, 1}, 0, 0},
        {{0, 1, 512, 3}, 1, 1},
        {{0, 8, 512, 524287}, 2097148, 2097148},
        {{0, 2, 1024, 1048575}, 2097150, 2097150},
        {{0, 1, 1024, 2097151}, 2097151, FREE_SPACE_UNTOLD},
        {{0, 8, 512, 786432}, 3145728, FREE_SPACE_UNTOLD}, /* 3 GB */
        /* More than 32 bits of kilobytes: the product does not wrap. */
        {{0, 64, 4096, 0xFFFFFFFFu}, FREE_SPACE_HUGE, FREE_SPACE_UNTOLD},
        {{0, 1, 1024, 0xFFFFFFFFu}, 0xFFFFFFFFu - 1, FREE_SPACE_UNTOLD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.drive.freeClusters << " clusters of " << c.drive.sectorsPerCluster
                                        << " x " << c.drive.bytesPerSector);
        fakeDrives['G'] = c.drive;
        uint32_t kb = 0xdeadbeef;
        EXPECT_EQ(1, freeSpaceKB('G', &kb));
        EXPECT_EQ(isWin9x() ? c.ninetyX : c.nt, kb);
    }
    EXPECT_EQ(0, libraryHeld);

    uint32_t kb = 0xdeadbeef;
    EXPECT_EQ(0, freeSpaceKB('Q', &kb)) << "both queries fail: unknown";
}

TEST_F(Space, ExtendedQueryFailingFallsBackToBasic)
{
    useFakeDrives();
    /* The extended query fails on drive H:; the basic one answers. */
    fakeDrives['H'] = FakeDrive{1 << 30, 8, 512, 100, true};
    uint32_t kb = 0;
    EXPECT_EQ(1, freeSpaceKB('H', &kb));
    EXPECT_EQ(400u, kb);
}

TEST_F(Space, ClusterSize)
{
    useFakeDrives();
    fakeDrives['G'] = FakeDrive{0, 8, 512, 1};
    fakeDrives['H'] = FakeDrive{0, 64, 512, 1};
    EXPECT_EQ(4096u, clusterSize('G'));
    EXPECT_EQ(32768u, clusterSize('H'));
    EXPECT_EQ(0u, clusterSize('Q'));
}

/* The real queries on the drives Wine maps: C: and the fixed drive F:
 * are known, an unmapped letter is not. */
TEST_F(Space, RealDrives)
{
    for (char drive : {'C', 'F'}) {
        SCOPED_TRACE(drive);
        char root[] = {drive, ':', '\\', 0};
        ULARGE_INTEGER available, total, free;
        ASSERT_TRUE(GetDiskFreeSpaceExA(root, &available, &total, &free));
        uint32_t kb = 0;
        ASSERT_EQ(1, freeSpaceKB(drive, &kb));
        /* Other programs write meanwhile: the same to within 64 MB. */
        uint64_t expected = available.QuadPart >> 10;
        if (expected >= 0xFFFFFFFFu)
            expected = FREE_SPACE_HUGE;
        EXPECT_NEAR((double)expected, (double)kb, 65536.0);

        DWORD spc, bps, fc, tc;
        ASSERT_TRUE(GetDiskFreeSpaceA(root, &spc, &bps, &fc, &tc));
        EXPECT_EQ(spc * bps, clusterSize(drive));
        EXPECT_NE(0u, clusterSize(drive));
    }
    ASSERT_EQ((UINT)DRIVE_NO_ROOT_DIR, GetDriveTypeA("Q:\\")) << "Q: must be unmapped";
    uint32_t kb = 0xdeadbeef;
    EXPECT_EQ(0, freeSpaceKB('Q', &kb));
    EXPECT_EQ(0u, clusterSize('Q'));
}

/* The system's basic query on a real drive, with the extended one hidden
 * as on the first Windows 95: under Windows 9x a drive with 2 GB or more
 * free is too large to tell. */
TEST_F(Space, RealBasicQueryOnly)
{
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
    diskQueries.GetProcAddress = withoutExtended;
    uint32_t kb = 0;
    ASSERT_EQ(1, freeSpaceKB('C', &kb));
    DWORD spc, bps, fc, tc;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &fc, &tc));
    double basic = (double)fc * spc * bps / 1024.0;
    if (isWin9x() && basic >= 2097151.0)
        EXPECT_EQ(FREE_SPACE_UNTOLD, kb);
    else
        EXPECT_NEAR(basic, (double)kb, 65536.0);
}

/* The verdict without prompting: no dialog, the first drive short of
 * space fails it; drives are tested A to Z, and only those with a
 * positive count. */
TEST_F(Space, CheckWithoutPrompt)
{
    useFakeDrives();
    fakeDrives['C'] = driveWithKB(1);
    fakeDrives['D'] = driveWithKB(0);
    fakeDrives['F'] = driveWithKB(100);
    static const struct {
        const char *what;
        std::vector<std::pair<const char *, uint32_t>> needs;
        int result;
        std::vector<char> queried;
    } cases[] = {
        {"nothing counted", {}, 1, {}},
        {"10 bytes need 1 KB, 1 KB free", {{"C:\\a", 10}}, 1, {'C'}},
        {"1023 bytes need 1 KB", {{"C:\\a", 1023}}, 1, {'C'}},
        {"1024 bytes need 2 KB", {{"C:\\a", 1024}}, 0, {'C'}},
        {"0 bytes on a full drive: not tested", {{"D:\\a", 0}, {"F:\\a", 10}}, 1, {'F'}},
        {"the first short drive ends the test", {{"F:\\a", 1}, {"D:\\a", 1}, {"C:\\a", 5000}}, 0, {'C'}},
        {"A to Z", {{"F:\\a", 1}, {"C:\\a", 1}}, 1, {'C', 'F'}},
    };
    uiScriptAnswers({});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetSpaceTable();
        queried.clear();
        for (const auto &n : c.needs)
            addSpaceNeeded(n.first, n.second);
        EXPECT_EQ(c.result, checkSpace(0));
        EXPECT_EQ(c.queried, queried);
        if (!c.result) {
            EXPECT_EQ((DWORD)ERROR_DISK_FULL, GetLastError());
        }
    }
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(Space, MinimumSizeRaisesTheNeed)
{
    useFakeDrives();
    fakeDrives['C'] = driveWithKB(499);
    addSpaceNeeded("C:\\a", 10);
    minimumSize = 499;
    EXPECT_EQ(1, checkSpace(0));
    minimumSize = 500;
    EXPECT_EQ(0, checkSpace(0));
    /* The minimum does not make a drive with nothing counted tested. */
    resetSpaceTable();
    queried.clear();
    EXPECT_EQ(1, checkSpace(0));
    EXPECT_TRUE(queried.empty());
}

/* Too little space with prompting: dialog 1305 with the drive, the need
 * and the free space; "Aceptar" refuses, "Continuar de todos modos" goes
 * on with the next drive without setting the override. */
TEST_F(Space, NotEnoughSpacePrompt)
{
    useFakeDrives();
    fakeDrives['C'] = driveWithKB(999);
    fakeDrives['F'] = driveWithKB(10);
    static const struct {
        std::vector<int> buttons;
        int result;
        size_t shown;
    } cases[] = {
        {{IDOK}, 0, 1},
        {{IDCANCEL}, 1, 2},
        {{IDC_CONTINUE_ANYWAY, IDOK}, 0, 2},
        {{IDC_CONTINUE_ANYWAY, IDC_CONTINUE_ANYWAY}, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "first answer " << c.buttons[0]);
        resetSpaceTable();
        addSpaceNeeded("C:\\juego", 1000 * 1024 - 1); /* 1000 KB needed */
        addSpaceNeeded("F:\\juego", 20 * 1024);        /* 21 KB needed */
        uiScriptAnswers(c.buttons);
        EXPECT_EQ(c.result, checkSpace(1));
        ASSERT_EQ(c.shown, uiShown().size());
        EXPECT_EQ("Espacio en disco insuficiente", uiShown()[0].caption);
        std::string text = uiShown()[0].text(IDC_ERROR_TEXT);
        EXPECT_NE(std::string::npos, text.find("1000 kilobytes en la unidad C:")) << text;
        EXPECT_NE(std::string::npos, text.find("Espacio disponible:\t999 kilobytes")) << text;
        if (c.shown > 1) {
            text = uiShown()[1].text(IDC_ERROR_TEXT);
            EXPECT_NE(std::string::npos, text.find("21 kilobytes en la unidad F:")) << text;
        }
        EXPECT_EQ(0, lowSpaceOverride);
    }
}

TEST_F(Space, OverrideSkipsTheShortagePrompt)
{
    useFakeDrives();
    fakeDrives['C'] = driveWithKB(1);
    addSpaceNeeded("C:\\juego", 10000);
    lowSpaceOverride = 1;
    uiScriptAnswers({IDOK});
    EXPECT_EQ(1, checkSpace(1));
    EXPECT_TRUE(uiShown().empty());
    /* Without prompting the override does not help. */
    EXPECT_EQ(0, checkSpace(0));
}

/* Unknown free space asks even without prompting, and even with the
 * override: "Cancelar" refuses, "Continuar de todos modos" goes on. */
TEST_F(Space, UnknownSpacePrompt)
{
    useFakeDrives();
    fakeDrives['F'] = driveWithKB(1);
    static const struct {
        int prompt, override_;
        int button, result;
        std::vector<char> queried;
    } cases[] = {
        {0, 0, IDOK, 0, {'D'}},
        {0, 0, IDC_CONTINUE_ANYWAY, 0, {'D', 'F'}}, /* F: then is too small */
        {1, 1, IDC_CONTINUE_ANYWAY, 1, {'D', 'F'}},
        {1, 0, IDCANCEL, 1, {'D', 'F'}},            /* Esc is "continue" too */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "prompt " << c.prompt << " override " << c.override_ << " button "
                                        << c.button);
        resetSpaceTable();
        queried.clear();
        lowSpaceOverride = c.override_;
        addSpaceNeeded("D:\\juego", 2047 * 1024);
        addSpaceNeeded("F:\\juego", c.prompt ? 1 : 4096);
        uiScriptAnswers({c.button});
        EXPECT_EQ(c.result, checkSpace(c.prompt));
        EXPECT_EQ(c.queried, queried);
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_EQ("Espacio en disco desconocido", uiShown()[0].caption);
        std::string text = uiShown()[0].text(IDC_ERROR_TEXT);
        EXPECT_NE(std::string::npos, text.find("unidad D:")) << text;
        EXPECT_NE(std::string::npos, text.find("2048 kilobytes")) << text;
    }
}

/* With only the basic query, Windows 9x cannot tell the size of a 3 GB
 * drive and lets any need pass; NT counts it and refuses 4 GB. */
TEST_F(Space, NinetyXBasicQueryPassesBigDrives)
{
    useFakeDrives();
    extendedPresent = 0;
    fakeDrives['C'] = driveWithKB(3 * 1024 * 1024);
    addSpaceNeeded("C:\\juego", 0x7FFFFFFFu);
    minimumSize = 4 * 1024 * 1024;
    uiScriptAnswers({});
    EXPECT_EQ(isWin9x() ? 1 : 0, checkSpace(0));
    EXPECT_TRUE(uiShown().empty());
}
