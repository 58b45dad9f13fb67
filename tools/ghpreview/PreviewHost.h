/* PreviewHost: what the installer's base and its Windows modules give the
 * visual script in install.exe, made for the native preview tool:
 *
 *  - the disc's files: from a setup archive (the archive reader, KFile) or
 *    from a folder laid out as the archive's contents, names with
 *    backslashes and in any case; read once and kept (the media cache's
 *    rule), so the reader's texts and the screens' bitmaps stay valid
 *    until previewHostClose;
 *  - the predefined symbols, with the values of a typical player's machine
 *    (Windows 98, DirectX allowed), which --set may change before the
 *    script is read;
 *  - conditions: the installer's own grammar and evaluation (Conditions)
 *    over this host's queries: "exists afile" against the disc's files,
 *    and every test of the player's machine (files, folders, the registry,
 *    install scripts, DirectX) as the runtime policy says;
 *  - the three font slots;
 *  - the table of seams: the text loader, the templates, and stand-ins for
 *    the actions and sounds of events (a preview runs nothing: only a
 *    "vscript" action reads its script, so that the screens it defines
 *    exist);
 *  - reports: the reader's fatal errors unwind to the caller as
 *    PreviewFatal; install errors and notes go to the standard error
 *    output. Nothing ever shows a box.
 *
 * Native, one thread. */
#ifndef GHPREVIEW_PREVIEWHOST_H
#define GHPREVIEW_PREVIEWHOST_H

#include <stdint.h>

#include "install/visual/Fonts.h"

/* What the reader's fatal error (or the symbol table's) throws instead of
 * ending the program. */
struct PreviewFatal {
    char message[4096];
};

/* How the tests of the player's machine come out. */
#define PREVIEW_RUNTIME_HOLD  1   /* hold: every item that could show is shown */
#define PREVIEW_RUNTIME_FAIL  0

/* Opens the disc: a setup archive file, a folder holding "setup.qar" (any
 * case), or a folder of loose files. 0 with a message in error (size
 * bytes) when it cannot. */
int previewHostOpen(const char *path, char *error, uint32_t size);
/* Frees every file read, the fonts, the symbols and the archive. */
void previewHostClose(void);
/* Where the files come from, for messages. */
const char *previewHostSourceName(void);

/* The file as the disc holds it, NUL-terminated; owned by the host. None
 * (with the archive reader's or the system's error code) when it cannot be
 * read. */
const char *previewLoad(const char *name, uint32_t *size);
/* Whether the disc has the file. */
int previewFileExists(const char *name);

/* Fills the seams and declares the predefined symbols. */
void previewHostStart(int runtimePolicy);
/* --set: a string symbol, declared or replaced. */
void previewSetString(const char *name, const char *value);

/* The font of a slot (1 big, 2 med, 3 small); none while empty. */
Font *previewFontSlot(int slot);
/* Fills each empty slot from its default file ("font\font32.fnt",
 * "font\font16.fnt", "font\font10.fnt"); the name of the first one that
 * cannot be loaded goes to missing, and 0. */
int previewLoadDefaultFonts(char *missing, uint32_t size);

/* Problems of the screen being drawn: textWidthOrStop and the drawing code
 * report here instead of ending the program. Reset before each screen. */
void previewProblemsReset(void);
void previewProblem(const char *format, ...);
unsigned previewProblemCount(void);

/* Install errors (scripts or files that could not be read) so far. */
unsigned previewInstallErrors(void);
/* Items that had a condition decided by the runtime policy, for a note. */
unsigned previewRuntimeConditions(void);
void previewRuntimeConditionsReset(void);

#endif
