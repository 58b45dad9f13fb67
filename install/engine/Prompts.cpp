#include "install/engine/Prompts.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

struct TextDialog {
    int editId;
    const char *text;
};

/* Dialogs 1314 and 1318: the text goes into the read-only edit box before
 * the dialog is centred, so the box is filled when the dialog appears.
 * Button 1 ends with 1; button 2, Escape and closing with 0. */
static INT_PTR CALLBACK textDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    if (answerAutoPlay(dlg, msg))
        return TRUE;
    switch (msg) {
    case WM_INITDIALOG: {
        const TextDialog *d = (const TextDialog *)lp;
        SetDlgItemTextA(dlg, d->editId, d->text);
        centreOverOwner(dlg);
        return TRUE;
    }
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
            EndDialog(dlg, LOWORD(wp) == IDOK);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

static int showTextDialog(int id, int editId, const char *text, HWND owner)
{
    TextDialog d = {editId, text};
    INT_PTR r = showDialog(id, owner, textDialogProc, (LPARAM)&d);
    if (r == -1)
        fatal("ErrDlg: %d", id);
    return r == 1;
}

/* A Yes/No message box of the string table's text and caption. */
static int askYesNo(UINT textId, UINT captionId, HWND owner)
{
    char text[GH_TEXT_SIZE], caption[256];
    loadString(textId, text, sizeof text);
    loadString(captionId, caption, sizeof caption);
    return showMessageBox(owner, text, caption, MB_YESNO) == IDYES;
}

int showLicense(const char *text, HWND owner)
{
    if (!text) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    return showTextDialog(IDD_LICENSE, IDC_LICENSE_TEXT, text, owner);
}

int askRegister(HWND owner)
{
    return askYesNo(IDS_REGISTER_QUESTION, IDS_REGISTER_CAPTION, owner);
}

int offerReadme(const char *text, HWND owner)
{
    if (!text) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (askYesNo(IDS_README_QUESTION, IDS_README_CAPTION, owner))
        showTextDialog(IDD_README, IDC_README_TEXT, text, owner);
    return 1;
}
