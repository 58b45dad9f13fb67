/* DiscState: which disc this run was started from, the one disc archive
 * that stays open while setup data is read from it, and the prompt to
 * insert a disc.
 *
 * Discs are recognised by their marker archive in the source directory
 * (setup.qar with ghdata.qar: install disc; PlayGH.qar with ghmusic.qar:
 * play disc; PlayGH.qar with ghvideo.qar: cinematics disc). Every read of
 * the archives calls ensureDiscArchive first; the file copier uses the disc
 * labels ("Install_1": a prefix naming the disc kind, an underscore, a
 * number) and the prompt when a file lives on another disc.
 *
 * The source directory is the folder the installer treats as the disc
 * root: the disc path of the command line, the current directory of the
 * process and the value of the symbol appdir.
 *
 * Plain process-wide state, used by one thread at a time. */
#ifndef SHELL_DISCSTATE_H
#define SHELL_DISCSTATE_H

#include "archive/KFile.h"
#include "install/shell/ShellText.h"

#define DISC_NONE        0
#define DISC_INSTALL     1
#define DISC_PLAY        2
#define DISC_CINEMATICS  3

/* Stores the path reduced to its parent: cut at the last backslash, or just
 * after a colon met first from the end (E: stays E:, E:\Setup gives E:,
 * C:\Games\Disc gives C:\Games). A path that does not fit 259 characters
 * is refused (0) and leaves the source directory as it was. */
int setSourceDir(const char *path);
/* Copies the source directory into buf (260 bytes); 0 when it is empty,
 * which with required set is fatal. */
int getSourceDir(char *buf, int required);
/* The directory of the program's own module, reduced as above. */
int programDir(char *buf, int required);
/* A disc copied into a folder (as disc images often are) has the folder
 * named on the command line and no disc in its parent, the source
 * directory. When no disc is recognised in the source directory and one is
 * in folder, folder as it stands becomes the source directory; returns 1
 * when it did. Leaves no archive open and no disc kind set. */
int preferDiscFolder(const char *folder);

/* Set just before the message loop starts: from then on the disc archive
 * is closed after every top-level event of the visual script. */
extern int closeAfterEvent;

/* The kind of the first disc recognised; never reset once set. */
extern int discKind;
/* The open marker archive of the disc in the drive, or null. */
extern HKARCHIVE discArchive;
/* Which kind of disc was last seen in the drive (last label noted or last
 * disc recognised). */
extern int installDiscIn, playDiscIn, cinematicsDiscIn;
/* The insert-disc prompt's text and the disc name in it. */
extern char discPromptText[GH_TEXT_SIZE];
extern char discName[GH_PATH_SIZE];

/* The kind of disc in dir, by its marker files, looking only: no prompt,
 * no box, nothing kept open (for tools that check a disc). 0 for none, -1
 * when a marker archive is no archive (a broken disc or download). */
int discKindIn(const char *dir);

/* Start-up: no disc kind yet, then the first detection. */
void discStartup(void);

/* Makes sure the disc archive is open, asking for the disc as long as the
 * user confirms. Returns with no archive open when the user cancels; an
 * invalid marker archive is fatal. */
void ensureDiscArchive(void);
/* Closes the disc archive if open. */
void closeDiscArchive(void);
/* Closes it only once closeAfterEvent is set (after each top-level event of
 * the visual script). */
void closeDiscArchiveAfterEvent(void);
int isDiscArchiveOpen(void);
int currentDiscKind(void);

/* Labels: only the prefix before the first underscore counts, searched
 * for "Install", "Play" and "Cinematics" (case matters). */

/* Whether the label's disc is the one last seen in the drive: the flag of
 * its kind, tested "Install", "Play", "Cinematics" in that order; 0 when
 * the prefix names none. */
int isCurrentDisc(const char *label);
/* A file with this label was found on the disc in the drive: the prompt
 * names the label's prefix from now on and the flags follow the label. */
void noteDiscInDrive(const char *label);
/* promptForDisc with the label's kind: "Install" 1, else "Play" 2, and
 * "Cinematics" 3 over both; 0 (the name last used) for none. */
int promptForLabel(const char *label);
/* Closes the disc archive and shows dialog 1323 asking for the disc of
 * kind (1 "Instalar", 2 "Jugar", 3 "Cinemáticas"; another kind keeps the
 * name last used). True when the user pressed Aceptar. Keeps the system's
 * last error. */
int promptForDisc(int kind);

#endif
