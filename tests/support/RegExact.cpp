/*
 * Writes a registry value through ntdll's NtSetValueKey and returns the size the ANSI registry API
 * then reports. The value name and string data are first widened to UTF-16, while other types go
 * through as raw bytes. regStoreExactAt opens or creates the key and leaves the rest to
 * regStoreExact.
 */
#include "support/RegExact.h"

#include <winternl.h>
#include <vector>

typedef NTSTATUS(WINAPI *SetValueKeyFn)(HANDLE, PUNICODE_STRING, ULONG, ULONG, PVOID, ULONG);

static bool isStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

/* count ANSI bytes as UTF-16, one character each; a NUL stays a NUL. */
static std::vector<WCHAR> wide(const char *text, int count)
{
    std::vector<WCHAR> out(count + 1);
    // A count of 0 skips the call, which treats a zero length as an error, and gives an empty
    // vector.
    int n = count ? MultiByteToWideChar(CP_ACP, 0, text, count, out.data(), count) : 0;
    out.resize(n);
    return out;
}

DWORD regStoreExact(HKEY key, const char *name, DWORD type, const void *data, DWORD size)
{
    static SetValueKeyFn setValueKey =
        (SetValueKeyFn)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetValueKey");
    if (!setValueKey || !name)
        return REG_EXACT_FAILED;
    std::vector<WCHAR> valueName = wide(name, (int)strlen(name));
    UNICODE_STRING us;
    us.Buffer = valueName.empty() ? NULL : valueName.data();
    us.Length = us.MaximumLength = (USHORT)(valueName.size() * sizeof(WCHAR));

    std::vector<WCHAR> text;
    const void *bytes = data;
    ULONG count = size;
    if (isStringType(type)) {
        text = wide((const char *)data, (int)size);
        // A double-byte character would turn two bytes into one unit, so a changed length is
        // refused before anything is written. "ab" with its NUL, size 3, makes 3 units and a count
        // of 6.
        if (text.size() != size)
            return REG_EXACT_FAILED;
        bytes = text.data();
        count = (ULONG)(text.size() * sizeof(WCHAR));
    }
    if (setValueKey(key, &us, 0, type, (PVOID)bytes, count) != 0)
        return REG_EXACT_FAILED;

    DWORD readType = REG_NONE, readSize = 0;
    // Without a buffer the query gives just type and size, in ANSI bytes for strings: the 6 bytes
    // above read back as 3.
    if (RegQueryValueExA(key, name, NULL, &readType, NULL, &readSize) != ERROR_SUCCESS || readType != type)
        return REG_EXACT_FAILED;
    return readSize;
}

DWORD regStoreExactAt(HKEY root, const char *path, const char *name, DWORD type, const void *data, DWORD size)
{
    HKEY key;
    if (RegCreateKeyExA(root, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return REG_EXACT_FAILED;
    DWORD stored = regStoreExact(key, name, type, data, size);
    RegCloseKey(key);
    return stored;
}
