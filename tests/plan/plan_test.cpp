/* The dry run of install scripts (insplan): its to-do list, its checks and
 * exit codes, and that it changes nothing: every case runs with the table
 * of changing calls counting and the work folder and the disc compared
 * with their snapshots before and after, and no box or dialog may show.
 * The install disc is a folder on the CD-ROM drive E: with the scripts in
 * its setup archive; destinations are below C:\engine\<test>. */
#include "tests/undo/UndoTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileTree.h"
#include "install/engine/IScript.h"
#include "install/plan/Plan.h"
#include "install/script/STable.h"
#include "install/shell/Seams.h"
#include "install/visual/MediaEx.h"

#include <string>
#include <vector>

// The length matters as well as the content: the expected sizes below are built from these 5000
// bytes, and TheFixtureSeesChanges compares the installed a.bin with this string.
static const std::string kA = pattern(5000);

// Both plan() and runInsplan() return this, so ConsoleProgram can compare a run in this process
// with one of the program.
struct PlanResult {
    int code;
    std::string output;
};

// The output callback given to planMain. The context is the string to append to, so text that
// arrives in pieces ends up joined in order.
static void appendText(void *context, const char *text)
{
    *(std::string *)context += text;
}

class Plan : public UndoTest {
protected:
    // plan() passes disc as --disc and snapshots it, so a test that swaps this member points both
    // at another folder. app lies below work, which puts whatever is installed there inside the
    // snapshot of work.
    std::string disc, app;
    void SetUp() override
    {
        UndoTest::SetUp();
        disc = discDir();
        // A few letters are enough for this archive, as the clean plans show. setup.qar has to be
        // a real archive: Usage overwrites it with text and gets PLAN_USAGE.
        writePlainFile(disc + "\\ghdata.qar", "data");
        CreateDirectoryA((disc + "\\plain").c_str(), NULL);
        // A loose file, outside setup.qar, for the fileblocks that are not "archived".
        writePlainFile(disc + "\\plain\\p.bin", "plain bytes");
        // Leftovers of an earlier run would change the results: an old file gives a replace
        // warning or blocks a move. The folder is made again at once, empty.
        removeTree(work);
        CreateDirectoryA(work.c_str(), NULL);
        app = work + "\\app";
    }
    /* The setup archive with the scripts (name, text) and the data files. */
    void writeDisc(const FileList &scripts)
    {
        // Every disc gets these two files, whatever its scripts, so an empty script list still
        // gives a valid archive. none.bin must stay out of the list, because the cases use it as
        // the missing source.
        FileList files = {{"data\\a.bin", kA}, {"data\\b.txt", "hola"}};
        files.insert(files.end(), scripts.begin(), scripts.end());
        writeArchive(disc + "\\setup.qar", files);
    }
    /* The plan in this process, which must neither change nor show
       anything. */
    PlanResult plan(std::vector<std::string> args, const std::string &what)
    {
        // The option pair goes in front, so a case's own --set pairs and its script name follow
        // it. The vector was passed by value, so the caller's list keeps its contents.
        args.insert(args.begin(), {"--disc", disc});
        // The pointers lead into the strings of args, so args must not grow or be reassigned
        // between this loop and planMain. There is no program name in front: the first entry is
        // "--disc".
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        // Order matters: the snapshots come first and the counter is reset after them, so only
        // calls made by planMain itself are counted, not those that wrote the disc or walked the
        // folders.
        FileTree workBefore = treeOf(work), discBefore = treeOf(disc);
        sysReset();
        // No answers are prepared because the plan must decide its prompts without a box. One that
        // shows all the same is found through uiShown below.
        uiScriptAnswers({});
        PlanResult r;
        r.code = planMain((int)argv.size(), argv.data(), appendText, &r.output);
        EXPECT_EQ(0u, sysChangingCalls()) << what << "\n" << r.output;
        EXPECT_TRUE(uiShown().empty()) << what << ": " << (uiShown().empty() ? "" : uiShown()[0].allText());
        EXPECT_TRUE(workBefore == treeOf(work)) << what;
        EXPECT_TRUE(discBefore == treeOf(disc)) << what;
        // Checks and Usage call plan() repeatedly and rewrite setup.qar in between, so nothing
        // known about one disc may carry over into the next run.
        resetDiscState();
        return r;
    }
    std::string uninstall() { return "uninstallfile \"" + work + "\\gh.dat\" ;\n"; }
};

/* Every kind of record, in the order of the list, with its size, source
 * and destination; the plan is clean. */
TEST_F(Plan, ListsEveryRecord)
{
    // The records build on each other: the movefile takes the b.txt that the first fileblock
    // installs, which is not on the disk during the plan, and $(dest)\gone is never installed, so
    // its delete passes with nothing there.
    writeDisc({{"setupdat\\t.is",
                uninstall() + "string dest = \"" + app + "\" ;\n"
                "fileblock data = $(dest) archived { a.bin b.txt (save.dat created) }\n"
                "controlflag noncritical ;\n"
                "fileblock plain = $(dest)\\sub { p.bin }\n"
                "fileblock data = $(dest)\\pack.qar createqar archived { a.bin (b.txt qarraw) }\n"
                "fileblock plain = $(dest)\\vol { (p.bin volume Play_650) }\n"
                "movefile $(dest)\\b.txt $(dest)\\moved\\b2.txt ;\n"
                "deletefile $(dest)\\gone ;\n"}});
    PlanResult r = plan({"setupdat\\t.is"}, "full");
    EXPECT_EQ(PLAN_CLEAN, r.code) << r.output;
    const std::string c = std::to_string(2 * FAKE_CLUSTER);  /* a folder: two clusters */
    // These are fragments, not whole lines: several leave out the size column. The size of the
    // volume entry is 650 * 1048576 = 681574400, in line with the name Play_650 and not with the
    // 11 bytes of p.bin.
    const std::string lines[] = {
        "reading:\n  uninstallfile " + work + "\\gh.dat\n",
        "     1      " + c + "  folder  C:\\engine (exists)\n",
        " " + c + "  folder  " + app + "\n",
        " " + std::to_string(5000 + FAKE_CLUSTER) + "  copy    data\\a.bin [" + disc + "\\setup.qar] -> " + app +
            "\\a.bin\n",
        "          0  create  " + app + "\\save.dat (registered only, nothing copied)\n",
        "          0  control noncritical\n",
        "  copy    plain\\p.bin [disc or disk] -> " + app + "\\sub\\p.bin\n",
        "     131072  archive " + app + "\\pack.qar\n",
        "  pack    data\\b.txt [" + disc + "\\setup.qar] -> b.txt in " + app + "\\pack.qar (qarraw)\n",
        "  681574400  copy    plain\\p.bin [disc Play_650] -> " + app + "\\vol\\p.bin\n"
        "      WARN the source is on the disc Play_650, which is not in the drive: not tested\n",
        "          0  move    " + app + "\\b.txt -> " + app + "\\moved\\b2.txt\n",
        "          0  delete  " + app + "\\gone (nothing there: passes)\n",
        "space:\n  C: needs ",
        "plan: clean, 1 warning\n"};
    // Each search starts behind the previous hit, so a fragment that appears too early in the
    // output counts as missing.
    size_t at = 0;
    for (const std::string &l : lines) {
        size_t found = r.output.find(l, at);
        EXPECT_NE(std::string::npos, found) << "missing or out of order: " << l << "\n" << r.output;
        // After a miss the position stays where it was, so the remaining fragments are still
        // checked; adding to npos would wrap around.
        if (found != std::string::npos)
            at = found + l.size();
    }
}

/* The snapshot and the count see a change: the same script's records
 * performed change the work folder through counted calls. */
TEST_F(Plan, TheFixtureSeesChanges)
{
    writeDisc({{"setupdat\\t.is", uninstall() + "fileblock data = \"" + app + "\" archived { a.bin }\n"}});
    // The same script first goes through plan(), which finds no change. What differs afterwards
    // therefore comes from performing the records.
    ASSERT_EQ(PLAN_CLEAN, plan({"setupdat\\t.is"}, "plan").code);
    FileTree before = treeOf(work);
    // plan() has reset the disc state on its way out, so the disc, its archive, the symbol table
    // and the text loader are set up by hand before the script can run.
    useDisc(disc);
    ensureDiscArchive();
    symTableCreate();
    seams.loadText = mediaCacheLoad;
    // Reset after the set-up, so that the count checked below covers the script and its records
    // alone.
    sysReset();
    {
        // The inner block ends the script's life before the symbols and the media cache are freed
        // below.
        IScript s("setupdat\\t.is");
        ASSERT_EQ(1, s.run());
        while (s.records.performNext())
            ;
    }
    EXPECT_LT(0u, sysChangingCalls());
    EXPECT_FALSE(before == treeOf(work));
    EXPECT_TRUE(readPlainFile(app + "\\a.bin") == kA);
    // The symbols, the cache and the loader hook are global. They are put back here so that later
    // tests do not start with them.
    destroySymbols();
    mediaCacheFreeAll();
    seams.loadText = NULL;
}

/* Each check on its own script: the exit code and the line that says why. */
TEST_F(Plan, Checks)
{
    // The obstacles for the cases, made once: since a plan changes nothing, they are still in
    // place for the last case.
    CreateDirectoryA((work + "\\here").c_str(), NULL);
    // A folder with the name of a file on the disc, so the copy of a.bin into "here" meets a
    // folder.
    CreateDirectoryA((work + "\\here\\a.bin").c_str(), NULL);
    writePlainFile(work + "\\afile", "a file");
    CreateDirectoryA((work + "\\full").c_str(), NULL);
    CreateDirectoryA((work + "\\full\\sub").c_str(), NULL);
    // The file lies one level down, so the check has to look below the direct children of "full"
    // to find it.
    writePlainFile(work + "\\full\\sub\\x.txt", "x");
    writePlainFile(work + "\\old.txt", "old");
    // The same name as the loose file on the disc, so installing p.bin straight into work replaces
    // this one.
    writePlainFile(work + "\\p.bin", "old");
    // Only the opening quote is here; each script adds the rest of its path and the closing quote.
    const std::string w = "\"" + work;
    struct Case {
        const char *name;
        std::string script;
        // Options placed before the script name. The case with SEGURO=No shows that upper and
        // lower case do not matter in the name or the answer: it reaches the variable seguro and
        // is printed as "no".
        std::vector<std::string> args;
        // Warnings leave the plan clean. The full folder shows the difference: its delete gives
        // FAIL and PLAN_CHECKS_FAIL, but after "controlflag noncritical" the same finding is a
        // WARN and the code PLAN_CLEAN.
        int code;
        // A part of the output that must appear, so a case cannot pass by failing for another
        // reason. For the depth limit, C:\1\2\3\4\5\6\7\8 has eight backslashes, one more than the
        // seven allowed.
        std::string says;
    } cases[] = {
        {"archived source missing", uninstall() + "fileblock data = " + w + "\\x\" archived { none.bin }", {},
         PLAN_CHECKS_FAIL, "FAIL the source is missing from the setup archives"},
        {"disc source missing", uninstall() + "fileblock plain = " + w + "\\x\" { none.bin }", {}, PLAN_CHECKS_FAIL,
         "  copy    plain\\none.bin [disc or disk] -> " + work + "\\x\\none.bin\n      FAIL the source is missing:"},
        {"folder where the file goes", uninstall() + "fileblock data = " + w + "\\here\" archived { a.bin }", {},
         PLAN_CHECKS_FAIL, "FAIL a folder stands where the file goes"},
        {"file where the folder goes", uninstall() + "fileblock data = " + w + "\\afile\\sub\" archived { a.bin }",
         {}, PLAN_CHECKS_FAIL, "folder  " + work + "\\afile\n      FAIL a file stands where the folder goes"},
        {"existing file replaced", uninstall() + "fileblock plain = " + w + "\" { p.bin }", {}, PLAN_CLEAN,
         "WARN the file replaces an existing one, which a rollback puts back"},
        {"move onto an existing file", uninstall() + "movefile " + w + "\\afile\" " + w + "\\old.txt\" ;", {},
         PLAN_CHECKS_FAIL, "FAIL the target exists already: the move fails"},
        {"move of nothing", uninstall() + "movefile " + w + "\\nothing\" " + w + "\\new\" ;", {}, PLAN_CHECKS_FAIL,
         "FAIL nothing is at " + work + "\\nothing to move"},
        {"move of a file the plan installs", uninstall() + "fileblock data = " + w + "\\x\" archived { a.bin }\n"
         "movefile " + w + "\\x\\a.bin\" " + w + "\\x\\b.bin\" ;", {}, PLAN_CLEAN, "plan: clean, 0 warnings"},
        {"delete of a folder holding files", uninstall() + "deletefile " + w + "\\full\" ;", {}, PLAN_CHECKS_FAIL,
         "(a folder tree)\n      FAIL the folder holds files"},
        {"the same, noncritical", uninstall() + "controlflag noncritical ; deletefile " + w + "\\full\" ;", {},
         PLAN_CLEAN, "WARN the folder holds files"},
        {"destination on the CD-ROM", uninstall() + "fileblock data = E:\\x archived { a.bin }", {},
         PLAN_CHECKS_FAIL, "FAIL the drive is a CD-ROM drive"},
        {"killonreboot", uninstall() + "fileblock data = " + w + "\\x\" archived killonreboot { a.bin }", {},
         PLAN_CHECKS_FAIL, "FAIL killonreboot"},
        {"system file", uninstall() + "fileblock data = " + w + "\\x\" archived system { a.bin }", {},
         PLAN_CHECKS_FAIL, "FAIL system: the system-file replacement is not part of this build"},
        {"climbing destination", uninstall() + "fileblock data = " + w + "\\x\\..\\..\" archived { a.bin }", {},
         PLAN_CHECKS_FAIL, "FAIL the path has a \"..\" component: the record refuses to make it"},
        {"no uninstall file", "fileblock data = " + w + "\\x\" archived { a.bin }", {}, PLAN_CHECKS_FAIL,
         "FAIL the installer refuses to install without an uninstall data file"},
        {"uninstall file below a file", "uninstallfile " + w + "\\afile\\gh.dat\" ;", {}, PLAN_CHECKS_FAIL,
         "FAIL the uninstall data file cannot be made (" + work + "\\afile is a file)"},
        {"statement of another build", uninstall() + "regblock x ;", {}, PLAN_SCRIPT_STOPS,
         "line 2: the statement \"regblock\" fails (Error 0x00000032"},
        {"fail", uninstall() + "fail \"No se puede\" ;", {}, PLAN_SCRIPT_STOPS,
         "line 2: fail \"No se puede\": the script ends here"},
        {"failed inclusion", uninstall() + "fileblock data = " + w + "\" { @setupdat\\none.is }", {},
         PLAN_SCRIPT_STOPS, "the statement \"fileblock\" fails"},
        {"directory prompt by --set", uninstall() + "prompt directory dest 1 ;\n"
         "fileblock data = $(dest) archived { a.bin }", {"--set", "dest=" + app + "\\"}, PLAN_CLEAN,
         "  prompt directory dest (1 MB): " + app + " (--set)\n"},
        {"directory prompt by default", uninstall() + "prompt directory dest 1 ;", {}, PLAN_CLEAN,
         "(the installer's proposal)\n"},
        {"directory prompt on the CD-ROM", uninstall() + "prompt directory dest 1 ;", {"--set", "dest=E:\\juego"},
         PLAN_CHECKS_FAIL, "FAIL the directory chooser refuses E:\\juego: the drive is a CD-ROM drive"},
        {"directory prompt below a file", uninstall() + "prompt directory dest 1 ;",
         {"--set", "dest=" + work + "\\afile\\juego"}, PLAN_CHECKS_FAIL, work + "\\afile is a file"},
        {"directory prompt too deep", uninstall() + "prompt directory dest 1 ;",
         {"--set", "dest=C:\\1\\2\\3\\4\\5\\6\\7\\8"}, PLAN_CHECKS_FAIL, "deeper than 7 backslashes"},
        {"named prompt by --set", uninstall() + "prompt yesno \"Seguro?\" Gloamhold seguro ;",
         {"--set", "SEGURO=No"}, PLAN_CLEAN, "prompt yesno \"Seguro?\" into seguro: no (--set)"},
        {"the answer steers the script", uninstall() + "prompt yesno \"Seguro?\" Gloamhold seguro ;\n"
         "if ( equal $(seguro) no ) { fail \"Cancelado\" ; }", {"--set", "seguro=no"}, PLAN_SCRIPT_STOPS,
         "line 3: fail \"Cancelado\": the script ends here"},
        {"named prompt, no such button", uninstall() + "prompt yesno \"Seguro?\" Gloamhold seguro ;",
         {"--set", "seguro=retry"}, PLAN_CHECKS_FAIL, "FAIL --set seguro=retry is not a button of this box"},
        {"unnamed prompt going on", uninstall() + "prompt okcancel \"Listo\" Gloamhold ;", {}, PLAN_CLEAN,
         "prompt okcancel \"Listo\": ok (the first button)"},
        {"unnamed prompt stopping", uninstall() + "prompt abortretryignore \"Mal\" Gloamhold ;", {},
         PLAN_SCRIPT_STOPS, "the answer \"abort\" ends the script"},
    };
    for (const Case &k : cases) {
        writeDisc({{"setupdat\\t.is", k.script}});
        std::vector<std::string> args = k.args;
        args.push_back("setupdat\\t.is");
        PlanResult r = plan(args, k.name);
        EXPECT_EQ(k.code, r.code) << k.name << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find(k.says)) << k.name << "\n" << r.output;
    }
}

/* The space of every drive against its free space. */
TEST_F(Plan, Space)
{
    writeDisc({{"setupdat\\t.is", uninstall() + "fileblock data = \"" + app + "\" archived { a.bin }"}});
    PlanResult r = plan({"setupdat\\t.is"}, "room");
    EXPECT_EQ(PLAN_CLEAN, r.code) << r.output;
    /* C:\engine, C:\engine\<test>, app: two clusters each, and the file. */
    uint32_t bytes = 3 * 2 * FAKE_CLUSTER + 5000 + FAKE_CLUSTER;
    // The sum is 7 * FAKE_CLUSTER + 5000 bytes; C:\engine and the test's folder count although
    // they exist. The KB figure is the whole quotient plus one, so 10240 bytes would read 11 KB,
    // not 10.
    EXPECT_NE(std::string::npos, r.output.find("  C: needs " + std::to_string(bytes / 1024 + 1) + " KB, free"))
        << r.output;
    // From here on the drive has 0 KB free. Disc and script stay the same for the next plan, so
    // the space alone turns the clean result into a failure.
    fakeSpace.verdict = 0;
    r = plan({"setupdat\\t.is"}, "no room");
    EXPECT_EQ(PLAN_CHECKS_FAIL, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("free 0 KB\n      FAIL not enough space (dialog 1305)")) << r.output;

    /* The directory prompt's own test of its size, in megabytes. */
    writeDisc({{"setupdat\\t.is", uninstall() + "prompt directory dest 1 ;"}});
    // This script has no fileblock, so the expected message can only come from the size given to
    // the prompt, 1 MB against 0 KB.
    r = plan({"--set", "dest=" + app, "setupdat\\t.is"}, "no room for the prompt");
    EXPECT_EQ(PLAN_CHECKS_FAIL, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("FAIL the script asks for 1 MB, the drive has 0 KB free (dialog 1305)"))
        << r.output;
}

/* What the command line and the disc can get wrong. */
TEST_F(Plan, Usage)
{
    // A valid disc without scripts, so that the refusals in the table are due to the arguments
    // alone. The first case still passes --disc but names no script.
    writeDisc({});
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{}, "usage: insplan"},
        {{"a.is", "b.is"}, "usage: insplan"},
        {{"--set", "novalue", "a.is"}, "--set takes <name>=<value>: novalue"},
        {{"--frobnicate", "a.is"}, "usage: insplan"},
    };
    for (const auto &k : cases) {
        PlanResult r = plan(k.args, k.says);
        EXPECT_EQ(PLAN_USAGE, r.code) << k.says;
        EXPECT_NE(std::string::npos, r.output.find(k.says)) << r.output;
    }
    // work is an empty folder and so holds no disc. plan() reads the member, hence the swap; it is
    // undone at once because the steps below write to the real disc.
    std::string noDisc = work;
    std::swap(disc, noDisc);
    PlanResult r = plan({"setupdat\\t.is"}, "no disc");
    std::swap(disc, noDisc);
    EXPECT_EQ(PLAN_USAGE, r.code);
    EXPECT_EQ("insplan: no disc in " + work + "\n", r.output);
    writePlainFile(disc + "\\setup.qar", "no archive");
    r = plan({"setupdat\\t.is"}, "damaged disc");
    EXPECT_EQ(PLAN_USAGE, r.code);
    // Position 0 means the message must open the output. The search text stops after "0x", so the
    // error number itself is left open.
    EXPECT_EQ(0u, r.output.find("insplan: a marker archive of the disc in " + disc + " is damaged (Error 0x"))
        << r.output;
    // The damaged archive is replaced by a good one. Now command line and disc are both in order,
    // so the missing script gives PLAN_SCRIPT_STOPS and not PLAN_USAGE.
    writeDisc({});
    r = plan({"setupdat\\none.is"}, "no script");
    EXPECT_EQ(PLAN_SCRIPT_STOPS, r.code);
    EXPECT_NE(std::string::npos, r.output.find("the script cannot be read from the setup archives")) << r.output;
}

/* insplan.exe, the console program: its standard output and exit code. */
static PlanResult runInsplan(const std::string &args)
{
    // The first word of the command line is the program name, so args starts at the first real
    // argument; an empty args runs the program with none.
    ChildOutput c = runWithOutput(builtProgram("install\\plan\\insplan.exe"), "insplan " + args);
    return PlanResult{(int)c.exitCode, c.output};
}

/* The text without its lines of free space. */
static std::string withoutFreeSpace(const std::string &text)
{
    std::string kept, line;
    for (char c : text) {
        line += c;
        if (c != '\n')
            continue;
        // The whole line goes, including the space needed, because the free figure stands in it. A
        // FAIL line below it is worded differently and stays.
        if (line.find(" KB, free ") == std::string::npos)
            kept += line;
        line.clear();
    }
    // A last piece without a line end is kept too, so the comparison does not lose it.
    return kept + line;
}

/* The program prints what the plan in this process prints; a syntax error
 * is printed with its line, where the installer would show its fatal box,
 * and nothing is changed either way. */
TEST_F(Plan, ConsoleProgram)
{
    writeDisc({{"setupdat\\t.is", uninstall() + "fileblock data = \"" + app + "\" archived { a.bin none.bin }"},
               {"setupdat\\bad.is", uninstall() + "fileblock data = x archived {\n a.bin ( b.txt volume ) }"}});
    /* The program sees the drives as the system reports them; the free
       space may change between the two runs. */
    diskQueriesReset();
    PlanResult here = plan({"setupdat\\t.is"}, "in process");
    // The counter of changing calls works in this process only. For the program the snapshots are
    // the evidence, and they are compared after its last run to cover all three.
    FileTree workBefore = treeOf(work), discBefore = treeOf(disc);
    PlanResult r = runInsplan("--disc \"" + disc + "\" setupdat\\t.is");
    EXPECT_EQ(PLAN_CHECKS_FAIL, r.code);
    EXPECT_EQ(withoutFreeSpace(here.output), withoutFreeSpace(r.output));
    // A source found in no archive is shown with "[setup archives]" in place of the path of
    // setup.qar.
    EXPECT_NE(std::string::npos, r.output.find("none.bin [setup archives]")) << r.output;

    r = runInsplan("--disc \"" + disc + "\" setupdat\\bad.is");
    EXPECT_EQ(PLAN_SCRIPT_STOPS, r.code) << r.output;
    EXPECT_NE(std::string::npos,
              r.output.find("  setupdat\\bad.is line 3: syntax error: unexpected token. (in the statement \"fileblock\" of line 2)"))
        << r.output;
    EXPECT_NE(std::string::npos, r.output.find("plan: the script stops before its end\n")) << r.output;

    // Unlike plan(), runInsplan() adds no --disc, so this is a truly empty command line.
    r = runInsplan("");
    EXPECT_EQ(PLAN_USAGE, r.code);
    EXPECT_EQ(0u, r.output.find("usage: insplan")) << r.output;
    EXPECT_TRUE(workBefore == treeOf(work));
    EXPECT_TRUE(discBefore == treeOf(disc));
}
