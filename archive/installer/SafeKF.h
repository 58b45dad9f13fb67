/* SafeKF: the installer's guarded access to the archives.
 *
 * Every operation first makes sure the disc archive is open (asking for
 * the disc when it is not in the drive) and turns a failed archive
 * operation into the data-file error prompt (dialog 1304, Reintentar or
 * Cancelar) instead of failing at once. Cancel fails the operation with
 * the archive reader's error; with no disc archive open after the disc
 * prompt the operations fail at once with 21 (device not ready) and no
 * data-file prompt. A null argument, or a handle the reader does not know
 * (87), fails at once too: no retry can mend it.
 *
 * Called from the main thread and from the install worker, one at a time. */
#ifndef ARCHIVE_INSTALLER_SAFEKF_H
#define ARCHIVE_INSTALLER_SAFEKF_H

#include "archive/KFile.h"

/* The data-file error prompt for the archive at path: 1 to retry, 0 when
 * the user cancelled (the cancel is logged). Keeps the system's last
 * error. */
int readErrorPrompt(const char *path);

/* Opens name from the archives into *out. A name that no archive holds (2)
 * fails at once without the prompt. */
int safeOpen(const char *name, HKFILE *out);
int safeClose(HKFILE file);
/* The file's size (upper 32 bits into *high when not null); 0 on failure,
 * and for an empty file. */
uint32_t safeSize(HKFILE file, uint32_t *high);
/* KFileSeek; *position (may be null) gets the new position. */
int safeSeek(HKFILE file, int32_t distance, int32_t *high, uint32_t method, uint32_t *position);
/* Reads exactly count bytes. A retry reads again from the position the
 * read started at. */
int safeRead(HKFILE file, void *buffer, uint32_t count);

#endif
