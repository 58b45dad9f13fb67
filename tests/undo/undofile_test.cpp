/* The uninstall data file: byte-exact stored forms of every kind, saves
 * that create and that append, the header test, the reader's refusals,
 * the limits of counted fields on both sides, saves that fail at every
 * changing call, and sweeps of damaged files. */
#include "tests/undo/UndoTest.h"
#include "install/undo/CtrlUndo.h"
#include "install/undo/LinkUndo.h"
#include "install/undo/MoveUndo.h"
#include "install/undo/UndoFile.h"
#include "install/undo/regundo.h"

#include <stdio.h>

#include <initializer_list>
#include <map>
#include <vector>

/* Hand-built pieces of the format: a little-endian integer, a text with
 * its NUL counted, the 31-byte header. */
static std::string le(uint32_t v)
{
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

static std::string text(const std::string &s)
{
    return le((uint32_t)s.size() + 1) + s + std::string(1, '\0');
}

static const std::string kHeader = std::string("Gloamhold Uninstall Data File\x1a", 30) + std::string(1, '\0');

static std::string orNone(const char *s)
{
    return s ? s : "-";
}

/* Every field of a record, for comparing a record with its reading. */
static std::string describe(UndoRecord *r)
{
    char buf[256];
    switch (r->type) {
    case UNDO_FILE: {
        FileUndo *f = (FileUndo *)r;
        snprintf(buf, sizeof buf, " src=%s archive=%s flags=%u extra=%s", orNone(f->source).c_str(),
                 orNone(f->archive).c_str(), f->flags, orNone(f->extra).c_str());
        return "file " + orNone(f->destination) + buf;
    }
    case UNDO_DIRECTORY:
        return "dir " + orNone(((DirUndo *)r)->path);
    case UNDO_LINK: {
        LinkUndo *l = (LinkUndo *)r;
        return "link " + orNone(l->linkFile) + " target=" + orNone(l->target) + " args=" + orNone(l->arguments);
    }
    case UNDO_MOVE:
        return "move " + orNone(((MoveUndo *)r)->from) + " -> " + orNone(((MoveUndo *)r)->to);
    case UNDO_REG_KEY: {
        RegKeyUndo *k = (RegKeyUndo *)r;
        snprintf(buf, sizeof buf, "key %08x ", k->root);
        return buf + orNone(k->path) + " flags=" + std::to_string(k->flags);
    }
    case UNDO_REG_VALUE: {
        RegValueUndo *v = (RegValueUndo *)r;
        snprintf(buf, sizeof buf, "value %08x ", v->root);
        std::string s = buf + orNone(v->path) + " " + orNone(v->name) + " type=" + std::to_string(v->valueType) +
                        " size=" + std::to_string(v->dataSize) + " data=";
        for (uint32_t i = 0; i < v->dataSize && i < 16; i++) {
            snprintf(buf, sizeof buf, "%02x", (unsigned char)v->data[i]);
            s += buf;
        }
        return s;
    }
    case UNDO_CONTROL:
        return "control " + std::to_string(((CtrlUndo *)r)->kind);
    default:
        return "?";
    }
}

/* The done list, head first. */
static std::vector<std::string> doneList(const CUndo &list)
{
    std::vector<std::string> out;
    for (UNDO *n = list.done; n; n = n->next)
        out.push_back(describe(n->record));
    return out;
}

/* Makes records the done list in this order (head first), as a run that
 * performed them last to first would. */
static void makeDone(CUndo &list, std::initializer_list<UndoRecord *> records)
{
    std::vector<UndoRecord *> v(records);
    for (size_t i = v.size(); i-- > 0;)
        list.addDone(v[i]);
}

/* One record on each list, to see them go. */
static void fillWithSentinels(CUndo &list)
{
    list.addToDo(new CtrlUndo(CTRL_NOP), UNDO_AT_END);
    list.addToDo(new CtrlUndo(CTRL_NOP), UNDO_AT_END);
    list.performNext();
}

static int listEmpty(const CUndo &list)
{
    return !list.toDo && !list.done && !list.toDoLast && !list.doneLast;
}

class UndoFileTest : public UndoTest {
protected:
    std::string path;
    void SetUp() override
    {
        UndoTest::SetUp();
        path = work + "\\Gloamhold.dat";
        DeleteFileA(path.c_str());
        uiScriptAnswers({});
    }
};

/* One file into a new folder below a drive root, the folder made first:
 * the file's record is newest, so it comes first. */
TEST_F(UndoFileTest, SaveOfARealRun)
{
    std::string disc = discDir();
    writePlainFile(disc + "\\a.txt", "abc");
    const std::string folder = "C:\\UndoNew", file = folder + "\\a.txt";
    DeleteFileA(file.c_str());
    RemoveDirectoryA(folder.c_str());
    CUndo list;
    list.addToDo(new DirUndo(folder.c_str()), UNDO_AT_END);
    list.addToDo(new FileUndo((disc + "\\a.txt").c_str(), file.c_str(), NULL, 0, NULL), UNDO_AT_END);
    ASSERT_EQ(2, list.performNext());
    ASSERT_EQ(2, list.performNext());
    ASSERT_TRUE(saveUninstallFile(&list, path.c_str()));
    EXPECT_EQ(kHeader + le(1) + text(file) + le(2) + text(folder), readPlainFile(path));
    list.undoAll();
    EXPECT_FALSE(isDir(folder));
    EXPECT_TRUE(uiShown().empty());
}

/* Each kind's stored form, built by hand from the layout, and what reads
 * back of it. Kinds that leave nothing to undo store nothing. */
TEST_F(UndoFileTest, StoredFormsByteExact)
{
    const std::string longPath = "C:\\" + std::string(297, 'p');
    ASSERT_EQ(300u, longPath.size());
    const std::string multi("a\0bc\0\0", 6);
    static const char kKey[] = "SOFTWARE\\Harrowby Entertainment\\Gloamhold";
    struct Case {
        const char *what;
        UndoRecord *record;
        std::string bytes;
        std::string readBack;
    } cases[] = {
        {"file", new FileUndo("data\\a.txt", "C:\\G\\a.txt", NULL, FILE_ARCHIVED | FILE_VOLUME, "Install_1"),
         le(1) + text("C:\\G\\a.txt"), "file C:\\G\\a.txt src=- archive=- flags=0 extra=-"},
        {"file of 300 characters", new FileUndo("a", longPath.c_str(), NULL, 0, NULL),
         le(1) + le(301) + longPath + std::string(1, '\0'), "file " + longPath + " src=- archive=- flags=0 extra=-"},
        {"persistent file", new FileUndo("a", "C:\\G\\keep", NULL, FILE_PERSISTENT, NULL), "", ""},
        {"file packed into an archive", new FileUndo("a", "in.bin", "C:\\G\\x.qar", FILE_IN_QAR, NULL), "", ""},
        {"archive of a block", new FileUndo(NULL, "C:\\G\\x.qar", NULL, FILE_CREATE_QAR, NULL),
         le(1) + text("C:\\G\\x.qar"), "file C:\\G\\x.qar src=- archive=- flags=0 extra=-"},
        {"directory", new DirUndo("C:\\G"), le(2) + text("C:\\G"), "dir C:\\G"},
        {"link", new LinkUndo("C:\\Menu\\Game.lnk", "C:\\G\\game.exe", "-w"), le(3) + text("C:\\Menu\\Game.lnk"),
         "link C:\\Menu\\Game.lnk target=- args=-"},
        {"move", new MoveUndo("C:\\a.txt", "C:\\G\\a.txt"), le(4) + text("C:\\a.txt") + text("C:\\G\\a.txt"),
         "move C:\\a.txt -> C:\\G\\a.txt"},
        {"delete", new MoveUndo("C:\\old.txt", NULL), "", ""},
        {"registry key", new RegKeyUndo(0x80000002u, kKey, REGKEY_KILLSUB),
         le(16) + le(0x80000002u) + text(kKey) + le(4), std::string("key 80000002 ") + kKey + " flags=4"},
        {"multi-string value", new RegValueUndo(0x80000001u, kKey, "Words", REG_MULTI_SZ, multi.data(), 6),
         le(32) + le(0x80000001u) + text(kKey) + text("Words") + le(7) + le(6) + multi,
         std::string("value 80000001 ") + kKey + " Words type=7 size=6 data=610062630000"},
        {"empty binary value", new RegValueUndo(0x80000000u, "k", "", REG_BINARY, NULL, 0),
         le(32) + le(0x80000000u) + text("k") + text("") + le(3) + le(0), "value 80000000 k  type=3 size=0 data="},
        {"control", new CtrlUndo(CTRL_NONCRITICAL), le(256) + le(3), "control 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(path.c_str());
        CUndo list;
        makeDone(list, {c.record});
        ASSERT_TRUE(saveUninstallFile(&list, path.c_str()));
        EXPECT_TRUE(readPlainFile(path) == kHeader + c.bytes);
        CUndo back;
        fillWithSentinels(back);
        ASSERT_TRUE(loadUninstallFile(&back, path.c_str()));
        EXPECT_TRUE(back.toDo == NULL);
        if (c.readBack.empty()) {
            EXPECT_TRUE(back.done == NULL);
        } else
            EXPECT_EQ(std::vector<std::string>{c.readBack}, doneList(back));
    }
}

/* A second save goes behind the first; reading puts each record at the
 * head, so the file's last record comes first. */
TEST_F(UndoFileTest, SecondSaveAppends)
{
    CUndo first, second;
    makeDone(first, {new CtrlUndo(CTRL_CRITICAL), new DirUndo("C:\\X")});
    makeDone(second, {new DirUndo("C:\\Y")});
    ASSERT_TRUE(saveUninstallFile(&first, path.c_str()));
    ASSERT_TRUE(saveUninstallFile(&second, path.c_str()));
    EXPECT_EQ(kHeader + le(256) + le(2) + le(2) + text("C:\\X") + le(2) + text("C:\\Y"), readPlainFile(path));
    CUndo back;
    ASSERT_TRUE(loadUninstallFile(&back, path.c_str()));
    EXPECT_EQ((std::vector<std::string>{"dir C:\\Y", "dir C:\\X", "control 2"}), doneList(back));
}

/* A file that does not begin with the header is replaced. */
TEST_F(UndoFileTest, OtherFileIsReplaced)
{
    for (const std::string &old : {std::string("some text of the user"), kHeader.substr(0, 30), std::string()}) {
        SCOPED_TRACE(old);
        writePlainFile(path, old);
        EXPECT_FALSE(isUninstallFile(path.c_str()));
        CUndo list;
        makeDone(list, {new DirUndo("C:\\G")});
        ASSERT_TRUE(saveUninstallFile(&list, path.c_str()));
        EXPECT_EQ(kHeader + le(2) + text("C:\\G"), readPlainFile(path));
    }
    EXPECT_TRUE(isUninstallFile(path.c_str()));
    EXPECT_FALSE(isUninstallFile((work + "\\missing.dat").c_str()));
    CUndo list;
    EXPECT_FALSE(saveUninstallFile(&list, ""));
    EXPECT_FALSE(saveUninstallFile(&list, NULL));
    EXPECT_EQ(87u, KErrGetCode());
}

/* Files read by hand: what loads and what is refused. A refusal leaves
 * both lists empty, whatever they held. */
TEST_F(UndoFileTest, ReaderAcceptsAndRefuses)
{
    const std::string t4094(4094, 't'), t4095(4095, 't');
    struct {
        const char *what;
        std::string body;
        int loads;
        size_t records;
    } cases[] = {
        {"only the header", "", 1, 0},
        {"a text of 4095 bytes", le(2) + text(t4094), 1, 1},
        {"registry data of 4096 bytes",
         le(32) + le(0x80000002u) + text("k") + text("v") + le(3) + le(4096) + std::string(4096, 'd'), 1, 1},
        {"registry data of 65536 bytes",
         le(32) + le(0x80000002u) + text("k") + text("v") + le(3) + le(65536) + std::string(65536, 'd'), 1, 1},
        {"a text of 4096 bytes", le(2) + text(t4095), 0, 0},
        {"registry data of 65537 bytes",
         le(32) + le(0x80000002u) + text("k") + text("v") + le(3) + le(65537) + std::string(65537, 'd'), 0, 0},
        {"a huge length", le(2) + le(0xFFFFFFFFu) + "abc", 0, 0},
        {"an empty text", le(2) + le(0), 0, 0},
        {"a text without its NUL", le(2) + le(3) + "abc", 0, 0},
        {"an unknown type", le(2) + text("C:\\a") + le(5) + text("C:\\b"), 0, 0},
        {"a type id cut short", le(2) + text("C:\\a") + std::string("\x02\0", 2), 0, 0},
        {"a last record cut in its text", le(2) + text("C:\\a") + le(4) + text("C:\\b") + le(5) + "C:", 0, 0},
        {"a last record cut before a field", le(2) + text("C:\\a") + le(16) + le(0x80000002u) + text("k"), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writePlainFile(path, kHeader + c.body);
        CUndo list;
        fillWithSentinels(list);
        EXPECT_EQ(c.loads, loadUninstallFile(&list, path.c_str()));
        EXPECT_TRUE(list.toDo == NULL);
        EXPECT_EQ(c.records, doneList(list).size());
        if (!c.loads) {
            EXPECT_EQ(1006u, GetLastError());
        }
    }
    writePlainFile(path, "Gloamhold Uninstall Data File\x1a");
    CUndo list;
    fillWithSentinels(list);
    EXPECT_FALSE(loadUninstallFile(&list, path.c_str()));
    EXPECT_TRUE(list.toDo != NULL && list.done != NULL) << "not a file of records: the lists stay";
    EXPECT_FALSE(loadUninstallFile(&list, (work + "\\missing.dat").c_str()));
    EXPECT_TRUE(uiShown().empty());
}

/* What the writer puts out reads back: it refuses exactly what the
 * reader refuses, before a byte of the record is written. */
TEST_F(UndoFileTest, WriterKeepsToTheReadersLimits)
{
    const std::string earlier = kHeader + le(2) + text("C:\\G");
    const std::string t4094(4094, 't'), t4095(4095, 't');
    const std::string d4096(4096, 'd'), d65536(65536, 'e'), d65537(65537, 'f');
    struct {
        const char *what;
        UndoRecord *record;
        int saves;
    } cases[] = {
        {"registry data of 4096 bytes", new RegValueUndo(0x80000002u, "k", "v", REG_BINARY, d4096.data(), 4096), 1},
        {"registry data of 65536 bytes", new RegValueUndo(0x80000002u, "k", "v", REG_BINARY, d65536.data(), 65536),
         1},
        {"a link file of 4095 bytes", new LinkUndo(t4094.c_str(), NULL, NULL), 1},
        {"registry data of 65537 bytes", new RegValueUndo(0x80000002u, "k", "v", REG_BINARY, d65537.data(), 65537),
         0},
        {"a link file of 4096 bytes", new LinkUndo(t4095.c_str(), NULL, NULL), 0},
        {"a key path of 4096 bytes", new RegKeyUndo(0x80000002u, t4095.c_str(), 0), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writePlainFile(path, earlier);
        std::string described = describe(c.record);
        CUndo list;
        makeDone(list, {new CtrlUndo(0), c.record});
        EXPECT_EQ(c.saves, saveUninstallFile(&list, path.c_str()));
        DWORD error = GetLastError();
        CUndo back;
        ASSERT_TRUE(loadUninstallFile(&back, path.c_str())) << "the file reads in either case";
        if (c.saves) {
            ASSERT_EQ(3u, doneList(back).size());
            EXPECT_EQ(described, doneList(back)[0]);
            if (c.record->type == UNDO_REG_VALUE) {
                RegValueUndo *v = (RegValueUndo *)back.done->record, *w = (RegValueUndo *)c.record;
                EXPECT_EQ(0, memcmp(v->data, w->data, w->dataSize));
            }
        } else {
            EXPECT_EQ(13u, error);
            EXPECT_TRUE(readPlainFile(path) == earlier);
        }
    }
}

/* A code no real call gives (the customer bit), distinct per call. */
static DWORD injected(unsigned k)
{
    return 0x20000000u + k;
}

/* Every changing call of a save fails in turn: the save fails with that
 * call's code and the file is as it was before, byte for byte (a new one
 * is not left behind). Afterwards the file still reads. */
TEST_F(UndoFileTest, FailedSaveLeavesTheFileAsItWas)
{
    const std::string earlier = kHeader + le(2) + text("C:\\Earlier") + le(256) + le(2);
    static const struct {
        const char *what;
        int existed;
    } cases[] = {{"append to an earlier installation's file", 1}, {"a new file", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto prepare = [&] {
            sysReset();
            DeleteFileA(path.c_str());
            if (c.existed)
                writePlainFile(path, earlier);
        };
        auto save = [&] {
            CUndo list;
            makeDone(list, {new DirUndo("C:\\G\\Sub"), new FileUndo("a", "C:\\G\\a.txt", NULL, 0, NULL),
                            new RegValueUndo(0x80000002u, "Key", "Name", REG_SZ, "value", 6), new CtrlUndo(3)});
            return saveUninstallFile(&list, path.c_str());
        };
        prepare();
        ASSERT_TRUE(save());
        const std::string complete = readPlainFile(path);
        const unsigned n = sysChangingCalls();
        /* The open or creation, a write per integer and per counted
           field's bytes, the close. */
        ASSERT_GE(n, 19u);
        for (unsigned k = 1; k <= n; k++) {
            SCOPED_TRACE("failing call " + std::to_string(k) + " of " + std::to_string(n));
            prepare();
            sysFailAt(k, injected(k));
            SetLastError(0);
            EXPECT_FALSE(save());
            EXPECT_EQ(injected(k), GetLastError());
            ASSERT_GE(sysChangingCalls(), k) << "the failure was never made";
            if (c.existed) {
                EXPECT_TRUE(readPlainFile(path) == earlier);
                CUndo back;
                EXPECT_TRUE(loadUninstallFile(&back, path.c_str()));
                EXPECT_EQ(2u, doneList(back).size());
            } else {
                EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
            }
        }
        prepare();
        ASSERT_TRUE(save());
        EXPECT_TRUE(readPlainFile(path) == complete);
        printf("[ saves ] %s: %u changing calls, each failed in turn\n", c.what, n);
    }
    EXPECT_TRUE(uiShown().empty());
}

/* A fixed-seed generator for the sweeps. */
static uint32_t nextRandom(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

/* A file of every stored kind, and the offsets where its records end. */
static std::string sweepFixture(std::vector<size_t> *ends)
{
    std::vector<std::string> records = {
        le(2) + text("C:\\Juegos"),
        le(1) + text("C:\\Juegos\\gh.exe"),
        le(3) + text("C:\\Menu\\Gloamhold.lnk"),
        le(4) + text("C:\\a.txt") + text("C:\\Juegos\\a.txt"),
        le(16) + le(0x80000002u) + text("SOFTWARE\\Harrowby") + le(1),
        le(32) + le(0x80000001u) + text("Software\\G") + text("Path") + le(1) + text("C:\\Juegos"),
        le(32) + le(0x80000001u) + text("Software\\G") + text("Empty") + le(3) + le(0),
        le(256) + le(2),
    };
    std::string file = kHeader;
    ends->assign(1, file.size());
    for (const std::string &r : records) {
        file += r;
        ends->push_back(file.size());
    }
    return file;
}

/* Every cut of the file: it loads exactly when it ends at a record's end
 * (with the records before the cut), and is refused otherwise. */
TEST_F(UndoFileTest, SweepOfCutFiles)
{
    std::vector<size_t> ends;
    const std::string file = sweepFixture(&ends);
    std::map<std::string, int> outcomes;
    for (size_t length = 0; length < file.size(); length++) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        writePlainFile(path, file.substr(0, length));
        CUndo list;
        fillWithSentinels(list);
        int loaded = loadUninstallFile(&list, path.c_str());
        size_t at = 0;
        while (at < ends.size() && ends[at] != length)
            at++;
        if (length < kHeader.size()) {
            outcomes["no header"]++;
            EXPECT_FALSE(loaded);
        } else if (at < ends.size()) {
            outcomes["loaded, records before the cut"]++;
            EXPECT_TRUE(loaded);
            EXPECT_EQ(at, doneList(list).size());
        } else {
            outcomes["refused"]++;
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(listEmpty(list));
        }
    }
    for (const auto &o : outcomes)
        printf("[ cuts ] %s: %d\n", o.first.c_str(), o.second);
    EXPECT_EQ(8, outcomes["loaded, records before the cut"]);
    EXPECT_TRUE(uiShown().empty());
}

/* Bytes changed at random (fixed seed): every file either loads with
 * records whose texts are whole, or is refused with both lists empty. */
TEST_F(UndoFileTest, SweepOfFlippedBytes)
{
    std::vector<size_t> ends;
    const std::string file = sweepFixture(&ends);
    std::map<std::string, int> outcomes;
    uint32_t seed = 20240611;
    for (int trial = 0; trial < 1500; trial++) {
        std::string damaged = file;
        int flips = 1 + nextRandom(&seed) % 4;
        for (int i = 0; i < flips; i++) {
            size_t at = nextRandom(&seed) % damaged.size();
            damaged[at] = (char)(damaged[at] ^ (1 + nextRandom(&seed) % 255));
        }
        writePlainFile(path, damaged);
        CUndo list;
        fillWithSentinels(list);
        if (!loadUninstallFile(&list, path.c_str())) {
            uint32_t code = GetLastError();
            outcomes[code == 1006 ? "refused as damaged" : "refused, code " + std::to_string(code)]++;
            bool headerHit = damaged.compare(0, kHeader.size(), kHeader) != 0;
            if (!headerHit) {
                EXPECT_TRUE(listEmpty(list)) << "trial " << trial;
            }
            continue;
        }
        outcomes[damaged == file ? "loaded unchanged" : "loaded"]++;
        for (const std::string &d : doneList(list))
            EXPECT_NE(std::string::npos, d.find(' ')) << "trial " << trial;
    }
    for (const auto &o : outcomes)
        printf("[ flips ] %s: %d\n", o.first.c_str(), o.second);
    EXPECT_GT(outcomes["refused as damaged"], 0);
    EXPECT_TRUE(uiShown().empty());
}
