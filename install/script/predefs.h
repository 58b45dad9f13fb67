/* predefs: the predefined symbols and the two condition languages that
 * read the machine and the symbols.
 *
 * The predefined symbols, declared once at start-up in this order:
 *
 *   progmenu      the start menu's program folder (HKCU shell folders)
 *   programfiles  the program-files folder
 *   windir        the Windows folder, without a trailing backslash
 *   sysdir        the system folder, likewise
 *   keyuninstall  the uninstall key below HKEY_LOCAL_MACHINE
 *   appdir        the installer's source directory
 *   desktop       the desktop folder (no value when unknown)
 *   usersave      the documents folder (no value when unknown)
 *   winver        Win32s, Win95, Win98, WinNT3, WinNT4, WinNT5, WinNT or
 *                 Unknown
 *   dxver         DX3, DX6, DX7 or DX8+ (read on Windows 9x only)
 *   allowdx       "true" when a DirectX installation is offered
 *   _default_button, _default_text, _default_item
 *                 the templates new screen objects copy
 *
 * The condition of the "if" statement, inside its parentheses:
 *
 *   not* ( defined name | equal a b | equali a b | equalvals n m
 *        | exists file|afile|dir path | dxmin n | dxmax n | true | false
 *        | filever path w.x.y.z | filediff file|afile path file|afile path )
 *
 * The condition property of a visual-script object, after "condition":
 *
 *   = not* ( exists file|dir|afile path | exists regkey root key
 *          | exists regvalue root key value | exists binkperf|directdraw
 *          | equal regvalue root key value string text|dword n|binary hex
 *          | iscript name | true | false | equalstr a b | equalval n m ) ;
 *
 * Keywords and kind words are compared ignoring case; operands are used as
 * written. Syntax errors are the reader's fatal errors. */
#ifndef SCRIPT_PREDEFS_H
#define SCRIPT_PREDEFS_H

#include <stdint.h>

class Script;

/* Creates the symbol table and declares the predefined symbols. A folder
 * the installer cannot work without (start menu, Windows, system, source)
 * that cannot be found is fatal. */
void definePredefinedSymbols(void);

/* Reads "(", a condition and ")" from the reader and evaluates it at once. */
int evaluateIfCondition(Script *reader);

/* Kinds of a visual-script condition. The kind numbers are those the
 * screen objects keep. */
#define COND_FILE        1u
#define COND_DIR         2u
#define COND_AFILE       3u
#define COND_REGKEY      5u
#define COND_REGVALUE    6u
#define COND_BINKPERF    7u    /* read, but no test: fatal when evaluated */
#define COND_DIRECTDRAW  8u    /* likewise */
#define COND_REGEQUAL    16u
#define COND_ISCRIPT     32u
#define COND_TRUE        256u  /* also equalstr and equalval, decided when */
#define COND_FALSE       512u  /* read; "not" has no effect on either */

/* The registry operand of kinds 5, 6 and 16: the root key's handle value
 * (0x80000000 to 0x80000005), the key path, the value name (kinds 6 and
 * 16) and the expected value (kind 16: type 1 with the text and its NUL,
 * type 4 with 4 bytes, type 3 with the bytes of the hex text). */
struct TCondRegistry {
    uint32_t root;
    char *key;
    char *value;
    uint32_t type;
    uint32_t size;
    uint8_t *data;
};

struct TCondition {
    uint32_t kind;
    int negate;        /* inverted by each leading "not" */
    void *argument;    /* a text (kinds 1, 2, 3, 32), a TCondRegistry
                          (5, 6, 16) or none */
};

/* Fills condition from the text after the word "condition", up to and
 * including its ";". */
void parseCondition(TCondition *condition, Script *reader);
/* The kind's test now, inverted by negate (not for kinds 256 and 512). */
int evaluateCondition(const TCondition *condition);
/* Frees the operand data and leaves the condition without any. */
void destroyCondition(TCondition *condition);

#endif
