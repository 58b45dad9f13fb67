/* The registry behind the reader's "${root key value}" substitution. */
#include "install/script/Script.h"
#include "install/engine/RegFuncs.h"

// Resolves the root name, opens the key, queries one value and closes the key; an unknown root or
// unopenable key gives 0 with type and size untouched.
int scriptRegQuery(const char *root, const char *key, const char *value, uint32_t *type,
                   void *data, uint32_t *size)
{
    HKEY base = rootKeyFromName(root);
    HKEY opened = base ? openKey(base, key, 1) : NULL;
    if (!opened)
        return 0;
    int found = queryValue(opened, value, type, data, size);
    closeKey(opened);
    return found;
}
