/* QARAPI: the archive writer. Creates QAR archives or opens existing ones
 * for update, adds files from memory (optionally packed and encrypted),
 * deletes files, keeps the archive's "(listfile)" up to date and writes the
 * tables and the header when the archive is closed.
 *
 * While an archive is open its hash and block tables live in memory; file
 * data goes straight to its final place, into the space of a deleted file
 * when one fits, else at the end of the stored data (over the old tables,
 * which are written again at close). The file on disk is therefore an
 * archive again only after QarWriterClose.
 *
 * Errors are reported through the operating system's last error
 * (KOsGetLastError): the writer's own codes below, Windows codes otherwise
 * (87 for a null or invalid argument). Handles are checked against the
 * process's open writer archives, so a stale or foreign handle fails with
 * result 0 and the last error untouched. One lock serialises the calls of
 * all threads.
 *
 * Portable: no operating-system header. */
#ifndef ARCHIVE_QARAPI_H
#define ARCHIVE_QARAPI_H

#include <stdint.h>

/* QarWriterOpen flags. */
#define QAR_OPEN_LISTFILE      0x01u   /* a new archive keeps a "(listfile)" */
#define QAR_OPEN_EXISTING      0x04u   /* update an archive; else create the file */

/* QarWriterAdd flags. Besides QAR_ADD_REPLACE they are the block flags
 * stored with the file (with QAR_FILE_EXISTS added). */
#define QAR_ADD_REPLACE        0x00000001u
#define QAR_ADD_IMPLODE        0x00000100u   /* each sector imploded */
#define QAR_ADD_COMPRESS       0x00000200u   /* each sector through KCompPack */
#define QAR_ADD_ENCRYPT        0x00010000u
#define QAR_ADD_FIXKEY         0x00020000u   /* key adjusted by position and size */
#define QAR_ADD_KEPT           0x40000000u   /* passed to the block flags as it is */

/* The flags the writer stores "(listfile)" with. */
#define QAR_ADD_LISTFILE       (QAR_ADD_REPLACE | QAR_ADD_COMPRESS | QAR_ADD_ENCRYPT | QAR_ADD_FIXKEY)

/* Longest stored name, as the listfile keeps it. */
#define QAR_NAME_MAX           260u

/* Most hash slots (and block entries) the writer handles: tables of 16 MiB. */
#define QAR_MAX_TABLE_ENTRIES  0x100000u

/* Error codes (facility 0x520). */
#define QARERR_NO_ARCHIVE      0x85200064u   /* no archive header in the file */
#define QARERR_BAD_VERSION     0x85200065u   /* format version is not 0 */
#define QARERR_NOT_FOUND       0x85200066u   /* no such file in the archive */
#define QARERR_WRITE_FAILED    0x85200068u   /* writing the archive file failed */
#define QARERR_HASH_FULL       0x85200069u   /* no hash slot for the name */
#define QARERR_EXISTS          0x8520006Au   /* the name exists, no replace asked */
#define QARERR_BLOCK_FULL      0x8520006Bu   /* no empty block entry */

/* Windows codes the writer gives for broken or unusable archives. */
#define QARERR_DAMAGED         1006u   /* ERROR_FILE_INVALID: damaged tables or listfile */
#define QARERR_TOO_LARGE       223u    /* ERROR_FILE_TOO_LARGE: past 4 GiB of archive */
#define QARERR_BAD_NAME        123u    /* ERROR_INVALID_NAME */
#define QARERR_NAME_TOO_LONG   206u    /* ERROR_FILENAME_EXCED_RANGE */

typedef struct QARWRITERCELL *HQARWRITER;

/* Opens path for writing. Without QAR_OPEN_EXISTING the file is created
 * and must not exist; with it the file must hold an archive (the first
 * valid header at a multiple of 512 bytes), of format version 0, whose
 * tables are sound. hashSize is the hash table of a new archive: at least
 * 16, rounded up to a power of two, at most QAR_MAX_TABLE_ENTRIES; an
 * existing archive keeps its own. Returns null on failure. */
HQARWRITER QarWriterOpen(const char *path, uint32_t flags, uint32_t hashSize);

/* Stores size bytes of data as name. Fails with QARERR_EXISTS when the name
 * is there and QAR_ADD_REPLACE is not given; with it, the old file is
 * deleted first (and stays deleted when the add fails). Bits other than
 * the QAR_ADD_* ones are dropped. A null name or data or a size of 0
 * returns 0 without a code. */
int QarWriterAdd(HQARWRITER h, const char *name, uint32_t flags, const void *data, uint32_t size);

/* Removes name; QARERR_NOT_FOUND when the archive holds no such file.
 * Deleting "(listfile)" also ends the listfile's upkeep. */
int QarWriterDelete(HQARWRITER h, const char *name);

/* Writes the listfile, the tables and the header, and closes the file; an
 * archive left without files is removed again (cut off, when it follows
 * other data). The handle is invalid afterwards, also on failure. */
int QarWriterClose(HQARWRITER h);

#endif
