/* IScript: the install script, which says what an installation changes.
 *
 * The reader reads the script statement by statement (the grammar is in
 * IScriptRead.h). Questions, assignments and the naming of the uninstall
 * data file act at once while the script is read; every statement that
 * changes the machine (file blocks, moves, deletions, control switches)
 * only makes operation records (install/undo) on the to-do list: a file
 * block a directory record for every folder of its destination below the
 * drive (outermost first; existing folders at or below the Windows
 * directory excepted), then one file record per entry, or for an archive
 * built on the disk the archive's folders, the archive's own record and
 * one record per entry packed into it. After a complete read the install
 * run performs the list, and the performed records are saved as the
 * uninstall data file; a failure anywhere undoes what was performed,
 * newest first. A joined path that does not fit 259 characters fails the
 * statement. */
#ifndef ENGINE_ISCRIPT_H
#define ENGINE_ISCRIPT_H

#include "install/engine/IScriptRead.h"
#include "install/undo/UndoRecord.h"

class IScript : public IScriptReader {
public:
    /* The reader on the named script, with empty lists. */
    explicit IScript(const char *name);
    /* Frees the records without undoing them. */
    ~IScript() override;
    /* Undoes every performed record, then releases the texts (a fatal
       script error thus leaves the machine as it was). */
    void closeAll() override;

    /* Performs the to-do list through the install run and saves the done
       list as the uninstall data file; on any failure everything performed
       is undone. 1 when the installation completed and was saved. */
    int finishInstall();
    /* Undoes the performed records, newest first. */
    void undoAll();

    char *uninstallFile;  /* the path of the last "uninstallfile", or none */
    CUndo records;

protected:
    int onFileBlock(const char *source, const char *destination, uint32_t flags, const TFName *entries,
                    unsigned count) override;
    int onMove(const char *from, const char *to) override;
    void onControl(uint32_t kind) override;
    int onDirectoryPrompt(const char *name, int32_t size) override;
    int onMessagePrompt(unsigned box, const char *text, const char *caption, const char *name) override;
    int onUninstallFile(const char *path) override;
    int onInstallDirectX() override;
    void onFail(const char *text, const char *caption) override;
    void onBrowse(const char *words) override;

private:
    int recordFolders(const char *path);
    /* Directory records for the levels of path from offset made on, which
       the directory prompt made: a rollback removes them when empty. */
    void recordMadeLevels(const char *path, int made);
    void add(UndoRecord *record);
};

/* Reads the named install script; with perform set, then carries out what
 * it recorded and saves the uninstall data (finishInstall). 1 on success. */
int runInstallScript(const char *name, int perform);

/* The directory prompt's warnings about a chosen folder (a path without a
 * trailing backslash), case folded: it is inside the Windows folder; it is
 * inside the folder of an earlier installation (the registry's setting or
 * the default). */
int folderInWindows(const char *folder);
int folderInEarlierInstall(const char *folder);

#endif
