/* Test support: a folder tree as data, for the rollback tests that compare
 * a tree with its snapshot byte for byte, and its removal. */
#ifndef TESTS_SUPPORT_FILETREE_H
#define TESTS_SUPPORT_FILETREE_H

#include <windows.h>

#include <stdio.h>

#include <map>
#include <string>

/* Every file (its bytes) and folder ("<dir>") below a root, by path
 * relative to it ("\\a\\b.txt"); with the attributes, each value opens
 * with the entry's attributes that a test may set or an installation may
 * change (read-only, hidden, system, folder, archive): "0x20 <bytes>",
 * "0x10 <dir>". */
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

inline void fileTreeWalk(const std::string &root, const std::string &rel, FileTree *tree, bool attributes = false)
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
        char attr[16] = "";
        if (attributes)
            snprintf(attr, sizeof attr, "0x%02lx ", fd.dwFileAttributes & 0x37ul);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*tree)[path] = attr + std::string("<dir>");
            fileTreeWalk(root, path, tree, attributes);
        } else {
            (*tree)[path] = attr + fileTreeRead(root + path);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

inline FileTree treeOf(const std::string &root, bool attributes = false)
{
    FileTree t;
    fileTreeWalk(root, "", &t, attributes);
    return t;
}

/* What differs between two trees, a line a path ("- " gone, "+ " new,
 * "~ " changed, with the first five bytes of each value and its size),
 * for a failure's text. */
inline std::string fileTreeDiff(const FileTree &a, const FileTree &b)
{
    std::string s;
    for (const auto &e : a) {
        auto f = b.find(e.first);
        if (f == b.end())
            s += "- " + e.first + "\n";
        else if (f->second != e.second)
            s += "~ " + e.first + " (" + e.second.substr(0, 5) + std::to_string(e.second.size()) + " -> " +
                 f->second.substr(0, 5) + std::to_string(f->second.size()) + ")\n";
    }
    for (const auto &e : b)
        if (!a.count(e.first))
            s += "+ " + e.first + "\n";
    return s;
}

/* Removes the folder and everything below it, read-only files too. */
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
            SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_NORMAL);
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
