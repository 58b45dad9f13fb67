/* QarIndex: the indexes that keep the archive code's bookkeeping from
 * walking whole tables and lists. Each answers one question in constant
 * or logarithmic time, whatever the number of files:
 *
 *  - QarMap: a map from 64-bit keys to 32-bit values (the open-file
 *    handles of the reader; the writer's listed names by their two name
 *    hashes, and its free extents by their start and end);
 *  - QarBitSet: a set of the numbers 0 to size - 1 that gives its
 *    smallest member (the writer's first unused and first empty block
 *    entry);
 *  - QarMaxTree: a number for each of 0 to size - 1 that gives the
 *    smallest index whose number is at least a given value (the writer's
 *    first free extent, in block-table order, that holds a file).
 *
 * The structures start zeroed ({0}) and empty; memory comes from KMem, so
 * they never fail. None of them is locked: their owner's lock guards them.
 *
 * Portable: no operating-system header. */
#ifndef ARCHIVE_QARINDEX_H
#define ARCHIVE_QARINDEX_H

#include <stdint.h>

/* Open addressing with linear probing, at most half full; a removal
 * shifts the entries after it back, so no probe meets a tombstone. */
struct QarMap {
    uint64_t *keys;
    uint32_t *values;
    uint8_t *used;
    uint32_t capacity;       /* a power of two, or 0 before the first put */
    uint32_t count;
};

void qarMapFree(QarMap *m);
/* Empties the map, keeping its room. */
void qarMapClear(QarMap *m);
/* 1 with *value (which may be null) when key is there. */
int qarMapGet(const QarMap *m, uint64_t key, uint32_t *value);
/* Sets key's value, adding the key when it is not there. */
void qarMapPut(QarMap *m, uint64_t key, uint32_t value);
/* 1 when key was there. */
int qarMapRemove(QarMap *m, uint64_t key);

/* Words of 64 members, under a word for every 64 words below it, up to a
 * single word: the smallest member is found by going down from the top. */
#define QAR_BITSET_LEVELS 6      /* 64^6 members: more than any 32-bit size */
struct QarBitSet {
    uint64_t *level[QAR_BITSET_LEVELS];
    uint32_t levels;
};

/* An empty set for the numbers 0 to size - 1 (size at least 1). */
void qarBitSetInit(QarBitSet *s, uint32_t size);
void qarBitSetFree(QarBitSet *s);
void qarBitSetAdd(QarBitSet *s, uint32_t i);
void qarBitSetRemove(QarBitSet *s, uint32_t i);
/* The smallest member, or QAR_NOT_FOUND (0xFFFFFFFF) when empty. */
uint32_t qarBitSetFirst(const QarBitSet *s);

/* A complete binary tree over the numbers, each node the largest number
 * below it. */
struct QarMaxTree {
    uint32_t *node;          /* node[1] the root; leaves from node[leaves] */
    uint32_t leaves;         /* a power of two, at least size */
};

/* All numbers 0, for the indexes 0 to size - 1 (size at least 1). */
void qarMaxTreeInit(QarMaxTree *t, uint32_t size);
void qarMaxTreeFree(QarMaxTree *t);
void qarMaxTreeSet(QarMaxTree *t, uint32_t i, uint32_t value);
/* The smallest index whose number is at least value (value at least 1),
 * or QAR_NOT_FOUND. */
uint32_t qarMaxTreeFirst(const QarMaxTree *t, uint32_t value);

#endif
