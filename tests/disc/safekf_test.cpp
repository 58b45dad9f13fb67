/* The guarded archive access: every operation asks for the disc first and
 * turns a failed archive operation into the data-file prompt. Real
 * archives on a CD-ROM drive, real dialogs. */
#include "tests/disc/FakeDisc.h"
#include "archive/installer/SafeKF.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

#include <process.h>
#include <string.h>

/* 12288 bytes (three sectors) that differ at every position that matters. */
static std::string pattern()
{
    std::string s(12288, 0);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = (char)(i * 7 + i / 256);
    return s;
}

/* An archive with one empty file of the given block flags. The writer
 * stores no empty files, so this one is made by hand: header, hash table,
 * block table, nothing else. */
static void writeArchiveWithEmptyFile(const std::string &path, const char *name, uint32_t flags = QAR_FILE_EXISTS)
{
    const uint32_t hashCount = 16, blockCount = 1;
    QarHeader h = {QAR_MAGIC, QAR_HEADER_SIZE, 0, QAR_VERSION, QAR_SECTOR_SHIFT, QAR_HEADER_SIZE,
                   QAR_HEADER_SIZE + hashCount * QAR_ENTRY_SIZE, hashCount, blockCount};
    h.archiveSize = h.blockOffset + blockCount * QAR_ENTRY_SIZE;
    QarHashEntry hash[hashCount];
    memset(hash, 0xFF, sizeof hash);
    QarHashEntry &e = hash[qarHashName(name, QAR_HASH_SLOT) & (hashCount - 1)];
    e.nameA = qarHashName(name, QAR_HASH_NAME_A);
    e.nameB = qarHashName(name, QAR_HASH_NAME_B);
    e.locale = 0;
    e.platform = 0;
    e.reserved = 0;
    e.block = 0;
    QarBlockEntry block = {h.blockOffset, 0, 0, flags};

    std::string bytes(h.archiveSize, 0);
    uint8_t *p = (uint8_t *)&bytes[0];
    qarWriteHeader(&h, p);
    qarWriteHashTable(hash, p + h.hashOffset, hashCount);
    qarEncrypt(p + h.hashOffset, hashCount * QAR_ENTRY_SIZE, qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY));
    qarWriteBlockTable(&block, p + h.blockOffset, blockCount);
    qarEncrypt(p + h.blockOffset, blockCount * QAR_ENTRY_SIZE, qarHashName(QAR_BLOCK_TABLE_NAME, QAR_HASH_FILE_KEY));
    writePlainFile(path, bytes);
}

class SafeKF : public DiscTest {
protected:
    std::string dir, setupPath;
    void SetUp() override
    {
        DiscTest::SetUp();
        dir = discDir();
        setupPath = dir + "\\setup.qar";
        writeArchive(setupPath, {{"data.bin", pattern()}, {"small.txt", "hola"}});
        writePlainFile(dir + "\\ghdata.qar", "data");
        useDisc(dir);
    }
    /* What the prompts showed, by caption. */
    size_t shownWithCaption(const char *caption)
    {
        size_t n = 0;
        for (const UiShown &s : uiShown())
            n += s.caption == caption;
        return n;
    }
};

/* The disc archive is opened on demand; a file reads, seeks and sizes
 * through it without a prompt. */
TEST_F(SafeKF, ReadsThroughTheDiscArchive)
{
    uiScriptAnswers({});
    HKFILE f;
    ASSERT_TRUE(safeOpen("small.txt", &f));
    EXPECT_TRUE(isDiscArchiveOpen());
    uint32_t high = 7;
    EXPECT_EQ(4u, safeSize(f, &high));
    EXPECT_EQ(0u, high);
    uint32_t at = 0;
    EXPECT_TRUE(safeSeek(f, 1, NULL, KFILE_SEEK_SET, &at));
    EXPECT_EQ(1u, at);
    char buf[8] = "";
    EXPECT_TRUE(safeRead(f, buf, 3));
    EXPECT_EQ("ola", std::string(buf, 3));
    EXPECT_TRUE(safeClose(f));
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(SafeKF, NameInNoArchiveFailsAtOnce)
{
    uiScriptAnswers({IDOK});
    HKFILE f = (HKFILE)0x1234;
    EXPECT_FALSE(safeOpen("missing.txt", &f));
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_EQ((HKFILE)0x1234, f);
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(SafeKF, EmptyFileHasSizeZeroWithoutPrompt)
{
    writeArchiveWithEmptyFile(setupPath, "empty.txt");
    uiScriptAnswers({});
    HKFILE f;
    ASSERT_TRUE(safeOpen("empty.txt", &f));
    uint32_t high = 7;
    EXPECT_EQ(0u, safeSize(f, &high));
    EXPECT_EQ(0u, high);
    safeClose(f);
    EXPECT_TRUE(uiShown().empty());
}

/* A name the archive holds but cannot hand out (its entry lacks the exists
 * flag: 1006) is a reading problem: prompted for until cancelled. */
TEST_F(SafeKF, UnreadableEntryPromptsUntilCancelled)
{
    writeArchiveWithEmptyFile(setupPath, "roto.txt", 0);
    uiScriptAnswers({IDOK, IDCANCEL});
    HKFILE f;
    EXPECT_FALSE(safeOpen("roto.txt", &f));
    EXPECT_EQ((DWORD)ERROR_FILE_INVALID, GetLastError());
    EXPECT_EQ(2u, shownWithCaption("Error de archivo de datos"));
    EXPECT_EQ(2u, uiShown().size());
}

/* Arguments no retry can mend fail at once with 87. */
TEST_F(SafeKF, BadArgumentsFailWithoutPrompt)
{
    HKFILE f;
    ASSERT_TRUE(safeOpen("small.txt", &f));
    char buf[4];
    int32_t badHigh = 1;
    uint32_t at = 5;
    static const struct {
        const char *what;
        int (*call)(HKFILE f, char *buf, int32_t *high, uint32_t *at);
    } cases[] = {
        {"open without name", [](HKFILE, char *, int32_t *, uint32_t *) {
             HKFILE out;
             return safeOpen(NULL, &out);
         }},
        {"open without out", [](HKFILE, char *, int32_t *, uint32_t *) { return safeOpen("small.txt", NULL); }},
        {"size of null", [](HKFILE, char *, int32_t *, uint32_t *) { return (int)safeSize(NULL, NULL); }},
        {"seek of null", [](HKFILE, char *, int32_t *, uint32_t *) { return safeSeek(NULL, 0, NULL, 0, NULL); }},
        {"seek with high part", [](HKFILE f, char *, int32_t *high, uint32_t *at) {
             return safeSeek(f, 0, high, KFILE_SEEK_SET, at);
         }},
        {"read of null", [](HKFILE, char *buf, int32_t *, uint32_t *) { return safeRead(NULL, buf, 1); }},
        {"read without buffer", [](HKFILE f, char *, int32_t *, uint32_t *) { return safeRead(f, NULL, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uiScriptAnswers({IDOK});
        KErrSetCode(0);
        EXPECT_FALSE(c.call(f, buf, &badHigh, &at));
        EXPECT_EQ(87u, KErrGetCode());
        EXPECT_TRUE(uiShown().empty());
    }
    EXPECT_EQ(KFILE_INVALID_SIZE, at) << "the position is stored on a failed try too";
    safeClose(f);
}

/* The prompt itself: the path and the code in dialog 1304, Cancelar
 * logged with string 409; the last error is the caller's afterwards. */
TEST_F(SafeKF, ReadErrorPrompt)
{
    const char *path = "E:\\Disco\\setup.qar";
    char code[GH_TEXT_SIZE];
    errorText(ERROR_HANDLE_EOF, code);
    for (int answer : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(answer);
        logReset();
        uiScriptAnswers({answer});
        SetLastError(ERROR_HANDLE_EOF);
        EXPECT_EQ(answer == IDOK, readErrorPrompt(path));
        EXPECT_EQ((DWORD)ERROR_HANDLE_EOF, GetLastError());
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_EQ("Error de archivo de datos", uiShown()[0].caption);
        EXPECT_EQ(std::string(path) + "\n" + code + "\n(SafeKF:67)", uiShown()[0].text(IDC_ERROR_TEXT));
        EXPECT_EQ("&Reintentar", uiShown()[0].text(IDOK));
        std::string logged = "El programa de instalaci\xf3n no ha podido leer el siguiente archivo de datos.  "
                             "Es posible que el CD de Gloamhold no se encuentre en la unidad de CD-ROM.\n    " +
                             std::string(path) + "\n" + code + "\n(SafeKF:71)\n\n";
        if (answer == IDOK)
            EXPECT_EQ(std::string::npos, logText().find("no ha podido leer")) << logText();
        else
            EXPECT_NE(std::string::npos, logText().find(logged)) << logText();
    }
}

/* A read past the end never succeeds: each Reintentar tries again, and
 * Cancelar fails it with the reader's end-of-file code. */
TEST_F(SafeKF, FailingReadPromptsUntilCancelled)
{
    static const std::vector<int> scripts[] = {{IDCANCEL}, {IDOK, IDOK, IDCANCEL}};
    for (const auto &answers : scripts) {
        SCOPED_TRACE(answers.size());
        HKFILE f;
        ASSERT_TRUE(safeOpen("small.txt", &f));
        uiScriptAnswers(answers);
        char buf[16];
        EXPECT_FALSE(safeRead(f, buf, sizeof buf));
        EXPECT_EQ((DWORD)ERROR_HANDLE_EOF, GetLastError());
        ASSERT_EQ(answers.size(), uiShown().size());
        for (const UiShown &s : uiShown())
            EXPECT_EQ(0u, s.text(IDC_ERROR_TEXT).find(archiveName(discArchive) + "\n"))
                << "names the disc archive: " << s.text(IDC_ERROR_TEXT);
        safeClose(f);
    }
}

struct RetryWatch {
    HKFILE file;
    char *writable;          /* the page to make writable before Reintentar */
    uint32_t failedAt = 0;   /* the position the failed try left */
    int prompts = 0;
};

/* The user's side of a read that fails once: the destination's last page
 * is read-only, so the system refuses the read into it (ERROR_NOACCESS, a
 * real failure of the operating system's read, as a bad sector would give).
 * At the first prompt this thread notes where the failed try left the
 * file, makes the page writable and presses Reintentar; any further prompt
 * is counted and cancelled. */
static unsigned __stdcall retryOnce(void *param)
{
    RetryWatch *w = (RetryWatch *)param;
    HWND shown = NULL;
    for (;;) {
        HWND dialog = uiWaitForWindow(NULL, "Error de archivo de datos", w->prompts ? 3000 : 20000);
        if (!dialog)
            return 0;
        if (dialog == shown) {
            Sleep(20);
            continue;
        }
        shown = dialog;
        if (++w->prompts > 1) {
            uiPressButton(dialog, IDCANCEL);
            continue;
        }
        w->failedAt = KFileSeek(w->file, 0, NULL, KFILE_SEEK_CUR);
        DWORD old;
        VirtualProtect(w->writable, 4096, PAGE_READWRITE, &old);
        uiPressButton(dialog, IDOK);
    }
}

/* A retried read starts again where the read started, not where the
 * failed try left the position. The read begins inside the first sector
 * (delivered through the reader's sector cache) and goes on with whole
 * sectors read straight into the destination, which fail. */
TEST_F(SafeKF, RetriedReadStartsAtNotedPosition)
{
    const uint32_t start = 100, count = 12288 - start;
    char *buf = (char *)VirtualAlloc(NULL, 12288, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_TRUE(buf != NULL);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(buf + 8192, 4096, PAGE_READONLY, &old));

    RetryWatch watch;
    ASSERT_TRUE(safeOpen("data.bin", &watch.file));
    ASSERT_TRUE(safeSeek(watch.file, start, NULL, KFILE_SEEK_SET, NULL));
    watch.writable = buf + 8192;
    HANDLE user = (HANDLE)_beginthreadex(NULL, 0, retryOnce, &watch, 0, NULL);
    int ok = safeRead(watch.file, buf, count);
    WaitForSingleObject(user, 30000);
    CloseHandle(user);

    EXPECT_TRUE(ok);
    EXPECT_EQ(1, watch.prompts);
    EXPECT_EQ(4096u, watch.failedAt) << "the failed try delivered the first sector's part";
    EXPECT_TRUE(std::string(buf, count) == pattern().substr(start)) << "data from the noted position";
    safeClose(watch.file);
    VirtualFree(buf, 0, MEM_RELEASE);
}

/* No disc and the disc prompt cancelled: every operation fails without the
 * data-file prompt. Files stay readable after their archive was closed, so
 * the handle is good; only the disc is missing. */
TEST_F(SafeKF, NoDiscFailsWithoutDataFilePrompt)
{
    HKFILE f;
    ASSERT_TRUE(safeOpen("small.txt", &f));
    closeDiscArchive();
    useDisc(discDir("empty"));
    static const struct {
        const char *what;
        int (*call)(HKFILE f);
    } cases[] = {
        {"open", [](HKFILE) {
             HKFILE out;
             return safeOpen("small.txt", &out);
         }},
        {"size", [](HKFILE f) { return (int)safeSize(f, NULL); }},
        {"seek", [](HKFILE f) { return safeSeek(f, 0, NULL, KFILE_SEEK_SET, NULL); }},
        {"read", [](HKFILE f) {
             char c;
             return safeRead(f, &c, 1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uiScriptAnswers({IDCANCEL, IDCANCEL});
        EXPECT_FALSE(c.call(f));
        EXPECT_EQ((uint32_t)ERROR_NOT_READY, KErrGetCode());
        EXPECT_EQ(1u, shownWithCaption("Inserta el disco"));
        EXPECT_EQ(0u, shownWithCaption("Error de archivo de datos"));
        EXPECT_EQ(1u, uiShown().size());
    }
    safeClose(f);
}
