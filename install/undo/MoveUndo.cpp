#include "install/undo/MoveUndo.h"
#include "install/engine/FileUtil.h"
#include "install/engine/MiscSupp.h"
#include "install/engine/Progress.h"
#include "install/engine/SysCalls.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

static const char kModule[] = "MoveUndo";

/* "El programa de instalación no ha podido mover el archivo:\n    %s\na la carpeta:\n    %s" */
/* "El programa de instalación no ha podido borrar el archivo:\n    %s" */

MoveUndo::MoveUndo(const char *from, const char *to)
    : UndoRecord(UNDO_MOVE), from(copyStringOrNone(from)), to(copyStringOrNone(to)), aside(NULL)
{
}

MoveUndo::~MoveUndo()
{
    undoFreeText(from);
    undoFreeText(to);
    undoFreeText(aside);
}

int MoveUndo::undo()
{
    if (aside) {
        /* The deleted file back in its place. */
        undoPutBack(&aside, from);
        return 1;
    }
    if (!to || !from)
        return 1;
    DWORD error = GetLastError();
    if (GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES)
        sysMoveFileA(to, from);
    SetLastError(error);
    return 1;
}

/* The delete of a "deletefile": 1 when the path is gone (or was never
 * there). */
int MoveUndo::remove()
{
    DWORD attributes = pathAttributes(from);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        /* Refused as the delete itself would refuse it. */
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            KErrSetCode(ERROR_ACCESS_DENIED);
            return 0;
        }
        char side[GH_PATH_SIZE];
        if (!moveAside(from, side))
            return 0;
        aside = copyStringOrNone(side);
        return 1;
    }
    if (!dirExists(from))
        return 1;
    int removed = 0;
    if (!removeEmptyTree(from, &removed))
        return 0;
    if (!removed)
        KErrSetCode(ERROR_DIR_NOT_EMPTY);
    return removed;
}

int MoveUndo::perform()
{
    if (isInstallCancelled()) {
        KErrSetCode(ERROR_CANCELLED);
        return 0;
    }
    if (!from) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    char text[GH_TEXT_SIZE];
    if (!to) {
        if (remove())
            return 1;
        buildErrorText(kModule, 154, GetLastError(), text, IDS_CANT_DELETE_FILE, from);
    } else {
        if (sysMoveFileA(from, to))
            return 1;
        buildErrorText(kModule, 164, GetLastError(), text, IDS_CANT_MOVE_FILE, from, to);
    }
    DWORD error = GetLastError();
    int go = reportInstallError(IDD_ERROR, text);
    SetLastError(error);
    return go;
}

void MoveUndo::finish()
{
    undoDropAside(&aside);
}

int MoveUndo::read(UndoFields *stored)
{
    from = stored->field[0].bytes;
    to = stored->field[1].bytes;
    stored->field[0].bytes = stored->field[1].bytes = NULL;
    return 1;
}

uint32_t MoveUndo::size()
{
    return 0;
}

int MoveUndo::check(int prompt)
{
    return 1;
}

int MoveUndo::storedForm(UndoFields *form)
{
    if (!to)
        return 0;
    undoSetText(&form->field[0], from);
    undoSetText(&form->field[1], to);
    return 1;
}
