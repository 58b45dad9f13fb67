/* InstSys: system components — file versions and the DirectX generation
 * installed on this machine.
 *
 * A file version is the two 32-bit words of a file's fixed version
 * information, most significant first: major.minor in the high and low
 * half of the first word, release.build in the second.
 *
 * The DirectX version number (0 to 7) comes from the versions of the
 * system folder's "ddraw.dll" and "dsound.dll": the minor number x of
 * each maps to a generation
 *
 *   x      0, 1   2   3   4   5, 10   6   other
 *   gen    0      1   2   3   5       6   7
 *
 * and the number is the smaller of the two (6 for the DirectX 6 ddraw with
 * the DirectX 5 dsound it shipped with), raised to the floor of the
 * Windows NT version: NT 4.0 carries DirectX 3 from Service Pack 3 on and
 * DirectX 2 before; Windows 2000 and later carry DirectX 7 or newer. */
#ifndef ENGINE_INSTSYS_H
#define ENGINE_INSTSYS_H

#include <windows.h>
#include <stdint.h>

/* 1 and the two words when the file has fixed version information;
 * otherwise 0 and the words untouched. */
int fileVersion(const char *path, uint32_t *high, uint32_t *low);
/* 1 when the old file's version is lower than the new file's (first word,
 * then second), 0 when it is the same or higher, -1 when either has no
 * version information. */
int compareFileVersions(const char *newFile, const char *oldFile);

/* The generation of a ddraw or dsound minor version number. */
int directXGeneration(uint32_t minor);
/* The least DirectX version number of the system the version information
 * describes (0 outside the NT family and before NT 4.0). */
int directXNtFloor(const OSVERSIONINFOA *version);
/* The DirectX version number of this machine. */
int directXVersion(void);

#endif
