/* The install run's tests' fixture: the undo tests' discs, work folder and
 * space table, and fake records that write what is done to them into a
 * journal.
 *
 * The progress dialog is real and runs on the test's thread; the records
 * run on the install worker. What a record sees of the dialog (bar
 * positions, texts, flags) it notes in the run's observations, which the
 * test reads after runInstall has returned (the worker has ended by then). */
#ifndef TESTS_PROGRESS_PROGRESSTEST_H
#define TESTS_PROGRESS_PROGRESSTEST_H

#include "tests/undo/UndoTest.h"
#include "install/engine/ProgressDlg.h"
#include "install/engine/Progress.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

/* What one run's records did and saw. */
struct Journal {
    std::vector<std::string> lines;          /* "check a", "perform a", "undo a" */
    std::map<std::string, long> seen;        /* observations by name */
    std::map<std::string, std::string> text; /* texts seen by name */
};

/* A record of bytes bytes, reported in pieces of piece bytes (the last one
 * smaller) after announcing its task under its name. */
class FakeRecord : public UndoRecord {
public:
    FakeRecord(Journal *journal, const char *name, uint32_t bytes, uint32_t piece = 0)
        : UndoRecord(UNDO_CONTROL), journal(journal), name(name), bytes(bytes), piece(piece ? piece : bytes)
    {
    }
    int undo() override
    {
        journal->lines.push_back("undo " + name);
        return 1;
    }
    int perform() override
    {
        journal->lines.push_back("perform " + name);
        progressTask(name.c_str(), bytes);
        if (beforePieces)
            beforePieces();
        for (uint32_t done = 0; done < bytes;) {
            uint32_t n = bytes - done < piece ? bytes - done : piece;
            progressAdvance(n);
            done += n;
        }
        if (afterPieces)
            afterPieces();
        return performs;
    }
    int read(UndoFields *) override
    {
        return 1;
    }
    uint32_t size() override
    {
        return bytes;
    }
    int check(int prompt) override
    {
        journal->lines.push_back("check " + name);
        journal->seen["prompt " + name] = prompt;
        journal->seen["missCount " + name] = missCount;
        return checks;
    }

    Journal *journal;
    std::string name;
    uint32_t bytes;
    uint32_t piece;
    int performs = 1;
    int checks = 1;
    std::function<void()> beforePieces, afterPieces;

protected:
    int storedForm(UndoFields *) override
    {
        return 0;
    }
};

/* Polls what the dialog shows until it equals the wanted value or two
 * seconds have passed (the worker's updates reach the dialog as posted
 * messages); returns the last value read. */
template <typename Read, typename T> T settle(Read read, T wanted)
{
    T got = read();
    for (int i = 0; i < 200 && got != wanted; i++) {
        Sleep(10);
        got = read();
    }
    return got;
}

/* A bar's position (read from the worker: the dialog's thread answers). */
inline long barPos(int id)
{
    return (long)SendMessageA(GetDlgItem(progressWindow(), id), PBM_GETPOS, 0, 0);
}

inline long settledBar(int id, long wanted)
{
    return settle([id] { return barPos(id); }, wanted);
}

inline std::string dialogText(int id)
{
    char buf[256];
    int n = GetDlgItemTextA(progressWindow(), id, buf, sizeof buf);
    return std::string(buf, n > 0 ? n : 0);
}

/* "Instalación cancelada." and "Instalación completada." as the string
 * table gives them in the ANSI code page. */
#define TEXT_CANCELLED "Instalaci\xf3n cancelada."
#define TEXT_COMPLETED "Instalaci\xf3n completada."

class ProgressTest : public UndoTest {
protected:
    Journal journal;
    CUndo list;
    std::string logFile;

    void SetUp() override
    {
        UndoTest::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        logFile = std::string(temp) + "Gloamhold_Inst.log";
        DeleteFileA(logFile.c_str());
    }
    void TearDown() override
    {
        list.clearAll();
        UndoTest::TearDown();
    }
    FakeRecord *add(const char *name, uint32_t bytes, uint32_t piece = 0)
    {
        FakeRecord *r = new FakeRecord(&journal, name, bytes, piece);
        list.addToDo(r, UNDO_AT_END);
        return r;
    }
    /* The run with the dialogs of the test's thread answered: the progress
       dialog is pressed nowhere (id 0), later ones with these buttons. The
       run's flags are clear afterwards, whatever the outcome. */
    int run(const std::vector<int> &later = {})
    {
        std::vector<int> answers{0};
        answers.insert(answers.end(), later.begin(), later.end());
        uiScriptAnswers(answers);
        int result = runInstall(&list);
        EXPECT_FALSE(isInstallRunning());
        EXPECT_FALSE(isInstallCancelled());
        EXPECT_FALSE(isProgressShowing());
        EXPECT_TRUE(progressWindow() == NULL);
        return result;
    }
    static std::vector<std::string> lines(std::initializer_list<const char *> l)
    {
        return std::vector<std::string>(l.begin(), l.end());
    }
    /* The captions of the dialogs shown on the test's thread, in order. */
    static std::vector<std::string> shownCaptions()
    {
        std::vector<std::string> c;
        for (const UiShown &s : uiShown())
            c.push_back(s.caption);
        return c;
    }
    size_t toDoCount()
    {
        size_t n = 0;
        for (UNDO *u = list.toDo; u; u = u->next)
            n++;
        return n;
    }
};

#endif
