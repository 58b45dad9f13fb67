/*
 * Stores named entries for lookup by exact name, linking each into two lists: its bucket's chain,
 * which tabFind walks, and the list of all entries, which tabDestroy walks. tabInsert pushes at
 * the head of both, so a duplicate name hides the older entry without replacing it. The callbacks
 * given to tabCreate let the layer above act on an entry once it is linked and just before it is
 * freed.
 */
#include "kettle/KPortable.h"

#include "install/script/SymTab.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <string.h>

static const char kModule[] = "SymTab";

int tabBucket(const char *name)
{
    // The sum wraps at 8 bits, so the result stays within 0 to 255 and is a valid index: "ab"
    // gives 97 + 98 = 195, and so does "ba".
    uint8_t sum = 0;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        sum = (uint8_t)(sum + *p);
    return sum;
}

SymTable *tabCreate(SymCallback onInsert, SymCallback onDelete)
{
    SymTable *table = (SymTable *)KMemAlloc(sizeof *table, kModule, __LINE__, KMEM_ZEROFILL);
    table->onInsert = onInsert;
    table->onDelete = onDelete;
    table->copyNames = 1;
    return table;
}

int tabDestroy(SymTable *table)
{
    if (!table) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    SymEntry *entry = table->newest;
    while (entry) {
        // Read before the entry is freed below.
        SymEntry *older = entry->next;
        if (table->onDelete)
            table->onDelete(entry);
        KMemFree(entry, kModule, __LINE__, 0);
        entry = older;
    }
    KMemFree(table, kModule, __LINE__, 0);
    return 1;
}

int tabCopyNames(SymTable *table, int on)
{
    if (!table) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    table->copyNames = on != 0;
    return 1;
}

SymEntry *tabFind(SymTable *table, const char *name)
{
    if (!table || !name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    for (SymEntry *e = table->buckets[tabBucket(name)]; e; e = e->bucketNext)
        if (!strcmp(e->name, name))
            return e;
    return NULL;
}

SymEntry *tabInsert(SymTable *table, const char *name)
{
    if (!table || !name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    size_t extra = table->copyNames ? strlen(name) + 1 : 0;
    // The name's copy shares the entry's block, so the single free in tabDestroy releases both.
    SymEntry *entry = (SymEntry *)KMemAlloc(sizeof *entry + extra, kModule, __LINE__, KMEM_ZEROFILL);
    if (extra) {
        char *copy = (char *)(entry + 1);
        memcpy(copy, name, extra);
        entry->name = copy;
    } else {
        entry->name = name;
    }
    entry->bucket = tabBucket(name);

    entry->next = table->newest;
    if (table->newest)
        table->newest->previous = entry;
    table->newest = entry;

    SymEntry **head = &table->buckets[entry->bucket];
    entry->bucketNext = *head;
    if (*head)
        (*head)->bucketPrevious = entry;
    *head = entry;

    // Runs last, so the callback sees a named, fully linked entry.
    if (table->onInsert)
        table->onInsert(entry);
    return entry;
}
