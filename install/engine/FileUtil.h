/* FileUtil: paths, folders, existence tests, copies and the raw reads and
 * writes of the uninstall data file.
 *
 * Scripts name disc files by paths whose drive letter need not be this
 * machine's CD drive, or whose disc is not in the drive: every read of a
 * disc file goes through a lookup that tries the likely places and every
 * drive, remembers where the last file was found, and asks for the disc of
 * a labelled file that is nowhere.
 *
 * Every function returns 1 (or a pointer) on success and 0 on failure with
 * the last error set; a null argument gives 87. Paths live in buffers of
 * GH_PATH_SIZE bytes: a path that would not fit is refused (206), never
 * cut. Used by the main thread and the install worker, one at a time. */
#ifndef ENGINE_FILEUTIL_H
#define ENGINE_FILEUTIL_H

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "install/shell/ShellText.h"

/* Copy flags: show the shortcut task text instead of the destination's
 * name; go on copying after the install was cancelled (system files that
 * must be replaced whole). */
#define COPY_SHOW_LINK_TASK  0x0008u
#define COPY_IGNORE_CANCEL   0x0200u

/* Where locateFile found the last file: the drive root ("E:\") and the
 * folder below it with a trailing backslash (or empty). Empty at start. */
extern char lastFoundRoot[GH_PATH_SIZE];
extern char lastFoundDir[GH_PATH_SIZE];

/* Appends name to the path in buf (size bytes) in place, with one backslash
 * between them where neither side has one; a path of "." or ".\" gives the
 * name alone. When the result does not fit, logs "La ruta especificada es
 * demasiado larga.", leaves the path unchanged and returns 0. */
int joinPath(char *buf, const char *name, size_t size);

/* Whether the path is a folder one can enter. The current directory and
 * the last error are as before. */
int dirExists(const char *path);
/* Whether the path names a folder, by its attributes alone (no entering it,
 * as dirExists does). The last error is as before; a null path is none. */
int isFolder(const char *path);
/* The attributes of path, INVALID_FILE_ATTRIBUTES when nothing has it (a
 * null or empty path names nothing). The last error is as before. */
DWORD pathAttributes(const char *path);
/* Whether anything (a file or a folder) has the path, by its attributes.
 * The last error is as before. */
int pathExists(const char *path);
/* Creates the folder and any missing parents; an existing folder is
 * success, anything else of that name failure. */
int createDirectoryPath(const char *path);
/* Removes every empty sub-folder depth first, then the folder itself when
 * it is empty; *removed (may be null) tells whether the folder went. Fails
 * only when a folder cannot be listed. */
int removeEmptyTree(const char *path, int *removed);
/* The file exists and can be opened for reading and writing, unshared. */
int isWritableFile(const char *path);
/* The file can be opened for reading and writing, created if need be; one
 * that did not exist before is deleted again. */
int probeCreatable(const char *path);

/* The file is in one of the open archives; never prompts. */
int archiveFileExists(const char *name);
/* Looks for the file where a disc file may be: the path itself, the folder
 * and root of the last file found, the current directory, the program's
 * folder, then every drive but A: and B: (with the path's folder, then in
 * the root). The file must open for shared reading. On success found (a
 * GH_PATH_SIZE buffer) holds the path and the place is remembered. */
int locateFile(const char *path, char *found);
/* Whether a disc file is there, asking for the disc of a non-empty label
 * (a path starting with a backslash is on "Install_1") until it is found or
 * the user cancels. With checking set, a labelled file whose disc is not
 * in the drive counts as present (it is tested again once its disc is in).
 * A missing file, or a refused prompt, cancels a running install. The path
 * "Invalid" (a failed substitution) is never there. */
int findDiscFile(const char *path, const char *label, int checking);
/* In the archives (inArchive set) or on the discs and disks, unlabelled. */
int fileExists(const char *path, int inArchive);
/* True when either file is missing, or their bytes differ. */
int filesDiffer(const char *path1, int inArchive1, const char *path2, int inArchive2);
int archiveFileSize(const char *name, uint32_t *size);
int diskFileSize(const char *path, uint32_t *size);
/* Moves the file at path to a fresh side name in its folder ("~ghNNNNN.tmp"),
 * which goes into aside (GH_PATH_SIZE bytes); 0 when it cannot be moved,
 * with aside empty. */
int moveAside(const char *path, char *aside);

/* Copies name out of the archives, or a disc file found as findDiscFile
 * finds it, to dest (created or replaced), in 4096-byte pieces reported to
 * the progress dialog. A cancelled install stops the copy and fails it
 * unless COPY_IGNORE_CANCEL is set. A failed copy leaves dest as it was:
 * missing when it was missing, the old file whole when there was one (the
 * new bytes go to a side file "~ghNNNNN.tmp" in dest's folder, which takes
 * dest's place once complete). A file that CreateFileA would not replace
 * (read-only, hidden, system, in use, a folder) fails the copy before
 * anything is written. */
int copyArchiveFile(const char *name, const char *dest, uint32_t flags);
int copyDiscFile(const char *path, const char *dest, const char *label, uint32_t flags);
/* Creates or replaces the file with the bytes, reported as a copy is;
 * a failure leaves the file as it was, as for a copy. */
int writeWholeFile(const char *path, const void *data, uint32_t length, uint32_t flags);

/* The uninstall data file's integers (4 bytes, little-endian) and counted
 * texts (the length, then the bytes). */
int writeInt32(HANDLE file, uint32_t value);
int writeCounted(HANDLE file, const void *data, uint32_t length);
/* Reading nothing at all is end of file (38); a failed read is shown in
 * the error dialog with its code. */
int readInt32(HANDLE file, uint32_t *value);
/* A length of 4096 or more is broken data (1006). *text gets a new buffer
 * of the bytes, NUL-terminated, for KMemFree. */
int readCounted(HANDLE file, char **text, uint32_t *length);

/* Whether a folder holds a file, itself or in its sub-folders down to
 * levels below it (0: only its own files). */
int folderHoldsFiles(const char *folder, int levels);

#endif
