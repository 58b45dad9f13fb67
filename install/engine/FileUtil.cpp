#include "install/engine/FileUtil.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

#include <string.h>

static const char kModule[] = "FileUtil";

int joinPath(char *buf, const char *name, size_t size)
{
    if (!buf || !name || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    /* "." names the current directory: the name alone says the same. */
    int dot = !strcmp(buf, ".") || !strcmp(buf, ".\\");
    size_t pathLen = dot ? 0 : strlen(buf), nameLen = strlen(name);
    int separator = pathLen && buf[pathLen - 1] != '\\' && nameLen && name[0] != '\\';
    /* The separator and the terminator both need room. */
    if (pathLen + separator + nameLen + 1 > size) {
        char text[GH_TEXT_SIZE];
        buildErrorText(kModule, 30, 0, text, IDS_PATH_TOO_LONG);
        logProblem(text, 0);
        KErrSetCode(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (separator)
        buf[pathLen++] = '\\';
    memcpy(buf + pathLen, name, nameLen + 1);
    return 1;
}
