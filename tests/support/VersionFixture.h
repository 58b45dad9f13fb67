/* The version fixture libraries of tests/support (4.6.2.436, the
 * DirectX 6 ddraw.dll, and 4.5.1.1600, the DirectX 5 dsound.dll), and the
 * system folder's DirectX libraries swapped for copies of them for the
 * length of a test. */
#ifndef TESTS_SUPPORT_VERSIONFIXTURE_H
#define TESTS_SUPPORT_VERSIONFIXTURE_H

#include <windows.h>

#include <string>

/* The path of tests\support\<name> of the build, from a test program in
 * tests\<subsystem>. */
inline std::string supportFile(const char *name)
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    std::string dir(path);
    dir.resize(dir.rfind('\\'));
    dir.resize(dir.rfind('\\'));
    return dir + "\\support\\" + name;
}

inline std::string dx6Library() { return supportFile("version_4_6_2_436.dll"); }
inline std::string dx5Library() { return supportFile("version_4_5_1_1600.dll"); }

inline std::string systemFile(const char *name)
{
    char dir[MAX_PATH];
    GetSystemDirectoryA(dir, sizeof dir);
    return std::string(dir) + "\\" + name;
}

/* Replaces the system's ddraw.dll and dsound.dll with copies of the given
 * files (an empty path leaves that one out: the library is then missing)
 * and puts the originals back when it goes. Wine answers for the system
 * folder's copy of a library it has built in unless told to prefer the
 * file ("native" in its DLL overrides), so the fixture says so meanwhile;
 * elsewhere the setting means nothing. */
class SystemDirectX {
public:
    SystemDirectX(const std::string &ddraw, const std::string &dsound)
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &overrides, NULL);
        for (const char *name : {"ddraw", "dsound"})
            RegSetValueExA(overrides, name, 0, REG_SZ, (const BYTE *)"native", 7);
        swap("ddraw.dll", ddraw);
        swap("dsound.dll", dsound);
    }
    ~SystemDirectX()
    {
        for (const char *name : {"ddraw", "dsound"})
            RegDeleteValueA(overrides, name);
        RegCloseKey(overrides);
        for (const char *name : {"ddraw.dll", "dsound.dll"}) {
            std::string path = systemFile(name);
            DeleteFileA(path.c_str());
            MoveFileA((path + ".keep").c_str(), path.c_str());
        }
    }

private:
    static constexpr const char *kOverrides = "Software\\Wine\\DllOverrides";
    HKEY overrides = NULL;
    static void swap(const char *name, const std::string &with)
    {
        std::string path = systemFile(name);
        MoveFileA(path.c_str(), (path + ".keep").c_str());
        if (!with.empty())
            CopyFileA(with.c_str(), path.c_str(), FALSE);
    }
};

#endif
