#include "install/undo/LinkUndo.h"
#include "install/engine/MiscSupp.h"
#include "kettle/KErr.h"

#include <string.h>

LinkUndo::LinkUndo(const char *linkFile, const char *target, const char *arguments)
    : UndoRecord(UNDO_LINK), linkFile(copyStringOrNone(linkFile)), target(copyStringOrNone(target)),
      arguments(copyStringOrNone(arguments))
{
}

LinkUndo::~LinkUndo()
{
    undoFreeText(linkFile);
    undoFreeText(target);
    undoFreeText(arguments);
}

int LinkUndo::undo()
{
    undoDeleteFile(linkFile);
    return 1;
}

int LinkUndo::perform()
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

int LinkUndo::read(UndoFields *stored)
{
    linkFile = stored->field[0].bytes;
    stored->field[0].bytes = NULL;
    return 1;
}

/* The shortcut's path in bytes and two clusters of its drive. */
uint32_t LinkUndo::size()
{
    return (linkFile ? (uint32_t)strlen(linkFile) : 0) + 2 * undoClusterSize(linkFile);
}

int LinkUndo::check(int prompt)
{
    undoAddSpace(linkFile, size());
    return 1;
}

int LinkUndo::storedForm(UndoFields *form)
{
    undoSetText(&form->field[0], linkFile);
    return 1;
}
