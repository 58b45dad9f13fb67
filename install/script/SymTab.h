/* SymTab: a chained hash table of named entries, the layer under the
 * typed symbols of STable.
 *
 * 256 buckets indexed by the 8-bit sum of the name's bytes. New entries go
 * to the head of their bucket chain and of the list of all entries, so a
 * lookup meets the newest entry first and destruction frees the newest
 * first. Entries are never removed one by one. */
#ifndef SCRIPT_SYMTAB_H
#define SCRIPT_SYMTAB_H

#include <stdint.h>

#define SYMTAB_BUCKETS 256

struct SymEntry {
    const char *name;   /* the copy behind the entry when names were copied */
    int bucket;
    SymEntry *next, *previous;              /* all entries, newest first */
    SymEntry *bucketNext, *bucketPrevious;  /* the bucket chain, newest first */
    uintptr_t payload[2];                   /* two words for the layer above */
};

typedef void (*SymCallback)(SymEntry *entry);

struct SymTable {
    SymEntry *buckets[SYMTAB_BUCKETS];
    SymEntry *newest;
    /* Set: an inserted entry gets its own copy of the name. Clear: it keeps
       the caller's pointer, which must live as long as the table. */
    int copyNames;
    SymCallback onInsert;  /* called with each new entry */
    SymCallback onDelete;  /* called with each entry before it is freed */
};

/* The bucket of a name: the sum of its bytes modulo 256. */
int tabBucket(const char *name);

/* A new empty table with copyNames set. Never null (memory is fatal). */
SymTable *tabCreate(SymCallback onInsert, SymCallback onDelete);

/* Passes every entry, newest first, to onDelete and frees it, then frees
 * the table. Null: code 87 and 0. */
int tabDestroy(SymTable *table);

/* Sets or clears copyNames for the entries inserted from now on. */
int tabCopyNames(SymTable *table, int on);

/* The newest entry whose name equals name exactly (case-sensitive), or
 * null. Null arguments: code 87. A name that is not there sets nothing. */
SymEntry *tabFind(SymTable *table, const char *name);

/* A new zeroed entry of that name at the head of its chain and of the
 * list; does not look for an existing one. Null arguments: code 87. */
SymEntry *tabInsert(SymTable *table, const char *name);

#endif
