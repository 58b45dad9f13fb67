/* Checksums: the qar tool's integrity member "(checksums)".
 *
 * The archive format carries no checksum of a file's data, so a damaged
 * byte in a stored file reads back without complaint. The tool adds a
 * member of its own, beside "(listfile)", holding the CRC-32 (zlib's
 * crc32, of the file's bytes as extracted) of every file it stores. The
 * installer's reader never asks for it, so archives that hold it stay
 * readable everywhere.
 *
 * Layout: text in the archive's code page, one line per file:
 *
 *   8 hexadecimal digits (the CRC-32, upper case), one space, the stored
 *   name, CR LF
 *
 * Names compare without ASCII case, as stored names do. Lines appear in
 * the order the table holds them (by name). */
#ifndef QAR_CHECKSUMS_H
#define QAR_CHECKSUMS_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

#define QAR_CHECKSUMS_NAME "(checksums)"

/* The CRC-32 of n bytes, continued from crc (0 to start): zlib's crc32,
 * computed natively by libdeflate where it is installed. */
uint32_t qarCrc32(uint32_t crc, const void *data, size_t n);

/* Name (as stored) by its upper-cased key, and its CRC-32. */
struct ChecksumEntry {
    std::string name;
    uint32_t crc;
};
typedef std::map<std::string, ChecksumEntry> ChecksumTable;

/* The table's key of a stored name. */
std::string checksumKey(const std::string &name);

/* Reads the member's text into *table (replacing what it held). 0 when a
 * line does not have the layout above (the member is damaged); *table is
 * then what the lines before it gave. */
int checksumsParse(const char *text, size_t size, ChecksumTable *table);

/* The member's text for the table. */
std::string checksumsFormat(const ChecksumTable &table);

#endif
