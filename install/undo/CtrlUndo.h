/* CtrlUndo: control records, which switch how the rest of an installation
 * runs when they are performed:
 *
 *   kind  word          when performed
 *   0     nop           nothing
 *   1     canceloff     the progress dialog disables its Cancel button
 *   2     critical      stopOnError set: install errors stop and roll back
 *   3     noncritical   stopOnError cleared: install errors are only logged
 *
 * Another kind (read from a damaged uninstall data file) is logged as an
 * internal error and succeeds. Undo does nothing; a control record
 * measures 0 bytes and always passes the check. */
#ifndef UNDO_CTRLUNDO_H
#define UNDO_CTRLUNDO_H

#include "install/undo/UndoRecord.h"

#define CTRL_NOP         0u
#define CTRL_CANCEL_OFF  1u
#define CTRL_CRITICAL    2u
#define CTRL_NONCRITICAL 3u

/* The message that disables the progress dialog's Cancel button. */
#define MSG_DISABLE_CANCEL (WM_USER + 3)

class CtrlUndo : public UndoRecord {
public:
    explicit CtrlUndo(uint32_t kind) : UndoRecord(UNDO_CONTROL), kind(kind) {}
    int undo() override;
    int perform() override;
    int read(UndoFields *stored) override;
    uint32_t size() override;
    int check(int prompt) override;

    uint32_t kind;

protected:
    int storedForm(UndoFields *form) override;
};

#endif
