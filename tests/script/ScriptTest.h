/* Helpers of the script tests: a text loader, owned copies for the symbol
 * table and the death-test patterns of the fatal box. */
#ifndef TESTS_SCRIPT_SCRIPTTEST_H
#define TESTS_SCRIPT_SCRIPTTEST_H

#include "install/shell/Seams.h"
#include "kettle/KMem.h"

#include <windows.h>
#include <stdint.h>
#include <string.h>
#include <map>
#include <string>

/* The texts the reader loads in the tests, by name (scriptSetTextLoader
 * with scriptTestLoader). */
inline std::map<std::string, std::string> scriptTexts;

inline const char *scriptTestLoader(const char *name, uint32_t *size)
{
    auto it = scriptTexts.find(name);
    if (it == scriptTexts.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return NULL;
    }
    *size = (uint32_t)it->second.size();
    return it->second.c_str();
}

inline char *ownedText(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)KMemAlloc(n, "test", __LINE__, 0);
    memcpy(copy, text, n);
    return copy;
}

inline int32_t *ownedInt(int32_t v)
{
    int32_t *cell = (int32_t *)KMemAlloc(sizeof v, "test", __LINE__, 0);
    *cell = v;
    return cell;
}

/* The text as a literal pattern of GoogleTest's simple regular
 * expressions. */
inline std::string literal(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (strchr("\\^$.*+?()[]{}|", c))
            out += '\\';
        out += c;
    }
    return out;
}

/* What the fatal box shows for message (its text is the box's last
 * control). */
inline std::string fatalShown(const std::string &message)
{
    return "UI shown: ERROR\\|.*" + literal(message) + "\n";
}

inline std::string scriptErrorShown(const std::string &name, int line, const std::string &message)
{
    return fatalShown("Error in script file " + name + ", line " + std::to_string(line) + ": " +
                      message);
}

#endif
