/* The installer's string table and dialogs as the program loads them. */
#include <windows.h>
#include <gtest/gtest.h>
#include "resources/resource.h"

#include <string>

// Loads strings, dialogs, the icon and the version block from the test program's own module, so
// the installer's resources must be linked into it. Text is compared as single-byte CP1252, the
// form the ANSI calls must yield, so a resource script compiled under another code page shows up
// as wrong accents. The dialogs are created without a message loop, read through their control ids
// and destroyed again.
TEST(Resources, WindowTitleIsCp1252)
{
    char buf[256];
    // Filling the buffer with non-zero bytes means the string comparison passes only if
    // LoadStringA wrote the terminator itself.
    memset(buf, 0x55, sizeof buf);
    int n = LoadStringA(GetModuleHandleA(NULL), IDS_WINDOW_TITLE, buf, sizeof buf);
    // The count is in bytes without the terminator. The accented letter is one byte in CP1252; in
    // UTF-8 it would take two and give 37.
    ASSERT_EQ(36, n);
    EXPECT_STREQ("Programa de instalaci\xf3n de Gloamhold", buf);
}

TEST(Resources, StringsWithSpecialCharacters)
{
    // The first text is split after \xf1 because a hex escape takes in all hex digits that follow,
    // and the "ad" of "ado" would be read as part of it. The %s marks are compared as stored,
    // since nothing is formatted here.
    static const struct {
        UINT id;
        const char *text;
    } cases[] = {
        {IDS_DAMAGED_PROGRAM, "Este programa est\xe1 da\xf1" "ado o incompleto.  Si has descargado el\nprograma, te "
                              "aconsejamos que lo borres y que descargues otra copia."},
        {IDS_INSTALL_CANCELLED_SUFFIX, "\n\nInstalaci\xf3n cancelada."},
        {IDS_INSERT_CD, "Inserta el CD \"%s\"."},
        {IDS_SETUP_VIS, "setupdat\\setup.vis"},
        {IDS_LOG_HEADER, "Log created %s at %s.\n\n"},
        {IDS_DISC_CINEMATICS, "Cinem\xe1ticas"},
        {IDS_NO_SOURCE_DIR, "Imposible determinar el directorio del programa de instalaci\xf3n."},
    };
    for (const auto &c : cases) {
        char buf[1024];
        LoadStringA(GetModuleHandleA(NULL), c.id, buf, sizeof buf);
        EXPECT_STREQ(c.text, buf) << "string " << c.id;
    }
}

// Returning TRUE for WM_INITDIALOG lets the system set the default focus; 0 for the rest leaves
// them to the dialog manager.
static INT_PTR CALLBACK quietProc(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG;
}

static std::string itemText(HWND dlg, int id)
{
    // Starts empty, so a control that does not exist reads as "" and fails the comparison with its
    // expected label.
    char buf[512] = "";
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

/* Every dialog exists with its caption and its buttons by id. */
TEST(Resources, Dialogs)
{
    // The ids matter as much as the labels, because callers act on the id: the warning's Aceptar
    // is IDCANCEL, and IDOK means Reintentar in one dialog and Cancelar in another. A null text2
    // marks a dialog with one button. The & marks are part of the text that is read back.
    static const struct {
        int id;
        const char *caption;
        int button1;
        const char *text1;
        int button2;
        const char *text2;
        int textControl;
    } cases[] = {
        {IDD_WARNING_DETAILS, "Advertencia", IDCANCEL, "&Aceptar", IDC_SHOW_DETAILS, "&Ver detalles >>", IDC_DETAILS_EDIT},
        {IDD_DATA_FILE_ERROR, "Error de archivo de datos", IDOK, "&Reintentar", IDCANCEL, "&Cancelar", IDC_ERROR_TEXT},
        {IDD_NOT_ENOUGH_SPACE, "Espacio en disco insuficiente", IDOK, "Aceptar", IDC_CONTINUE_ANYWAY, "&Continuar de todos modos", IDC_ERROR_TEXT},
        {IDD_DIR_ERROR, "Error de instalaci\xf3n", IDOK, "Aceptar", 0, NULL, IDC_ERROR_TEXT},
        {IDD_ERROR, "Error", IDOK, "Aceptar", 0, NULL, IDC_ERROR_TEXT},
        {IDD_DIR_ERROR2, "Error de instalaci\xf3n", IDOK, "Aceptar", 0, NULL, IDC_ERROR_TEXT},
        {IDD_ACCESS_DENIED, "Acceso denegado", IDOK, "C&ontinuar", IDCANCEL, "&Cancelar", IDC_ERROR_TEXT},
        {IDD_FREE_SPACE_UNKNOWN, "Espacio en disco desconocido", IDOK, "&Cancelar", IDC_CONTINUE_ANYWAY, "&Continuar de todos modos", IDC_ERROR_TEXT},
        {IDD_MESSAGE, "", IDOK, "Aceptar", 0, NULL, IDC_MESSAGE_TEXT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Creates the dialog modeless, so the call returns at once and no button press is needed
        // to go on.
        HWND dlg = CreateDialogParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(c.id), NULL, quietProc, 0);
        ASSERT_TRUE(dlg != NULL);
        char caption[256];
        GetWindowTextA(dlg, caption, sizeof caption);
        EXPECT_STREQ(c.caption, caption);
        EXPECT_EQ(c.text1, itemText(dlg, c.button1));
        if (c.text2) {
            EXPECT_EQ(c.text2, itemText(dlg, c.button2));
        }
        EXPECT_TRUE(GetDlgItem(dlg, c.textControl) != NULL);
        DestroyWindow(dlg);
    }
}

TEST(Resources, IconAndVersion)
{
    EXPECT_TRUE(LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDI_APP)) != NULL);
    HRSRC ver = FindResourceA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(1), RT_VERSION);
    ASSERT_TRUE(ver != NULL);
    const BYTE *block = (const BYTE *)LockResource(LoadResource(GetModuleHandleA(NULL), ver));
    /* VS_FIXEDFILEINFO follows the "VS_VERSION_INFO" key, 32-bit aligned. */
    const VS_FIXEDFILEINFO *info = NULL;
    // Steps by 4 because of the alignment, and stops while a whole structure still fits. The block
    // header takes 6 bytes and the key 32, which pads to 40, so the signature is normally met at
    // offset 40.
    for (DWORD off = 0; off + sizeof(VS_FIXEDFILEINFO) <= SizeofResource(GetModuleHandleA(NULL), ver); off += 4)
        if (((const VS_FIXEDFILEINFO *)(block + off))->dwSignature == 0xFEEF04BD) {
            info = (const VS_FIXEDFILEINFO *)(block + off);
            break;
        }
    ASSERT_TRUE(info != NULL);
    // The high word is the major and the low word the minor number, so this is product version
    // 1.0. The next check wants 0 as the third part and leaves the fourth open.
    EXPECT_EQ(0x00010000u, info->dwProductVersionMS);
    EXPECT_EQ(0u, HIWORD(info->dwProductVersionLS));
}
