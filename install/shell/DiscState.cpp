#include "install/shell/DiscState.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "install/engine/FileUtil.h"
#include "install/engine/Progress.h"
#include "kettle/KErr.h"
#include "kettle/KOs.h"
#include "resources/resource.h"

#include <stdio.h>
#include <string.h>

int discKind;
HKARCHIVE discArchive;
int installDiscIn, playDiscIn, cinematicsDiscIn;
char discPromptText[GH_TEXT_SIZE];
char discName[GH_PATH_SIZE];
int closeAfterEvent;

static char sourceDir[GH_PATH_SIZE];

/* The parent of a path: cut at the last backslash (removed), or just after
 * a colon when one is met first scanning from the end. */
static void reduceToParent(char *path)
{
    for (size_t i = strlen(path); i-- > 0;) {
        if (path[i] == '\\') {
            path[i] = 0;
            return;
        }
        if (path[i] == ':') {
            path[i + 1] = 0;
            return;
        }
    }
}

int setSourceDir(const char *path)
{
    char copy[GH_PATH_SIZE];
    if (!path || !KStrCopy(copy, sizeof copy, path))
        return 0;
    reduceToParent(copy);
    strcpy(sourceDir, copy);
    return 1;
}

int getSourceDir(char *buf, int required)
{
    if (!sourceDir[0]) {
        if (required)
            fatalString(IDS_NO_SOURCE_DIR);
        return 0;
    }
    strcpy(buf, sourceDir);
    return 1;
}

int programDir(char *buf, int required)
{
    DWORD n = GetModuleFileNameA(NULL, buf, GH_PATH_SIZE);
    if (n == 0 || n >= GH_PATH_SIZE) {
        buf[0] = 0;
        if (required)
            fatalString(IDS_NO_SOURCE_DIR);
        return 0;
    }
    reduceToParent(buf);
    return 1;
}

/* A disc kind: its marker archive, kept open while the disc is in use, and
 * the second file that tells the discs sharing a marker apart. */
struct DiscMarker {
    int kind;
    const char *marker;
    const char *second;
    int *flag;
};

static const DiscMarker discMarkers[] = {
    {DISC_INSTALL, "setup.qar", "ghdata.qar", &installDiscIn},
    {DISC_PLAY, "PlayGH.qar", "ghmusic.qar", &playDiscIn},
    {DISC_CINEMATICS, "PlayGH.qar", "ghvideo.qar", &cinematicsDiscIn},
};

/* The part of a label before its first underscore; the number after it is
 * the file entries' business. A null label has an empty prefix. */
static void labelPrefix(const char *label, char *prefix)
{
    prefix[0] = 0;
    if (label)
        sscanf(label, "%259[^_]", prefix);
}

static int isFile(const char *path)
{
    return KOsPathExists(path) && !KOsPathIsDirectory(path);
}

/* The marker archive of the disc in dir, opened, when both of its files
 * are there; null otherwise, with *damaged set when the marker is no
 * archive (a broken disc or download). */
static HKARCHIVE openDisc(const char *dir, const DiscMarker *disc, int *damaged)
{
    *damaged = 0;
    char path[GH_PATH_SIZE], second[GH_PATH_SIZE];
    KStrCopy(path, sizeof path, dir);
    KStrCopy(second, sizeof second, dir);
    if (!joinPath(path, disc->marker, sizeof path) || !joinPath(second, disc->second, sizeof second))
        return NULL;
    if (!isFile(path))
        return NULL;
    HKARCHIVE archive;
    if (!KFileOpenArchive(path, 0, 0, &archive)) {
        *damaged = KErrGetCode() == KERR_BAD_ARCHIVE;
        return NULL;
    }
    if (!isFile(second)) {
        KFileCloseArchive(archive);
        return NULL;
    }
    return archive;
}

int discKindIn(const char *dir)
{
    for (const DiscMarker &disc : discMarkers) {
        int damaged;
        HKARCHIVE archive = openDisc(dir, &disc, &damaged);
        if (damaged)
            return -1;
        if (archive) {
            KFileCloseArchive(archive);
            return disc.kind;
        }
    }
    return 0;
}

/* The first disc in dir of a kind that may be recognised (any while none
 * is known, else only the known one), its marker archive open in
 * *archive; null when there is none. */
static const DiscMarker *findDisc(const char *dir, HKARCHIVE *archive)
{
    for (const DiscMarker &disc : discMarkers) {
        if (discKind != DISC_NONE && discKind != disc.kind)
            continue;
        int damaged;
        *archive = openDisc(dir, &disc, &damaged);
        if (*archive)
            return &disc;
        if (damaged)
            fatalString(IDS_DAMAGED_PROGRAM);
    }
    return NULL;
}

/* Whether a disc is recognised in dir; leaves no archive open. */
static int discIn(const char *dir)
{
    HKARCHIVE archive;
    if (!findDisc(dir, &archive))
        return 0;
    KFileCloseArchive(archive);
    return 1;
}

int preferDiscFolder(const char *folder)
{
    char dir[GH_PATH_SIZE];
    if (!folder || !folder[0] || strlen(folder) >= sizeof sourceDir)
        return 0;
    if (getSourceDir(dir, 0) && discIn(dir))
        return 0;
    if (!discIn(folder))
        return 0;
    strcpy(sourceDir, folder);
    return 1;
}

void discStartup(void)
{
    discKind = DISC_NONE;
    ensureDiscArchive();
}

void ensureDiscArchive(void)
{
    while (!discArchive) {
        char dir[GH_PATH_SIZE];
        if (!getSourceDir(dir, 0) && !programDir(dir, 0))
            fatalString(IDS_CANT_OPEN_FILE);
        HKARCHIVE archive;
        const DiscMarker *disc = findDisc(dir, &archive);
        if (disc) {
            discArchive = archive;
            discKind = disc->kind;
            *disc->flag = 1;
            return;
        }
        if (!promptForDisc(discKind ? discKind : DISC_INSTALL))
            return;
    }
}

void closeDiscArchive(void)
{
    if (discArchive)
        KFileCloseArchive(discArchive);
    discArchive = NULL;
}

void closeDiscArchiveAfterEvent(void)
{
    if (closeAfterEvent)
        closeDiscArchive();
}

int isDiscArchiveOpen(void)
{
    return discArchive != NULL;
}

int currentDiscKind(void)
{
    return discKind;
}

int isCurrentDisc(const char *label)
{
    char prefix[GH_PATH_SIZE];
    labelPrefix(label, prefix);
    if (strstr(prefix, "Install"))
        return installDiscIn;
    if (strstr(prefix, "Play"))
        return playDiscIn;
    if (strstr(prefix, "Cinematics"))
        return cinematicsDiscIn;
    return 0;
}

void noteDiscInDrive(const char *label)
{
    char prefix[GH_PATH_SIZE];
    labelPrefix(label, prefix);
    KStrCopy(discName, sizeof discName, prefix);
    formatString(discPromptText, sizeof discPromptText, IDS_INSERT_CD, discName);
    installDiscIn = playDiscIn = cinematicsDiscIn = 0;
    if (strstr(prefix, "Install"))
        installDiscIn = 1;
    else if (strstr(prefix, "Play"))
        playDiscIn = 2;
    if (strstr(prefix, "Cinematics"))
        cinematicsDiscIn = 3;
}

int promptForLabel(const char *label)
{
    char prefix[GH_PATH_SIZE];
    labelPrefix(label, prefix);
    int kind = DISC_NONE;
    if (strstr(prefix, "Install"))
        kind = DISC_INSTALL;
    else if (strstr(prefix, "Play"))
        kind = DISC_PLAY;
    if (strstr(prefix, "Cinematics"))
        kind = DISC_CINEMATICS;
    return promptForDisc(kind);
}

static INT_PTR CALLBACK insertDiscProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp)
{
    if (answerAutoPlay(dialog, msg))
        return TRUE;
    switch (msg) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDC_DISC_PROMPT, discPromptText);
        centreOverOwner(dialog);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED) {
            EndDialog(dialog, LOWORD(wp));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

int promptForDisc(int kind)
{
    DWORD kept = GetLastError();
    static const UINT names[] = {0, IDS_DISC_INSTALL, IDS_DISC_PLAY, IDS_DISC_CINEMATICS};
    if (kind >= DISC_INSTALL && kind <= DISC_CINEMATICS)
        loadString(names[kind], discName, sizeof discName);
    formatString(discPromptText, sizeof discPromptText, IDS_INSERT_CD, discName);
    /* The drive must be free for the disc to be changed. */
    closeDiscArchive();
    INT_PTR result = showDialog(IDD_INSERT_DISC, progressWindow(), insertDiscProc, 0);
    SetLastError(kept);
    return result == IDOK;
}
