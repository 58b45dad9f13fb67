/* Seams: the few calls a lower layer of the installer makes into a higher
 * one, through a table of functions instead of a link-time dependency.
 *
 * The layers call downwards only (docs/architecture.md). Where the design
 * has a lower layer use a higher one (the script core reads its texts
 * through the media cache, the predefined symbols hold templates made by
 * the screen objects, a condition reads an install script, the log asks
 * the symbol table for its directory, screen objects run actions and play
 * sounds, the end of a waited-for program rebuilds the screen, the menu's
 * DirectX event runs the engine's DirectX setup), the lower layer calls
 * the entry of this table. The program
 * fills the table at start-up with the owners' functions (install.exe's
 * wiring, before anything else runs); tests fill it with fakes. An entry
 * that is empty fails cleanly through the calls below: 0 or null with
 * ERROR_NOT_SUPPORTED (50) as the last error.
 *
 * This header includes no Windows header: portable modules call it. */
#ifndef SHELL_SEAMS_H
#define SHELL_SEAMS_H

#include <stdint.h>

struct InstallerSeams {
    /* The text of a data file by name (the media cache: read once, owned
     * by the cache); *size is its length. None when it cannot be read. */
    const char *(*loadText)(const char *name, uint32_t *size);

    /* The default templates of the visual script, each a new object with
     * default settings; none when it cannot be made. */
    void *(*newDefaultButton)(void);
    void *(*newDefaultText)(void);
    void *(*newDefaultItem)(void);

    /* Reads the named install script and, with perform set, carries out
     * what it records; 1 on success. */
    int (*runInstallScript)(const char *name, int perform);

    /* Runs one event action (code and its argument: none, a word or a word
     * list); 1 or 0 as the action gives. */
    int (*runAction)(int code, const char *argument);

    /* Plays a wave sound from memory; stops whatever plays. */
    int (*playSound)(const void *data, int interruptible, int owned);
    void (*stopSound)(void);

    /* The value of the string symbol name; none when there is no such
     * symbol or it is not a string. */
    const char *(*stringSymbol)(const char *name);

    /* Rebuilds the top screen and, when an item's visibility changed,
     * shows it again; 1 when it was shown again. */
    int (*rebuildScreen)(void);

    /* The menu's "directx" event: on Windows NT the message that DirectX
     * comes with the system; elsewhere the confirmation and, when given,
     * the DirectX setup with its messages. 1 once done, whatever the
     * user chose or the setup gave. */
    int (*runDirectX)(void);
};

/* The program's table. Empty until the program (or a test) fills it. */
extern InstallerSeams seams;

/* The calls through the table; an empty entry fails with 50. */
const char *seamLoadText(const char *name, uint32_t *size);
void *seamNewDefaultButton(void);
void *seamNewDefaultText(void);
void *seamNewDefaultItem(void);
int seamRunInstallScript(const char *name, int perform);
int seamRunAction(int code, const char *argument);
int seamPlaySound(const void *data, int interruptible, int owned);
void seamStopSound(void);
const char *seamStringSymbol(const char *name);
int seamRebuildScreen(void);
int seamRunDirectX(void);

#endif
