/*
 * Runs the modal folder chooser and tests whether a typed path could be made on disk.
 * chooseDirectory puts a Chooser on its stack and hands it to chooserProc, which fills the tree on
 * start-up and passes tree notifications to onNotify. Expanding an item loads its children,
 * selecting one rewrites the edit field, and deleting one frees its TreeFolder. OK sends the typed
 * text through validateTypedPath, and only a path that passes closes the dialog with 1. Tree items
 * own shell identifiers and a folder reference, so they must be deleted while the dialog still
 * receives notifications.
 */
#include "install/engine/Explore.h"
#include "install/engine/FileUtil.h"
#include "install/engine/SysCalls.h"
#include "install/script/STable.h"
#include "install/shell/Dialogs.h"
#include "install/shell/DiscState.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <string.h>

static const char kModule[] = "Explore";

/* ---- Validating a typed path ---- */

static size_t countBackslashes(const char *path)
{
    size_t n = 0;
    for (; *path; path++)
        n += *path == '\\';
    return n;
}

// Sets the dialog number and the error code together and returns 0, so that a failed check can
// leave validateTypedPath in a single return statement.
static int invalidPath(int *reason, int dialog, DWORD code)
{
    *reason = dialog;
    KErrSetCode(code);
    return 0;
}

// Cheap checks on the text and the drive come first. After them the path is cut back to a folder
// that exists, and the missing part is created for real and removed again. A path that is already
// a folder passes without touching the disk.
int validateTypedPath(const char *path, int *reason)
{
    if (!path || !reason) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    *reason = 0;
    // This limit also bounds cuts[] and made[] below: each cut uses up one backslash, so at most 7
    // of their 8 entries are filled.
    if (countBackslashes(path) > MAX_PATH_DEPTH)
        return invalidPath(reason, IDD_DIR_ERROR2, ERROR_BAD_PATHNAME);

    /* A drive that cannot take files, or a path that names no drive. */
    char root[4];
    // The buffer has room for three characters and the terminator, so "C:\Games" is asked about as
    // "C:\".
    KStrCopy(root, sizeof root, path);
    UINT type = GetDriveTypeA(root);
    if (type == DRIVE_CDROM)
        return invalidPath(reason, IDD_DIR_ERROR2, ERROR_WRITE_PROTECT);
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR)
        return invalidPath(reason, IDD_DIR_ERROR2, ERROR_BAD_PATHNAME);

    char source[GH_PATH_SIZE];
    if (getSourceDir(source, 0) && KStrEqualNoCase(path, source))
        return invalidPath(reason, IDD_DIR_ERROR2, ERROR_BAD_PATHNAME);
    if (strlen(path) > MAX_PATH_LENGTH)
        return invalidPath(reason, IDD_DIR_ERROR2, ERROR_FILENAME_EXCED_RANGE);

    char work[GH_PATH_SIZE];
    KStrCopy(work, sizeof work, path);
    size_t length = strlen(work);
    // A trailing separator would count as a component with an empty name in the cutting below.
    while (length > 0 && (work[length - 1] == '\\' || work[length - 1] == '/'))
        work[--length] = 0;
    // The untrimmed path is asked about too, because trimming turns the root "C:\" into "C:",
    // which means the current directory of that drive.
    if (isFolder(work) || isFolder(path))
        return 1;

    /* Cut components off the end until an existing folder remains; cuts[]
       holds where each cut was, deepest first. */
    size_t cuts[MAX_PATH_DEPTH + 1];
    // Example: with only "C:\Games" present, "C:\Games\New\Deep" is cut at 12 and then at 8,
    // leaving cuts[] = {12, 8} and work = "C:\Games".
    int ncuts = 0;
    for (;;) {
        char *slash = strrchr(work, '\\');
        if (!slash)
            return invalidPath(reason, IDD_DIR_ERROR2, ERROR_PATH_NOT_FOUND);
        cuts[ncuts++] = (size_t)(slash - work);
        *slash = 0;
        if (isFolder(work))
            break;
    }

    /* Make the missing folders one by one, shallowest first. made[] holds
       the length of each folder this test created. */
    size_t made[MAX_PATH_DEPTH + 1];
    int nmade = 0;
    int valid = 1;
    DWORD error = 0;
    for (int i = ncuts - 1; i >= 0; i--) {
        // Putting a backslash back uncovers one more component, since the next deeper cut still
        // holds a zero. In the example, restoring position 8 gives "C:\Games\New" and restoring 12
        // gives the full path.
        work[cuts[i]] = '\\';
        if (sysCreateDirectoryA(work, NULL)) {
            made[nmade++] = strlen(work);
            continue;
        }
        // Saved at once, because the attribute query that follows can overwrite the last error.
        error = GetLastError();
        DWORD attributes = GetFileAttributesA(work);
        // A folder that is there after all is accepted but not entered in made[], so the clean-up
        // does not remove a folder this test did not create.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        *reason = attributes != INVALID_FILE_ATTRIBUTES ? IDD_DIR_ERROR : IDD_DIR_ERROR2;
        valid = 0;
        break;
    }

    /* Leave the disk as it was: the created folders go, deepest first. */
    for (int i = nmade - 1; i >= 0; i--) {
        // Cuts work back to the length of a folder created here. In the example made[] = {12, 17},
        // so "Deep" goes before "New"; a folder must be empty to be removed.
        work[made[i]] = 0;
        sysRemoveDirectoryA(work);
    }
    if (!valid) {
        // When a file is in the way the code is fixed; otherwise it is the one saved from the
        // failed creation, which the removals above may have replaced as last error.
        KErrSetCode(*reason == IDD_DIR_ERROR ? (DWORD)ERROR_ALREADY_EXISTS : error);
        return 0;
    }
    return 1;
}

/* ---- The folder tree ---- */

/* What a tree item stands for: the folder that holds it (a reference is
 * held), its identifier in that folder and its absolute identifier, both
 * from the shell's allocator. */
typedef struct TreeFolder {
    IShellFolder *parent;
    LPITEMIDLIST relative;
    LPITEMIDLIST absolute;
} TreeFolder;

// The allocator is fetched on first use and kept for later calls. After a failure the pointer
// stays null, so the next call tries again.
static IMalloc *shellAllocator(void)
{
    static IMalloc *allocator;
    if (!allocator && FAILED(SHGetMalloc(&allocator)))
        allocator = NULL;
    return allocator;
}

// Null is accepted, so a TreeFolder whose absolute identifier could not be built can still be
// freed.
static void shellFree(void *p)
{
    IMalloc *allocator = shellAllocator();
    if (p && allocator)
        allocator->Free(p);
}

/* Bytes of an identifier list without its terminating zero count. */
static UINT idListBytes(LPCITEMIDLIST list)
{
    // Each item begins with its own size, which includes the size field. Items of 20 and 32 bytes
    // followed by a zero count give 52. A null list gives 0.
    UINT n = 0;
    if (list)
        while (((const SHITEMID *)((const BYTE *)list + n))->cb)
            n += ((const SHITEMID *)((const BYTE *)list + n))->cb;
    return n;
}

/* The list first followed by second, from the shell's allocator. */
static LPITEMIDLIST joinIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    IMalloc *allocator = shellAllocator();
    if (!allocator)
        return NULL;
    // Either list may be null and then adds nothing: for the desktop's entries, first is null and
    // the result is a plain copy of second.
    UINT n1 = idListBytes(first), n2 = idListBytes(second);
    BYTE *list = (BYTE *)allocator->Alloc(n1 + n2 + sizeof(USHORT));
    if (!list)
        return NULL;
    if (n1)
        memcpy(list, first, n1);
    if (n2)
        memcpy(list + n1, second, n2);
    memset(list + n1 + n2, 0, sizeof(USHORT));
    return (LPITEMIDLIST)list;
}

/* The text of a display name the shell returned, in the ANSI code page. */
static void displayText(STRRET *name, LPCITEMIDLIST item, char *out, size_t size)
{
    // Stays empty if the shell returns a name type not handled below.
    out[0] = 0;
    switch (name->uType) {
    case STRRET_WSTR:
        if (name->pOleStr) {
            // The conversion fails when the text does not fit, and may leave an unterminated part
            // behind, so the result is emptied.
            if (!WideCharToMultiByte(CP_ACP, 0, name->pOleStr, -1, out, (int)size, NULL, NULL))
                out[0] = 0;
            out[size - 1] = 0;
            // A wide name is allocated by the shell for the caller, who must free it.
            shellFree(name->pOleStr);
        }
        break;
    case STRRET_OFFSET:
        // Here the text lies inside the identifier itself, so item must be the one the name was
        // asked for.
        KStrCopy(out, size, (const char *)item + name->uOffset);
        break;
    case STRRET_CSTR:
        KStrCopy(out, size, name->cStr);
        break;
    }
}

// On failure out is an empty string, so fillLevel can use it without looking at the result.
static int itemName(IShellFolder *folder, LPCITEMIDLIST item, DWORD kind, char *out, size_t size)
{
    STRRET name;
    memset(&name, 0, sizeof name);
    out[0] = 0;
    if (FAILED(folder->GetDisplayNameOf(item, kind, &name)))
        return 0;
    displayText(&name, item, out, size);
    return 1;
}

// SHGFI_PIDL makes the shell read the first argument as an identifier list instead of a path. The
// index refers to the system image list that WM_INITDIALOG attaches to the tree; a failure gives
// index 0.
static int shellIcon(LPCITEMIDLIST absolute, UINT open)
{
    SHFILEINFOA info;
    memset(&info, 0, sizeof info);
    if (!SHGetFileInfoA((LPCSTR)absolute, 0, &info, sizeof info,
                        SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | open))
        return 0;
    return info.iIcon;
}

// Undoes what fillLevel set up for one item. It runs when the tree deletes the item, or directly
// when the insertion failed.
static void freeTreeFolder(TreeFolder *data)
{
    if (!data)
        return;
    if (data->parent)
        data->parent->Release();
    shellFree(data->relative);
    shellFree(data->absolute);
    KMemFree(data, kModule, __LINE__, 0);
}

/* Inserts the folders of folder (whose absolute identifier is
 * folderAbsolute) below parent. With only, just the entry equal to it. */
static void fillLevel(HWND dialog, HWND tree, IShellFolder *folder, LPCITEMIDLIST folderAbsolute,
                      HTREEITEM parent, LPCITEMIDLIST only)
{
    // While the mouse is captured, moving it does not make windows set their own cursor, so the
    // wait cursor stays up during a slow enumeration.
    SetCapture(dialog);
    SetCursor(LoadCursor(NULL, IDC_WAIT));
    IEnumIDList *entries = NULL;
    // Compared with S_OK because the call can also succeed with S_FALSE and supply no enumerator.
    if (folder->EnumObjects(dialog, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &entries) == S_OK && entries) {
        HTREEITEM previous = TVI_LAST;
        LPITEMIDLIST entry;
        ULONG fetched;
        while (entries->Next(1, &entry, &fetched) == S_OK && fetched == 1) {
            // The mask works both ways: it names the attributes wanted and comes back holding
            // those that apply.
            ULONG attributes = SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
            LPCITEMIDLIST one = entry;
            if (FAILED(folder->GetAttributesOf(1, &one, &attributes)))
                attributes = 0;
            int keep;
            if (only) {
                // Equality is a zero in the code part of a successful result; a failed comparison
                // does not count as a match.
                HRESULT order = folder->CompareIDs(0, entry, only);
                keep = SUCCEEDED(order) && HRESULT_CODE(order) == 0;
            } else {
                // Keeps folders that are in the file system or contain some that are, such as a
                // drive or My Computer; files and purely virtual folders are dropped.
                keep = (attributes & SFGAO_FOLDER) && (attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR));
            }
            if (!keep) {
                shellFree(entry);
                continue;
            }
            TreeFolder *data = (TreeFolder *)KMemAlloc(sizeof *data, kModule, __LINE__, KMEM_ZEROFILL);
            // From here data owns entry and a reference of its own to folder, so the caller may
            // release its reference after the fill.
            data->parent = folder;
            folder->AddRef();
            data->relative = entry;
            data->absolute = joinIdLists(folderAbsolute, entry);

            char name[GH_PATH_SIZE];
            itemName(folder, entry, SHGDN_NORMAL, name, sizeof name);
            TVINSERTSTRUCTA insert;
            memset(&insert, 0, sizeof insert);
            insert.hParent = parent;
            insert.hInsertAfter = previous;
            insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
            insert.item.pszText = name;
            insert.item.iImage = shellIcon(data->absolute, 0);
            insert.item.iSelectedImage = shellIcon(data->absolute, SHGFI_OPENICON);
            insert.item.lParam = (LPARAM)data;
            // Shows the expand button although no children are inserted yet; expandItem adds them
            // when the item is first opened.
            insert.item.cChildren = (attributes & SFGAO_HASSUBFOLDER) ? 1 : 0;
            // Once inserted, data belongs to the tree until the delete notification arrives.
            // Without an item no such notification comes, so data is freed here.
            HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_INSERTITEMA, 0, (LPARAM)&insert);
            if (item)
                previous = item;
            else
                freeTreeFolder(data);
        }
        entries->Release();
    }
    ReleaseCapture();
    SetCursor(LoadCursor(NULL, IDC_ARROW));
}

/* Children of an expanded item in their folder's own order. */
static int CALLBACK compareInFolder(LPARAM a, LPARAM b, LPARAM folder)
{
    const TreeFolder *first = (const TreeFolder *)a, *second = (const TreeFolder *)b;
    return (short)HRESULT_CODE(((IShellFolder *)folder)->CompareIDs(0, first->relative, second->relative));
}

static void expandItem(HWND dialog, HWND tree, HTREEITEM item, TreeFolder *data)
{
    // The tree sets this state once an item has been expanded, so collapsing and reopening it does
    // not insert the children twice.
    if (!data || (TreeView_GetItemState(tree, item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE))
        return;
    IShellFolder *folder = NULL;
    if (FAILED(data->parent->BindToObject(data->relative, NULL, IID_IShellFolder, (void **)&folder)) || !folder)
        return;
    fillLevel(dialog, tree, folder, data->absolute, item, NULL);
    TVSORTCB sort;
    sort.hParent = item;
    sort.lpfnCompare = compareInFolder;
    sort.lParam = (LPARAM)folder;
    SendMessageA(tree, TVM_SORTCHILDRENCB, 0, (LPARAM)&sort);
    folder->Release();
}

/* The root level: My Computer alone, opened at once. */
static void fillRoot(HWND dialog, HWND tree)
{
    // The tree is left empty if the desktop folder cannot be had; the dialog still opens and a
    // path can be typed.
    IShellFolder *desktop = NULL;
    HRESULT hr = SHGetDesktopFolder(&desktop);
    if (FAILED(hr) || !desktop) {
        char text[GH_TEXT_SIZE], line[GH_TEXT_SIZE];
        KStrFormat(line, sizeof line, "exp1:%s", errorText((uint32_t)hr, text));
        OutputDebugStringA(line);
        return;
    }
    LPITEMIDLIST drives = NULL;
    if (SUCCEEDED(SHGetSpecialFolderLocation(dialog, CSIDL_DRIVES, &drives)) && drives) {
        // The desktop is the root of the shell's name space, so it adds no identifier in front and
        // null is passed for its own.
        fillLevel(dialog, tree, desktop, NULL, TVI_ROOT, drives);
        shellFree(drives);
        HTREEITEM computer = TreeView_GetRoot(tree);
        // This sends the expanding notification to the dialog, and onNotify then fills in the
        // drives through expandItem.
        if (computer)
            TreeView_Expand(tree, computer, TVE_EXPAND);
    }
    desktop->Release();
}

/* A folder clicked in the tree: its file-system path with the game's
 * sub-folder goes into the edit field. Virtual folders ("::{...}") have
 * no path and change nothing. */
static void proposeFolder(HWND dialog, TreeFolder *data)
{
    char path[GH_PATH_SIZE], proposal[GH_PATH_SIZE], suffix[GH_PATH_SIZE];
    if (!data || !itemName(data->parent, data->relative, SHGDN_FORPARSING, path, sizeof path))
        return;
    if (path[0] == ':' && path[1] == ':')
        return;
    size_t n = strlen(path);
    // Drops the backslash of a drive root: "C:\" becomes "C:", and with "\Gloamhold" gives
    // "C:\Gloamhold" without a doubled backslash.
    if (n && path[n - 1] == '\\')
        path[n - 1] = 0;
    const char *partial = findStringSymbolValue("partialpath");
    if (partial)
        KStrCopy(suffix, sizeof suffix, partial);
    else
        loadString(IDS_GAME_SUBFOLDER, suffix, sizeof suffix);
    KStrFormat(proposal, sizeof proposal, "%s%s", path, suffix);
    SetDlgItemTextA(dialog, IDC_DIR_EDIT, proposal);
}

/* ---- The dialog ---- */

typedef struct Chooser {
    // Kept for the life of the dialog, so that acceptTyped can put it back after refusing a path.
    char proposal[GH_PATH_SIZE];
    char *result;
    size_t size;
} Chooser;

static void acceptTyped(HWND dialog, Chooser *chooser)
{
    // The text goes straight into the caller's buffer, so a refused path may remain there; only a
    // return of 1 from chooseDirectory makes it valid.
    GetDlgItemTextA(dialog, IDC_DIR_EDIT, chooser->result, (int)chooser->size);
    int reason;
    if (!validateTypedPath(chooser->result, &reason)) {
        errorDialogWithCode(reason, chooser->result, 0, 0, kModule, 566);
        HWND edit = GetDlgItem(dialog, IDC_DIR_EDIT);
        SetFocus(edit);
        SetWindowTextA(edit, chooser->proposal);
        return;
    }
    EndDialog(dialog, 1);
}

static INT_PTR onNotify(HWND dialog, NMHDR *header)
{
    if (header->idFrom != IDC_DIR_TREE)
        return FALSE;
    NMTREEVIEWA *change = (NMTREEVIEWA *)header;
    switch (header->code) {
    // Both character forms are handled alike, since the fields used here do not depend on the
    // character set.
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW:
        if (change->action & TVE_EXPAND)
            expandItem(dialog, header->hwndFrom, change->itemNew.hItem, (TreeFolder *)change->itemNew.lParam);
        break;
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW:
        proposeFolder(dialog, (TreeFolder *)change->itemNew.lParam);
        break;
    case TVN_DELETEITEMA:
    case TVN_DELETEITEMW:
        // A delete notification describes the item in itemOld, while the two cases above read
        // itemNew.
        freeTreeFolder((TreeFolder *)change->itemOld.lParam);
        break;
    }
    // FALSE also lets the expansion go ahead.
    return FALSE;
}

static INT_PTR CALLBACK chooserProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp)
{
    // Null for messages that arrive before WM_INITDIALOG has stored the pointer.
    Chooser *chooser = (Chooser *)GetWindowLongPtrA(dialog, DWLP_USER);
    if (answerAutoPlay(dialog, msg))
        return TRUE;
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dialog, DWLP_USER, lp);
        chooser = (Chooser *)lp;
        centreOverOwner(dialog);
        SetDlgItemTextA(dialog, IDC_DIR_EDIT, chooser->proposal);
        HWND tree = GetDlgItem(dialog, IDC_DIR_TREE);
        SHFILEINFOA info;
        memset(&info, 0, sizeof info);
        // The return value is the system image list itself and the path only serves to ask for it.
        // The list is shared, so it is not destroyed here.
        HIMAGELIST icons = (HIMAGELIST)SHGetFileInfoA("C:\\", 0, &info, sizeof info,
                                                     SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
        if (icons)
            TreeView_SetImageList(tree, icons, TVSIL_NORMAL);
        TreeView_DeleteAllItems(tree);
        fillRoot(dialog, tree);
        return TRUE;
    }
    case WM_NOTIFY:
        return onNotify(dialog, (NMHDR *)lp);
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK:
            acceptTyped(dialog, chooser);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        /* The items' data goes with the items, while the dialog can still
           hear of their deletion. */
        TreeView_DeleteAllItems(GetDlgItem(dialog, IDC_DIR_TREE));
        break;
    }
    return FALSE;
}

int chooseDirectory(char *result, size_t size, const char *proposal)
{
    if (!result || size < 2) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    // May live on the stack because the dialog has ended by the time showDialog returns.
    Chooser chooser;
    KStrCopy(chooser.proposal, sizeof chooser.proposal, proposal);
    chooser.result = result;
    chooser.size = size;
    loadCommonControls();
    HRESULT com = CoInitialize(NULL);
    INT_PTR r = showDialog(IDD_CHOOSE_DIRECTORY, NULL, chooserProc, (LPARAM)&chooser);
    // Read before CoUninitialize, which could change it.
    DWORD error = GetLastError();
    // A successful CoInitialize, including S_FALSE when COM was already initialised, needs its own
    // CoUninitialize; a failed one must not get any.
    if (SUCCEEDED(com))
        CoUninitialize();
    if (r == -1) {
        errorDialogWithCode(IDD_ERROR, NULL, 1, error, kModule, 687);
        KErrSetCode(error);
        return 0;
    }
    if (r != 1) {
        KErrSetCode(ERROR_CANCELLED);
        return 0;
    }
    // Example: "C:\Games\" is returned as "C:\Games", and a bare root "D:\" as "D:".
    size_t n = strlen(result);
    while (n && (result[n - 1] == '\\' || result[n - 1] == '/'))
        result[--n] = 0;
    return 1;
}
