/* STable: the installer's one table of named, typed symbols.
 *
 * The table owns every value handed to it: texts and integer cells made
 * with KMemAlloc, and the screen objects of the visual script (kinds 32 to
 * 35), which are destroyed through the hook their module registers.
 * Names are stored in lower case; symFind compares exactly, so callers
 * pass lower-case names. A symbol's kind never changes. Symbols live until
 * destroySymbols. Main thread only. */
#ifndef SCRIPT_STABLE_H
#define SCRIPT_STABLE_H

#include "install/script/SymTab.h"

#include <stdint.h>

#define SYM_STRING   0u   /* an owned NUL-terminated text */
#define SYM_INTEGER  1u   /* an owned 32-bit signed cell */
#define SYM_BUTTON   32u  /* screen objects: declared, replaced, looked */
#define SYM_TEXT     33u  /* up; never substituted, assigned from text */
#define SYM_ITEM     34u  /* or incremented */
#define SYM_SCREEN   35u

/* A symbol is a SymTab entry: payload[0] its kind, payload[1] its value. */
typedef SymEntry Symbol;

/* Destroys a screen object (kind 32 to 35) that the table owns. */
typedef void (*SymObjectDestroyer)(uint32_t kind, void *value);

/* The one table, created with copyNames set and symDestroyValue as its
 * delete callback; an existing table is returned as it is. The first
 * declaration creates it too, so the log and tools can set symbols before
 * the predefined set exists. */
SymTable *symTableCreate(void);
/* The table, or null before it is created. */
SymTable *symTableGet(void);
/* Destroys the table and every value in it; nothing when there is none. */
void destroySymbols(void);

/* Registers the destroyer of screen objects. Without one, such a value is
 * released with KMemFree as a single block. */
void symSetObjectDestroyer(SymObjectDestroyer destroy);

/* The symbol of exactly that name, or null (also when there is no table).
 * Null name: code 87. */
Symbol *symFind(const char *name);
/* symFind of the name lowered as declarations lower it. */
Symbol *symLookup(const char *name);

/* Declares a new symbol of the lower-cased name with kind and no value,
 * then assigns value when one is given. An existing name is fatal
 * ("Redeclaration of symbol %s."). Null name: code 87 and null. */
Symbol *symDeclare(const char *name, uint32_t kind, void *value);

/* Takes over value: a string or screen object replaces (and destroys) the
 * old value; an integer is copied into the symbol's cell and the given
 * allocation freed. Unknown kinds are fatal. Null arguments: code 87 and
 * 0; the value is then not taken. */
int symAssign(Symbol *symbol, void *value);

/* Assigns value to the lower-cased name, declaring it when it does not
 * exist; an existing symbol of another kind is fatal ("Redeclaration of
 * symbol %s using differing type."). Null arguments: code 87 and null. */
Symbol *symSet(const char *name, uint32_t kind, void *value);

/* The visual script's "assign": words is a word list "name\0text\0\0".
 * Strings get a copy of the text, integers its "%ld" conversion (0 when it
 * does not convert). A missing symbol or value and the kinds that cannot
 * be assigned are fatal. */
int symAssignText(const char *words);

/* The visual script's "inc": adds 1 to an integer symbol, wrapping at the
 * 32-bit limit. Missing symbols and other kinds are fatal. */
int symIncrement(const char *name);

/* The value (null for a symbol without one); null symbol: code 87. */
void *symValue(Symbol *symbol);
/* The kind; null symbol: code 87 and SYM_STRING. */
uint32_t symKind(Symbol *symbol);

/* The table's delete callback: frees the value by kind and leaves the
 * symbol without one. A value of an unknown kind is fatal. */
void symDestroyValue(SymEntry *symbol);

/* The "%ld" conversion of the scripts' numbers; out-of-range numbers
 * saturate. 1 when text converted; otherwise *out is left as it was. */
int symParseDecimal(const char *text, int32_t *out);

/* The value of the string symbol of exactly that name, or null when there
 * is none or it has no value. */
const char *findStringSymbolValue(const char *name);
/* Sets the string symbol name to a copy of value. Null: code 87. */
void defineStringSymbol(const char *name, const char *value);

#endif
