/* Putting one file into an archive on the user's disk, and the reports of
 * its failures as install errors. */
#include "tests/disc/FakeDisc.h"
#include "archive/installer/QarUtil.h"
#include "install/engine/Progress.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

class QarUtil : public DiscTest {
protected:
    std::string dir;
    void SetUp() override
    {
        DiscTest::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        dir = std::string(temp) + "qarutil";
        CreateDirectoryA(dir.c_str(), NULL);
    }
    std::string fresh(const char *name)
    {
        std::string path = dir + "\\" + name;
        DeleteFileA(path.c_str());
        return path;
    }
};

static uint32_t hashTableSize(const std::string &path)
{
    std::string bytes = readPlainFile(path);
    QarHeader h;
    if (bytes.size() < QAR_HEADER_SIZE || !qarParseHeader((const uint8_t *)bytes.data(), &h))
        return 0;
    return h.hashCount;
}

/* The file as the archive reader gives it back; "" when it is not there. */
static std::string readBack(const std::string &archivePath, const char *name)
{
    HKARCHIVE a;
    if (!KFileOpenArchive(archivePath.c_str(), 0, 0, &a))
        return "";
    std::string data;
    HKFILE f;
    if (KFileOpenEx(a, name, 0, &f)) {
        data.resize(KFileSize(f, NULL));
        if (!data.empty() && !KFileRead(f, &data[0], (uint32_t)data.size(), NULL))
            data = "(unreadable)";
        KFileClose(f);
    }
    KFileCloseArchive(a);
    return data;
}

TEST_F(QarUtil, NewArchiveGetsTheGivenHashTable)
{
    std::string path = fresh("new.qar");
    uiScriptAnswers({});
    const std::string data(5000, 'n');
    EXPECT_EQ(1, qarAddFile(path.c_str(), "Data\\uno.txt", data.data(), (uint32_t)data.size(), 64, QAR_ADD_REPLACE));
    EXPECT_EQ(64u, hashTableSize(path));
    EXPECT_EQ(data, readBack(path, "Data\\uno.txt"));
    EXPECT_TRUE(uiShown().empty());
    EXPECT_TRUE(logIsClean());
}

/* An existing archive is updated in place and keeps its own table, with
 * the flags the install records pass (plain, and packed and enciphered). */
TEST_F(QarUtil, ExistingArchiveKeepsItsHashTable)
{
    std::string path = fresh("old.qar");
    ASSERT_EQ(1, qarAddFile(path.c_str(), "uno.txt", "primero", 7, 32, QAR_ADD_REPLACE));
    const std::string big(20000, 'b');
    EXPECT_EQ(1, qarAddFile(path.c_str(), "dos.txt", big.data(), (uint32_t)big.size(), 4096, 0x00030201));
    EXPECT_EQ(1, qarAddFile(path.c_str(), "uno.txt", "otra vez", 8, 4096, QAR_ADD_REPLACE));
    EXPECT_EQ(32u, hashTableSize(path));
    EXPECT_EQ("otra vez", readBack(path, "uno.txt"));
    EXPECT_EQ(big, readBack(path, "dos.txt"));
}

/* Failures: string 408 with the writer's error and the place; logged only
 * while install errors do not stop the install, else shown in 1309. The
 * caller sees the writer's error afterwards. */
TEST_F(QarUtil, FailuresAreInstallErrors)
{
    std::string notArchive = fresh("texto.qar");
    writePlainFile(notArchive, std::string(1024, 't'));
    std::string existing = fresh("lleno.qar");
    ASSERT_EQ(1, qarAddFile(existing.c_str(), "uno.txt", "1", 1, 16, QAR_ADD_REPLACE));
    static const struct {
        const char *what;
        int line;
    } kinds[] = {{"no folder", 32}, {"no archive", 32}, {"name there, no replace", 50}};
    for (int stop : {0, 1})
        for (const auto &k : kinds) {
            SCOPED_TRACE(std::string(k.what) + (stop ? ", stopping" : ", going on"));
            std::string path = k.line == 50 ? existing : !strcmp(k.what, "no folder") ? dir + "\\no\\x.qar" : notArchive;
            stopOnError = stop;
            logReset();
            uiScriptAnswers({IDOK});
            SetLastError(0);
            int result = qarAddFile(path.c_str(), "uno.txt", "2", 1, 16, 0);
            DWORD code = GetLastError();
            EXPECT_NE(0u, code) << "the writer's error";
            char codeText[GH_TEXT_SIZE];
            errorText(code, codeText);
            std::string text = "El programa de instalaci\xf3n no ha podido a\xf1" "adir el siguiente archivo a " + path +
                               ":\n    uno.txt\n" + codeText + "\n(QarUtil:" + std::to_string(k.line) + ")";
            EXPECT_EQ(stop ? 0 : 1, result);
            EXPECT_NE(std::string::npos, logText().find(text)) << logText();
            if (stop) {
                ASSERT_EQ(1u, uiShown().size());
                EXPECT_EQ("Error", uiShown()[0].caption);
                EXPECT_EQ(text + "\n\nInstalaci\xf3n cancelada.", uiShown()[0].text(IDC_ERROR_TEXT));
            } else {
                EXPECT_TRUE(uiShown().empty());
            }
        }
    EXPECT_EQ("1", readBack(existing, "uno.txt")) << "a refused add leaves the archive as it was";
    EXPECT_EQ(std::string(1024, 't'), readPlainFile(notArchive));
}
