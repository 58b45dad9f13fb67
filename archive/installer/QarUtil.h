/* QarUtil: puts one file, already in memory, into an archive on the user's
 * disk for the install records, and reports its failures as install errors
 * (string 408 in dialog 1309): with stopOnError clear they are only logged
 * and the install goes on. */
#ifndef ARCHIVE_INSTALLER_QARUTIL_H
#define ARCHIVE_INSTALLER_QARUTIL_H

#include <stdint.h>

/* Adds size bytes of data as name to the archive at archivePath with the
 * writer's add flags (QAR_ADD_*). An existing archive is updated and keeps
 * its hash table; otherwise a new one with hashSize slots is created.
 * Returns 1 when the file was added, and otherwise the install-error
 * decision: 1 to go on, 0 to stop. Keeps the system's last error from the
 * failed writer call across the report. */
int qarAddFile(const char *archivePath, const char *name, const void *data, uint32_t size,
               uint32_t hashSize, uint32_t flags);

#endif
