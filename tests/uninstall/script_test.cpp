/* The whole way round: install scripts carried out by the install engine
 * under its progress dialog, two of them appended into one uninstall data
 * file, then the built uninstall.exe run on that file. Afterwards the
 * tree is the one before the installations but for the persistent file
 * and the folders that hold it.
 *
 * A program of its own: it links the installer's resources, which the
 * install run shows and loads, where the other uninstaller tests link the
 * uninstaller's. */
#include "tests/iscript/IScriptTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileTree.h"
#include "install/uninstall/Uninstall.h"

static const std::string kA = pattern(5000), kPlain = pattern(9000);


class RoundTrip : public IScriptTest {};

TEST_F(RoundTrip, InstallTwiceThenUninstall)
{
    std::string disc = discDir();
    writeArchive(disc + "\\setup.qar", {{"data\\a.bin", kA}, {"data\\b.txt", "hola"}, {"data\\keep.txt", "guardado"},
                                        {"more\\c.bin", "c"}});
    writePlainFile(disc + "\\ghdata.qar", "data");
    CreateDirectoryA((disc + "\\plain").c_str(), NULL);
    writePlainFile(disc + "\\plain\\p.bin", kPlain);
    useDisc(disc);
    ensureDiscArchive();
    removeTree(work);
    CreateDirectoryA(work.c_str(), NULL);
    /* The data file's folder must be there when the script names it. */
    std::string app = work + "\\app", dat = work + "\\gh.dat";
    CreateDirectoryA((work + "\\mine").c_str(), NULL);
    writePlainFile(work + "\\mine\\notes.txt", "the user's");
    const FileTree before = treeOf(work);

    /* The game, with a persistent file, a built archive, a file from the
       labelled disc and a move; then an add-on into the game's folders. */
    scriptTexts["game.is"] = "uninstallfile \"" + dat + "\" ;\n"
                             "string dest = \"" + app + "\" ;\n"
                             "fileblock data = $(dest) archived { a.bin b.txt (save.dat created) (keep.txt persistent) }\n"
                             "fileblock \"" + disc + "\\plain\" = $(dest)\\sub { p.bin }\n"
                             "fileblock data = $(dest)\\pack.qar createqar archived { a.bin (b.txt qarraw) }\n"
                             "fileblock \"" + disc + "\\plain\" = $(dest)\\vol { (p.bin volume Install_1) }\n"
                             "movefile $(dest)\\b.txt $(dest)\\moved\\b2.txt ;\n";
    scriptTexts["addon.is"] = "uninstallfile \"" + dat + "\" ;\n"
                              "fileblock more = \"" + app + "\\sub\" archived { c.bin }\n"
                              "fileblock more = \"" + app + "\\addon\\deep\" archived { c.bin }\n";
    uiScriptAnswers({});
    ASSERT_EQ(1, runInstallScript("game.is", 1)) << logText();
    ASSERT_EQ(1, runInstallScript("addon.is", 1)) << logText();
    ASSERT_TRUE(readPlainFile(app + "\\sub\\c.bin") == "c");
    ASSERT_TRUE(readPlainFile(app + "\\vol\\p.bin") == kPlain);
    ASSERT_EQ("hola", readPlainFile(app + "\\moved\\b2.txt"));

    EXPECT_EQ((DWORD)UNINST_LEFT, runAndWait(builtProgram("install\\uninstall\\uninstall.exe"), "uninstall.exe /S \"" + dat + "\""));
    FileTree expected = before;
    expected["\\app"] = "<dir>";
    expected["\\app\\keep.txt"] = "guardado";
    std::string listed;
    for (const auto &e : treeOf(work))
        listed += e.first + "\n";
    EXPECT_EQ(expected, treeOf(work)) << listed;
}
