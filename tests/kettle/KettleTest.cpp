/*
 * Registry writes pass through one function that creates or opens the key, stores raw bytes and
 * closes the key again. ScopedDword uses it to hold a value in place for the length of a scope.
 * The child runs start this same executable with a gtest filter, and modeIsOn is how code in the
 * child sees whether the value is set.
 */
#include "KettleTest.h"

#include <ctype.h>

static LONG openForWrite(HKEY root, const char *key, HKEY *out)
{
    DWORD disp;
    return RegCreateKeyExA(root, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, out, &disp);
}

LONG regSetRaw(HKEY root, const char *key, const char *name, DWORD type, const void *data, DWORD size)
{
    HKEY k;
    LONG err = openForWrite(root, key, &k);
    if (err != ERROR_SUCCESS)
        return err;
    err = RegSetValueExA(k, name, 0, type, (const BYTE *)data, size);
    RegCloseKey(k);
    return err;
}

LONG regSetDword(HKEY root, const char *key, const char *name, DWORD v)
{
    return regSetRaw(root, key, name, REG_DWORD, &v, sizeof v);
}

LONG regSetString(HKEY root, const char *key, const char *name, const char *s)
{
    // The size counts the terminating null, as REG_SZ data requires: "abc" is stored as 4 bytes.
    return regSetRaw(root, key, name, REG_SZ, s, (DWORD)strlen(s) + 1);
}

void regDeleteValue(HKEY root, const char *key, const char *name)
{
    HKEY k;
    if (RegOpenKeyExA(root, key, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
        RegDeleteValueA(k, name);
        RegCloseKey(k);
    }
}

void regDeleteKey(HKEY root, const char *key)
{
    RegDeleteKeyA(root, key);
}

ScopedDword::ScopedDword(HKEY r, const char *k, const char *n, DWORD v) : root(r), key(k), name(n)
{
    regSetDword(root, k, n, v);
}

ScopedDword::~ScopedDword()
{
    // Deletes the value instead of putting an earlier one back; the key itself stays.
    regDeleteValue(root, key.c_str(), name.c_str());
}

bool modeIsOn(const char *name)
{
    HKEY k;
    DWORD v = 0, size = sizeof v, type = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, INTERNAL_KEY, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    LONG err = RegQueryValueExA(k, name, NULL, &type, (BYTE *)&v, &size);
    RegCloseKey(k);
    // A missing value, another type or data longer than 4 bytes all count as off.
    return err == ERROR_SUCCESS && type == REG_DWORD && v != 0;
}

ChildOutput runSelf(const std::string &args)
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    return runWithOutput(path, std::string("\"") + path + "\" " + args);
}

ChildOutput runChildSuite(const char *suite, const char *extraArgs)
{
    // "DebugMemory" becomes the filter DISABLED_DebugMemory.*; without the first flag gtest would
    // not run those suites.
    return runSelf(std::string("--gtest_also_run_disabled_tests --gtest_filter=DISABLED_") +
                   suite + ".* " + extraArgs);
}

std::string regexQuote(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (ispunct((unsigned char)c))
            out += '\\';
        out += c;
    }
    return out;
}
