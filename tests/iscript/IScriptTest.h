/* The install-script tests' fixture: the undo tests' discs, work folder,
 * changing-call table and space table, the scripts loaded from a table of
 * texts, and a symbol table of their own. */
#ifndef TESTS_ISCRIPT_ISCRIPTTEST_H
#define TESTS_ISCRIPT_ISCRIPTTEST_H

#include "tests/script/ScriptTest.h"
#include "tests/undo/UndoTest.h"
#include "install/engine/IScript.h"
#include "install/script/STable.h"
#include "install/shell/Seams.h"
#include "install/undo/CtrlUndo.h"
#include "install/undo/MoveUndo.h"

#include <string>
#include <vector>

/* A record as one line: "dir <path>", "file <source> > <destination>
 * [in <archive>] 0x<flags> [<extra>]", "move <from> > <to>", "delete
 * <path>", "ctrl <kind>". */
inline std::string describe(UndoRecord *r)
{
    char flags[16];
    switch (r->type) {
    case UNDO_DIRECTORY:
        return "dir " + std::string(((DirUndo *)r)->path);
    case UNDO_FILE: {
        FileUndo *f = (FileUndo *)r;
        snprintf(flags, sizeof flags, "0x%04x", (unsigned)f->flags);
        std::string s = "file " + std::string(f->source ? f->source : "-") + " > " + f->destination;
        if (f->archive)
            s += " in " + std::string(f->archive);
        s += std::string(" ") + flags;
        if (f->extra)
            s += " " + std::string(f->extra);
        return s;
    }
    case UNDO_MOVE: {
        MoveUndo *m = (MoveUndo *)r;
        return m->to ? "move " + std::string(m->from) + " > " + m->to : "delete " + std::string(m->from);
    }
    case UNDO_CONTROL:
        return "ctrl " + std::to_string(((CtrlUndo *)r)->kind);
    }
    return "type " + std::to_string(r->type);
}

inline std::vector<std::string> toDoLines(CUndo &list)
{
    std::vector<std::string> lines;
    for (UNDO *n = list.toDo; n; n = n->next)
        lines.push_back(describe(n->record));
    return lines;
}

inline std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

class IScriptTest : public UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        /* Install runs go under the real progress dialog, which ends by
           itself. */
        uiLetRun("Instalando Gloamhold");
        uiAnswerOtherThreads(true);
        scriptTexts.clear();
        seams.loadText = scriptTestLoader;
        seams.runAction = NULL;
        symTableCreate();
    }
    void TearDown() override
    {
        uiLetRunClear();
        uiAnswerOtherThreads(false);
        destroySymbols();
        seams.loadText = NULL;
        seams.runAction = NULL;
        UndoTest::TearDown();
    }
    /* The string symbol's value, or "<none>". */
    static std::string symbol(const char *name)
    {
        const char *v = findStringSymbolValue(name);
        return v ? v : "<none>";
    }
};

#endif
