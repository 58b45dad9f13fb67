/* The licence, registration and readme prompts, on their own and through
 * their actions, with the real dialogs answered by the UI driver. */
#include "tests/actions/ActionsTest.h"
#include "install/engine/Prompts.h"
#include "resources/resource.h"
#include "tests/window/UserInput.h"

namespace {

const char kLicenseCaption[] = "Contrato de licencia";
const char kReadmeCaption[] = "Archivo L\xe9" "eme";
const char kReadmeQuestion[] = "\xbfVer el archivo L\xe9" "eme?";
const char kRegisterQuestion[] = "\xbfRegistrar Gloamhold electr\xf3nicamente?";

/* Bytes above 127, both line ends and a tab, as a text file may hold. */
const char kText[] = "CONTRATO DE LICENCIA\r\n\r\nEl \xabsoftware\xbb se cede\tas\xed.\nFin.";

/* Where the dialog stood and what its edit box allowed, at its
 * WM_INITDIALOG (after the dialog procedure ran). */
struct DialogLook {
    RECT rect;
    LONG editStyle;
    bool seen;
    bool close; /* close the dialog from its system menu */
};
DialogLook look;
HHOOK lookHook;

LRESULT CALLBACK lookAtDialog(int code, WPARAM wp, LPARAM lp)
{
    const CWPRETSTRUCT *m = (const CWPRETSTRUCT *)lp;
    if (code == HC_ACTION && m->message == WM_INITDIALOG) {
        HWND edit = GetDlgItem(m->hwnd, IDC_LICENSE_TEXT);
        if (!edit)
            edit = GetDlgItem(m->hwnd, IDC_README_TEXT);
        if (edit) {
            GetWindowRect(m->hwnd, &look.rect);
            look.editStyle = GetWindowLongA(edit, GWL_STYLE);
            look.seen = true;
        }
        if (look.close)
            PostMessageA(m->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    return CallNextHookEx(lookHook, code, wp, lp);
}

class Prompts : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        look = DialogLook();
        lookHook = SetWindowsHookExA(WH_CALLWNDPROCRET, lookAtDialog, NULL, GetCurrentThreadId());
    }
    void TearDown() override
    {
        UnhookWindowsHookEx(lookHook);
        ActionsTest::TearDown();
    }
    /* The dialog's centre is the main window's. */
    static void expectCentredOnMainWindow()
    {
        RECT main;
        GetWindowRect(mainWindow, &main);
        EXPECT_NEAR((main.left + main.right) / 2, (look.rect.left + look.rect.right) / 2, 1);
        EXPECT_NEAR((main.top + main.bottom) / 2, (look.rect.top + look.rect.bottom) / 2, 1);
    }
};

/* "Acepto" accepts; "No acepto" and Escape (both button 2) decline. The
 * text is shown byte for byte in a read-only box. */
TEST_F(Prompts, LicenseAcceptedOrDeclined)
{
    static const struct {
        int button, result;
    } cases[] = {{IDOK, 1}, {IDCANCEL, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        uiScriptAnswers({c.button});
        EXPECT_EQ(c.result, showLicense(kText, NULL));
        ASSERT_EQ(1u, uiShown().size());
        const UiShown &d = uiShown()[0];
        EXPECT_EQ(kLicenseCaption, d.caption);
        EXPECT_EQ(kText, d.text(IDC_LICENSE_TEXT));
        EXPECT_EQ("Ac&epto", d.text(IDOK));
        EXPECT_EQ("&No acepto", d.text(IDCANCEL));
        EXPECT_NE(std::string::npos,
                  d.allText().find("|\xbf" "Aceptas los t\xe9rminos de este contrato de licencia?"));
    }
    ASSERT_TRUE(look.seen);
    EXPECT_TRUE(look.editStyle & ES_READONLY);
    EXPECT_TRUE(look.editStyle & ES_MULTILINE);
    EXPECT_TRUE(look.editStyle & WS_VSCROLL);
    expectCentredOnMainWindow();
}

/* Closing the dialog from its system menu declines too (no scripted
 * answer: the dialog is only closed). */
TEST_F(Prompts, LicenseClosedIsDeclined)
{
    uiScriptStop();
    look.close = true;
    EXPECT_EQ(0, showLicense("x", NULL));
    EXPECT_TRUE(look.seen);
    KErrSetCode(0);
    EXPECT_EQ(0, showLicense(NULL, NULL));
    EXPECT_EQ(87u, KErrGetCode());
}

/* Escape pressed on the keyboard, with the focus in the licence text as
 * the dialog opens: declined. A thread of the test waits for the dialog
 * and types the key. */
DWORD WINAPI typeEscapeIntoLicense(void *)
{
    HWND dialog = uiWaitForWindow("#32770", kLicenseCaption, 10000);
    if (!dialog || !bringToFront(dialog))
        return 1;
    inputKey(VK_ESCAPE, true);
    inputKey(VK_ESCAPE, false);
    return 0;
}

TEST_F(Prompts, EscapeDeclinesTheLicense)
{
    uiScriptStop();
    HANDLE typist = CreateThread(NULL, 0, typeEscapeIntoLicense, NULL, 0, NULL);
    EXPECT_EQ(0, showLicense(kText, NULL));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(typist, 10000));
    DWORD code = 2;
    GetExitCodeThread(typist, &code);
    EXPECT_EQ(0u, code) << "the dialog did not come up in front";
    CloseHandle(typist);
    EXPECT_TRUE(look.seen);
}

TEST_F(Prompts, AskRegister)
{
    static const struct {
        int button, result;
    } cases[] = {{IDYES, 1}, {IDNO, 0}};
    for (const auto &c : cases) {
        uiScriptAnswers({c.button});
        EXPECT_EQ(c.result, askRegister(NULL));
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_EQ(kRegisterQuestion, uiShown()[0].caption);
        EXPECT_NE(std::string::npos,
                  uiShown()[0].allText().find("|Instalaci\xf3n completada.\nSi tienes una conexi\xf3n activa a "
                                              "Internet puedes registrar Gloamhold\nelectr\xf3nicamente. \xbfQuieres "
                                              "registrar Gloamhold ahora?"));
    }
}

/* No shows nothing more; Yes shows the readme dialog, ended by "Listo".
 * Both succeed. */
TEST_F(Prompts, OfferReadme)
{
    uiScriptAnswers({IDNO});
    EXPECT_EQ(1, offerReadme(kText, NULL));
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ(kReadmeQuestion, uiShown()[0].caption);
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("|\xbfQuieres ver el archivo L\xe9" "eme ahora?"));
    EXPECT_FALSE(look.seen);

    uiScriptAnswers({IDYES, IDOK});
    EXPECT_EQ(1, offerReadme(kText, NULL));
    ASSERT_EQ(2u, uiShown().size());
    const UiShown &d = uiShown()[1];
    EXPECT_EQ(kReadmeCaption, d.caption);
    EXPECT_EQ(kText, d.text(IDC_README_TEXT));
    EXPECT_EQ("&Listo", d.text(IDOK));
    EXPECT_NE(std::string::npos, d.allText().find("|Cuando hayas le\xed" "do este texto, haz click en 'Listo'."));
    ASSERT_TRUE(look.seen);
    EXPECT_TRUE(look.editStyle & ES_READONLY);
    expectCentredOnMainWindow();
}

/* The actions: "license" takes its text from the archives through the
 * media cache, "doreadme" from a file on disk. */
class PromptActions : public Prompts {
protected:
    std::string readme;
    void SetUp() override
    {
        Prompts::SetUp();
        std::string dir = discDir();
        writeArchive(dir + "\\setup.qar", {{"setupdat\\licencia.txt", kText}});
        writePlainFile(dir + "\\ghdata.qar", "data");
        useDisc(dir);
        CreateDirectoryA("C:\\actions", NULL);
        readme = "C:\\actions\\leeme.txt";
        writePlainFile(readme, kText);
    }
};

/* Refusing the licence fails the action, so a press list such as
 * "license" then "screen" stops before the screen changes. */
TEST_F(PromptActions, LicenseAction)
{
    uiScriptAnswers({IDOK});
    EXPECT_EQ(1, runAction(ACTION_LICENSE, "setupdat\\licencia.txt"));
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ(kText, uiShown()[0].text(IDC_LICENSE_TEXT));
    uiScriptAnswers({IDCANCEL});
    EXPECT_EQ(0, runAction(ACTION_LICENSE, "setupdat\\licencia.txt"));
}

TEST_F(PromptActions, LicenseThatCannotBeLoadedFails)
{
    uiScriptAnswers({IDCANCEL, IDCANCEL, IDOK});
    EXPECT_EQ(0, runAction(ACTION_LICENSE, "setupdat\\nada.txt"));
    EXPECT_EQ(0u, shownWithCaption(kLicenseCaption));
}

TEST_F(PromptActions, DoreadmeAction)
{
    uiScriptAnswers({IDYES, IDOK});
    EXPECT_EQ(1, runAction(ACTION_DOREADME, readme.c_str()));
    ASSERT_EQ(2u, uiShown().size());
    EXPECT_EQ(kText, uiShown()[1].text(IDC_README_TEXT));
    uiScriptAnswers({IDNO});
    EXPECT_EQ(1, runAction(ACTION_DOREADME, readme.c_str()));
    EXPECT_EQ(1u, uiShown().size());
}

/* A readme that cannot be read: the data-file error dialog offers Retry,
 * Cancel gives up with the install error report, and the action fails
 * without asking about the readme. */
TEST_F(PromptActions, DoreadmeOfMissingFileFails)
{
    uiScriptAnswers({IDCANCEL, IDOK});
    EXPECT_EQ(0, runAction(ACTION_DOREADME, "C:\\actions\\nada.txt"));
    ASSERT_EQ(2u, uiShown().size());
    EXPECT_EQ("Error de archivo de datos", uiShown()[0].caption);
    EXPECT_EQ("Error", uiShown()[1].caption);
    EXPECT_EQ(0u, shownWithCaption(kReadmeQuestion));
}

}  // namespace
