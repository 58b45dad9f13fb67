/* KReg: the support library's numeric settings in the registry.
 *
 * A setting is a value below "Software\Harrowby Entertainment\<key>", read
 * for the current user first and for the machine when the user has none.
 * Registry failures are reported through the system's last error only, so
 * that a missing setting does not disturb the library's error code; bad
 * arguments go to the library's code as everywhere else. */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "kettle/KReg.h"
#include "kettle/KErr.h"

#define KREG_ROOT        "Software\\Harrowby Entertainment\\"
#define KREG_PATH_MAX    260
#define KREG_VALUE_MAX   256   /* longer values count as missing */

int KRegRootPath(char *buf, size_t size)
{
    if (!buf || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = sizeof KREG_ROOT - 1;
    if (n >= size) {
        /* A cut path would name another key: fail, but leave a terminated
         * string behind. */
        memcpy(buf, KREG_ROOT, size - 1);
        buf[size - 1] = 0;
        KErrSetCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(buf, KREG_ROOT, n + 1);
    return 1;
}

/* Reads one value of the key below root; the registry's error code on
 * failure. */
static LONG queryValue(HKEY root, const char *path, const char *value,
                       DWORD *type, BYTE *data, DWORD *size)
{
    HKEY key;
    LONG err = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
    if (err != ERROR_SUCCESS)
        return err;
    *size = KREG_VALUE_MAX;
    err = RegQueryValueExA(key, value, NULL, type, data, size);
    RegCloseKey(key);
    return err;
}

int KRegLoadValue(const char *key, const char *value, uint32_t *out)
{
    if (!key || !key[0] || !value || !value[0] || !out) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    char path[KREG_PATH_MAX + 1];
    size_t rootLen = sizeof KREG_ROOT - 1;
    size_t keyLen = strlen(key);
    if (rootLen + keyLen > KREG_PATH_MAX) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    memcpy(path, KREG_ROOT, rootLen);
    memcpy(path + rootLen, key, keyLen + 1);

    /* One byte more than the query may fill, so that a string value stored
     * without its terminator still ends. */
    BYTE data[KREG_VALUE_MAX + 1];
    DWORD type = REG_NONE, size = 0;
    memset(data, 0, sizeof data);
    LONG err = queryValue(HKEY_CURRENT_USER, path, value, &type, data, &size);
    if (err != ERROR_SUCCESS) {
        memset(data, 0, sizeof data);
        err = queryValue(HKEY_LOCAL_MACHINE, path, value, &type, data, &size);
        if (err != ERROR_SUCCESS) {
            SetLastError((DWORD)err);
            return 0;
        }
    }
    if (size > KREG_VALUE_MAX)
        size = KREG_VALUE_MAX;
    data[size] = 0;

    if (type == REG_SZ) {
        /* Base from the prefix: "0x" hexadecimal, a leading 0 octal. */
        *out = (uint32_t)strtoul((const char *)data, NULL, 0);
    } else if (type == REG_DWORD) {
        /* A short DWORD value reads as its bytes present, zero-extended. */
        uint32_t v;
        memcpy(&v, data, sizeof v);
        *out = v;
    }
    return 1;
}
