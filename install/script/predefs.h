/* predefs: the predefined symbols, and the two condition languages over
 * the machine's queries.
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
 * The condition languages are Conditions.h; the calls below read and
 * evaluate them with the queries of this machine (files, folders and
 * archives through the file layer, the registry, file versions and the
 * DirectX version). */
#ifndef SCRIPT_PREDEFS_H
#define SCRIPT_PREDEFS_H

#include "install/script/Conditions.h"

/* Creates the symbol table and declares the predefined symbols. A folder
 * the installer cannot work without (start menu, Windows, system, source)
 * that cannot be found is fatal. */
void definePredefinedSymbols(void);

/* Reads "(", a condition and ")" from the reader and evaluates it at once. */
int evaluateIfCondition(Script *reader);
/* Fills condition from the text after the word "condition", up to and
 * including its ";". */
void parseCondition(TCondition *condition, Script *reader);
/* The kind's test now, inverted by negate (not for kinds 256 and 512). */
int evaluateCondition(const TCondition *condition);

#endif
