#include "kettle/KPortable.h"

#include "install/undo/UndoStore.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

static const char kModule[] = "UndoStore";

const unsigned char undoHeader[UNDO_HEADER_SIZE] = {
    'G', 'l', 'o', 'a', 'm', 'h', 'o', 'l', 'd', ' ', 'U', 'n', 'i', 'n', 's', 't',
    'a', 'l', 'l', ' ', 'D', 'a', 't', 'a', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x00,
};

const char *undoLayout(uint32_t type)
{
    switch (type) {
    case UNDO_FILE:
    case UNDO_DIRECTORY:
    case UNDO_LINK:
        return "t";
    case UNDO_MOVE:
        return "tt";
    case UNDO_REG_KEY:
        return "iti";
    case UNDO_REG_VALUE:
        return "ittid";
    case UNDO_CONTROL:
        return "i";
    default:
        return NULL;
    }
}

int undoIsHeader(const void *bytes, size_t size)
{
    return bytes && size >= UNDO_HEADER_SIZE && !memcmp(bytes, undoHeader, UNDO_HEADER_SIZE);
}

void undoSetText(UndoField *field, const char *text)
{
    field->bytes = (char *)text;
    field->length = text ? (uint32_t)strlen(text) + 1 : 0;
}

void undoFreeFields(UndoFields *fields)
{
    if (!fields)
        return;
    for (int i = 0; i < UNDO_MAX_FIELDS; i++)
        if (fields->field[i].bytes)
            KMemFree(fields->field[i].bytes, kModule, __LINE__, 0);
    memset(fields, 0, sizeof *fields);
}

/* Reads exactly count bytes: fewer is data cut short. */
static int readExactly(UndoInput *in, void *buffer, uint32_t count)
{
    uint32_t n = 0;
    if (!in->read(in->context, buffer, count, &n))
        return 0;
    if (n != count) {
        KErrSetCode(UNDO_ERR_DAMAGED);
        return 0;
    }
    return 1;
}

static uint32_t fromLittleEndian(const unsigned char b[4])
{
    return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static int readNumber(UndoInput *in, uint32_t *value)
{
    unsigned char b[4];
    if (!readExactly(in, b, 4))
        return 0;
    *value = fromLittleEndian(b);
    return 1;
}

/* The most bytes a counted field of this kind may hold. */
static uint32_t fieldLimit(char kind)
{
    return kind == 't' ? UNDO_TEXT_MAX : UNDO_DATA_MAX;
}

/* A counted field: its length is checked before it sizes the block. */
static int readCounted(UndoInput *in, char kind, UndoField *field)
{
    uint32_t n;
    if (!readNumber(in, &n))
        return 0;
    if (n > fieldLimit(kind) || (kind == 't' && n == 0)) {
        KErrSetCode(UNDO_ERR_DAMAGED);
        return 0;
    }
    char *block = (char *)KMemAlloc(n ? n : 1, kModule, __LINE__, 0);
    if (n && !readExactly(in, block, n)) {
        uint32_t code = KErrGetCode();
        KMemFree(block, kModule, __LINE__, 0);
        KErrSetCode(code);
        return 0;
    }
    if (kind == 't' && block[n - 1] != 0) {
        KMemFree(block, kModule, __LINE__, 0);
        KErrSetCode(UNDO_ERR_DAMAGED);
        return 0;
    }
    field->bytes = block;
    field->length = n;
    return 1;
}

int undoReadFields(UndoInput *in, UndoFields *out)
{
    if (!in || !in->read || !out) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    memset(out, 0, sizeof *out);
    unsigned char b[4];
    uint32_t got = 0;
    if (!in->read(in->context, b, 4, &got))
        return 0;
    /* Nothing at all is the clean end; one to three bytes a cut id. */
    if (got == 0)
        return 1;
    if (got != 4) {
        KErrSetCode(UNDO_ERR_DAMAGED);
        return 0;
    }
    uint32_t type = fromLittleEndian(b);
    const char *layout = undoLayout(type);
    if (!layout) {
        KErrSetCode(UNDO_ERR_DAMAGED);
        return 0;
    }
    out->type = type;
    for (int i = 0; layout[i]; i++) {
        int ok = layout[i] == 'i' ? readNumber(in, &out->field[i].number) : readCounted(in, layout[i], &out->field[i]);
        if (!ok) {
            uint32_t code = KErrGetCode();
            undoFreeFields(out);
            KErrSetCode(code);
            return 0;
        }
    }
    return 1;
}

static int writeNumber(UndoOutput *out, uint32_t value)
{
    unsigned char b[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                          (unsigned char)(value >> 24)};
    return out->write(out->context, b, 4);
}

int undoWriteFields(UndoOutput *out, const UndoFields *fields)
{
    if (!out || !out->write || !fields) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    const char *layout = undoLayout(fields->type);
    if (!layout) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    /* Everything is checked first, so that a refused record leaves no
     * part of itself behind. */
    for (int i = 0; layout[i]; i++) {
        const UndoField *f = &fields->field[i];
        if (layout[i] == 'i')
            continue;
        if ((!f->bytes && f->length) || (layout[i] == 't' && (!f->bytes || !f->length || f->bytes[f->length - 1]))) {
            KErrSetCode(KERR_INVALID_PARAMETER);
            return 0;
        }
        if (f->length > fieldLimit(layout[i])) {
            KErrSetCode(UNDO_ERR_TOO_BIG);
            return 0;
        }
    }
    if (!writeNumber(out, fields->type))
        return 0;
    for (int i = 0; layout[i]; i++) {
        const UndoField *f = &fields->field[i];
        if (layout[i] == 'i') {
            if (!writeNumber(out, f->number))
                return 0;
        } else if (!writeNumber(out, f->length) || (f->length && !out->write(out->context, f->bytes, f->length)))
            return 0;
    }
    return 1;
}
