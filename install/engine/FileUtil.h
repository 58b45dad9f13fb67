/* FileUtil: path and file helpers of the install engine. */
#ifndef ENGINE_FILEUTIL_H
#define ENGINE_FILEUTIL_H

#include <stddef.h>

/* Appends name to the path in buf (size bytes) in place, with one backslash
 * between them where neither side has one; a path of "." or ".\" gives the
 * name alone. When the result does not fit, logs "La ruta especificada es
 * demasiado larga.", leaves the path unchanged and returns 0. */
int joinPath(char *buf, const char *name, size_t size);

#endif
