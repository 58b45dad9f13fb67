/* The install script as read: the records each statement makes (kinds,
 * paths, flags, extras), the statements that act at once, and the fatal
 * end of malformed scripts. */
#include "tests/iscript/IScriptTest.h"
#include "install/engine/DiskSpace.h"
#include "resources/resource.h"

#include <map>

class Statements : public IScriptTest {
protected:
    /* Reads text as the script "t.is"; the result of run. */
    int read(IScript &s) { return s.run(); }
};

// Asks the system for the folder, so the expected records hold on a machine where Windows is
// installed elsewhere than C:\Windows.
static std::string windowsDir()
{
    char w[MAX_PATH];
    GetWindowsDirectoryA(w, sizeof w);
    return w;
}

TEST_F(Statements, RecordsOfEachStatement)
{
    const std::string win = windowsDir();
    // The hexadecimal number is the sum of the block's flags and the entry's own. From the rows:
    // persistent 1, archived 2, created 4, createqar 0x10, inside an archive 0x20, encryptfile
    // 0x80, system 0x100, qarraw 0x800, volume 0x4000. So "b qarraw encryptfile key" in an
    // archived block that makes an archive gives 0x800 + 0x80 + 0x20 + 2 = 0x08a2. The word behind
    // the number is the extra, a volume or a key; with two keys k2 replaces k1, yet the flag is
    // set once.
    static const struct {
        const char *name;
        std::string text;
        std::string records;
    } cases[] = {
        {"every folder below the drive, then the file",
         "fileblock data = C:\\gh\\a\\b { x.txt }",
         "dir C:\\gh\ndir C:\\gh\\a\ndir C:\\gh\\a\\b\nfile data\\x.txt > C:\\gh\\a\\b\\x.txt 0x0000\n"},
        {"trailing backslash, quoted names, several entries",
         "fileblock \"my data\" = C:\\gh\\ { a.txt \"b c.txt\" }",
         "dir C:\\gh\nfile my data\\a.txt > C:\\gh\\a.txt 0x0000\nfile my data\\b c.txt > C:\\gh\\b c.txt 0x0000\n"},
        {"block flags are inherited, entry words added, the last extra wins",
         "fileblock s = C:\\gh ARCHIVED Persistent { a (b created) (c volume Play_650) "
         "(d encryptfile k1 encryptfile k2 system) (e link killonreboot qarraw) }",
         "dir C:\\gh\nfile s\\a > C:\\gh\\a 0x0003\nfile s\\b > C:\\gh\\b 0x0007\n"
         "file s\\c > C:\\gh\\c 0x4003 Play_650\nfile s\\d > C:\\gh\\d 0x0183 k2\n"
         "file s\\e > C:\\gh\\e 0x0c0b\n"},
        {"an archive: its folders, its own record, entries named inside it",
         "fileblock s = C:\\gh\\q\\g.qar createqar archived { a (b qarraw encryptfile key) }",
         "dir C:\\gh\ndir C:\\gh\\q\nfile - > C:\\gh\\q\\g.qar 0x0012\n"
         "file s\\a > a in C:\\gh\\q\\g.qar 0x0022\nfile s\\b > b in C:\\gh\\q\\g.qar 0x08a2 key\n"},
        {"an existing folder of the Windows directory is never recorded",
         "fileblock s = \"" + win + "\" { a }",
         "file s\\a > " + win + "\\a 0x0000\n"},
        {"a new folder below the Windows directory is",
         "fileblock s = \"" + win + "\\ghnew\" { a }",
         "dir " + win + "\\ghnew\nfile s\\a > " + win + "\\ghnew\\a 0x0000\n"},
        {"the path \".\" as source gives the bare name",
         "fileblock . = C:\\gh { a }", "dir C:\\gh\nfile a > C:\\gh\\a 0x0000\n"},
        {"moves record the target's folders; deletes none",
         "movefile C:\\x\\old.txt C:\\gh\\n\\new.txt ; deletefile C:\\gh\\z ; movefile a b ;",
         "dir C:\\gh\ndir C:\\gh\\n\nmove C:\\x\\old.txt > C:\\gh\\n\\new.txt\ndelete C:\\gh\\z\nmove a > b\n"},
        {"control records",
         "controlflag nop ; controlflag CancelOff ; controlflag critical ; controlflag noncritical ;",
         "ctrl 0\nctrl 1\nctrl 2\nctrl 3\n"},
        {"an empty block still records its folders",
         "fileblock s = C:\\gh { }", "dir C:\\gh\n"},
        {"conditions pick the statements",
         "if (true) { deletefile a ; } if (false) { deletefile b ; } if (not false) { deletefile c ; }",
         "delete a\ndelete c\n"},
    };
    for (const auto &c : cases) {
        scriptTexts["t.is"] = c.text;
        IScript s("t.is");
        EXPECT_EQ(1, s.run()) << c.name;
        // Compares the whole list as text, so a missing, surplus or reordered record fails as well
        // as a wrong one. The order matters: a folder has to come before the folders and files
        // inside it.
        EXPECT_EQ(c.records, joined(toDoLines(s.records))) << c.name;
        EXPECT_TRUE(s.records.done == NULL) << c.name << ": nothing performed while reading";
    }
}

/* Symbols are seen by the statements after them, at once. */
TEST_F(Statements, AssignmentsActAtOnce)
{
    // Dest is set with a capital and read as $(dest), so symbol names ignore case. 0x1F equals 31,
    // which makes the condition true only if the hexadecimal form is understood.
    scriptTexts["t.is"] = "string Dest = \"C:\\Program Files\\gh\" ; dword n = 0x1F ; dword m = 12 ;"
                          "fileblock s = $(dest) { a } "
                          "if (equalvals $(n) 31) { string seen = yes ; }"
                          "dword bad = word ; string dest = other ;";
    IScript s("t.is");
    ASSERT_EQ(1, s.run());
    EXPECT_EQ("other", symbol("dest"));
    EXPECT_EQ("yes", symbol("seen"));
    EXPECT_EQ(12, *(int32_t *)symValue(symFind("m")));
    EXPECT_EQ(0, *(int32_t *)symValue(symFind("bad"))) << "a word that is no number";
    // dest is "other" by now, but the records still hold the old path: $(dest) was replaced by its
    // value when the fileblock was read, not when the records are used.
    EXPECT_EQ("dir C:\\Program Files\ndir C:\\Program Files\\gh\nfile s\\a > C:\\Program Files\\gh\\a 0x0000\n",
              joined(toDoLines(s.records)));
}

/* Message-box prompts: without a name only Yes, OK, Retry and Ignore go
 * on; with one the button's word is stored. */
TEST_F(Statements, MessageBoxPrompts)
{
    // The same button can give either result: IDNO without a name stops the script with 0, while
    // with the name answer it stores "no" and run gives 1. A script that names a symbol must
    // therefore test the answer itself.
    static const struct {
        const char *text;
        int button;
        int result;
        const char *stored;
    } cases[] = {
        {"prompt yesno \"Hola mundo\" Titulo ;", IDNO, 0, NULL},
        {"prompt yesno \"Hola mundo\" Titulo ;", IDYES, 1, NULL},
        {"prompt YesNo \"Hola mundo\" Titulo answer ;", IDNO, 1, "no"},
        {"prompt okcancel t c answer ;", IDCANCEL, 1, "cancel"},
        {"prompt okcancel t c ;", IDCANCEL, 0, NULL},
        {"prompt ok t c ;", IDOK, 1, NULL},
        {"prompt retrycancel t c answer ;", IDRETRY, 1, "retry"},
        {"prompt abortretryignore t c ;", IDIGNORE, 1, NULL},
        {"prompt abortretryignore t c ;", IDABORT, 0, NULL},
        {"prompt yesnocancel t c answer ;", IDCANCEL, 1, "cancel"},
    };
    for (const auto &c : cases) {
        scriptTexts["t.is"] = std::string(c.text) + " string after = 1 ;";
        // Both symbols outlive the script object, so each case puts them back. Without this an
        // answer or an "after" of 1 left by the previous case could pass for a result of this one.
        defineStringSymbol("answer", "unset");
        defineStringSymbol("after", "0");
        uiScriptAnswers({c.button});
        IScript s("t.is");
        EXPECT_EQ(c.result, s.run()) << c.text;
        ASSERT_EQ(1u, uiShown().size()) << c.text;
        // The text comes before the caption in the statement: "Hola mundo" is the message and
        // Titulo the caption, or t and c in the short cases.
        EXPECT_EQ(strstr(c.text, "Titulo") ? "Titulo" : "c", uiShown()[0].caption) << c.text;
        EXPECT_EQ(c.stored ? c.stored : "unset", symbol("answer")) << c.text;
        EXPECT_EQ(c.result ? "1" : "0", symbol("after")) << c.text << ": the script stops at a failed prompt";
    }
}

TEST_F(Statements, FailEndsTheScript)
{
    // With no words fail ends the script silently, with one it shows the text under a standard
    // caption, and with two the second word is the caption.
    static const struct {
        const char *text;
        const char *caption;  /* NULL: nothing shown */
        const char *shown;
    } cases[] = {
        {"fail ;", NULL, NULL},
        {"fail \"Falta el disco\" ;", "No se ha podido instalar.", "Falta el disco"},
        {"fail Texto Aviso ;", "Aviso", "Texto"},
    };
    for (const auto &c : cases) {
        scriptTexts["t.is"] = std::string(c.text) + " deletefile x ;";
        uiScriptAnswers({IDOK});
        IScript s("t.is");
        EXPECT_EQ(0, s.run()) << c.text;
        EXPECT_TRUE(s.records.toDo == NULL) << c.text << ": nothing after fail is read";
        if (!c.caption) {
            EXPECT_TRUE(uiShown().empty()) << c.text;
            // With no box shown there is no element 0, so the checks below must be skipped.
            continue;
        }
        ASSERT_EQ(1u, uiShown().size()) << c.text;
        EXPECT_EQ(c.caption, uiShown()[0].caption) << c.text;
        EXPECT_NE(std::string::npos, uiShown()[0].allText().find(c.shown)) << c.text;
    }
}

/* Each path named is tested for creatability at once; the last wins. An
 * uncreatable one shows string 805 and ends the script. */
TEST_F(Statements, UninstallFile)
{
    std::string first = work + "\\one.dat", second = work + "\\two.dat";
    scriptTexts["t.is"] = "uninstallfile \"" + first + "\" ; uninstallfile \"" + second + "\" ;";
    // No answer is queued because creatable paths must bring up no box at all.
    uiScriptAnswers({});
    {
        // The inner block destroys this script before the disk is checked and before the second
        // script is made.
        IScript s("t.is");
        EXPECT_EQ(1, s.run());
        EXPECT_EQ(second, s.uninstallFile);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(first.c_str())) << "the probe leaves nothing";
    EXPECT_TRUE(uiShown().empty());

    // The parent folders do not exist, so the file cannot be created even though work itself is
    // there.
    scriptTexts["t.is"] = "uninstallfile \"" + work + "\\no\\such\\dir\\u.dat\" ; deletefile x ;";
    uiScriptAnswers({IDOK});
    IScript s("t.is");
    EXPECT_EQ(0, s.run());
    ASSERT_EQ(1u, uiShown().size());
    // The compared text stops ahead of the accented letter, so the match does not depend on how
    // that letter is encoded.
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("Imposible guardar el archivo de datos de desinstalaci"));
    EXPECT_TRUE(s.records.toDo == NULL);
}

/* browse hands its first word to the action dispatcher; a failure shows
 * string 906 with the page, and the script goes on. */
static std::string browsed;
static int fakeBrowse(int code, const char *argument)
{
    browsed = std::to_string(code) + " " + argument;
    return argument[0] == 'o';
}

TEST_F(Statements, Browse)
{
    // The replacement must be in place before run, since browse acts while the script is being
    // read.
    seams.runAction = fakeBrowse;
    /* Addresses are quoted: outside quotes "//" starts a comment. */
    scriptTexts["t.is"] = "browse ok.htm more words ; browse \"http://bad/page\" ; deletefile x ;";
    uiScriptAnswers({IDOK});
    IScript s("t.is");
    EXPECT_EQ(1, s.run());
    EXPECT_EQ("40 http://bad/page", browsed);
    // Two browse statements but one box: the successful one shows nothing.
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("http://bad/page"));
    EXPECT_EQ("delete x\n", joined(toDoLines(s.records)));
}

/* Statements of other parts of the installer stop the script cleanly,
 * as does a failed inclusion inside a block; "install directx" is read
 * and passes. */
TEST_F(Statements, StatementsThatStopTheScript)
{
    static const char *const texts[] = {
        "regblock HKEY_CURRENT_USER Software\\Gh { } deletefile x ;",
        "link a = b ; deletefile x ;",
        "exec . prog.exe ; deletefile x ;",
        "regset HKEY_CURRENT_USER Software\\Gh v d ; deletefile x ;",
        "prompt directx answer ; deletefile x ;",
        "fileblock s = C:\\gh { a @missing.inc b } deletefile x ;",
        "fileblock s = C:\\gh { (a @missing.inc) } deletefile x ;",
    };
    for (const char *text : texts) {
        scriptTexts["t.is"] = text;
        uiScriptAnswers({IDOK, IDOK});
        stopOnError = 0;  /* the failed inclusion is only logged */
        IScript s("t.is");
        EXPECT_EQ(0, s.run()) << text;
        EXPECT_TRUE(s.records.toDo == NULL) << text << "\n" << joined(toDoLines(s.records));
    }
    // The counterpart of the cases above: the same trailing deletefile is recorded here, so the
    // statement was passed over and not taken as a stop.
    scriptTexts["t.is"] = "install DirectX ; deletefile x ;";
    IScript s("t.is");
    EXPECT_EQ(1, s.run());
    EXPECT_EQ("delete x\n", joined(toDoLines(s.records)));
}

/* A joined path that does not fit 259 characters is refused with the
 * statement (logged as too long), never cut. */
TEST_F(Statements, PathsThatDoNotFitAreRefused)
{
    // The folder is 3 + 240 = 243 characters. With a backslash and "short.txt" (9) the path has
    // 253 and fits; with the 39 characters of the second name it has 283 and does not.
    std::string dir = "C:\\" + std::string(240, 'd');
    static const char *const names[] = {"short.txt", "a-name-that-makes-the-path-too-long.txt"};
    scriptTexts["t.is"] = "fileblock s = " + dir + " { " + names[0] + " " + names[1] + " }";
    logReset();
    IScript s("t.is");
    EXPECT_EQ(0, s.run());
    EXPECT_NE(std::string::npos, logText().find("La ruta especificada es demasiado larga.")) << logText();
    // The type must be tested before the cast, because the list also holds folder records, which
    // are not FileUndo. 260 is the size with the closing zero, hence at most 259 characters.
    for (UNDO *n = s.records.toDo; n; n = n->next)
        if (n->record->type == UNDO_FILE) {
            EXPECT_LT(strlen(((FileUndo *)n->record)->destination), 260u);
        }

    // Here the destination is short and the source is too long: 250 + 1 + 39 = 290 characters.
    // Both sides of a file record need the length check.
    scriptTexts["t.is"] = "fileblock " + std::string(250, 's') + " = C:\\gh { " + names[1] + " }";
    IScript t("t.is");
    EXPECT_EQ(0, t.run()) << "a source too long";
}

/* Malformed scripts end with the reader's fatal message and exit code 1;
 * at the end of all input no text is left to name (line 0 below). */
TEST_F(Statements, SyntaxErrorsAreFatal)
{
    // The line is that of the offending token, not of the statement's start: "(a bogus)" after one
    // line break reports 2, and the lone semicolon after two reports 3. Where the text runs out
    // before the statement is complete, line is 0 and the message without a location is expected.
    static const struct {
        const char *text;
        int line;
        const char *message;
    } cases[] = {
        {"fileblock s C:\\gh { a }", 1, "unexpected token."},
        {"fileblock s = { a }", 1, "unexpected token."},
        {"fileblock s = C:\\gh bogus { a }", 1, "unexpected token."},
        {"fileblock s = C:\\gh encryptfile { a }", 1, "unexpected token."},
        {"fileblock s = C:\\gh ; { a }", 1, "unexpected token."},
        {"fileblock s = C:\\gh {\n (a bogus) }", 2, "unexpected token."},
        {"fileblock s = C:\\gh {\n (a createqar) }", 2, "unexpected token."},
        {"fileblock s = C:\\gh { ( ) }", 1, "unexpected token."},
        {"fileblock s = C:\\gh { (a encryptfile) }", 1, "unexpected token."},
        {"fileblock s = C:\\gh { (a ; ) }", 1, "unexpected token."},
        {"fileblock s = C:\\gh { a ; }", 1, "unexpected token."},
        {"fileblock s = C:\\gh {\n a\n", 0, "unexpected token."},
        {"fileblock s = C:\\gh { (a\n", 0, "unexpected token."},
        {"movefile a ;", 1, "unexpected token."},
        {"movefile a b c ;", 1, "unexpected token."},
        {"deletefile ;", 1, "unexpected token."},
        {"deletefile a", 0, "unexpected token."},
        {"controlflag maybe ;", 1, "unexpected token."},
        {"controlflag critical", 0, "unexpected token."},
        {"string a b ;", 1, "unexpected token."},
        {"string a = ;", 1, "unexpected token."},
        {"dword a = 1 2 ;", 1, "unexpected token."},
        {"prompt maybe t c ;", 1, "unexpected token."},
        {"prompt yesno t ;", 1, "unexpected token."},
        {"prompt yesno t c name other ;", 1, "unexpected token."},
        {"prompt directory name ;", 1, "unexpected token."},
        {"install drivers ;", 1, "unexpected token."},
        {"fail a b c ;", 1, "unexpected token."},
        {"fail ( ;", 1, "unexpected token."},
        {"unknown ;", 1, "unexpected token."},
        {"\n\n; deletefile a ;", 3, "unexpected token."},
        {"{ }", 1, "unexpected token."},
        {"fileblock s = C:\\gh { a } %", 1, "unrecognized token."},
        {"deletefile $(nosuchsymbol) ;", 1, "undefined symbol (nosuchsymbol)."},
    };
    for (const auto &c : cases) {
        scriptTexts["t.is"] = c.text;
        // The fatal end would take the test program with it, so the script runs in a child process
        // and the parent checks its exit code and error output. Should run return instead, the
        // child would not exit with code 1 and the case would fail.
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                IScript s("t.is");
                s.run();
            },
            ::testing::ExitedWithCode(1),
            c.line ? scriptErrorShown("t.is", c.line, c.message)
                   : fatalShown(std::string("Error in script file (location unknown): ") + c.message))
            << c.text;
    }
}

/* string and dword on one name: the table's kind-change error. */
TEST_F(Statements, KindChangeIsFatal)
{
    scriptTexts["t.is"] = "string n = a ; dword n = 1 ;";
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            IScript s("t.is");
            s.run();
        },
        ::testing::ExitedWithCode(1), fatalShown("Redeclaration of symbol n using differing type."));
}

/* The directory prompt: the chooser with the symbol's value, then the
 * warnings, each of which can send the user back to the chooser. */
TEST_F(Statements, DirectoryPrompt)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    // fresh is only named, so that the prompt has to make it; full is created with a file inside,
    // because an empty folder would not bring the warning about existing files.
    std::string fresh = work + "\\fresh", full = work + "\\full";
    CreateDirectoryA(full.c_str(), NULL);
    writePlainFile(full + "\\there.txt", "x");
    // Answers are used in the order the boxes appear. The chooser takes IDOK or IDCANCEL; in the
    // warning 1 goes back to the chooser and 2 accepts the folder. So {IDOK, 1, IDCANCEL} shows
    // chooser, warning, chooser and ends with 0.
    static const struct {
        const char *name;
        std::string proposal;
        std::vector<int> answers;
        int result;
        std::vector<std::string> captions;  /* what was shown, in order */
        const char *warning;                /* a text of the warning shown */
    } cases[] = {
        {"a new folder", fresh, {IDOK}, 1, {"Gloamhold - elige el directorio de instalaci\xf3n"}, NULL},
        {"a folder with files, chosen again and cancelled", full, {IDOK, 1, IDCANCEL}, 0,
         {"Gloamhold - elige el directorio de instalaci\xf3n", "Advertencia",
          "Gloamhold - elige el directorio de instalaci\xf3n"},
         "ya contiene archivos"},
        {"a folder with files, taken all the same", full, {IDOK, 2}, 1,
         {"Gloamhold - elige el directorio de instalaci\xf3n", "Advertencia"}, "ya contiene archivos"},
        {"below the Windows directory", std::string(windows) + "\\ghprompt", {IDOK, 2}, 1,
         {"Gloamhold - elige el directorio de instalaci\xf3n", "Advertencia"}, "directorio de Windows"},
        {"the earlier installation's folder", "C:\\gloamhold\\nueva", {IDOK, 1, IDCANCEL}, 0,
         {"Gloamhold - elige el directorio de instalaci\xf3n", "Advertencia",
          "Gloamhold - elige el directorio de instalaci\xf3n"},
         "directorio de Gloamhold"},
    };
    for (const auto &c : cases) {
        defineStringSymbol("installdir", c.proposal.c_str());
        scriptTexts["t.is"] = "prompt directory InstallDir 0 ; string after = 1 ;";
        defineStringSymbol("after", "0");
        uiScriptAnswers(c.answers);
        IScript s("t.is");
        EXPECT_EQ(c.result, s.run()) << c.name;
        std::vector<std::string> captions;
        for (const UiShown &u : uiShown())
            captions.push_back(u.caption);
        EXPECT_EQ(joined(c.captions), joined(captions)) << c.name;
        // Guards the index only. If the warning did not appear, the comparison of captions above
        // has already failed.
        if (c.warning && uiShown().size() > 1) {
            EXPECT_NE(std::string::npos, uiShown()[1].allText().find(c.warning)) << c.name;
        }
        // Holds for the cancelled cases too: giving up leaves the symbol at its proposal.
        EXPECT_EQ(c.proposal, symbol("installdir")) << c.name;
        EXPECT_EQ(c.result ? "1" : "0", symbol("after")) << c.name;
        if (c.result) {
            EXPECT_TRUE(isDir(c.proposal)) << c.name << ": the chosen folder is made";
        }
        // The next cases need a disk without these folders. RemoveDirectoryA takes empty folders
        // only, so nueva goes before its parent, and a folder with contents stays. The calls fail
        // harmlessly in cases that made none of them.
        RemoveDirectoryA((std::string(windows) + "\\ghprompt").c_str());
        RemoveDirectoryA("C:\\gloamhold\\nueva");
        RemoveDirectoryA("C:\\gloamhold");
    }
    EXPECT_EQ(0, minimumSize);
}

/* A fatal script error undoes what was already performed before the
 * program ends. */
TEST_F(Statements, FatalErrorUndoesPerformedRecords)
{
    std::string dir = work + "\\made";
    writePlainFile(work + "\\keep.txt", "x");  /* else the rollback removes work, now empty */
    scriptTexts["t.is"] = "fileblock s = \"" + dir + "\" { }";
    // run only records the folder; the performNext loop, which goes on while it gets 2, makes it.
    // The child prints "made 1" before the error is raised, and the expected output includes it:
    // otherwise the test would also pass if the folder had never existed.
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            IScript s("t.is");
            s.run();
            while (s.records.performNext() == 2)
                ;
            fprintf(stderr, "made %d\n", isDir(dir));
            s.errUnexpectedToken();
        },
        ::testing::ExitedWithCode(1), "made 1\n" + fatalShown("Error in script file (location unknown): unexpected token."));
    // Checked in the parent: the child's memory is gone, but the disk is common to both processes.
    EXPECT_FALSE(isDir(dir));
    EXPECT_TRUE(isDir(work));
}

/* Damaged scripts from a fixed seed: each either reads to its end, stops
 * cleanly, or ends with the reader's fatal message; nothing else. */
static std::map<int, int> outcomes;
// Called in the parent with the child's exit code, so the counts add up over all the children. 1
// is the fatal end, 10 read to the end, 11 stopped; a crash gives another code and fails the case.
static bool countOutcome(int status)
{
    outcomes[status]++;
    return status == 1 || status == 10 || status == 11;
}

TEST_F(Statements, DamagedScriptSweep)
{
    // The undamaged script touches folders, archives, flags, extras, conditions, symbols and a
    // prompt, so that a random change can land in many kinds of statement.
    const std::string good =
        "string d = \"" + work + "\\sweep\" ; dword n = 0x10 ;\n"
        "fileblock data = $(d) archived persistent { a.txt (b.txt created) (c.txt encryptfile k volume Play_1) }\n"
        "fileblock data = $(d)\\g.qar createqar { x (y qarraw) }\n"
        "if (equalvals $(n) 16) { movefile $(d)\\a $(d)\\b\\c ; deletefile $(d)\\z ; }\n"
        "controlflag noncritical ; prompt okcancel t c answer ;\n";
    uint32_t seed = 12345;
    // A small generator of its own makes the same scripts on every run, including when a death
    // test's child starts the test anew and must arrive at the same text. The product wraps at 32
    // bits and bits 16 to 30 are used, giving 0 to 32767. From 12345 the seed becomes 3554416254
    // and the first number is 21468.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    static const char noise[] = "(){};=\"\\$@/ x\n";
    for (int i = 0; i < 60; i++) {
        std::string text = good;
        // One to three damages per script. The first number, 21468, is divisible by 3, so the
        // first script gets 1 + 0 = 1.
        for (int k = 1 + next() % 3; k > 0; k--) {
            // The size is taken anew each time, because an erased character shortens the text and
            // an old size could point past its end.
            size_t at = next() % text.size();
            if (next() % 2)
                text.erase(at, 1);
            else
                text[at] = noise[next() % (sizeof noise - 1)];
        }
        scriptTexts["t.is"] = text;
        // The child ends itself with 10 or 11, codes distinct from the reader's fatal 1, so the
        // parent can tell the three outcomes apart. The empty pattern accepts whatever error
        // output there is.
        EXPECT_EXIT(
            {
                /* OK answers the prompt and the fatal box alike. */
                uiScriptAnswers(std::vector<int>(4, IDOK));
                IScript s("t.is");
                int ok = s.run();
                TerminateProcess(GetCurrentProcess(), ok ? 10 : 11);
            },
            countOutcome, "")
            << text;
    }
    printf("damaged scripts: %d fatal, %d read to the end, %d stopped\n", outcomes[1], outcomes[10], outcomes[11]);
    // Keeps the sweep meaningful: if nearly all 60 scripts ended the same way, the damage would be
    // too heavy or too light to exercise both the error path and normal reading.
    EXPECT_GT(outcomes[1], 10) << "fatal";
    EXPECT_GT(outcomes[10] + outcomes[11], 3) << "read";
}
