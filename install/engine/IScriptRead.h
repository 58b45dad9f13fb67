/* IScriptRead: the grammar of the install script, apart from what its
 * statements do.
 *
 *   statement   := fileblock | movefile | deletefile | controlflag
 *                | string | dword | prompt | uninstallfile | install
 *                | fail | browse | (regblock | link | exec | regset)
 *   fileblock   := "fileblock" source "=" destination blockflag* "{" entry* "}"
 *   entry       := name | "(" name entryflag* ")"
 *   blockflag   := persistent | archived | created | link | createqar
 *                | system | killonreboot | qarraw
 *   entryflag   := persistent | archived | created | link | system
 *                | killonreboot | qarraw | encryptfile key | volume label
 *   movefile    := "movefile" from to ";"      deletefile := "deletefile" path ";"
 *   controlflag := "controlflag" (nop | canceloff | critical | noncritical) ";"
 *   string      := "string" name "=" word ";"  dword := "dword" name "=" number ";"
 *   prompt      := "prompt" "directory" name size ";"
 *                | "prompt" "directx" name ";"
 *                | "prompt" boxkind text caption [name] ";"
 *   boxkind     := ok | okcancel | yesno | yesnocancel | retrycancel | abortretryignore
 *   uninstallfile := "uninstallfile" path ";"
 *   install     := "install" "directx" ";"
 *   fail        := "fail" [text [caption]] ";"
 *   browse      := "browse" target word* ";"
 *
 * Keywords and flag words are compared in lower case; an entry inherits
 * the block's flags (createqar marking it as packed into the block's
 * archive), and a later "encryptfile" or "volume" word replaces an earlier
 * one. "string" and "dword" set their symbol here; every other statement
 * goes to the derived reader's hook once it has been read whole (the
 * uninstall file before its ";", since a path that cannot be used ends the
 * script there). Registry blocks, shortcuts, program starts, registry
 * settings and the DirectX prompt are not part of this build: such a
 * statement fails the script with code 50. Syntax errors are the reader's
 * fatal errors; a failed inclusion inside a block fails the statement.
 *
 * Portable: builds natively for the parser's fuzzer. */
#ifndef ENGINE_ISCRIPTREAD_H
#define ENGINE_ISCRIPTREAD_H

#include "install/script/Script.h"

#include <stdint.h>

/* The flag words' bits, as the file records keep them. */
#define BLOCK_PERSISTENT   0x0001u
#define BLOCK_ARCHIVED     0x0002u
#define BLOCK_CREATED      0x0004u
#define BLOCK_LINK         0x0008u
#define BLOCK_CREATE_QAR   0x0010u
#define BLOCK_IN_QAR       0x0020u  /* entries of a createqar block */
#define BLOCK_ENCRYPT      0x0080u
#define BLOCK_SYSTEM       0x0100u
#define BLOCK_KILL_REBOOT  0x0400u
#define BLOCK_QAR_RAW      0x0800u
#define BLOCK_VOLUME       0x4000u
/* The block flags an entry inherits. */
#define BLOCK_INHERITED    0x7FEFu

/* One entry of a file block as read. */
struct TFName {
    char *name;
    uint32_t flags;
    char *extra;  /* the word of "encryptfile" or "volume", or none */
};

/* The message-box kinds of "prompt", in this order. */
#define PROMPT_BOX_KINDS 6
extern const char *const promptBoxWords[PROMPT_BOX_KINDS];

class IScriptReader : public Script {
public:
    explicit IScriptReader(const char *name) : Script(name) {}
    int handleStatement(int kind, const char *text) override;

protected:
    /* What the statements do; each gives the statement's result. */
    virtual int onFileBlock(const char *source, const char *destination, uint32_t flags, const TFName *entries,
                            unsigned count) = 0;
    /* to is null for "deletefile". */
    virtual int onMove(const char *from, const char *to) = 0;
    virtual void onControl(uint32_t kind) = 0;
    virtual int onDirectoryPrompt(const char *name, int32_t size) = 0;
    /* box indexes promptBoxWords; name may be null. */
    virtual int onMessagePrompt(unsigned box, const char *text, const char *caption, const char *name) = 0;
    virtual int onUninstallFile(const char *path) = 0;
    virtual int onInstallDirectX() = 0;
    /* text null: fail silently; caption null: the default caption. */
    virtual void onFail(const char *text, const char *caption) = 0;
    /* The word list after "browse"; the reader frees it. */
    virtual void onBrowse(const char *words) = 0;

private:
    int readFileBlock();
    int readMove(int deleting);
    void readControl();
    void readString();
    void readDword();
    int readPrompt();
    int readUninstallFile();
    int readInstall();
    int readFail();
    int readBrowse();
    void readWordToken(char *word);
};

#endif
