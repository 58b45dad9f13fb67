/* Conditions: the two condition languages, read and evaluated over a table
 * of the machine's queries.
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
 * Keywords and kind words are compared ignoring case (ASCII); operands
 * are used as written. Syntax errors are the reader's fatal errors.
 *
 * What a condition asks of the player's machine (files and folders, the
 * disc's archives, file versions, the registry, the DirectX version) goes
 * through ConditionQueries, which the host fills: the installer's
 * predefined symbols with the real calls (predefs.cpp), the preview tool
 * with its stand-ins. An "iscript" condition reads its install script
 * through the table of seams. The installer's calls parseCondition,
 * evaluateCondition and evaluateIfCondition (predefs.h) are these with the
 * installer's queries.
 *
 * Portable: no operating-system header. */
#ifndef SCRIPT_CONDITIONS_H
#define SCRIPT_CONDITIONS_H

#include <stdint.h>

class Script;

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

/* Registry value types of the expected value, as the registry numbers
 * them. */
#define COND_REG_SZ      1u
#define COND_REG_BINARY  3u
#define COND_REG_DWORD   4u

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

/* The machine as the conditions see it. Each query answers 1 or 0. */
struct ConditionQueries {
    int (*fileExists)(const char *path);
    int (*dirExists)(const char *path);
    /* A file of the open archives, by its name there. */
    int (*archiveFileExists)(const char *name);
    /* The DirectX version's number (3, 6, 7, 8 ...). */
    int (*directXVersion)(void);
    /* The version resource of the file as its two 32-bit halves. */
    int (*fileVersion)(const char *path, uint32_t *high, uint32_t *low);
    /* Whether two files (each on disk, or with inArchive in the archives)
     * differ in size or bytes; 1 also when one cannot be read. */
    int (*filesDiffer)(const char *path1, int inArchive1, const char *path2, int inArchive2);
    /* The handle value of a root key's name ("HKEY_LOCAL_MACHINE"); 0 for
     * a name that is none. Asked while the condition is read. */
    uint32_t (*rootKey)(const char *name);
    int (*keyExists)(uint32_t root, const char *key);
    int (*valueExists)(uint32_t root, const char *key, const char *value);
    /* The value reg names exists with reg's type, size and bytes. */
    int (*valueMatches)(const TCondRegistry *reg);
    /* Set by a host without the player's machine (the preview): it then
     * decides every test of the machine, "not" included, and the queries
     * above other than archiveFileExists and rootKey are not asked.
     * Null: the queries answer and "not" inverts them. */
    int (*machineTest)(void);
};

/* Reads "(", a condition and ")" from the reader and evaluates it at once. */
int conditionEvaluateIf(const ConditionQueries *queries, Script *reader);
/* Fills condition from the text after the word "condition", up to and
 * including its ";". */
void conditionParse(const ConditionQueries *queries, TCondition *condition, Script *reader);
/* The kind's test now, inverted by negate (not for kinds 256 and 512).
 * Without machineTest an untestable kind (7, 8) is fatal. */
int conditionEvaluate(const ConditionQueries *queries, const TCondition *condition);
/* Frees the operand data and leaves the condition without any. */
void destroyCondition(TCondition *condition);

#endif
