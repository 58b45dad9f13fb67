/*
 * Computes CRC-32s and turns the checksum table into text and back. Parsing accepts what
 * formatting writes, and the upper-cased key finds an entry whatever its ASCII case while the
 * entry keeps the name as spelled.
 */
#include "archive/qar/Checksums.h"

#include "kettle/KStr.h"

#include <zlib.h>
#ifdef QAR_CRC_LIBDEFLATE
#include <libdeflate.h>
#endif

uint32_t qarCrc32(uint32_t crc, const void *data, size_t n)
{
#ifdef QAR_CRC_LIBDEFLATE
    return libdeflate_crc32(crc, data, n);
#else
    const Bytef *p = (const Bytef *)data;
    /* zlib takes at most a uInt at a time. */
    while (n) {
        uInt piece = n > 0x40000000u ? 0x40000000u : (uInt)n;
        // Each piece continues from the last one's result: 0x50000000 bytes take two rounds, of
        // 0x40000000 and 0x10000000.
        crc = (uint32_t)crc32(crc, p, piece);
        p += piece;
        n -= piece;
    }
    return crc;
#endif
}

std::string checksumKey(const std::string &name)
{
    std::string key = name;
    for (char &c : key)
        c = KStrUpperAscii(c);
    return key;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int checksumsParse(const char *text, size_t size, ChecksumTable *table)
{
    table->clear();
    size_t i = 0;
    while (i < size) {
        size_t end = i;
        while (end < size && text[end] != '\n')
            end++;
        size_t stop = end;
        // The CR is optional, so lines ending in a bare LF parse too.
        if (stop > i && text[stop - 1] == '\r')
            stop--;
        /* 8 digits, a space and a name of at least one character. */
        if (stop - i < 10 || text[i + 8] != ' ')
            return 0;
        uint32_t crc = 0;
        for (size_t k = 0; k < 8; k++) {
            int v = hexValue(text[i + k]);
            if (v < 0)
                return 0;
            // Eight digits of four bits fill the 32 bits exactly; "1A" gives 0x1, then 0x1A.
            crc = crc << 4 | (uint32_t)v;
        }
        std::string name(text + i + 9, stop - i - 9);
        if (name.find('\0') != std::string::npos)
            return 0;
        /* The lines come in the table's order: each goes in at the end
           without a search. */
        auto it = table->emplace_hint(table->end(), checksumKey(name), ChecksumEntry{name, crc});
        // The insert leaves an existing key's entry alone, so this assignment makes the later line
        // win for a repeated name.
        it->second = ChecksumEntry{name, crc};
        // A last line without a line end leaves i at size, which ends the loop.
        i = end < size ? end + 1 : end;
    }
    return 1;
}

std::string checksumsFormat(const ChecksumTable &table)
{
    std::string out;
    char digits[12];
    for (const auto &e : table) {
        KStrFormat(digits, sizeof digits, "%08X ", (unsigned)e.second.crc);
        out += digits;
        out += e.second.name;
        out += "\r\n";
    }
    return out;
}
