/* MiscSupp: strings, word lists, hex text and whole-file reads.
 *
 * Every new buffer comes from KMemAlloc and is the caller's to KMemFree.
 * A null argument gives 87 and no result. The whole-file reads are
 * MiscSupp.cpp (Windows); the strings, word lists and hex text are
 * MiscText.cpp, portable, which also builds natively (base_text). */
#ifndef ENGINE_MISCSUPP_H
#define ENGINE_MISCSUPP_H

#include <stdint.h>

/* The most bytes parseHexBytes makes. */
#define HEX_BYTES_MAX 4096u

/* Whole-file reads: a new buffer of the file with two spare bytes, the
 * first NUL, and its length in *length (may be null).
 * readArchiveFile reads from the archives through the guarded reader,
 * which asks for the disc and offers Retry on its own. readDiskFile offers
 * Retry when the file cannot be opened; a file that cannot be read whole,
 * or a refused Retry, goes to the install error report. */
char *readArchiveFile(const char *name, uint32_t *length);
char *readDiskFile(const char *path, uint32_t *length);

char *copyString(const char *text);
/* copyString, with no text giving none (and no error). */
char *copyStringOrNone(const char *text);
/* first + middle + second; middle may be null. */
char *concat3(const char *first, const char *second, const char *middle);

/* Word lists: NUL-terminated words ending with an empty word. */
/* The word after this one (the empty word at the end of the list). */
const char *nextWord(const char *word);
/* A copy including the final empty word. */
char *copyWordList(const char *list);
/* The bytes of the words with their terminators, the final empty word not
 * counted. */
uint32_t wordListBytes(const char *list);

/* 0 to 15 for a hex digit of either case, 255 for anything else. */
unsigned hexDigitValue(int c);
/* Hex digits in pairs, high nibble first; blanks (space, tab) only between
 * pairs; a last unpaired digit is dropped. Anything else, or more than
 * HEX_BYTES_MAX bytes, gives none with 87. *count gets the bytes made. */
uint8_t *parseHexBytes(const char *text, uint32_t *count);

/* left <= x <= right and top <= y <= bottom. */
int pointInRect(int x, int y, int left, int top, int right, int bottom);

#endif
