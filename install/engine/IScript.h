/* IScript: the install script, which says what an installation changes.
 *
 * The reader (Script) reads the script statement by statement. Questions,
 * assignments and the naming of the uninstall data file act at once while
 * the script is read; every statement that changes the machine (file
 * blocks, moves, deletions, control switches) only makes operation records
 * (install/undo) on the to-do list. After a complete read the install run
 * performs the list, and the performed records are saved as the uninstall
 * data file; a failure anywhere undoes what was performed, newest first.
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
 * Keywords and flag words are compared in lower case. Registry blocks,
 * shortcuts, program starts, registry settings and the DirectX prompt are
 * not part of this build: such a statement fails the script (code 50). */
#ifndef ENGINE_ISCRIPT_H
#define ENGINE_ISCRIPT_H

#include "install/script/Script.h"
#include "install/undo/UndoRecord.h"

class IScript : public Script {
public:
    /* The reader on the named script, with empty lists. */
    explicit IScript(const char *name);
    /* Frees the records without undoing them. */
    ~IScript() override;
    /* Undoes every performed record, then releases the texts (a fatal
       script error thus leaves the machine as it was). */
    void closeAll() override;
    int handleStatement(int kind, const char *text) override;

    /* Performs the to-do list through the install run and saves the done
       list as the uninstall data file; on any failure everything performed
       is undone. 1 when the installation completed and was saved. */
    int finishInstall();
    /* Undoes the performed records, newest first. */
    void undoAll();

    char *uninstallFile;  /* the path of the last "uninstallfile", or none */
    CUndo records;

private:
    int readFileBlock();
    int readMove(int deleting);
    void readControl();
    void readString();
    void readDword();
    int readPrompt();
    int readDirectoryPrompt();
    int readUninstallFile();
    int readInstall();
    int readFail();
    int readBrowse();
    void readWordToken(char *word);
    int recordFolders(const char *path);
    void add(UndoRecord *record);
};

/* Reads the named install script; with perform set, then carries out what
 * it recorded and saves the uninstall data (finishInstall). 1 on success. */
int runInstallScript(const char *name, int perform);

#endif
