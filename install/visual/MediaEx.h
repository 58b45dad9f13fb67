/* MediaEx: the media cache.
 *
 * Every file the menus read out of the archives (bitmaps, sounds, scripts)
 * is read once and kept until shut-down, so that nothing is read from the
 * disc twice. The cache owns the data it hands out. Names are compared
 * without regard to case. Used by the main thread. */
#ifndef VISUAL_MEDIAEX_H
#define VISUAL_MEDIAEX_H

#include <stdint.h>

/* The whole file, NUL-terminated, with its length in *size (may be null).
 * Read from the archives the first time (which may ask for the disc);
 * valid until mediaCacheFreeAll. None when it cannot be read. */
const char *mediaCacheLoad(const char *name, uint32_t *size);
/* Whether data is the data of a cache entry. */
int mediaCacheIsCached(const void *data);
/* When *data is cached, clears *data and returns 1: the cache frees it.
 * Otherwise returns 0 and the caller frees the data itself. */
int mediaCacheDrop(const char **data);
/* Frees every entry; at shut-down. */
void mediaCacheFreeAll(void);

#endif
