/* UndoStore: the stored forms of the operation records in the uninstall
 * data file, read and written through a byte stream.
 *
 * File layout (all integers 32-bit little-endian):
 *
 *   header    31 bytes   "Gloamhold Uninstall Data File", 0x1A, 0x00
 *   records   to the end of the file, one after the other, no padding,
 *             no count and no end marker
 *
 * A record is its type id followed by the fields of its kind. A counted
 * field is an integer N followed by N bytes; a text is a counted field
 * whose N includes the terminating NUL.
 *
 *   type  kind                 fields after the type id          layout
 *   1     file                 text destination                  "t"
 *   2     directory            text path                         "t"
 *   3     link                 text link file                    "t"
 *   4     move                 text from, text to                "tt"
 *   16    registry key         int root, text key, int flags     "iti"
 *   32    registry value       int root, text key, text name,    "ittid"
 *                              int value type, counted data
 *   256   control              int kind                          "i"
 *
 * Root keys are the numeric values of the predefined root handles
 * (HKEY_CLASSES_ROOT 0x80000000 ... HKEY_CURRENT_CONFIG 0x80000005).
 *
 * Limits, the same for reading and writing, so that whatever is written
 * reads back: a text holds at most UNDO_TEXT_MAX bytes with its NUL and
 * ends with that NUL; the data of a registry value holds at most
 * UNDO_DATA_MAX bytes. A writer refuses a field past them before it puts
 * out a byte of the record; a reader refuses it as damaged.
 *
 * Portable: the stream is a pair of callbacks, over a file handle in the
 * installer and over memory in the fuzzer. */
#ifndef UNDO_UNDOSTORE_H
#define UNDO_UNDOSTORE_H

#include <stddef.h>
#include <stdint.h>

#define UNDO_HEADER_SIZE 31u
extern const unsigned char undoHeader[UNDO_HEADER_SIZE];

/* Type ids. */
#define UNDO_FILE      1u
#define UNDO_DIRECTORY 2u
#define UNDO_LINK      3u
#define UNDO_MOVE      4u
#define UNDO_REG_KEY   16u
#define UNDO_REG_VALUE 32u
#define UNDO_CONTROL   256u

#define UNDO_TEXT_MAX 4095u    /* bytes of a text, its NUL included */
#define UNDO_DATA_MAX 65536u   /* bytes of a registry value's data */
#define UNDO_MAX_FIELDS 5

/* Codes: damaged data (ERROR_FILE_INVALID), a field past a limit on
 * writing (ERROR_INVALID_DATA), a stream that ended (ERROR_HANDLE_EOF). */
#define UNDO_ERR_DAMAGED 1006u
#define UNDO_ERR_TOO_BIG 13u
#define UNDO_ERR_END     38u

/* Reads up to count bytes; *got is how many came (fewer only at the end
 * of the data). 0 for a failing read, with the error set. */
typedef struct UndoInput {
    int (*read)(void *context, void *buffer, uint32_t count, uint32_t *got);
    void *context;
} UndoInput;

/* Writes all count bytes or fails (0, error set). */
typedef struct UndoOutput {
    int (*write)(void *context, const void *data, uint32_t count);
    void *context;
} UndoOutput;

/* One field: an integer in number, or a counted field of length bytes
 * (a text: its NUL included). */
typedef struct UndoField {
    uint32_t number;
    char *bytes;
    uint32_t length;
} UndoField;

/* The stored form of one record: its type id and its fields in the order
 * of its layout. Read forms own their bytes (KMemAlloc); forms made for
 * writing point at the record's own. */
typedef struct UndoFields {
    uint32_t type;
    UndoField field[UNDO_MAX_FIELDS];
} UndoFields;

/* The layout of a type id ('i' integer, 't' text, 'd' data), or null for
 * a number that names no kind. */
const char *undoLayout(uint32_t type);

/* Whether bytes (size of them) begin with the header. */
int undoIsHeader(const void *bytes, size_t size);

/* Sets a text field for writing: the text and its length with the NUL. */
void undoSetText(UndoField *field, const char *text);

/* Reads the next record's stored form. At the clean end of the data (not
 * one byte of a type id left) returns 1 with type 0 and no bytes owned.
 * A cut type id, an unknown type, a field past a limit or cut short, or
 * a text that does not end with its NUL fail with UNDO_ERR_DAMAGED (a
 * failing read with its own error); *out then owns nothing. */
int undoReadFields(UndoInput *in, UndoFields *out);
/* Writes a stored form; a null text, an unknown type or a field past a
 * limit fails before anything is written. */
int undoWriteFields(UndoOutput *out, const UndoFields *fields);
/* Frees the bytes of a read form and empties it. */
void undoFreeFields(UndoFields *fields);

#endif
