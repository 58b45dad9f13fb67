#include "install/visual/MediaEx.h"
#include "install/engine/MiscSupp.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <windows.h>
#include <string.h>

static const char kModule[] = "MediaEx";

typedef struct MediaEntry {
    struct MediaEntry *next;
    char *name;
    char *data;
    uint32_t size;
    void (*freeData)(void *data);
} MediaEntry;

static MediaEntry *entries;

static void freeWithAllocator(void *data)
{
    KMemFree(data, kModule, __LINE__, 0);
}

static MediaEntry *findByName(const char *name)
{
    for (MediaEntry *e = entries; e; e = e->next)
        if (!lstrcmpiA(e->name, name))
            return e;
    return NULL;
}

const char *mediaCacheLoad(const char *name, uint32_t *size)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    MediaEntry *e = findByName(name);
    if (!e) {
        uint32_t length = 0;
        char *data = readArchiveFile(name, &length);
        if (!data)
            return NULL;
        e = (MediaEntry *)KMemAlloc(sizeof *e, kModule, __LINE__, 0);
        e->name = copyString(name);
        e->data = data;
        e->size = length;
        e->freeData = freeWithAllocator;
        e->next = entries;
        entries = e;
    }
    if (size)
        *size = e->size;
    return e->data;
}

int mediaCacheIsCached(const void *data)
{
    if (!data)
        return 0;
    for (MediaEntry *e = entries; e; e = e->next)
        if (e->data == data)
            return 1;
    return 0;
}

int mediaCacheDrop(const char **data)
{
    if (!data) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!mediaCacheIsCached(*data))
        return 0;
    *data = NULL;
    return 1;
}

void mediaCacheFreeAll(void)
{
    while (entries) {
        MediaEntry *e = entries;
        entries = e->next;
        KMemFree(e->name, kModule, __LINE__, 0);
        e->freeData(e->data);
        KMemFree(e, kModule, __LINE__, 0);
    }
}
