/*
 * Turns registry calls into plain results, leaving the reason for a failure in the last error
 * through KErrSetCode. openKey yields a handle that the caller closes with closeKey, while the two
 * existence tests open and close their own. The typed reads are layered: queryString calls
 * queryText, which calls queryValue, and queryDword calls queryValue directly, so a code set lower
 * down reaches the caller unchanged.
 */
#include "install/engine/RegFuncs.h"
#include "install/engine/SysCalls.h"
#include "kettle/KErr.h"

#include <string.h>

static const struct {
    const char *name;
    HKEY root;
} roots[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

HKEY rootKeyFromName(const char *name)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    for (const auto &r : roots)
        if (!strcmp(r.name, name))
            return r.root;
    KErrSetCode(KERR_INVALID_PARAMETER);
    return NULL;
}

const char *rootKeyName(HKEY root)
{
    for (const auto &r : roots)
        if (r.root == root)
            return r.name;
    KErrSetCode(KERR_INVALID_PARAMETER);
    return NULL;
}

HKEY openKey(HKEY root, const char *path, int readOnly)
{
    if (!root || !path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    REGSAM access = readOnly ? KEY_READ : (KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
    HKEY key;
    // Only the open with write access goes through the counted wrapper; a read-only open changes
    // nothing and calls the system directly.
    LONG err = readOnly ? RegOpenKeyExA(root, path, 0, access, &key) : sysRegOpenKeyExA(root, path, 0, access, &key);
    if (err != ERROR_SUCCESS) {
        KErrSetCode((uint32_t)err);
        return NULL;
    }
    return key;
}

int closeKey(HKEY key)
{
    if (!key) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    LONG err = RegCloseKey(key);
    if (err != ERROR_SUCCESS) {
        KErrSetCode((uint32_t)err);
        return 0;
    }
    return 1;
}

int keyExists(HKEY root, const char *path)
{
    HKEY key = openKey(root, path, 1);
    if (!key)
        return 0;
    closeKey(key);
    return 1;
}

int valueExists(HKEY root, const char *path, const char *name)
{
    HKEY key = openKey(root, path, 1);
    if (!key)
        return 0;
    // With no data or size pointer the call just tells whether the value exists. The key is closed
    // before err is tested, so both outcomes release it.
    LONG err = RegQueryValueExA(key, name, NULL, NULL, NULL, NULL);
    closeKey(key);
    if (err != ERROR_SUCCESS) {
        KErrSetCode((uint32_t)err);
        return 0;
    }
    return 1;
}

int queryValue(HKEY key, const char *name, uint32_t *type, void *buffer, uint32_t *size)
{
    if (!key || !type || !buffer || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    // Local copies are used, so *type and *size keep their old contents when the query fails.
    DWORD t = REG_NONE, n = *size;
    LONG err = RegQueryValueExA(key, name, NULL, &t, (BYTE *)buffer, &n);
    if (err != ERROR_SUCCESS) {
        KErrSetCode((uint32_t)err);
        return 0;
    }
    *type = t;
    *size = n;
    return 1;
}

int queryText(HKEY key, const char *name, uint32_t *type, char *buffer, uint32_t size)
{
    if (!buffer || size < 1 || !type) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    uint32_t n = size;
    if (!queryValue(key, name, type, buffer, &n))
        return 0;
    /* A stored text need not end with its NUL. */
    if (n && !buffer[n - 1])
        return 1;
    // With size 4, the stored bytes "abc" without a NUL give n = 3 and the NUL goes to buffer[3];
    // "abcd" gives n = 4 and fails, as no byte is left. An empty value gives n = 0 and an empty
    // text.
    if (n == size) {
        KErrSetCode(ERROR_MORE_DATA);
        return 0;
    }
    buffer[n] = 0;
    return 1;
}

int queryString(HKEY key, const char *name, char *buffer, uint32_t size)
{
    uint32_t type;
    if (!queryText(key, name, &type, buffer, size))
        return 0;
    if (type != REG_SZ) {
        KErrSetCode(ERROR_INVALID_DATATYPE);
        return 0;
    }
    return 1;
}

int queryDword(HKEY key, const char *name, uint32_t *number)
{
    if (!number) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    uint32_t type, value, n = sizeof value;
    if (!queryValue(key, name, &type, &value, &n))
        return 0;
    // A value marked REG_DWORD can hold fewer than four bytes, which would leave part of value
    // unset, so the length is tested too.
    if (type != REG_DWORD || n != sizeof value) {
        KErrSetCode(ERROR_INVALID_DATATYPE);
        return 0;
    }
    *number = value;
    return 1;
}
