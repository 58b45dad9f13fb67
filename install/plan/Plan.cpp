/*
 * Reads an install script as a dry run, prints what its records would do and counts the problems
 * it finds. planMain parses the options, locates the disc, swaps in its own global settings and
 * lets PlanScript read the script, answering prompts from the --set values. planRecords then walks
 * the to-do list that the reading built and adds up the bytes per drive, and planSpace compares
 * those sums with the free space, so the three steps must keep this order. Text leaves through
 * out, and problem keeps the counts in plan that decide the final verdict.
 */
#include "install/plan/Plan.h"
#include "archive/KFile.h"
#include "install/engine/DiskSpace.h"
#include "install/engine/Explore.h"
#include "install/engine/FileUtil.h"
#include "install/engine/IScript.h"
#include "install/engine/MiscSupp.h"
#include "install/engine/RegFuncs.h"
#include "install/script/STable.h"
#include "install/script/predefs.h"
#include "install/shell/DiscState.h"
#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "install/shell/Seams.h"
#include "install/shell/ShellText.h"
#include "install/undo/CtrlUndo.h"
#include "install/undo/DiskUndo.h"
#include "install/undo/MoveUndo.h"
#include "install/undo/UndoStore.h"
#include "install/visual/MediaEx.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"
#include "resources/resource.h"

#include <stdarg.h>
#include <string.h>

static const char kModule[] = "Plan";

// The number of --set options one run takes; one more is a usage error.
#define PLAN_MAX_SETTINGS 32

// One --set option. The name is lowered when it is stored, the value keeps its case.
struct PlanSetting {
    char name[GH_PATH_SIZE];  /* lower case, as the reader stores names */
    char value[GH_PATH_SIZE];
};

/* The run's state: one dry run at a time. */
static struct {
    // Must be set before the first out or usage, which call it without a test.
    PlanWriter write;
    void *context;
    PlanSetting settings[PLAN_MAX_SETTINGS];
    // Entries below this count are filled. Two options for one name are both kept, and setting
    // finds the first.
    unsigned settingCount;
    // A single fail turns a clean result into PLAN_CHECKS_FAIL; warnings are printed and counted
    // but leave the exit code alone.
    unsigned fails, warnings;
} plan;

static void out(const char *format, ...)
{
    char text[GH_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    KStrFormatV(text, sizeof text, format, args);
    va_end(args);
    plan.write(plan.context, text);
}

/* A check that fails (fatal set) or only warns, under the line it is about. */
static void problem(int fatal, const char *format, ...)
{
    char text[GH_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    KStrFormatV(text, sizeof text, format, args);
    va_end(args);
    if (fatal)
        plan.fails++;
    else
        plan.warnings++;
    // The finished text is passed as an argument and not as the format, so a percent sign in a
    // path is printed as it is.
    out("      %s %s\n", fatal ? "FAIL" : "WARN", text);
}

// Names are compared without regard to case, and null means that no --set gave the name. The
// result points into plan, so it holds until the next planMain.
static const char *setting(const char *name)
{
    for (unsigned i = 0; i < plan.settingCount; i++)
        if (KStrEqualNoCase(plan.settings[i].name, name))
            return plan.settings[i].value;
    return NULL;
}

/* Why files cannot go to the drive of path, or null: a drive letter with a
 * root the system knows and that is not a CD-ROM. */
static const char *driveProblem(const char *path)
{
    char c = path[0];
    // An empty path stops at the first test, before path[1] is read. A network path that starts
    // with two backslashes is refused here as well.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) || path[1] != ':')
        return "the path has no drive letter";
    // GetDriveTypeA wants the root with its trailing backslash, so "d:\games" is asked about as
    // "d:\".
    char root[4] = {c, ':', '\\', 0};
    switch (GetDriveTypeA(root)) {
    case DRIVE_CDROM:
        return "the drive is a CD-ROM drive";
    case DRIVE_UNKNOWN:
    case DRIVE_NO_ROOT_DIR:
        return "the drive does not exist";
    }
    // Other drive types, such as removable, network and RAM drives, pass.
    return NULL;
}

/* Whether the folder could be made by looking only: the first thing that
 * exists on the way up must be a folder. why gets the reason otherwise. */
static int folderCanBe(const char *folder, char *why, size_t size)
{
    const char *drive = driveProblem(folder);
    if (drive) {
        KStrCopy(why, size, drive);
        return 0;
    }
    // A copy, because the loop below cuts components off in place.
    char part[GH_PATH_SIZE];
    if (!KStrCopy(part, sizeof part, folder)) {
        KStrCopy(why, size, "the path is too long");
        return 0;
    }
    // For C:\Games\Kettle\Data with only C:\Games on the disk, part becomes C:\Games\Kettle, then
    // C:\Games, which is a folder, so the answer is 1. Had C:\Games been a file, the answer would
    // be 0 with that name in why.
    for (;;) {
        DWORD a = GetFileAttributesA(part);
        if (a != INVALID_FILE_ATTRIBUTES) {
            if (a & FILE_ATTRIBUTE_DIRECTORY)
                return 1;
            KStrFormat(why, size, "%s is a file", part);
            return 0;
        }
        // A path such as "c:name" has no backslash left to cut, so the climb ends without finding
        // a folder.
        char *last = strrchr(part, '\\');
        if (!last) {
            KStrCopy(why, size, "no folder on the way exists");
            return 0;
        }
        *last = 0;
        // C:\New is cut to "C:", where last is part + 2. The climb must stop here, since "C:"
        // without a backslash means the current folder of that drive and not its root.
        if (last == part + 2 && part[1] == ':')
            return 1;  /* the drive's root, which exists */
    }
}

/* The directory chooser's test of a typed path (Explore's validation), by
 * looking only: the chooser makes the missing folders and removes them
 * again, which a dry run does not do. */
static int typedPathUsable(const char *path, char *why, size_t size)
{
    // Depth is counted in backslashes, so C:\A\B counts as 2.
    unsigned backslashes = 0;
    for (const char *c = path; *c; c++)
        backslashes += *c == '\\';
    char source[GH_PATH_SIZE];
    // The first limit that is broken gives the reason, so a path that is both too deep and too
    // long is reported as too deep.
    if (backslashes > MAX_PATH_DEPTH)
        KStrFormat(why, size, "it is deeper than %d backslashes", MAX_PATH_DEPTH);
    else if (getSourceDir(source, 0) && KStrEqualNoCase(source, path))
        KStrCopy(why, size, "it is the installer's own source folder");
    else if (strlen(path) > MAX_PATH_LENGTH)
        KStrFormat(why, size, "it is longer than %d characters", MAX_PATH_LENGTH);
    else
        return isFolder(path) || folderCanBe(path, why, size);
    // Reached only from the three refusals above, each of which has filled why.
    return 0;
}


/* The buttons of each message-box kind of "prompt", the default first. */
static const char *const boxButtons[PROMPT_BOX_KINDS][3] = {
    {"ok", NULL, NULL},     {"ok", "cancel", NULL},    {"yes", "no", NULL},
    {"yes", "no", "cancel"}, {"retry", "cancel", NULL}, {"abort", "retry", "ignore"}};

/* The install script read as the installer reads it, with the questions
 * answered without asking and the probes made by looking only. */
class PlanScript : public IScript {
public:
    // The base constructor opens the script. planMain tests current afterwards and calls read only
    // when it is set.
    explicit PlanScript(const char *name) : IScript(name), reading(0), explained(0), statementLine(0)
    {
        statement[0] = statementText[0] = 0;
    }
    int read()
    {
        // While this is set, closeAll is taken as the sign of a syntax error. It is cleared once
        // run returns, so that later calls go to the base class.
        reading = 1;
        int ok = run();
        reading = 0;
        // A failure that a hook or handleStatement has already printed sets explained, so this
        // line is left for a stop that nobody has reported.
        if (!ok && !explained && current)
            out("  %s line %d: an inclusion cannot be read; the script stops here\n", current->name,
                (int)current->line);
        return ok;
    }
    /* The reader calls this only as it ends on a syntax error. */
    void closeAll() override
    {
        if (reading) {
            reading = 0;
            const char *why = reportText ? reportText : "";
            if (current)
                out("  %s line %d: syntax error: %s (in the statement \"%s\" of line %d); the installer ends here\n",
                    current->name, (int)current->line, why, statement, statementLine);
            else
                out("  syntax error at the end of the script: %s; the installer ends here\n", why);
            out("plan: the script stops before its end\n");
            // The process ends here with the exit code. planMain does not get control back, so
            // neither its closing steps nor the caller's code after it are run.
            ExitProcess(PLAN_SCRIPT_STOPS);
        }
        IScript::closeAll();
    }
    int handleStatement(int kind, const char *text) override
    {
        // Only word tokens carry a text worth printing; for other kinds a question mark stands in
        // the messages.
        KStrCopy(statement, sizeof statement, kind == TOKEN_WORD ? text : "?");
        // Name and line are taken before the base handles the statement, so a failure is reported
        // where the statement began, wherever the reader has got to by then.
        KStrCopy(statementText, sizeof statementText, current && current->name ? current->name : "");
        statementLine = current ? (int)current->line : 0;
        int ok = IScriptReader::handleStatement(kind, text);
        // onFail and onMessagePrompt set explained when they have printed why the script ends,
        // which keeps this message from repeating it.
        if (!ok && !explained) {
            char error[GH_TEXT_SIZE];
            out("  %s line %d: the statement \"%s\" fails (%s); the script stops here\n", statementText,
                statementLine, statement, errorText(KErrGetCode(), error));
            explained = 1;
        }
        return ok;
    }

protected:
    int onDirectoryPrompt(const char *name, int32_t size) override;
    int onMessagePrompt(unsigned box, const char *text, const char *caption, const char *name) override;
    int onUninstallFile(const char *path) override;
    int onInstallDirectX() override
    {
        // Returning 1 lets the script go on after the line is printed.
        out("  install directx: nothing to install in this build\n");
        return 1;
    }
    void onFail(const char *text, const char *caption) override
    {
        // The caption is not printed, and a null text is shown as empty.
        out("  %s line %d: fail \"%s\": the script ends here\n", statementText, statementLine, text ? text : "");
        explained = 1;
    }
    void onBrowse(const char *words) override
    {
        char line[GH_TEXT_SIZE];
        line[0] = 0;
        // The words lie one after another and an empty word ends the list. The first is written
        // bare and each later one with a space before it, so "a" and "b" become "a b".
        for (const char *w = words; *w; w = nextWord(w)) {
            size_t n = strlen(line);
            KStrFormat(line + n, sizeof line - n, n ? " %s" : "%s", w);
        }
        out("  browse %s: not opened by the dry run\n", line);
    }

private:
    int reading;    /* inside read(): a closeAll is a syntax error */
    int explained;  /* the reason the script stopped has been printed */
    // This and the next two fields hold the word, script name and line of the statement being
    // handled, for the messages of the hooks.
    char statement[SCRIPT_WORD_SIZE];
    char statementText[GH_PATH_SIZE];
    int statementLine;
};

int PlanScript::onDirectoryPrompt(const char *name, int32_t size)
{
    // A global that planSpace reads once the whole script has been read; a later directory prompt
    // replaces it.
    minimumSize = size;
    char chosen[GH_PATH_SIZE];
    const char *how;
    // The answer is taken from --set first, then from the value the symbol already has, then from
    // the default folder of the string table. The printed line names which one was used.
    const char *given = setting(name);
    const char *value = findStringSymbolValue(name);
    if (given) {
        KStrCopy(chosen, sizeof chosen, given);
        how = "--set";
    } else if (value) {
        KStrCopy(chosen, sizeof chosen, value);
        how = "the symbol's value";
    } else {
        loadString(IDS_DEFAULT_INSTALL_DIR, chosen, sizeof chosen);
        how = "the installer's proposal";
    }
    // Trailing separators go, however many there are and of either kind: "C:\Games\/" becomes
    // "C:\Games".
    size_t n = strlen(chosen);
    while (n && (chosen[n - 1] == '\\' || chosen[n - 1] == '/'))
        chosen[--n] = 0;
    out("  prompt directory %s (%d MB): %s (%s)\n", name, (int)size, chosen, how);

    char why[GH_TEXT_SIZE];
    // A refusal counts as a failed check but does not stop the reading, so the tests below and the
    // rest of the script are still reported.
    if (!typedPathUsable(chosen, why, sizeof why))
        problem(1, "the directory chooser refuses %s: %s", chosen, why);
    if (folderInWindows(chosen))
        problem(0, "the folder is inside the Windows folder: the installer warns (dialog %d)", IDD_WARN_WINDOWS_DIR);
    if (folderInEarlierInstall(chosen))
        problem(0, "the folder is inside an earlier installation: the installer warns (dialog %d)",
                IDD_WARN_PREVIOUS_DIR);
    // The folder is searched only when it exists; one that is still to be made holds nothing.
    if (isFolder(chosen) && folderHoldsFiles(chosen, 0))
        problem(0, "the folder holds files: the installer warns (dialog %d)", IDD_WARN_HAS_FILES);

    uint32_t freeKb;
    if (chosen[0] && freeSpaceKB(chosen[0], &freeKb)) {
        // Free space is cut down to whole megabytes and must exceed the request: 512000 KB is 500
        // MB, so a request for 500 fails and one for 499 passes. A size of 0 or less, or free
        // space from FREE_SPACE_HUGE up, is not tested.
        if (size > 0 && freeKb < FREE_SPACE_HUGE && (uint32_t)size >= freeKb / 1024u)
            problem(1, "the script asks for %d MB, the drive has %u KB free (dialog %d)", (int)size, freeKb,
                    IDD_NOT_ENOUGH_SPACE);
    } else {
        // An empty path comes here too and is shown with a question mark as its drive.
        problem(0, "the free space of drive %c: cannot be told (dialog %d)", chosen[0] ? chosen[0] : '?',
                IDD_FREE_SPACE_UNKNOWN);
    }
    // The symbol gets its own copy, since chosen is a local buffer. It is set even for a refused
    // path, so that later statements can use it.
    symSet(name, SYM_STRING, copyString(chosen));
    return 1;
}

int PlanScript::onMessagePrompt(unsigned box, const char *text, const char *caption, const char *name)
{
    // The row's first entry is the answer unless a --set value matches another button.
    const char *answer = boxButtons[box][0];
    const char *how = "the first button";
    // Only a prompt that stores its answer in a symbol has a name, so --set cannot reach the
    // others.
    const char *given = name ? setting(name) : NULL;
    const char *match = NULL;
    if (given) {
        // A row is shorter than three when a NULL ends it, so the loop stops there: the box with
        // "ok" alone makes one comparison.
        for (unsigned i = 0; i < 3 && boxButtons[box][i]; i++)
            if (KStrEqualNoCase(given, boxButtons[box][i]))
                match = boxButtons[box][i];
        if (match) {
            // The table's spelling is used, not the option's: "YES" from --set is stored as "yes",
            // which keeps exact comparisons working.
            answer = match;
            how = "--set";
        }
    }
    out("  prompt %s \"%s\"%s%s: %s (%s)\n", promptBoxWords[box], text, name ? " into " : "", name ? name : "",
        answer, how);
    // The script still goes on with the first button, so the rest of it can be checked.
    if (given && !match)
        problem(1, "--set %s=%s is not a button of this box", name, given);
    if (name) {
        // With a name, the answer is only stored and the script goes on, even for "no" or
        // "cancel"; what follows from it is left to the script.
        symSet(name, SYM_STRING, copyString(answer));
        return 1;
    }
    // Without a name, the button itself decides. The first button is the answer here, so an
    // abort/retry/ignore box answers "abort" and ends the script, while a yes/no box goes on.
    int goOn = !strcmp(answer, "ok") || !strcmp(answer, "yes") || !strcmp(answer, "retry") ||
               !strcmp(answer, "ignore");
    if (!goOn) {
        out("  %s line %d: the answer \"%s\" ends the script\n", statementText, statementLine, answer);
        explained = 1;
    }
    return goOn;
}

int PlanScript::onUninstallFile(const char *path)
{
    // The script object owns this text, so an earlier one is released before the new copy is
    // stored. A script that leaves it null fails a check in planMain.
    undoFreeText(uninstallFile);
    uninstallFile = copyString(path);
    out("  uninstallfile %s\n", path);
    char folder[GH_PATH_SIZE], why[GH_TEXT_SIZE];
    KStrCopy(folder, sizeof folder, path);
    char *last = strrchr(folder, '\\');
    if (last)
        *last = 0;
    // A path without a backslash never gets to folderCanBe, so why is still unset then and the
    // message uses its own words instead.
    if (isFolder(path))
        problem(1, "the uninstall data file would be a folder: the installer stops here");
    else if (!last || !folderCanBe(folder, why, sizeof why))
        problem(1, "the uninstall data file cannot be made (%s): the installer stops here",
                last ? why : "the path has no folder");
    // Problems are only counted, so the reading goes on and the records after this statement are
    // still checked.
    return 1;
}

/* Whether an earlier record of the list makes the path (1), takes it away
 * (-1: moved from), or neither (0); the latest one counts. */
static int plannedBefore(CUndo *list, UNDO *stop, const char *path)
{
    // Records from the head up to, but not including, stop are walked, and each match overwrites
    // the last. After a copy to C:\a and a move from C:\a to C:\b, C:\a gives -1 and C:\b gives 1.
    int state = 0;
    for (UNDO *n = list->toDo; n && n != stop; n = n->next) {
        UndoRecord *r = n->record;
        if (r->type == UNDO_FILE) {
            // Files packed into an archive and files that are registered only are passed over,
            // because neither puts a file at its destination on the disk.
            FileUndo *f = (FileUndo *)r;
            if (!(f->flags & (FILE_IN_QAR | FILE_CREATED)) && f->destination && KStrEqualNoCase(f->destination, path))
                state = 1;
        } else if (r->type == UNDO_DIRECTORY) {
            if (KStrEqualNoCase(((DirUndo *)r)->path, path))
                state = 1;
        } else if (r->type == UNDO_MOVE) {
            // A delete is a move record with a null target, so it can match only by its source and
            // give -1.
            MoveUndo *m = (MoveUndo *)r;
            if (m->to && KStrEqualNoCase(m->to, path))
                state = 1;
            else if (KStrEqualNoCase(m->from, path))
                state = -1;
        }
    }
    return state;
}

/* Whether the file is there where the installer's pre-run check looks:
 * 1 there, 0 missing, 2 on a disc that is not in the drive (the check lets
 * it pass; the copy asks for the disc). The check's own lookup would ask
 * for the disc of a labelled file that is missing from the disc in the
 * drive; here the same places are searched without asking. */
static int sourceThere(const FileUndo *f, const char **label)
{
    *label = "";
    // The label is already empty at this point, so the caller can read it after each return. It
    // points to a literal or into the record and is not to be freed.
    if (!f->source)
        return 0;
    // A file from the setup archives needs no disc label, so it is settled before the labels are
    // looked at.
    if (f->flags & FILE_ARCHIVED)
        return archiveFileExists(f->source);
    if ((f->flags & FILE_VOLUME) && f->extra)
        *label = f->extra;
    // A source that begins with a backslash is taken to be on the disc Install_1, even when the
    // record carries another label.
    if (f->source[0] == '\\')
        *label = "Install_1";
    if (!(*label)[0])
        return findDiscFile(f->source, "", 1);
    if (!isCurrentDisc(*label))
        return 2;
    // Only the answer matters; the path that was found is dropped.
    char found[GH_PATH_SIZE];
    return locateFile(f->source, found);
}

/* The path of the disc's archive when it holds the file (the archive a
 * copy reads it from), else 0. */
static int archiveHolding(const char *name, char *path)
{
    HKFILE file;
    // Without an open disc archive the answer is 0, and path is left unwritten.
    if (!discArchive || !KFileOpenEx(discArchive, name, 0, &file))
        return 0;
    // Opening serves only to learn that the archive holds the file, so it is closed at once. path
    // must have room for GH_PATH_SIZE bytes.
    KFileClose(file);
    return KFileName(discArchive, path, GH_PATH_SIZE);
}

// Indexed by the kind of a control record; planRecords tests the kind against 4 before it looks
// here.
static const char *const controlWords[] = {"nop", "canceloff", "critical", "noncritical"};

/* The flag words worth naming beside a file record. */
static void flagWords(uint32_t flags, char *text, size_t size)
{
    static const struct {
        uint32_t bit;
        const char *word;
    } words[] = {{FILE_PERSISTENT, "persistent"}, {FILE_LINK_TASK, "link"},         {FILE_ENCRYPT, "encryptfile"},
                 {FILE_SYSTEM, "system"},         {FILE_KILL_REBOOT, "killonreboot"}, {FILE_QAR_RAW, "qarraw"}};
    // Builds a text such as " (persistent, link)" that can follow a path directly. With no flag
    // set it stays empty, and the closing bracket is left out as well.
    text[0] = 0;
    for (const auto &w : words) {
        if (!(flags & w.bit))
            continue;
        size_t n = strlen(text);
        KStrFormat(text + n, size - n, "%s%s", n ? ", " : " (", w.word);
    }
    if (text[0]) {
        size_t n = strlen(text);
        KStrFormat(text + n, size - n, ")");
    }
}

// Prints one file record and checks it. The record is one of three sorts: making an archive,
// registering a file without copying it, or a copy, which may be packed into an archive. critical
// decides whether most problems count as fails or as warnings.
static void planFile(CUndo *list, UNDO *node, FileUndo *f, uint32_t bytes, unsigned index, int critical)
{
    // The file on disk that takes the bytes. For a packed file that is the archive, since its
    // destination is only a name inside it. The drive test and the space sum both use this path.
    const char *receiving = (f->flags & FILE_IN_QAR) ? f->archive : f->destination;
    char words[GH_PATH_SIZE];
    flagWords(f->flags, words, sizeof words);
    if (f->flags & FILE_CREATE_QAR) {
        out("  %4u %10u  archive %s%s\n", index, bytes, f->destination, undoIsFile(f->destination)
                                                                              ? " (exists: entries are added to it)"
                                                                              : "");
        if (isFolder(f->destination))
            problem(critical, "a folder stands where the archive goes");
    } else if (f->flags & FILE_CREATED) {
        out("  %4u %10u  create  %s (registered only, nothing copied)%s\n", index, bytes, f->destination, words);
        if (isFolder(f->destination))
            problem(critical, "a folder stands where the file goes");
    } else {
        const char *label;
        // 0 is missing, 1 is there, and 2 means that it lies on another disc and cannot be tested
        // now.
        int there = sourceThere(f, &label);
        char from[GH_TEXT_SIZE];
        // Filled only when archiveHolding succeeds; otherwise the line below says "setup
        // archives".
        char archive[GH_PATH_SIZE];
        if (f->flags & FILE_ARCHIVED)
            KStrFormat(from, sizeof from, "%s [%s]", f->source,
                       there == 1 && archiveHolding(f->source, archive) ? archive : "setup archives");
        else if (label[0])
            KStrFormat(from, sizeof from, "%s [disc %s]", f->source, label);
        else
            KStrFormat(from, sizeof from, "%s [disc or disk]", f->source);
        if (f->flags & FILE_IN_QAR)
            out("  %4u %10u  pack    %s -> %s in %s%s\n", index, bytes, from, f->destination, f->archive, words);
        else
            out("  %4u %10u  copy    %s -> %s%s\n", index, bytes, from, f->destination, words);
        // A missing source is fatal even in a noncritical part, unlike most of the other problems
        // of a record.
        if (!there)
            problem(1, "the source is missing%s: the pre-run check fails", (f->flags & FILE_ARCHIVED)
                                                                                ? " from the setup archives"
                                                                                : "");
        else if (there == 2)
            problem(0, "the source is on the disc %s, which is not in the drive: not tested", label);
        // These tests are about the destination on disk, which a packed file does not have.
        if (!(f->flags & FILE_IN_QAR)) {
            if (isFolder(f->destination))
                problem(critical, "a folder stands where the file goes");
            else if (undoIsFile(f->destination) && !(f->flags & FILE_SYSTEM))
                problem(0, "the file replaces an existing one, which a rollback puts back");
        }
        if (f->flags & FILE_KILL_REBOOT)
            problem(critical, "killonreboot: deleting at the next restart is not part of this build");
        if ((f->flags & FILE_SYSTEM) && !(f->flags & FILE_IN_QAR))
            problem(critical, "system: the system-file replacement is not part of this build");
    }
    if (pathClimbs(f->source) || pathClimbs(f->destination) || pathClimbs(f->archive))
        problem(critical, "a path has a \"..\" component: the record refuses to copy");
    const char *drive = receiving ? driveProblem(receiving) : "no destination";
    if (drive)
        problem(critical, "%s", drive);
    // Only records before this one are searched. Two packed files clash when both name and archive
    // agree, so the same name in two archives is fine, and a packed file does not clash with a
    // copied one.
    for (UNDO *n = list->toDo; n && n != node; n = n->next) {
        if (n->record->type != UNDO_FILE)
            continue;
        FileUndo *e = (FileUndo *)n->record;
        if ((e->flags & FILE_IN_QAR) == (f->flags & FILE_IN_QAR) && e->destination && f->destination &&
            KStrEqualNoCase(e->destination, f->destination) &&
            (!(f->flags & FILE_IN_QAR) || KStrEqualNoCase(e->archive, f->archive))) {
            problem(0, "an earlier record puts a file there already");
            // One warning is enough, however many earlier records share the destination.
            break;
        }
    }
    // The bytes are added to the drive's sum, which planSpace reads after the walk.
    if (receiving && bytes)
        addSpaceNeeded(receiving, bytes);
}

// Walks the to-do list in order, printing and checking each record. Order matters twice: control
// records change how severe later problems are, and moves depend on what earlier records make or
// take away.
static void planRecords(IScript *script)
{
    CUndo *list = &script->records;
    // Problems are fatal from the start, until a noncritical control record says otherwise.
    int critical = 1;
    unsigned index = 0;
    uint32_t total = 0;
    // The sums of an earlier run must go before this walk adds its own.
    resetSpaceTable();
    out("to-do list:\n     #      bytes  what\n");
    for (UNDO *n = list->toDo; n; n = n->next) {
        UndoRecord *r = n->record;
        uint32_t bytes = r->size();
        total += bytes;
        index++;
        switch (r->type) {
        case UNDO_FILE:
            planFile(list, n, (FileUndo *)r, bytes, index, critical);
            break;
        case UNDO_DIRECTORY: {
            const char *path = ((DirUndo *)r)->path;
            out("  %4u %10u  folder  %s%s\n", index, bytes, path, isFolder(path) ? " (exists)" : "");
            const char *drive = driveProblem(path);
            // The tests form a chain, so a folder record reports at most one problem.
            if (drive)
                problem(critical, "%s", drive);
            else if (undoIsFile(path))
                problem(critical, "a file stands where the folder goes");
            else if (pathClimbs(path))
                problem(critical, "the path has a \"..\" component: the record refuses to make it");
            addSpaceNeeded(path, bytes);
            break;
        }
        case UNDO_MOVE: {
            MoveUndo *m = (MoveUndo *)r;
            // What earlier records did to the source outweighs the disk: 1 means it will be there
            // though it is missing now, -1 that it will be gone though it exists now. Only 0 asks
            // the disk.
            int earlier = plannedBefore(list, n, m->from);
            int fromThere = earlier ? earlier > 0 : GetFileAttributesA(m->from) != INVALID_FILE_ATTRIBUTES;
            if (m->to) {
                out("  %4u %10u  move    %s -> %s\n", index, bytes, m->from, m->to);
                if (!fromThere)
                    problem(critical, "nothing is at %s to move", m->from);
                // The same rule holds for the target: a file that stands there now is no obstacle
                // when an earlier record moves it away.
                int target = plannedBefore(list, n, m->to);
                if (target > 0 || (!target && GetFileAttributesA(m->to) != INVALID_FILE_ATTRIBUTES))
                    problem(critical, "the target exists already: the move fails");
                const char *drive = driveProblem(m->to);
                if (drive)
                    problem(critical, "%s", drive);
            } else {
                const char *what = !fromThere ? " (nothing there: passes)"
                                   : earlier > 0 || undoIsFile(m->from) ? " (a file)"
                                                                          : " (a folder tree)";
                out("  %4u %10u  delete  %s%s\n", index, bytes, m->from, what);
                // Looking at the disk makes sense only when no earlier record has touched the
                // source.
                if (!earlier && isFolder(m->from) && folderHoldsFiles(m->from, 32))
                    problem(critical, "the folder holds files: only its empty folders go, and the delete fails");
            }
            break;
        }
        case UNDO_CONTROL: {
            uint32_t kind = ((CtrlUndo *)r)->kind;
            out("  %4u %10u  control %s\n", index, bytes, kind < 4 ? controlWords[kind] : "?");
            // The setting holds for all records that follow, until the next control record of kind
            // 2 or 3; the other kinds leave it alone.
            if (kind == 2)
                critical = 1;
            else if (kind == 3)
                critical = 0;
            break;
        }
        default:
            out("  %4u %10u  record of type %u\n", index, bytes, (unsigned)r->type);
        }
    }
    if (!index)
        out("  (nothing)\n");
    out("total: %u bytes (the progress bar's whole)\n", total);
}

/* The space test of the install run, without its questions. */
static void planSpace(void)
{
    // Needs the table that planRecords has filled. Each of its 26 entries stands for a drive from
    // A to Z, and drives with nothing to store are left out.
    out("space:\n");
    int any = 0;
    for (int d = 0; d < 26; d++) {
        if (spaceTable[d] <= 0)
            continue;
        any = 1;
        char letter = (char)('A' + d);
        // Bytes become kilobytes, always with one added: 1500 bytes give 2 KB and 2048 bytes give
        // 3 KB.
        uint32_t needed = (uint32_t)spaceTable[d] / 1024u + 1u;
        if (minimumSize > 0 && needed < (uint32_t)minimumSize)
            needed = (uint32_t)minimumSize;
        uint32_t freeKb;
        // Unknown free space is only a warning, and space too large to tell is not compared at
        // all; just the last branch has a number to test.
        if (!freeSpaceKB(letter, &freeKb)) {
            out("  %c: needs %u KB, free space unknown\n", letter, needed);
            problem(0, "the installer asks whether to go on (dialog %d)", IDD_FREE_SPACE_UNKNOWN);
        } else if (freeKb == FREE_SPACE_UNTOLD) {
            out("  %c: needs %u KB, free: too much to tell\n", letter, needed);
        } else {
            out("  %c: needs %u KB, free %u KB\n", letter, needed, freeKb);
            // A need equal to the free space still passes.
            if (needed > freeKb)
                problem(1, "not enough space (dialog %d)", IDD_NOT_ENOUGH_SPACE);
        }
    }
    if (!any)
        out("  (nothing)\n");
}

static void usage(void)
{
    // The text is the format of a single out call, so it has to fit into GH_TEXT_SIZE bytes, and a
    // percent sign in it would have to be doubled.
    out("usage: insplan [--disc <folder>] [--set <name>=<value>]... <script>\n"
        "  Prints what the install script <script> of the disc's setup archives would\n"
        "  do, and checks it, without changing anything. --disc: the disc's folder (as\n"
        "  the installer's \"<cd>\" path; default the current folder). --set: the answer\n"
        "  of the directory prompt or the named message prompt of that symbol.\n"
        "  Exit code 0 clean, 1 a check fails, 2 usage or no disc, 3 the script stops.\n");
}

/* Whether dir holds a disc: 1 a disc, 0 none, -1 a marker archive that is
 * damaged (reported). The installer's own recognition asks for a disc
 * when it finds none and ends with a box on a damaged marker archive,
 * neither of which a dry run may do, so it only looks. */
static int discMarkersIn(const char *dir)
{
    // Any positive kind becomes 1. A negative one has its message printed here, so planMain can
    // return without a word of its own.
    int kind = discKindIn(dir);
    if (kind < 0) {
        char error[GH_TEXT_SIZE];
        out("insplan: a marker archive of the disc in %s is damaged (%s)\n", dir, errorText(KERR_BAD_ARCHIVE, error));
        return -1;
    }
    return kind > 0;
}

static const char *discKindName(int kind)
{
    switch (kind) {
    case DISC_INSTALL: return "install";
    case DISC_PLAY: return "play";
    case DISC_CINEMATICS: return "cinematics";
    }
    return "unknown";
}

// Runs the whole dry run and returns the exit code. The arguments start at argv[0], so the
// program's name must not be among them.
int planMain(int argc, char **argv, PlanWriter write, void *context)
{
    if (!write) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return PLAN_USAGE;
    }
    // All of plan is set anew, so nothing from an earlier call is counted again.
    plan.write = write;
    plan.context = context;
    plan.settingCount = 0;
    plan.fails = plan.warnings = 0;

    const char *discArg = NULL, *scriptName = NULL;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        // An option that comes last, without its value, fails this test and ends in the usage text
        // through the branch for a leading dash.
        if (!strcmp(a, "--disc") && i + 1 < argc) {
            discArg = argv[++i];
        } else if (!strcmp(a, "--set") && i + 1 < argc) {
            const char *v = argv[++i];
            const char *eq = strchr(v, '=');
            // With all 32 entries used this points just past the array, so the count is tested
            // before KStrCopy writes through it.
            PlanSetting *s = &plan.settings[plan.settingCount];
            if (!eq || eq == v || (size_t)(eq - v) >= sizeof s->name || plan.settingCount == PLAN_MAX_SETTINGS ||
                !KStrCopy(s->value, sizeof s->value, eq + 1)) {
                out("insplan: --set takes <name>=<value>: %s\n", v);
                return PLAN_USAGE;
            }
            // The split is at the first equals sign: "dir=a=b" has the name "dir" and the value
            // "a=b". The length was tested to be below the buffer's size, which leaves room for
            // the NUL.
            memcpy(s->name, v, (size_t)(eq - v));
            s->name[eq - v] = 0;
            KStrLower(s->name);
            // Raised only once the entry is complete; a refused option leaves the count as it was.
            plan.settingCount++;
        } else if (a[0] == '-' || a[0] == '/' || scriptName) {
            // A second script name is refused here too, as is a name that begins with a slash.
            usage();
            return PLAN_USAGE;
        } else {
            scriptName = a;
        }
    }
    if (!scriptName) {
        usage();
        return PLAN_USAGE;
    }

    /* The disc as the installer finds it from its "<cd>" path: the folder
       above the path, or the path itself when the disc is there. */
    char disc[GH_PATH_SIZE], source[GH_PATH_SIZE], savedDir[GH_PATH_SIZE];
    // Serves twice: as the disc folder when --disc is missing, and to put the current folder back
    // at the end.
    GetCurrentDirectoryA(sizeof savedDir, savedDir);
    if (!KStrCopy(disc, sizeof disc, discArg ? discArg : savedDir)) {
        out("insplan: the disc path is too long\n");
        return PLAN_USAGE;
    }
    size_t n = strlen(disc);
    // Keeps the backslash of a root: "D:\" has length 3 and stays whole, while "D:\disc\" loses
    // its last character.
    while (n > 3 && disc[n - 1] == '\\')
        disc[--n] = 0;
    // Has to come before getSourceDir, which is asked for the folder next.
    setSourceDir(disc);
    /* Both places the recognition looks at first. */
    if ((getSourceDir(source, 0) && discMarkersIn(source) < 0) || discMarkersIn(disc) < 0)
        return PLAN_USAGE;
    // The source folder is read again after this call, and the run goes on only if the disc's
    // markers are there.
    preferDiscFolder(disc);
    if (!getSourceDir(source, 0) || discMarkersIn(source) <= 0) {
        out("insplan: no disc in %s\n", disc);
        return PLAN_USAGE;
    }

    // From here on globals are changed, so a new early return would skip the lines at the end that
    // put them back. The returns above come before these changes.
    InstallerSeams savedSeams = seams;
    int savedStop = stopOnError;
    int32_t savedMinimum = minimumSize;
    // Starting from default seams takes the caller's hooks out of play; only the two that reading
    // the script uses are set.
    seams = InstallerSeams();
    seams.loadText = mediaCacheLoad;
    seams.stringSymbol = findStringSymbolValue;
    /* Problems met while reading (a text that cannot be loaded) are only
       logged, as in a noncritical part; the log is printed at the end. */
    stopOnError = 0;
    minimumSize = 0;
    // Emptied first, so that the log printed below holds only this run's lines.
    logReset();
    SetCurrentDirectoryA(source);
    discStartup();
    // Comes before the script is opened and read, so its statements find these symbols defined.
    definePredefinedSymbols();

    out("insplan: %s on the %s disc in %s\n", scriptName, discKindName(currentDiscKind()), source);
    out("reading:\n");
    int code = PLAN_CLEAN;
    PlanScript *script = new PlanScript(scriptName);
    if (!script->current) {
        char error[GH_TEXT_SIZE];
        out("  the script cannot be read from the setup archives (%s)\n", lastErrorText(error));
        code = PLAN_SCRIPT_STOPS;
    } else if (!script->read()) {
        code = PLAN_SCRIPT_STOPS;
    }
    // Asked only of a script that was read to its end, since one that stopped may not have reached
    // the statement.
    if (code == PLAN_CLEAN && !script->uninstallFile) {
        out("  no uninstallfile statement\n");
        problem(1, "the installer refuses to install without an uninstall data file");
    }
    // Also done for a script that stopped, to show the records gathered until then. The list
    // belongs to the script, so it must be walked before the delete.
    planRecords(script);
    planSpace();
    delete script;

    if (logLength()) {
        char *log = logCopy();
        out("log:\n");
        // The copy is cut up in place, first at the newline and then at a carriage return before
        // it, and blank lines are left out: "a\r\n\r\nb" prints "a" and "b".
        for (char *line = log; *line;) {
            char *end = strchr(line, '\n');
            if (end)
                *end = 0;
            size_t len = strlen(line);
            if (len && line[len - 1] == '\r')
                line[len - 1] = 0;
            if (line[0])
                out("  %s\n", line);
            // The last line may lack a newline, and then there is nothing after it to go on to.
            if (!end)
                break;
            line = end + 1;
        }
        // The copy is ours to free, once its last line is printed.
        KMemFree(log, kModule, __LINE__, 0);
    }
    // A script that stops outranks the counts, so its verdict leaves them out.
    if (code == PLAN_SCRIPT_STOPS)
        out("plan: the script stops before its end\n");
    else if (plan.fails)
        out("plan: %u check%s fail%s, %u warning%s\n", plan.fails, plan.fails == 1 ? "" : "s",
            plan.fails == 1 ? "s" : "", plan.warnings, plan.warnings == 1 ? "" : "s");
    else
        out("plan: clean, %u warning%s\n", plan.warnings, plan.warnings == 1 ? "" : "s");
    // Only a clean code is replaced, so a script that stopped keeps its own exit code whatever the
    // checks found.
    if (code == PLAN_CLEAN && plan.fails)
        code = PLAN_CHECKS_FAIL;

    // The symbols, the cached media and the open archive of this run go first, then the saved
    // globals return.
    destroySymbols();
    mediaCacheFreeAll();
    closeDiscArchive();
    seams = savedSeams;
    stopOnError = savedStop;
    minimumSize = savedMinimum;
    // Safe to empty only now that the log has been printed; the caller finds no lines from the dry
    // run in it.
    logReset();
    SetCurrentDirectoryA(savedDir);
    return code;
}
