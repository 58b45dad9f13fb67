/* Test support: a folder tree as data, for the rollback tests that compare
 * a tree with its snapshot byte for byte, and its removal. */
#ifndef TESTS_SUPPORT_FILETREE_H
#define TESTS_SUPPORT_FILETREE_H

#include <windows.h>

#include <map>
#include <string>

/* Every file (its bytes) and folder ("<dir>") below a root, by path
 * relative to it ("\\a\\b.txt"). */
typedef std::map<std::string, std::string> FileTree;

inline std::string fileTreeRead(const std::string &path)
{
    std::string data;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    char buf[65536];
    DWORD got;
    while (ReadFile(h, buf, sizeof buf, &got, NULL) && got)
        data.append(buf, got);
    CloseHandle(h);
    return data;
}

inline void fileTreeWalk(const std::string &root, const std::string &rel, FileTree *tree)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((root + rel + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string path = rel + "\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*tree)[path] = "<dir>";
            fileTreeWalk(root, path, tree);
        } else {
            (*tree)[path] = fileTreeRead(root + path);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

inline FileTree treeOf(const std::string &root)
{
    FileTree t;
    fileTreeWalk(root, "", &t);
    return t;
}

/* Removes the folder and everything below it. */
inline void removeTree(const std::string &path)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string sub = path + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(sub);
            else
                DeleteFileA(sub.c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

#endif
