/* KFile: the archive reader. Opens QAR archives (QarFormat.h), keeps them in
 * one search list ordered by priority, and opens, reads and seeks the files
 * inside them by name as if they were ordinary files. Files can also come
 * from disk, looked up before the archives or when no archive is open.
 *
 * Handles are reference-counted records: an archive lives until it is
 * closed and its last open file is closed; a file keeps reading after its
 * archive was closed. Archives on a CD-ROM drive are read through the
 * reader thread (queued mode), so that slow reads happen off the caller's
 * stack of locks; the caller still waits for its own data.
 *
 * Every function takes the module's one lock for its whole duration (a
 * queued read releases it while it waits). Failures return 0 (KFileSeek and
 * KFileSize 0xFFFFFFFF) after KErrSetCode; a null or unknown handle or any
 * other invalid argument gives 87.
 *
 * Portable: no operating-system header. */
#ifndef ARCHIVE_KFILE_H
#define ARCHIVE_KFILE_H

#include <stdint.h>

typedef struct ARCHIVEREC *HKARCHIVE;
typedef struct FILEREC *HKFILE;

/* KFileOpenEx flags. */
#define KFILE_OPEN_DISK_FIRST   0x01u  /* try the name on disk before the archives */
#define KFILE_OPEN_RAW_HANDLE   0x04u  /* hand out a KOSFILE * instead of a file record */

/* KFileSetReadErrorMode: what a failed operating-system read does. */
#define KFILE_READ_ERRORS_RETURN  0u   /* the read returns fewer bytes */
#define KFILE_READ_ERRORS_FATAL   2u   /* the fatal box, exit code 1 (the mode at start) */

/* KFileSetUnpackErrorMode: what a compressed sector that does not unpack does. */
#define KFILE_UNPACK_ERRORS_FATAL   0u  /* the fatal box, exit code 1 (the mode at start) */
#define KFILE_UNPACK_ERRORS_RETURN  1u  /* the read fails with KERR_DECOMPRESS_FAILED */

#define KFILE_SEEK_SET 0u
#define KFILE_SEEK_CUR 1u
#define KFILE_SEEK_END 2u

#define KFILE_INVALID_SIZE 0xFFFFFFFFu

/* Opens the archive at path and inserts it into the search list in front of
 * every archive of the same or lower priority (so the newest of equal
 * priorities is searched first). A path that names no existing file and is
 * not absolute is taken relative to the program's directory. The archive
 * may lie behind other data at any multiple of 512 bytes. flags must be 0.
 * Fails with the system's error when the file does not open, with
 * KERR_BAD_ARCHIVE when it holds no usable archive. */
int KFileOpenArchive(const char *path, int32_t priority, uint32_t flags, HKARCHIVE *out);

/* Takes the archive out of the search list at once; its open files keep
 * reading until they are closed. */
int KFileCloseArchive(HKARCHIVE archive);

/* KFileOpenEx without an archive: the archives in search order, or the disk
 * when no archive is open. */
int KFileOpen(const char *name, HKFILE *out);

/* Opens name from archive, or with a null archive from the first archive of
 * the search list that holds it (neutral locale and platform entries only).
 * KFILE_OPEN_DISK_FIRST tries the disk first: the name as it is when
 * absolute, else relative to the program's directory.
 * KFILE_OPEN_RAW_HANDLE stores a KOSFILE * (cast to HKFILE) positioned at
 * the file's data, to be closed with KOsFileClose; inside an archive this
 * is possible only for a file stored plain (else 1006).
 * Not found: 2. Found but not readable (no exists bit, damaged entry):
 * 1006. *out is untouched on failure. */
int KFileOpenEx(HKARCHIVE archive, const char *name, uint32_t flags, HKFILE *out);

int KFileClose(HKFILE file);

/* Reads count bytes at the file's position and advances it. Returns 1 only
 * when all of them were read; a short read (end of file, damaged or
 * unreadable data) delivers and counts what was read, sets 38 and returns
 * 0 (KERR_DECOMPRESS_FAILED when a compressed sector did not unpack under
 * KFILE_UNPACK_ERRORS_RETURN). *read may be null. */
int KFileRead(HKFILE file, void *buffer, uint32_t count, uint32_t *read);

/* Moves the position: KFILE_SEEK_SET from the start, _CUR from the
 * position, _END from the end. high must be null or point to 0. In an
 * archive file the result is at least 0 and at most the file size - 1 (a
 * file of size 0 keeps the computed position). Returns the new position, or
 * KFILE_INVALID_SIZE. */
uint32_t KFileSeek(HKFILE file, int32_t distance, int32_t *high, uint32_t method);

/* The file's size; *high (may be null) gets the upper 32 bits. */
uint32_t KFileSize(HKFILE file, uint32_t *high);

/* Copies the path an archive was opened at, or the name a file was opened
 * with, into buffer (size bytes with the terminator; 122 when it does not
 * fit). handle is an HKARCHIVE or an HKFILE. */
int KFileName(const void *handle, char *buffer, uint32_t size);

/* KFILE_READ_ERRORS_RETURN or KFILE_READ_ERRORS_FATAL; others give 87. */
int KFileSetReadErrorMode(uint32_t mode);

/* What a compressed sector that KCompUnpack rejects does (a damaged
 * archive: every archive the system writes unpacks).
 * KFILE_UNPACK_ERRORS_FATAL, the mode at start and the installer's: the
 * fatal box with KERR_DECOMPRESS_FAILED and the archive's path, exit code
 * 1. KFILE_UNPACK_ERRORS_RETURN: the read ends before that sector, as a
 * short read does, but fails with KERR_DECOMPRESS_FAILED instead of 38 (for
 * tools and tests that read damaged archives). Others give 87. The mode is
 * the process's and outlives KFileShutdown. */
int KFileSetUnpackErrorMode(uint32_t mode);

/* Stops the reader thread, reports every file and archive still open
 * (KErrReportLeak "HKFILE" / "HKARCHIVE") and frees them. The module can be
 * used again afterwards. */
void KFileShutdown(void);

#endif
