/*
 * Carries one number, kind, which perform() turns into a message to the progress window or a new
 * value of the global stopOnError. File records consult that flag as they run, so a control record
 * affects only what is performed after it.
 */
#include "install/undo/CtrlUndo.h"
#include "resources/resource.h"
#include "install/engine/Progress.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"

/* "El programa de instalación ha encontrado un error interno.(CtrlFlag=%d)" */

int CtrlUndo::undo()
{
    return 1;
}

int CtrlUndo::perform()
{
    switch (kind) {
    case CTRL_NOP:
        break;
    case CTRL_CANCEL_OFF:
        // Without a progress window there is no button to disable, and the record still succeeds.
        if (progressWindow())
            PostMessageA(progressWindow(), MSG_DISABLE_CANCEL, 0, 0);
        break;
    case CTRL_CRITICAL:
        stopOnError = 1;
        break;
    case CTRL_NONCRITICAL:
        stopOnError = 0;
        break;
    default: {
        char text[GH_TEXT_SIZE];
        buildErrorText("CtrlUndo", 127, 0, text, IDS_INTERNAL_ERROR, (int)kind);
        logProblem(text, 0);
        break;
    }
    }
    return 1;
}

int CtrlUndo::read(UndoFields *stored)
{
    // Taken unchecked; an unknown kind surfaces only in perform().
    kind = stored->field[0].number;
    return 1;
}

uint32_t CtrlUndo::size()
{
    return 0;
}

int CtrlUndo::check(int prompt)
{
    return 1;
}

int CtrlUndo::storedForm(UndoFields *form)
{
    form->field[0].number = kind;
    return 1;
}
