/* Shows the directory chooser for a screenshot (tests/space/shot-chooser.sh):
 * a folder C:\Juegos is made, and once the chooser is up drive C: is opened
 * and the folder clicked, as a user would. The chooser stays until closed. */
#include <windows.h>
#include <commctrl.h>

#include "install/engine/Explore.h"
#include "resources/resource.h"
#include "support/UiDriver.h"

#include <string.h>

static HTREEITEM childWith(HWND tree, HTREEITEM parent, const char *part)
{
    HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT,
                                             (LPARAM)parent);
    for (; item; item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item)) {
        char text[MAX_PATH] = "";
        TVITEMA tv;
        memset(&tv, 0, sizeof tv);
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = text;
        tv.cchTextMax = sizeof text;
        SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&tv);
        if (strstr(text, part))
            return item;
    }
    return NULL;
}

static DWORD WINAPI openJuegos(void *)
{
    HWND dialog = uiWaitForWindow(NULL, "Gloamhold - elige el directorio de instalaci\xf3n", 10000);
    if (!dialog)
        return 1;
    HWND tree = GetDlgItem(dialog, IDC_DIR_TREE);
    HTREEITEM computer = childWith(tree, NULL, "");
    HTREEITEM drive = computer ? childWith(tree, computer, "C:") : NULL;
    if (!drive)
        return 1;
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)drive);
    HTREEITEM juegos = childWith(tree, drive, "Juegos");
    if (juegos) {
        SetFocus(tree);
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)juegos);
    }
    return 0;
}

int main()
{
    CreateDirectoryA("C:\\Juegos", NULL);
    CreateThread(NULL, 0, openJuegos, NULL, 0, NULL);
    char chosen[MAX_PATH];
    return chooseDirectory(chosen, sizeof chosen, "C:\\Archivos de Programa\\Gloamhold") ? 0 : 1;
}
