/* Install scripts carried out end to end on a fake install disc: the
 * files land with their bytes, archives are built on the disk, the
 * uninstall data file reads back, a failure at any changing call rolls the
 * machine back to what it was, and paths that climb out are refused. */
#include "tests/iscript/IScriptTest.h"
#include "tests/support/FileTree.h"
#include "archive/KFile.h"
#include "install/engine/ProgressDlg.h"
#include "install/undo/FileCipher.h"
#include "install/undo/UndoFile.h"
#include "resources/resource.h"

#include <map>

static const std::string kA = pattern(5000), kPlain = pattern(9000);
static const std::string kKeep = "guardado\r\n";

typedef FileTree Tree;

static Tree snapshot(const std::string &root)
{
    return treeOf(root);
}

static std::string listTree(const Tree &t)
{
    std::string s;
    for (const auto &e : t)
        s += e.first + (e.second == "<dir>" ? "/" : " " + std::to_string(e.second.size())) + "\n";
    return s;
}

/* A file of an archive on the disk, read with the archive reader. */
static std::string archivedFile(const std::string &archive, const char *name)
{
    HKARCHIVE a;
    std::string bytes = "<missing>";
    if (!KFileOpenArchive(archive.c_str(), 1000, 0, &a))
        return "<no archive>";
    HKFILE f;
    if (KFileOpenEx(a, name, 0, &f)) {
        uint32_t size = KFileSize(f, NULL), got = 0;
        bytes.assign(size, 0);
        if (!KFileRead(f, &bytes[0], size, &got) || got != size)
            bytes = "<short>";
        KFileClose(f);
    }
    KFileCloseArchive(a);
    return bytes;
}

/* The records an uninstall data file keeps of a to-do list, in the order
 * they were performed (which is the order a loaded file gives back). */
static std::vector<std::string> keptLines(CUndo &list)
{
    std::vector<std::string> lines;
    for (UNDO *n = list.toDo; n; n = n->next) {
        UndoRecord *r = n->record;
        if (r->type == UNDO_FILE) {
            FileUndo *f = (FileUndo *)r;
            if (!(f->flags & (FILE_PERSISTENT | FILE_IN_QAR)))
                lines.push_back("file - > " + std::string(f->destination) + " 0x0000");
        } else if (r->type != UNDO_MOVE || ((MoveUndo *)r)->to) {
            lines.push_back(describe(r));
        }
    }
    return lines;
}

static std::vector<std::string> doneLines(CUndo &list)
{
    std::vector<std::string> lines;
    for (UNDO *n = list.done; n; n = n->next)
        lines.push_back(describe(n->record));
    return lines;
}

class Run : public IScriptTest {
protected:
    std::string disc, app, datFile;
    void SetUp() override
    {
        IScriptTest::SetUp();
        disc = discDir();
        writeArchive(disc + "\\setup.qar", {{"data\\a.bin", kA}, {"data\\b.txt", "hola"}, {"data\\keep.txt", kKeep}});
        writePlainFile(disc + "\\ghdata.qar", "data");
        CreateDirectoryA((disc + "\\plain").c_str(), NULL);
        writePlainFile(disc + "\\plain\\p.bin", kPlain);
        writePlainFile(disc + "\\secret.txt", "secret");
        useDisc(disc);
        removeTree(work);
        CreateDirectoryA(work.c_str(), NULL);
        app = work + "\\app";
        datFile = work + "\\gh.dat";
        /* The program opens the install disc's archive as it starts. */
        ensureDiscArchive();
        ASSERT_TRUE(archiveFileExists("data\\a.bin")) << GetLastError() << " " << disc;
        ASSERT_TRUE(archiveFileExists("data\\b.txt")) << GetLastError() << " " << disc;
    }
    /* Every block kind, a move, and a control record. */
    std::string fullScript()
    {
        return "uninstallfile \"" + datFile + "\" ;\n"
               "string dest = \"" + app + "\" ;\n"
               "fileblock data = $(dest) archived { a.bin b.txt (save.dat created) (keep.txt persistent) }\n"
               "controlflag critical ;\n"
               "fileblock \"" + disc + "\\plain\" = $(dest)\\sub { p.bin }\n"
               "fileblock data = $(dest)\\pack.qar createqar archived { a.bin (b.txt qarraw) (keep.txt encryptfile Clave) }\n"
               "fileblock \"" + disc + "\\plain\" = $(dest)\\vol { (p.bin volume Install_1) }\n"
               "movefile $(dest)\\b.txt $(dest)\\moved\\b2.txt ;\n";
    }
};

TEST_F(Run, EveryBlockKindEndToEnd)
{
    scriptTexts["t.is"] = fullScript();
    uiScriptAnswers({});
    std::vector<std::string> kept;
    {
        IScript s("t.is");
        ASSERT_EQ(1, s.run());
        kept = keptLines(s.records);
        ASSERT_EQ(1, s.finishInstall()) << logText();
    }
    EXPECT_TRUE(uiShown().empty()) << (uiShown().empty() ? "" : uiShown()[0].allText());
    EXPECT_TRUE(readPlainFile(app + "\\a.bin") == kA);
    EXPECT_EQ("hola", readPlainFile(app + "\\moved\\b2.txt"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((app + "\\b.txt").c_str())) << "moved away";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((app + "\\save.dat").c_str())) << "created: only registered";
    EXPECT_EQ(kKeep, readPlainFile(app + "\\keep.txt"));
    EXPECT_TRUE(readPlainFile(app + "\\sub\\p.bin") == kPlain);
    EXPECT_TRUE(readPlainFile(app + "\\vol\\p.bin") == kPlain);

    std::string pack = app + "\\pack.qar";
    EXPECT_TRUE(archivedFile(pack, "a.bin") == kA);
    EXPECT_EQ("hola", archivedFile(pack, "b.txt"));
    std::string sealed = archivedFile(pack, "keep.txt");
    ASSERT_EQ(cipherLength((uint32_t)kKeep.size() + 1), sealed.size());
    uint32_t n = 0;
    ASSERT_TRUE(fileDecipher((uint8_t *)&sealed[0], (uint32_t)sealed.size(), "Clave", &n));
    EXPECT_EQ(kKeep + '\0', sealed.substr(0, n)) << "the bytes and the NUL of their read";

    CUndo loaded;
    ASSERT_TRUE(loadUninstallFile(&loaded, datFile.c_str()));
    EXPECT_EQ(joined(kept), joined(doneLines(loaded)));
    EXPECT_NE(std::string::npos, joined(kept).find("file - > " + pack)) << "the archive's own record is kept";
    EXPECT_NE(std::string::npos, logText().find("completada.")) << logText();
}

/* The weights: a created entry 0, a volume entry its label's megabytes,
 * an archive 128 KB; plus clusters for files measured from their source. */
TEST_F(Run, RecordWeights)
{
    scriptTexts["t.is"] = "fileblock data = C:\\gh archived { (save.dat created) (b.txt volume Play_650) a.bin }"
                          "fileblock data = C:\\gh\\g.qar createqar archived { }";
    IScript s("t.is");
    ASSERT_EQ(1, s.run());
    std::vector<uint32_t> sizes;
    for (UNDO *n = s.records.toDo; n; n = n->next)
        if (n->record->type == UNDO_FILE)
            sizes.push_back(n->record->size());
    ASSERT_EQ(4u, sizes.size());
    EXPECT_EQ(0u, sizes[0]);
    EXPECT_EQ(681574400u, sizes[1]);
    EXPECT_EQ(5000u + FAKE_CLUSTER, sizes[2]);
    EXPECT_EQ(131072u, sizes[3]);
}

/* Without an uninstall file nothing is performed and string 806 shows;
 * without perform (the "iscript" condition) nothing is performed either. */
TEST_F(Run, EntryPoint)
{
    scriptTexts["t.is"] = "fileblock data = \"" + app + "\" archived { a.bin }";
    uiScriptAnswers({IDOK});
    EXPECT_EQ(0, runInstallScript("t.is", 1));
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("No se ha especificado ning"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(app.c_str()));

    scriptTexts["t.is"] = fullScript();
    uiScriptAnswers({});
    EXPECT_EQ(1, runInstallScript("t.is", 0));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(app.c_str()));
    EXPECT_TRUE(uiShown().empty());

    EXPECT_EQ(1, runInstallScript("t.is", 1));
    EXPECT_TRUE(readPlainFile(app + "\\a.bin") == kA);
    EXPECT_EQ(0, runInstallScript("missing.is", 0)) << "a script that cannot be loaded";
}

/* A failure at any one changing call of the run leaves the machine as it
 * was: the folders, the earlier files and the earlier uninstall data. */
TEST_F(Run, RollbackAtEveryChangingCall)
{
    scriptTexts["t.is"] = fullScript();
    CreateDirectoryA(app.c_str(), NULL);
    writePlainFile(app + "\\old.txt", "earlier");
    {
        CUndo earlier;
        earlier.addToDo(new DirUndo("C:\\earlier"), UNDO_AT_END);
        earlier.performNext();
        ASSERT_TRUE(saveUninstallFile(&earlier, datFile.c_str()));
        earlier.undoAll();
    }
    const Tree before = snapshot(work);

    sysReset();
    uiScriptAnswers({});
    ASSERT_EQ(1, runInstallScript("t.is", 1));
    unsigned calls = sysChangingCalls();
    const Tree after = snapshot(work);
    ASSERT_GT(calls, 20u);

    int failed = 0;
    for (unsigned n = 1; n <= calls; n++) {
        removeTree(work);
        CreateDirectoryA(work.c_str(), NULL);
        CreateDirectoryA(app.c_str(), NULL);
        writePlainFile(app + "\\old.txt", "earlier");
        {
            CUndo earlier;
            earlier.addToDo(new DirUndo("C:\\earlier"), UNDO_AT_END);
            earlier.performNext();
            saveUninstallFile(&earlier, datFile.c_str());
            earlier.undoAll();
        }
        ASSERT_EQ(listTree(before), listTree(snapshot(work))) << n;
        sysReset();
        sysFailAt(n, ERROR_ACCESS_DENIED);
        uiScriptAnswers(std::vector<int>(8, IDOK));
        int ok = runInstallScript("t.is", 1);
        sysReset();
        Tree now = snapshot(work);
        if (ok) {
            EXPECT_EQ(listTree(after), listTree(now)) << "call " << n << " was absorbed";
            continue;
        }
        failed++;
        EXPECT_EQ(listTree(before), listTree(now)) << "call " << n;
        EXPECT_TRUE(before == now) << "call " << n << ": the bytes";
    }
    EXPECT_GT(failed, (int)calls / 2) << calls;
}

/* A failure in the middle with stopOnError cleared is only logged and the
 * run goes on; controlflag critical restores stopping. */
TEST_F(Run, NonCriticalFailuresAreLogged)
{
    scriptTexts["t.is"] = "uninstallfile \"" + datFile + "\" ; controlflag noncritical ;"
                          "fileblock \"" + disc + "\\plain\" = \"" + app + "\" { p.bin }"
                          "controlflag critical ; fileblock data = \"" + app + "\" archived { a.bin }";
    /* The copy of p.bin: its destination cannot be made. */
    CreateDirectoryA(app.c_str(), NULL);
    CreateDirectoryA((app + "\\p.bin").c_str(), NULL);
    uiScriptAnswers({});
    EXPECT_EQ(1, runInstallScript("t.is", 1));
    ASSERT_EQ(1u, uiShown().size()) << "only the warning with details at the end";
    EXPECT_EQ("Advertencia", uiShown()[0].caption);
    EXPECT_TRUE(readPlainFile(app + "\\a.bin") == kA);
    EXPECT_NE(std::string::npos, logText().find("no ha podido copiar el archivo")) << logText();
    EXPECT_TRUE(stopOnError);
}

/* Sources that climb out of their folder and destinations made from a
 * symbol that climbs out of the install folder are refused; nothing is
 * written outside. */
TEST_F(Run, ClimbingPathsAreRefused)
{
    static const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"destination symbol", "string dest = \"" + app + "\\..\\..\\outside\" ;"
                               "fileblock data = $(dest) archived { a.bin }"},
        {"destination entry", "fileblock data = \"" + app + "\" archived { (..\\..\\a.bin) }"},
        {"disc source", "fileblock \"" + disc + "\\plain\" = \"" + app + "\" { ..\\secret.txt }"},
        {"created entry", "fileblock data = \"" + app + "\" created { ..\\victim.txt }"},
    };
    writePlainFile(work + "\\victim.txt", "stays");
    for (const auto &c : cases) {
        for (int critical = 1; critical >= 0; critical--) {
            scriptTexts["t.is"] = "uninstallfile \"" + datFile + "\" ; " + c.text +
                                  " fileblock data = C:\\engine\\rollback-" + std::to_string(critical) +
                                  " archived { (keep.txt) } fileblock data = \"" + app + "\" created { ..\\victim.txt }";
            stopOnError = critical;
            uiScriptAnswers(std::vector<int>(4, IDOK));
            runInstallScript("t.is", 1);
            EXPECT_EQ("stays", readPlainFile(work + "\\victim.txt")) << c.name;
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((work + "\\a.bin").c_str())) << c.name;
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\engine\\outside")) << c.name;
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\outside")) << c.name;
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((work + "\\secret.txt").c_str())) << c.name;
            if (critical) {
                EXPECT_FALSE(uiShown().empty()) << c.name << ": the refusal is reported";
            }
            removeTree(app);
            removeTree("C:\\engine\\rollback-" + std::to_string(critical));
            DeleteFileA(datFile.c_str());
        }
    }
}

/* After three prompts for missing sources the check asks no more; the
 * copy then reports what is still missing. */
TEST_F(Run, MissingSourcePromptLimit)
{
    scriptTexts["t.is"] = "uninstallfile \"" + datFile + "\" ;"
                          "fileblock data = \"" + app + "\" archived { m1 m2 m3 m4 m5 }";
    uiScriptAnswers(std::vector<int>(10, IDOK));
    EXPECT_EQ(0, runInstallScript("t.is", 1));
    size_t prompts = 0, reports = 0;
    for (const UiShown &s : uiShown()) {
        prompts += s.allText().find("Reintentar") != std::string::npos;
        reports += s.allText().find("no ha podido copiar") != std::string::npos;
    }
    /* Retry on m1 three times, then no more prompts: the first copy
       reports and stops the run. */
    EXPECT_EQ(3u, prompts) << uiShown().size();
    EXPECT_EQ(1u, reports);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(app.c_str())) << "rolled back";
}

/* Files on another disc: a file whose labelled disc is not in the drive
 * passes the check unasked and is looked for when it is copied; found on
 * the second disc it is copied without a prompt, and a missing one asks
 * for its disc by name, whose refusal cancels and rolls back the run. */
TEST_F(Run, FilesOnAnotherDisc)
{
    std::string play = discDir("-play");
    writeArchive(play + "\\PlayGH.qar", {{"marker", "x"}});
    writePlainFile(play + "\\ghmusic.qar", "music");
    writePlainFile(play + "\\m.bin", kPlain);
    /* The script names the play disc's drive as D:; the lookup finds the
       file on E:, where the disc is. */
    std::string onPlay = "D:" + play.substr(2);
    scriptTexts["t.is"] = "uninstallfile \"" + datFile + "\" ;"
                          "fileblock data = \"" + app + "\" archived { a.bin }"
                          "fileblock \"" + onPlay + "\" = \"" + app + "\" { (m.bin volume Play_2) }";
    uiScriptAnswers({});
    EXPECT_EQ(1, runInstallScript("t.is", 1));
    EXPECT_TRUE(uiShown().empty()) << (uiShown().empty() ? "" : uiShown()[0].allText());
    EXPECT_TRUE(readPlainFile(app + "\\m.bin") == kPlain);

    removeTree(app);
    DeleteFileA(datFile.c_str());
    DeleteFileA((play + "\\m.bin").c_str());
    uiScriptAnswers({IDCANCEL});
    EXPECT_EQ(0, runInstallScript("t.is", 1));
    /* The progress dialog itself then says "Cancelada." and ends. */
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ("Inserta el disco", uiShown()[0].caption);
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("Jugar")) << uiShown()[0].allText();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(app.c_str())) << "the archived copy was undone";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(datFile.c_str()));
    EXPECT_FALSE(isInstallRunning());
}

/* An archive that is already there gets the entries beside its own; a
 * rollback puts it back byte for byte instead of deleting it. */
TEST_F(Run, ExistingArchive)
{
    std::string pack = app + "\\pack.qar";
    CreateDirectoryA(app.c_str(), NULL);
    writeArchive(pack, {{"old.sav", "partida"}}, 4096);
    const std::string original = readPlainFile(pack);
    std::string script = "uninstallfile \"" + datFile + "\" ;"
                         "fileblock data = \"" + pack + "\" createqar archived { a.bin }";
    scriptTexts["t.is"] = script;
    uiScriptAnswers({});
    ASSERT_EQ(1, runInstallScript("t.is", 1));
    EXPECT_EQ("partida", archivedFile(pack, "old.sav"));
    EXPECT_TRUE(archivedFile(pack, "a.bin") == kA);

    writeArchive(pack, {{"old.sav", "partida"}}, 4096);
    /* A later copy fails: its destination is a folder. */
    CreateDirectoryA((app + "\\b.txt").c_str(), NULL);
    scriptTexts["t.is"] = script + "fileblock data = \"" + app + "\" archived { b.txt }";
    uiScriptAnswers({IDOK});
    EXPECT_EQ(0, runInstallScript("t.is", 1));
    EXPECT_TRUE(readPlainFile(pack) == original) << "the archive as it was";
    EXPECT_EQ("<missing>", archivedFile(pack, "a.bin"));
}

/* Deletions carried out: a file goes, a tree of empty folders goes; a
 * folder that holds files loses only its empty sub-folders and fails the
 * run with string 404. */
TEST_F(Run, Deletions)
{
    std::string tree = work + "\\tree", full = work + "\\full";
    CreateDirectoryA(tree.c_str(), NULL);
    CreateDirectoryA((tree + "\\a").c_str(), NULL);
    CreateDirectoryA((tree + "\\a\\b").c_str(), NULL);
    writePlainFile(work + "\\file.txt", "x");
    std::string base = "uninstallfile \"" + datFile + "\" ; deletefile \"" + work + "\\file.txt\" ;"
                       "deletefile \"" + tree + "\" ; deletefile \"" + work + "\\not-there\" ;";
    scriptTexts["t.is"] = base;
    uiScriptAnswers({});
    EXPECT_EQ(1, runInstallScript("t.is", 1));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((work + "\\file.txt").c_str()));
    EXPECT_FALSE(isDir(tree));
    CUndo loaded;
    ASSERT_TRUE(loadUninstallFile(&loaded, datFile.c_str()));
    EXPECT_TRUE(loaded.done == NULL) << "deletions are not kept";

    CreateDirectoryA(full.c_str(), NULL);
    CreateDirectoryA((full + "\\empty").c_str(), NULL);
    writePlainFile(full + "\\kept.txt", "x");
    scriptTexts["t.is"] = "uninstallfile \"" + datFile + "\" ; deletefile \"" + full + "\" ;";
    uiScriptAnswers({IDOK});
    EXPECT_EQ(0, runInstallScript("t.is", 1));
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("no ha podido borrar el archivo")) << uiShown()[0].allText();
    EXPECT_EQ("x", readPlainFile(full + "\\kept.txt"));
    EXPECT_FALSE(isDir(full + "\\empty"));
}
