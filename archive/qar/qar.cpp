/* qar: builds, lists, extracts and checks QAR archives from the command
 * line, for disc authors and players.
 *
 *   qar c ARCHIVE FOLDER [pack options]    create from a folder tree
 *   qar a ARCHIVE FILE... [--as NAME] [pack options]
 *   qar d ARCHIVE NAME...
 *   qar l ARCHIVE
 *   qar x ARCHIVE [-C DIR] [NAME...]
 *   qar t ARCHIVE
 *
 * Stored names are relative paths with backslashes ("/" is taken as one
 * on the command line) in Windows-1252, the installer's code page; the
 * native build converts them from and to the system's UTF-8. Archives are
 * written through the archive writer (QARAPI) and read through the archive
 * reader (KFile); only the tables, which the reader does not hand out, are
 * loaded here, by QarLoad as the reader loads them. A name means its
 * neutral entry, the one the reader opens; entries of another locale or
 * platform are counted, never listed, checked or extracted. Names that
 * would leave the target folder when extracted are refused, on adding as
 * on extracting.
 *
 * Archives here may be damaged, and the tool is how one finds out: no size
 * from an archive sizes anything before it is checked against the data it
 * describes, files are read a few sectors at a time, and a file that does
 * not read (a sector that does not arrive or unpack, an entry that leads
 * nowhere, a listed name the archive does not hold) is reported on one
 * line while the other files are still listed, checked or extracted. "t"
 * fails exactly where "x" would. Unlike the installer, the tool never
 * stops at a damaged sector and never shows a box.
 *
 * Exit codes: 0 success, 1 a failure or damage (each one reported on
 * stderr), 2 a wrong command line, 130 interrupted. */
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <errno.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/KFile.h"
#include "archive/qar/Checksums.h"
#include "archive/QARAPI.h"
#include "archive/QarFormat.h"
#include "archive/QarLoad.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KOs.h"
#include "kettle/KStr.h"

#define EXIT_OK      0
#define EXIT_FAILED  1
#define EXIT_USAGE   2
#define EXIT_INTERRUPTED 130   /* as a shell reports a program ended by SIGINT */

#define ERR_FILE_NOT_FOUND   2u
#define ERR_PATH_NOT_FOUND   3u
#define ERR_ACCESS_DENIED    5u
#define ERR_HANDLE_EOF       38u
#define ERR_FILE_EXISTS      80u
#define ERR_DISK_FULL        112u
#define ERR_ALREADY_EXISTS   183u

/* Files read into memory for the writer are limited to what one block of
 * the allocator can hold. */
#define MAX_INPUT_FILE       0x7FFFFFFFu
#define COPY_CHUNK           0x10000u
#define READ_SECTORS         16u          /* sectors a read of a member asks for at once */
#define ARCHIVE_SEPARATOR    '\\'

static int g_progress;      /* progress lines on stderr */

/* ---- messages ---- */

static const struct {
    uint32_t code;
    const char *text;
} kErrorTexts[] = {
    {QARERR_NO_ARCHIVE, "the file holds no archive"},
    {QARERR_BAD_VERSION, "the archive has an unknown format version"},
    {QARERR_NOT_FOUND, "no such file in the archive"},
    {QARERR_WRITE_FAILED, "writing the archive failed"},
    {QARERR_HASH_FULL, "the archive's hash table is full"},
    {QARERR_EXISTS, "a file of that name is already in the archive"},
    {QARERR_BLOCK_FULL, "the archive's block table is full"},
    {KERR_BAD_ARCHIVE, "the file holds no archive"},
    {KERR_DECOMPRESS_FAILED, "a packed sector does not unpack"},
    {QARERR_DAMAGED, "the archive is damaged"},
    {ERR_HANDLE_EOF, "the data is damaged or cut short"},
#ifndef _WIN32
    /* The native build has no system message table. */
    {ERR_FILE_NOT_FOUND, "the file does not exist"},
    {4u, "too many open files"},
    {8u, "not enough memory"},
    {31u, "the system reported a failure"},
    {87u, "an argument is not valid"},
    {ERR_PATH_NOT_FOUND, "the folder does not exist"},
    {ERR_ACCESS_DENIED, "access denied"},
    {ERR_FILE_EXISTS, "the file exists"},
    {ERR_DISK_FULL, "the disk is full"},
    {ERR_ALREADY_EXISTS, "the file exists"},
    {QARERR_BAD_NAME, "the name is not valid"},
    {QARERR_NAME_TOO_LONG, "the name is too long"},
    {QARERR_TOO_LARGE, "the archive would pass 4 GiB"},
#endif
};

/* The text of code; 0 when there is none but its number. */
static int knownErrorText(uint32_t code, char *buf, uint32_t size)
{
    for (const auto &e : kErrorTexts)
        if (e.code == code) {
            KStrCopy(buf, size, e.text);
            return 1;
        }
#ifdef _WIN32
    if (KErrGetText(code, buf, size) && buf[0]) {
        /* System texts end with a line break. */
        size_t n = strlen(buf);
        while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
            buf[--n] = 0;
        return n != 0;
    }
#endif
    return 0;
}

static const char *errorText(uint32_t code, char *buf, uint32_t size)
{
    if (!knownErrorText(code, buf, size))
        KStrFormat(buf, size, "error 0x%08X", code);
    return buf;
}

/* "qar: SUBJECT: what: text (code)", or "...: error CODE" for a code
 * without a text. */
static void report(const char *subject, const char *what, uint32_t code)
{
    char buf[512];
    const char *sep = what ? ": " : "";
    if (knownErrorText(code, buf, sizeof buf))
        fprintf(stderr, "qar: %s: %s%s%s (0x%08X)\n", subject, what ? what : "", sep, buf, code);
    else
        fprintf(stderr, "qar: %s: %s%serror 0x%08X\n", subject, what ? what : "", sep, code);
}

static void warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("qar: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

static void progress(const char *verb, uint32_t done, uint32_t total, const char *name)
{
    if (!g_progress)
        return;
    if (total)
        fprintf(stderr, "%s [%u/%u] %s\n", verb, done, total, name);
    else
        fprintf(stderr, "%s %s\n", verb, name);
}

static void usage(FILE *out)
{
    fputs("usage:\n"
          "  qar c ARCHIVE FOLDER [--implode|--compress] [--encrypt] [--fixkey] [--no-listfile]\n"
          "      create ARCHIVE from the files below FOLDER (names relative to it)\n"
          "  qar a ARCHIVE FILE... [--as NAME] [--implode|--compress] [--encrypt] [--fixkey] [--no-listfile]\n"
          "      add or replace files (a folder adds its tree); ARCHIVE is created if missing\n"
          "  qar d ARCHIVE NAME...     delete files\n"
          "  qar l ARCHIVE             list files\n"
          "  qar x ARCHIVE [-C DIR] [NAME...]\n"
          "      extract all files, or the names given, below DIR (default: here)\n"
          "  qar t ARCHIVE             read every file and report damaged ones\n"
          "options (before or after the command):\n"
          "  --implode     implode each sector          --compress  pack each sector (method byte)\n"
          "  --encrypt     encrypt the files            --fixkey    key adjusted by position and size\n"
          "  --no-listfile no (listfile) in a new archive: its names cannot be listed,\n"
          "                checked or extracted (--listfile, the default, keeps one)\n"
          "  --no-checksums  no (checksums) member: by default c and a store the CRC-32\n"
          "                of every file, which t and x check\n"
          "  -v            show progress (shown anyway when stderr is a terminal)\n"
          "  -h, --help    this text\n"
          "Names in the archive use backslashes; \"/\" is taken as one too. Names that are\n"
          "absolute, carry a drive letter or climb out with \"..\" are refused. Names are\n"
          "stored in Windows-1252, the installer's code page.\n"
          "Exit codes: 0 success; 1 a failure or a damaged file (each reported on stderr,\n"
          "the other files are still done); 2 a wrong command line; 130 interrupted.\n",
          out);
}

/* ---- names and paths ---- */

static int isSeparator(char c)
{
    return c == '\\' || c == '/';
}

/* ---- the archive's code page ---- */

/* Stored names are in the installer's code page, Windows-1252. qar.exe
 * takes and gives them as they are, its ANSI code page being the one the
 * installer runs in; natively names on disk, on the command line and on
 * the terminal are UTF-8 and are converted with iconv. */
#ifndef _WIN32
#define ARCHIVE_CODE_PAGE "CP1252"

/* The two conversions, opened on first use and kept for the run: every
 * name of an archive goes through one of them. */
static iconv_t converter(const char *to, const char *from)
{
    static iconv_t toStoredCd = (iconv_t)-1, toLocalCd = (iconv_t)-1;
    iconv_t *cd = !strcmp(to, ARCHIVE_CODE_PAGE) ? &toStoredCd : &toLocalCd;
    if (*cd == (iconv_t)-1)
        *cd = iconv_open(to, from);
    return *cd;
}

static int convertName(const char *to, const char *from, const std::string &in, std::string *out)
{
    /* ASCII is the same in both. */
    size_t i = 0;
    while (i < in.size() && (unsigned char)in[i] < 0x80)
        i++;
    if (i == in.size()) {
        *out = in;
        return 1;
    }
    iconv_t cd = converter(to, from);
    if (cd == (iconv_t)-1)
        return 0;
    /* A conversion that failed half-way leaves no state behind. */
    iconv(cd, NULL, NULL, NULL, NULL);
    std::string result(in.size() * 4 + 4, 0);
    char *src = (char *)in.data(), *dst = &result[0];
    size_t srcLeft = in.size(), dstLeft = result.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r == (size_t)-1 || srcLeft)
        return 0;
    result.resize(result.size() - dstLeft);
    *out = result;
    return 1;
}
#endif

/* A name of the system (disk, command line) as the archive stores it; 0
 * when Windows-1252 cannot hold it. */
static int toStored(const std::string &local, std::string *stored)
{
#ifdef _WIN32
    *stored = local;
    return 1;
#else
    return convertName(ARCHIVE_CODE_PAGE, "UTF-8", local, stored);
#endif
}

/* A stored name as the system writes it; 0 for a byte Windows-1252 does
 * not define. */
static int toLocal(const std::string &stored, std::string *local)
{
#ifdef _WIN32
    *local = stored;
    return 1;
#else
    return convertName("UTF-8", ARCHIVE_CODE_PAGE, stored, local);
#endif
}

/* A stored name for messages: as the system writes it, or with the bytes
 * that do not convert as \xNN. */
static std::string shown(const std::string &stored)
{
    std::string local;
    if (toLocal(stored, &local))
        return local;
    std::string out;
    for (unsigned char c : stored) {
        char hex[8];
        if (c < 0x80) {
            out += (char)c;
        } else {
            KStrFormat(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

#define NOT_CP1252 "Windows-1252, the archive's code page, cannot hold the name"
#define NOT_LOCAL  "a byte of the name is no character of Windows-1252, the archive's code page"

/* A path given on the command line as a stored name: separators made
 * backslashes, a leading "./" dropped. */
static std::string storedNameOf(const char *path)
{
    while (path[0] == '.' && isSeparator(path[1]))
        path += 2;
    std::string name;
    for (const char *p = path; *p; p++)
        name += isSeparator(*p) ? ARCHIVE_SEPARATOR : *p;
    while (!name.empty() && name.back() == ARCHIVE_SEPARATOR)
        name.pop_back();
    return name;
}

/* A name given on the command line as the archive stores it: "/" or "\\"
 * between its components, in the system's code page. 0 after the message
 * when the archive's code page cannot hold it. */
static int nameFromCommandLine(const std::string &given, std::string *stored)
{
    if (toStored(storedNameOf(given.c_str()), stored))
        return 1;
    warn("\"%s\": " NOT_CP1252, given.c_str());
    return 0;
}

/* A component Windows would open as a device, whatever its extension. */
static int isDeviceName(const char *c, size_t len)
{
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL"};
    size_t base = 0;
    while (base < len && c[base] != '.')
        base++;
    for (const char *d : devices)
        if (base == 3 && KStrEqualNoCaseN(c, d, 3))
            return 1;
    if (base == 4 && (KStrEqualNoCaseN(c, "COM", 3) || KStrEqualNoCaseN(c, "LPT", 3)) && c[3] >= '1' && c[3] <= '9')
        return 1;
    return 0;
}

/* Whether a stored name stays inside the folder it is extracted to; *why
 * says what is wrong with it. Both separators count, as either leads out
 * on Windows. */
static int isSafeName(const char *name, const char **why)
{
    if (!*name) {
        *why = "empty name";
        return 0;
    }
    if (isSeparator(name[0])) {
        *why = "absolute path";
        return 0;
    }
    if (strchr(name, ':')) {
        *why = "drive letter or stream name";
        return 0;
    }
    const char *p = name;
    for (;;) {
        const char *e = p;
        while (*e && !isSeparator(*e))
            e++;
        size_t len = (size_t)(e - p);
        int onlyDots = len > 0;
        for (const char *q = p; q < e; q++) {
            if ((unsigned char)*q < 0x20) {
                *why = "control character";
                return 0;
            }
            if (*q != '.' && *q != ' ')
                onlyDots = 0;
        }
        if (onlyDots) {
            /* "..", and "." or ". ." that Windows would trim to them. */
            *why = "climbs out of the folder";
            return 0;
        }
        if (len && (p[len - 1] == '.' || p[len - 1] == ' ')) {
            *why = "component ending in a dot or space";
            return 0;
        }
        if (len && isDeviceName(p, len)) {
            *why = "device name";
            return 0;
        }
        if (!*e) {
            if (!len) {
                *why = "names a folder";
                return 0;
            }
            return 1;
        }
        p = e + 1;
    }
}

/* dir + the name's components joined with the system's separator. */
static std::string outputPath(const std::string &dir, const char *name)
{
    std::string path = dir;
    char sep = KOsPathSeparator();
    if (!path.empty() && !isSeparator(path.back()))
        path += sep;
    for (const char *p = name; *p; p++) {
        if (isSeparator(*p)) {
            if (!path.empty() && path.back() != sep)
                path += sep;
        } else {
            path += *p;
        }
    }
    return path;
}

/* ---- the disk ---- */

/* What a path names, a symbolic link at its end not followed. */
enum { ON_DISK_NOTHING, ON_DISK_FILE, ON_DISK_FOLDER, ON_DISK_LINK, ON_DISK_OTHER };

#ifndef _WIN32
/* The Windows code of errno, as the KOs layer reports. */
static void setErrnoCode(void)
{
    KOsSetLastError(errno == ENOENT ? ERR_FILE_NOT_FOUND : errno == ENOTDIR ? ERR_PATH_NOT_FOUND
                    : errno == ENOSPC ? ERR_DISK_FULL : errno == EEXIST ? ERR_ALREADY_EXISTS
                    : ERR_ACCESS_DENIED);
}
#endif

static int onDisk(const std::string &path)
{
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ON_DISK_NOTHING;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return ON_DISK_LINK;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? ON_DISK_FOLDER : ON_DISK_FILE;
#else
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return ON_DISK_NOTHING;
    return S_ISLNK(st.st_mode) ? ON_DISK_LINK : S_ISDIR(st.st_mode) ? ON_DISK_FOLDER
           : S_ISREG(st.st_mode) ? ON_DISK_FILE : ON_DISK_OTHER;
#endif
}

#ifndef _WIN32
/* Removes a symbolic link itself, never what it leads to. */
static int removeLink(const std::string &path)
{
    if (unlink(path.c_str()) != 0) {
        setErrnoCode();
        return 0;
    }
    return 1;
}
#endif

/* Puts the file from in the place of to, which may exist (a file or a
 * link, which is replaced, not followed). */
static int replaceFile(const std::string &from, const std::string &to)
{
#ifdef _WIN32
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 1;
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
        return 0;
    /* Windows 9x has no MoveFileEx. */
    if (onDisk(to) != ON_DISK_NOTHING && !DeleteFileA(to.c_str()))
        return 0;
    return MoveFileA(from.c_str(), to.c_str()) != 0;
#else
    if (rename(from.c_str(), to.c_str()) != 0) {
        setErrnoCode();
        return 0;
    }
    return 1;
#endif
}

/* The identity of the file or folder a path leads to (links followed),
 * which tells one file under two names: the archive being written met in
 * the tree being stored, a folder link back to a folder above it. */
struct FileId {
    uint64_t volume;
    uint64_t index;
    bool operator==(const FileId &o) const { return volume == o.volume && index == o.index; }
};

static int fileIdentity(const std::string &path, FileId *id)
{
#ifdef _WIN32
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    int ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok) {
        id->volume = info.dwVolumeSerialNumber;
        id->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    }
    return ok;
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    id->volume = (uint64_t)st.st_dev;
    id->index = (uint64_t)st.st_ino;
    return 1;
#endif
}

/* Set by an interrupt (Ctrl+C): the command stops after the file at
 * hand, closing what it writes, so that a new archive's partial file is
 * removed and an updated archive keeps tables that match its data. A
 * second interrupt ends the program at once. */
static volatile sig_atomic_t g_interrupted;

#ifdef _WIN32
static BOOL WINAPI onConsoleInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (g_interrupted)
        return FALSE;
    g_interrupted = 1;
    return TRUE;
}
#else
static void onInterrupt(int)
{
    g_interrupted = 1;
}
#endif

static void catchInterrupts(void)
{
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleInterrupt, TRUE);
#else
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
#endif
}

static int interrupted(void)
{
    if (g_interrupted)
        warn("interrupted");
    return g_interrupted != 0;
}

/* Creates the target folder and the folders on the way to it, following
 * links: the folder the user names is taken as it is. */
static int makeFolder(const std::string &dir)
{
    if (KOsPathIsDirectory(dir.c_str()))
        return 1;
    char sep = KOsPathSeparator();
    std::string path = dir + sep;
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] != sep)
            continue;
        std::string part = path.substr(0, i);
        if (!KOsCreateDirectory(part.c_str()) && KOsGetLastError() != ERR_ALREADY_EXISTS)
            return 0;
    }
    if (!KOsPathIsDirectory(dir.c_str())) {
        KOsSetLastError(ERR_ALREADY_EXISTS);
        return 0;
    }
    return 1;
}

/* Creates every folder between the target folder (the first `from`
 * characters of path) and path's last component. Nothing is written
 * through a symbolic link to a folder elsewhere: natively a link on the
 * way is replaced by a folder, as tar replaces links; on Windows it is
 * refused, as removing a folder link there may remove the folder it leads
 * to (Wine's RemoveDirectory does). A file on the way is an error. 0 with
 * the error set, or with *inTheWay the link that was refused.
 *
 * made holds the folders this run has made or found to be folders, so
 * that each is looked at once however many files it holds. A folder is
 * first simply created; only one that is already there is looked at. */
struct MadeFolders {
    std::unordered_set<std::string> all;
    std::string last;       /* the folder of the last file */
};

static int makeParents(const std::string &path, size_t from, MadeFolders *made, std::string *inTheWay)
{
    char sep = KOsPathSeparator();
    size_t last = path.rfind(sep);
    if (last == std::string::npos || last <= from)
        return 1;
    /* Files of one folder come one after another. */
    if (last == made->last.size() && !path.compare(0, last, made->last))
        return 1;
    std::string parent = path.substr(0, last);
    if (made->all.count(parent)) {
        made->last = parent;
        return 1;
    }
    for (size_t i = from + 1; i < path.size(); i++) {
        if (path[i] != sep)
            continue;
        std::string dir = path.substr(0, i);
        if (made->all.count(dir))
            continue;
        if (!KOsCreateDirectory(dir.c_str())) {
            if (KOsGetLastError() != ERR_ALREADY_EXISTS)
                return 0;
            int kind = onDisk(dir);
            if (kind == ON_DISK_LINK) {
#ifdef _WIN32
                *inTheWay = dir;
                return 0;
#else
                if (!removeLink(dir) || !KOsCreateDirectory(dir.c_str()))
                    return 0;
#endif
            } else if (kind != ON_DISK_FOLDER) {
                KOsSetLastError(ERR_ALREADY_EXISTS);
                return 0;
            }
        }
        made->all.insert(dir);
    }
    made->last = parent;
    return 1;
}

static void takeListedName(void *context, const char *name, size_t length)
{
    ((std::vector<std::string> *)context)->push_back(std::string(name, length));
}

/* ---- reading through the archive reader ---- */

struct Archive {
    const char *path;
    HKARCHIVE reader;
    uint64_t start;
    QarHeader header;
    std::vector<QarHashEntry> hash;
    std::vector<QarBlockEntry> blocks;
    std::vector<std::string> listed;   /* the listfile's names */
    std::vector<uint32_t> listedSlots; /* the slot of each (slotOf) */
    int hasListfile;
    int listfileDamaged;               /* reported; listed holds the names before the damage */
    uint32_t absentShown, absentQuiet; /* listed names not in the archive, reported and not */
    ChecksumTable sums;                /* the (checksums) member's CRC-32s */
    int hasChecksums;
    int checksumsDamaged;              /* reported; sums holds the lines before the damage */
    std::vector<uint8_t> piece;        /* readMember's buffer, kept from file to file */
    /* The last name looked up and its slot: the steps that handle one
       file each look its name up. */
    mutable std::string lastName;
    mutable uint32_t lastSlot = QAR_NOT_FOUND;
};

/* The slot of name's neutral entry (qarFindSlot), or QAR_NOT_FOUND. */
static uint32_t slotOf(const Archive *a, const char *name)
{
    if (a->lastName != name) {
        a->lastSlot = qarFindSlot(a->hash.data(), a->header.hashCount, name);
        a->lastName = name;
    }
    return a->lastSlot;
}

/* 1 when name has a checksum and crc is not it (the bytes read are not
 * the bytes stored). */
static int checksumDiffers(const Archive *a, const std::string &name, uint32_t crc)
{
    auto it = a->sums.find(checksumKey(name));
    return it != a->sums.end() && it->second.crc != crc;
}

#define CHECKSUM_MISMATCH "damaged: its bytes do not match its checksum"


/* The header and tables, found and loaded as the reader finds and loads
 * them. */
static int loadTables(Archive *a)
{
    KOSFILE *f = KOsFileOpen(a->path, KOS_READ | KOS_SHARE_READ);
    if (!f)
        return 0;
    uint64_t length = 0;
    int ok = KOsFileSize(f, &length);
    if (ok) {
        QarSource src;
        qarFileSource(&src, f, length);
        QarHashEntry *hash = NULL;
        QarBlockEntry *blocks = NULL;
        int status = qarFindHeader(&src, &a->start, &a->header);
        if (status == QAR_LOAD_OK)
            status = qarLoadTables(&src, a->start, &a->header, a->header.blockCount, &hash, &blocks);
        if (status == QAR_LOAD_OK) {
            a->hash.assign(hash, hash + a->header.hashCount);
            a->blocks.assign(blocks, blocks + a->header.blockCount);
            KMemFree(hash, "qar", __LINE__, 0);
            KMemFree(blocks, "qar", __LINE__, 0);
        } else if (status != QAR_LOAD_READ_FAILED) {
            KOsSetLastError(status == QAR_LOAD_NO_HEADER ? QARERR_NO_ARCHIVE : QARERR_DAMAGED);
        }
        ok = status == QAR_LOAD_OK;
    }
    uint32_t code = KOsGetLastError();
    KOsFileClose(f);
    KOsSetLastError(code);
    return ok;
}

/* The usable block of name: its neutral entry must lead to a block of the
 * table that is marked as a file and whose sizes fit its stored data
 * (qarBlockFits), so that no size of a damaged entry sizes a buffer or a
 * loop. 0 with *why, the line that reports the name. */
static int findMember(const Archive *a, const char *name, const QarBlockEntry **block, std::string *why)
{
    uint32_t slot = slotOf(a, name);
    if (slot == QAR_NOT_FOUND) {
        *why = "no such file in the archive";
        return 0;
    }
    if (a->hash[slot].block >= a->blocks.size()) {
        *why = "damaged: its hash entry leads past the block table";
        return 0;
    }
    const QarBlockEntry *b = &a->blocks[a->hash[slot].block];
    char text[160];
    if (!(b->flags & QAR_FILE_EXISTS)) {
        *why = "damaged: its block entry is not marked as a file";
        return 0;
    }
    if (!qarBlockFits(&a->header, b, qarArchiveSectorSize(&a->header))) {
        KStrFormat(text, sizeof text, "damaged: its block entry does not fit the archive (%u bytes, %u stored at %u)",
                   b->fileSize, b->storedSize, b->position);
        *why = text;
        return 0;
    }
    *block = b;
    return 1;
}

/* Takes each piece of a file as it is read; 0 with the error set stops
 * the read. */
typedef int (*PieceSink)(void *context, const uint8_t *data, uint32_t n);

static int appendPiece(void *context, const uint8_t *data, uint32_t n)
{
    std::vector<uint8_t> *v = (std::vector<uint8_t> *)context;
    v->insert(v->end(), data, data + n);
    return 1;
}

/* What a read through the reader that stopped early says about the data. */
static const char *readFailureText(uint32_t code)
{
    return code == KERR_DECOMPRESS_FAILED ? "a packed sector does not unpack" : "the data is damaged or cut short";
}

enum { READ_OK, READ_DAMAGED, READ_SINK_FAILED };

/* Reads name through the reader from its start, a few sectors at a time,
 * handing the bytes to sink as they arrive, so that memory follows the
 * data that is really there, never a size from the archive. READ_DAMAGED
 * with *why when the name cannot be read (the first sector that did not
 * read, or its entry); the bytes before that sector have reached sink. */
static int readMember(Archive *a, const char *name, PieceSink sink, void *context, std::string *why,
                      uint32_t *crc = NULL)
{
    if (crc)
        *crc = 0;
    const QarBlockEntry *b;
    if (!findMember(a, name, &b, why))
        return READ_DAMAGED;
    HKFILE f;
    if (!KFileOpenEx(a->reader, name, 0, &f)) {
        char buf[256];
        *why = errorText(KOsGetLastError(), buf, sizeof buf);
        return READ_DAMAGED;
    }
    uint32_t sectorSize = qarArchiveSectorSize(&a->header);
    uint32_t sectors = qarSectorCount(b->fileSize, sectorSize);
    std::vector<uint8_t> &piece = a->piece;
    piece.resize((size_t)sectorSize * READ_SECTORS);
    int result = READ_OK;
    for (uint32_t at = 0; at < b->fileSize;) {
        uint32_t n = std::min<uint32_t>((uint32_t)piece.size(), b->fileSize - at), got = 0;
        int ok = KFileRead(f, piece.data(), n, &got);
        uint32_t code = KOsGetLastError();
        if (got && crc)
            *crc = qarCrc32(*crc, piece.data(), got);
        if (got && !sink(context, piece.data(), got)) {
            result = READ_SINK_FAILED;
            break;
        }
        at += got;
        if (!ok) {
            char text[160];
            KStrFormat(text, sizeof text, "damaged: sector %u of %u does not read (%s)", at / sectorSize, sectors,
                       readFailureText(code));
            *why = text;
            result = READ_DAMAGED;
            break;
        }
    }
    uint32_t code = KOsGetLastError();
    KFileClose(f);
    KOsSetLastError(code);
    return result;
}

static int openArchive(Archive *a, const char *path)
{
    a->path = path;
    a->reader = NULL;
    a->hasListfile = 0;
    a->listfileDamaged = 0;
    a->absentShown = a->absentQuiet = 0;
    a->sums.clear();
    a->hasChecksums = a->checksumsDamaged = 0;
    /* The reader would look beside the program for a name it does not
       find; the tool means the file named. */
    if (KOsPathIsDirectory(path)) {
        warn("%s: a folder, not an archive", path);
        return 0;
    }
    if (!KOsPathExists(path)) {
        report(path, NULL, ERR_FILE_NOT_FOUND);
        return 0;
    }
    if (!KFileOpenArchive(path, 0, 0, &a->reader)) {
        report(path, "cannot open the archive", KOsGetLastError());
        return 0;
    }
    if (!loadTables(a)) {
        report(path, "cannot read the archive's tables", KOsGetLastError());
        KFileCloseArchive(a->reader);
        return 0;
    }
    std::vector<uint8_t> text;
    if (slotOf(a, QAR_LISTFILE_NAME) != QAR_NOT_FOUND) {
        std::string why;
        a->hasListfile = 1;
        if (readMember(a, QAR_LISTFILE_NAME, appendPiece, &text, &why) != READ_OK) {
            /* The names that arrived whole are still good. */
            while (!text.empty() && text.back() != ';' && text.back() != '\r' && text.back() != '\n')
                text.pop_back();
            warn("%s: %s: %s; the names after it are lost", path, QAR_LISTFILE_NAME, why.c_str());
            a->listfileDamaged = 1;
        }
        qarParseListfile(text.data(), (uint32_t)text.size(), takeListedName, &a->listed);
        for (const std::string &n : a->listed)
            a->listedSlots.push_back(qarFindSlot(a->hash.data(), a->header.hashCount, n.c_str()));
    }
    if (slotOf(a, QAR_CHECKSUMS_NAME) != QAR_NOT_FOUND) {
        std::string why;
        std::vector<uint8_t> sums;
        a->hasChecksums = 1;
        int read = readMember(a, QAR_CHECKSUMS_NAME, appendPiece, &sums, &why);
        if (read != READ_OK || !checksumsParse((const char *)sums.data(), sums.size(), &a->sums)) {
            warn("%s: %s: %s; the files it does not name are not checked", path, QAR_CHECKSUMS_NAME,
                 read != READ_OK ? why.c_str() : "damaged: a line does not read");
            a->checksumsDamaged = 1;
        }
    }
    return 1;
}

static void closeArchive(Archive *a)
{
    if (a->reader)
        KFileCloseArchive(a->reader);
    a->reader = NULL;
}

/* The block of name, or null. */
static const QarBlockEntry *blockOf(const Archive *a, const char *name, uint32_t *index)
{
    uint32_t slot = slotOf(a, name);
    if (slot == QAR_NOT_FOUND || a->hash[slot].block >= a->blocks.size())
        return NULL;
    if (index)
        *index = a->hash[slot].block;
    return &a->blocks[a->hash[slot].block];
}

/* Entries that no name of the listing leads to: neutral ones that no
 * listed name (nor the listfile itself) names, and localised ones (a
 * locale or platform other than neutral), which no name leads to since the
 * reader never takes them. */
struct Unlisted {
    uint32_t unnamed;
    uint32_t localised;
    uint32_t orphaned;   /* files of the block table no hash entry leads to */
};

static Unlisted countUnlisted(const Archive *a)
{
    std::vector<uint8_t> named(a->blocks.size(), 0);
    uint32_t index;
    if (blockOf(a, QAR_LISTFILE_NAME, &index))
        named[index] = 1;
    if (blockOf(a, QAR_CHECKSUMS_NAME, &index))
        named[index] = 1;
    for (uint32_t slot : a->listedSlots)
        if (slot != QAR_NOT_FOUND && a->hash[slot].block < a->blocks.size())
            named[a->hash[slot].block] = 1;
    Unlisted u = {0, 0, 0};
    std::vector<uint8_t> reached(a->blocks.size(), 0);
    for (const QarHashEntry &e : a->hash) {
        if (e.block >= a->blocks.size() || !(a->blocks[e.block].flags & QAR_FILE_EXISTS))
            continue;
        reached[e.block] = 1;
        if (e.locale || e.platform)
            u.localised++;
        else if (!named[e.block])
            u.unnamed++;
    }
    /* The writer marks as files only blocks a slot leads to; one that no
       slot leads to is a file the hash table has lost. */
    for (size_t i = 0; i < a->blocks.size(); i++)
        if ((a->blocks[i].flags & QAR_FILE_EXISTS) && !reached[i])
            u.orphaned++;
    return u;
}

#define LOCALISED_NOTE "localised entries skipped (locale or platform not neutral)"

/* The listed names, each entry once: names that lead to the same slot
 * (they differ only in the case of ASCII letters) are one file. */
static std::vector<std::string> listedNames(const Archive *a)
{
    std::vector<std::string> names;
    std::vector<uint8_t> seenSlot(a->header.hashCount, 0);
    std::set<std::string> absent;
    for (size_t i = 0; i < a->listed.size(); i++) {
        const std::string &n = a->listed[i];
        /* The tool's own member, as the listfile, is not a file of the
           archive's. */
        if (KStrEqualNoCase(n.c_str(), QAR_CHECKSUMS_NAME))
            continue;
        uint32_t slot = a->listedSlots[i];
        if (slot != QAR_NOT_FOUND) {
            if (seenSlot[slot])
                continue;
            seenSlot[slot] = 1;
        } else {
            std::string folded = n;
            for (char &c : folded)
                c = KStrUpperAscii(c);
            if (!absent.insert(folded).second)
                continue;
        }
        names.push_back(n);
    }
    return names;
}

#define ABSENT_SHOWN 20u   /* listed names not in the archive reported one by one */

/* Whether name is absent from the archive; if so it is reported, the
 * first few on a line each and the rest only counted, as a listfile
 * damaged into many names would otherwise flood the report. */
static int isAbsent(Archive *a, const std::string &name, const char *after)
{
    if (slotOf(a, name.c_str()) != QAR_NOT_FOUND)
        return 0;
    if (a->absentShown < ABSENT_SHOWN) {
        warn("%s: %s: no such file in the archive%s", a->path, shown(name).c_str(), after);
        a->absentShown++;
    } else {
        a->absentQuiet++;
    }
    return 1;
}

static void reportQuietAbsent(const Archive *a)
{
    if (a->absentQuiet)
        warn("%s: %u more names not in the archive", a->path, a->absentQuiet);
}

/* Reports the neutral entries no listed name reaches and the files no
 * entry reaches, which can be neither checked nor extracted; 1 when there
 * are any. */
static int reportUnlisted(const Archive *a, const Unlisted &u, const char *what)
{
    if (u.unnamed)
        warn("%s: %u entries have no name in the %s and cannot be %s", a->path, u.unnamed,
             a->hasListfile ? "listfile" : "archive (it has no listfile)", what);
    if (u.orphaned)
        warn("%s: damaged: %u files of the block table have no hash entry and cannot be %s", a->path,
             u.orphaned, what);
    return u.unnamed || u.orphaned;
}


/* ---- l ---- */

static int listArchive(const char *path)
{
    Archive a;
    if (!openArchive(&a, path))
        return EXIT_FAILED;
    printf("%12s %12s %6s  %-4s  %s\n", "Size", "Stored", "Ratio", "Flag", "Name");
    uint64_t total = 0, stored = 0;
    uint32_t files = 0, missing = 0;
    for (const std::string &n : listedNames(&a)) {
        const QarBlockEntry *b;
        std::string why;
        if (isAbsent(&a, n, "")) {
            missing++;
            continue;
        }
        if (!findMember(&a, n.c_str(), &b, &why)) {
            warn("%s: %s: %s", path, shown(n).c_str(), why.c_str());
            missing++;
            continue;
        }
        char flags[5] = {b->flags & QAR_FILE_IMPLODED ? 'I' : '-', b->flags & QAR_FILE_COMPRESSED ? 'C' : '-',
                         b->flags & QAR_FILE_ENCRYPTED ? 'E' : '-', b->flags & QAR_FILE_FIXKEY ? 'K' : '-', 0};
        char ratio[16];
        if (b->fileSize)
            KStrFormat(ratio, sizeof ratio, "%u%%", (unsigned)((uint64_t)b->storedSize * 100 / b->fileSize));
        else
            KStrFormat(ratio, sizeof ratio, "-");
        printf("%12u %12u %6s  %s  %s\n", b->fileSize, b->storedSize, ratio, flags, shown(n).c_str());
        total += b->fileSize;
        stored += b->storedSize;
        files++;
    }
    reportQuietAbsent(&a);
    printf("%u files, %llu bytes, %llu stored\n", files, (unsigned long long)total, (unsigned long long)stored);
    Unlisted u = countUnlisted(&a);
    if (!a.hasListfile)
        printf("no listfile: %u entries without a name\n", u.unnamed);
    else if (u.unnamed)
        printf("%u entries without a name in the listfile\n", u.unnamed);
    if (u.localised)
        printf("%u " LOCALISED_NOTE "\n", u.localised);
    if (u.orphaned) {
        warn("%s: damaged: %u files of the block table have no hash entry", path, u.orphaned);
        missing++;
    }
    if (missing)
        printf("%u listed names cannot be read\n", missing);
    closeArchive(&a);
    return a.listfileDamaged || missing ? EXIT_FAILED : EXIT_OK;
}

/* ---- x ---- */

static int writePiece(void *context, const uint8_t *data, uint32_t n)
{
    uint32_t put = 0;
    if (KOsFileWrite((KOSFILE *)context, data, n, &put) && put == n)
        return 1;
    if (KOsGetLastError() == 0)
        KOsSetLastError(ERR_DISK_FULL);
    return 0;
}

enum { EXTRACT_OK, EXTRACT_DAMAGED, EXTRACT_WRITE_FAILED, EXTRACT_LINK_IN_THE_WAY };

/* Writes member name into the open file f and closes it: READ_OK, or why
 * not (a checksum that does not match is damage); *code is the error to
 * report. */
static int readIntoFile(Archive *a, const char *name, KOSFILE *f, std::string *problem, uint32_t *code)
{
    uint32_t crc;
    int result = readMember(a, name, writePiece, f, problem, &crc);
    if (result == READ_OK && checksumDiffers(a, name, crc)) {
        result = READ_DAMAGED;
        *problem = CHECKSUM_MISMATCH;
    }
    *code = KOsGetLastError();
    if (!KOsFileClose(f) && result == READ_OK) {
        result = READ_SINK_FAILED;
        *code = KOsGetLastError();
    }
    return result;
}

/* Extracts name to out, where nothing is yet: the file is created there
 * (only if nothing is there) and removed again when the data turns out
 * damaged or the write fails. EXTRACT_EXISTS when something is in the way,
 * for extractMember to deal with. */
#define EXTRACT_EXISTS (-1)
static int extractNew(Archive *a, const char *name, const std::string &out, std::string *problem)
{
    KOSFILE *f = KOsFileOpen(out.c_str(), KOS_WRITE | KOS_CREATE | KOS_EXCLUSIVE);
    if (!f)
        return KOsGetLastError() == ERR_FILE_EXISTS || KOsGetLastError() == ERR_ALREADY_EXISTS ? EXTRACT_EXISTS
                                                                                             : EXTRACT_WRITE_FAILED;
    uint32_t code;
    int result = readIntoFile(a, name, f, problem, &code);
    if (result != READ_OK)
        KOsDeleteFile(out.c_str());
    KOsSetLastError(code);
    return result == READ_OK ? EXTRACT_OK : result == READ_DAMAGED ? EXTRACT_DAMAGED : EXTRACT_WRITE_FAILED;
}

/* Extracts name to out. Where something is at out already, the data goes
 * to a new file beside out, which takes out's place only once it is
 * complete: a damaged file or a failed write leaves no half file, and
 * removes only that new file (see also extractNew). An existing
 * file at out is replaced only when it could be opened for writing (the
 * user's permission counts); a link at out is replaced, never followed
 * (qar.exe leaves a link to a folder: EXTRACT_LINK_IN_THE_WAY).
 * EXTRACT_DAMAGED with *problem, or EXTRACT_WRITE_FAILED with the error
 * set. */
static int extractMember(Archive *a, const char *name, const std::string &out, std::string *problem)
{
    int fresh = extractNew(a, name, out, problem);
    if (fresh != EXTRACT_EXISTS)
        return fresh;
    int kind = onDisk(out);
#ifdef _WIN32
    /* A folder link cannot be replaced safely here (see makeParents). */
    if (kind == ON_DISK_LINK && KOsPathIsDirectory(out.c_str()))
        return EXTRACT_LINK_IN_THE_WAY;
#endif
    if (kind == ON_DISK_FOLDER || kind == ON_DISK_OTHER) {
        KOsSetLastError(kind == ON_DISK_FOLDER ? ERR_ACCESS_DENIED : ERR_ALREADY_EXISTS);
        return EXTRACT_WRITE_FAILED;
    }
    if (kind == ON_DISK_FILE) {
        KOSFILE *existing = KOsFileOpen(out.c_str(), KOS_WRITE | KOS_SHARE_READ);
        if (!existing)
            return EXTRACT_WRITE_FAILED;
        KOsFileClose(existing);
    }
    std::string part;
    KOSFILE *f = NULL;
    for (unsigned i = 0; !f && i < 100; i++) {
        part = out + ".qar" + std::to_string(i);
        f = KOsFileOpen(part.c_str(), KOS_WRITE | KOS_CREATE | KOS_EXCLUSIVE);
        if (!f && KOsGetLastError() != ERR_FILE_EXISTS && KOsGetLastError() != ERR_ALREADY_EXISTS)
            return EXTRACT_WRITE_FAILED;
    }
    if (!f)
        return EXTRACT_WRITE_FAILED;
    uint32_t code;
    int result = readIntoFile(a, name, f, problem, &code);
    if (result == READ_OK && !replaceFile(part, out)) {
        result = READ_SINK_FAILED;
        code = KOsGetLastError();
    }
    if (result != READ_OK)
        KOsDeleteFile(part.c_str());
    KOsSetLastError(code);
    return result == READ_OK ? EXTRACT_OK : result == READ_DAMAGED ? EXTRACT_DAMAGED : EXTRACT_WRITE_FAILED;
}

static int extractArchive(const char *path, const char *dir, const std::vector<const char *> &chosen)
{
    Archive a;
    if (!openArchive(&a, path))
        return EXIT_FAILED;
    int failed = a.listfileDamaged || a.checksumsDamaged;
    std::vector<std::string> names;
    if (!chosen.empty()) {
        for (const char *n : chosen) {
            std::string name;
            if (nameFromCommandLine(n, &name))
                names.push_back(name);
            else
                failed = 1;
        }
    } else {
        names = listedNames(&a);
        Unlisted u = countUnlisted(&a);
        failed |= reportUnlisted(&a, u, "extracted");
        if (u.localised)
            warn("%s: %u " LOCALISED_NOTE, path, u.localised);
    }
    std::string target = dir ? dir : ".";
    if (!makeFolder(target)) {
        report(target.c_str(), "cannot create the folder", KOsGetLastError());
        closeArchive(&a);
        return EXIT_FAILED;
    }
    uint32_t done = 0;
    MadeFolders made;
    for (const std::string &n : names) {
        if (interrupted()) {
            closeArchive(&a);
            return EXIT_INTERRUPTED;
        }
        done++;
        const char *why;
        if (isAbsent(&a, n, "; not extracted")) {
            failed = 1;
            continue;
        }
        if (!isSafeName(n.c_str(), &why)) {
            warn("%s: refused \"%s\": %s", path, shown(n).c_str(), why);
            failed = 1;
            continue;
        }
        std::string local;
        if (!toLocal(n, &local)) {
            warn("%s: refused \"%s\": " NOT_LOCAL, path, shown(n).c_str());
            failed = 1;
            continue;
        }
        progress("extracting", done, (uint32_t)names.size(), local.c_str());
        std::string out = outputPath(target, local.c_str()), problem, link;
        if (!makeParents(out, target.size(), &made, &link)) {
            if (!link.empty())
                warn("%s: not extracted: a symbolic link is in the way (%s)", out.c_str(), link.c_str());
            else
                report(out.c_str(), "cannot create its folder", KOsGetLastError());
            failed = 1;
            continue;
        }
        int result = extractMember(&a, n.c_str(), out, &problem);
        if (result == EXTRACT_DAMAGED)
            warn("%s: %s: %s; not extracted", path, local.c_str(), problem.c_str());
        else if (result == EXTRACT_WRITE_FAILED)
            report(out.c_str(), "cannot write", KOsGetLastError());
        else if (result == EXTRACT_LINK_IN_THE_WAY)
            warn("%s: not extracted: a symbolic link to a folder is in its place", out.c_str());
        failed |= result != EXTRACT_OK;
    }
    reportQuietAbsent(&a);
    closeArchive(&a);
    return failed ? EXIT_FAILED : EXIT_OK;
}

/* ---- t ---- */

#define LISTED_SECTORS 8u   /* damaged sectors named in a report */

/* Reads a file sector by sector; a damaged file is reported on one line
 * with the count of its sectors that do not read and the first of them. */
static int verifyMember(Archive *a, const char *name)
{
    const QarBlockEntry *b;
    std::string why;
    if (!findMember(a, name, &b, &why)) {
        warn("%s: %s: %s", a->path, shown(name).c_str(), why.c_str());
        return 0;
    }
    HKFILE f;
    if (!KFileOpenEx(a->reader, name, 0, &f)) {
        report(a->path, shown(name).c_str(), KOsGetLastError());
        return 0;
    }
    uint32_t sectorSize = qarArchiveSectorSize(&a->header);
    std::vector<uint8_t> buf(sectorSize);
    uint32_t sectors = qarSectorCount(b->fileSize, sectorSize), bad = 0, code = 0;
    std::string which;
    uint32_t crc = 0;
    for (uint32_t i = 0; i < sectors; i++) {
        uint32_t at = i * sectorSize;
        uint32_t n = b->fileSize - at < sectorSize ? b->fileSize - at : sectorSize, got = 0;
        if (KFileSeek(f, (int32_t)at, NULL, KFILE_SEEK_SET) == at && KFileRead(f, buf.data(), n, &got)) {
            crc = qarCrc32(crc, buf.data(), got);
            continue;
        }
        if (!code || KOsGetLastError() == KERR_DECOMPRESS_FAILED)
            code = KOsGetLastError();
        if (++bad <= LISTED_SECTORS)
            which += (bad > 1 ? ", " : "") + std::to_string(i);
    }
    KFileClose(f);
    if (!bad && checksumDiffers(a, name, crc)) {
        warn("%s: %s: " CHECKSUM_MISMATCH, a->path, shown(name).c_str());
        return 0;
    }
    if (!bad)
        return 1;
    if (bad > LISTED_SECTORS)
        which += ", ...";
    warn("%s: %s: damaged: %u of %u sectors do not read (%s %s; %s)", a->path, shown(name).c_str(), bad, sectors,
         bad > 1 ? "sectors" : "sector", which.c_str(), readFailureText(code));
    return 0;
}

/* Checks what extracting would read, with the same names and the same
 * refusals, so that t fails exactly when x would. */
static int verifyArchive(const char *path)
{
    Archive a;
    if (!openArchive(&a, path))
        return EXIT_FAILED;
    uint32_t checked = a.listfileDamaged + a.checksumsDamaged, damaged = checked, done = 0;
    std::vector<std::string> names = listedNames(&a);
    if (a.hasListfile && !a.listfileDamaged)
        names.push_back(QAR_LISTFILE_NAME);
    for (const std::string &n : names) {
        if (interrupted()) {
            closeArchive(&a);
            return EXIT_INTERRUPTED;
        }
        done++;
        checked++;
        const char *why;
        std::string local;
        if (isAbsent(&a, n, "")) {
            damaged++;
            continue;
        }
        if (n != QAR_LISTFILE_NAME && !isSafeName(n.c_str(), &why)) {
            warn("%s: refused \"%s\": %s", path, shown(n).c_str(), why);
            damaged++;
            continue;
        }
        if (!toLocal(n, &local)) {
            warn("%s: refused \"%s\": " NOT_LOCAL, path, shown(n).c_str());
            damaged++;
            continue;
        }
        progress("checking", done, (uint32_t)names.size(), shown(n).c_str());
        if (!verifyMember(&a, n.c_str()))
            damaged++;
    }
    reportQuietAbsent(&a);
    Unlisted u = countUnlisted(&a);
    int unnamed = reportUnlisted(&a, u, "checked");
    if (damaged)
        printf("%u files checked, %u damaged", checked, damaged);
    else if (unnamed)
        printf("%u files checked", checked);
    else
        printf("%u files checked, no damage found", checked);
    if (u.unnamed)
        printf("; %u entries without a name were not checked", u.unnamed);
    if (u.localised)
        printf("; %u " LOCALISED_NOTE, u.localised);
    printf("\n");
    closeArchive(&a);
    return damaged || unnamed ? EXIT_FAILED : EXIT_OK;
}

/* ---- c, a, d ---- */

struct Input {
    std::string path;   /* on disk */
    std::string name;   /* in the archive */
};

/* What a tree walk leaves out: the archive being written, wherever it is
 * met, and the folders it is inside (so that a link back to one of them
 * is not followed round a loop). */
struct Walk {
    std::vector<FileId> skip;
    std::vector<FileId> above;
};

/* Every file below dir, names prefixed with prefix, in name order so that
 * the same tree gives the same archive. Links are followed, except one
 * back to a folder the walk is inside, which is reported. */
static int collectTree(const std::string &dir, const std::string &prefix, Walk *walk, std::vector<Input> *out)
{
    FileId self;
    int known = fileIdentity(dir, &self);
    if (known) {
        if (std::find(walk->above.begin(), walk->above.end(), self) != walk->above.end()) {
            warn("%s: skipped: a link to a folder it lies in (a loop)", dir.c_str());
            return 0;
        }
        walk->above.push_back(self);
    }
    KOSDIR *d = KOsDirOpen(dir.c_str());
    if (!d) {
        report(dir.c_str(), "cannot list the folder", KOsGetLastError());
        if (known)
            walk->above.pop_back();
        return 0;
    }
    struct Entry {
        std::string name;
        int folder;
    };
    std::vector<Entry> entries;
    char name[QAR_NAME_MAX + 1];
    int folder;
    for (;;) {
        if (KOsDirNext(d, name, sizeof name, &folder)) {
            entries.push_back({name, folder});
            continue;
        }
        if (KOsGetLastError() == 122) {
            warn("%s: a name in this folder is too long; skipped", dir.c_str());
            continue;
        }
        break;
    }
    KOsDirClose(d);
    std::sort(entries.begin(), entries.end(), [](const Entry &x, const Entry &y) { return x.name < y.name; });
    int ok = 1;
    for (const Entry &e : entries) {
        std::string path = dir + KOsPathSeparator() + e.name, name;
        /* The archive itself; nothing to look for when it does not exist
           yet. */
        FileId id;
        if (!e.folder && !walk->skip.empty() && fileIdentity(path, &id) &&
            std::find(walk->skip.begin(), walk->skip.end(), id) != walk->skip.end())
            continue;
        if (!toStored(e.name, &name)) {
            warn("%s: skipped: " NOT_CP1252, path.c_str());
            ok = 0;
            continue;
        }
        std::string stored = prefix.empty() ? name : prefix + ARCHIVE_SEPARATOR + name;
        if (e.folder)
            ok &= collectTree(path, stored, walk, out);
        else
            out->push_back({path, stored});
    }
    if (known)
        walk->above.pop_back();
    return ok;
}

/* The walk for storing into archive: that file is left out. */
static Walk walkFor(const char *archive)
{
    Walk walk;
    FileId id;
    if (fileIdentity(archive, &id))
        walk.skip.push_back(id);
    return walk;
}

/* Reads the file at path into data, which keeps its room from file to
 * file (only its first *size bytes are the file's). */
static int readInput(const char *path, std::vector<uint8_t> *data, uint32_t *size)
{
    KOSFILE *f = KOsFileOpen(path, KOS_READ | KOS_SHARE_READ);
    if (!f)
        return 0;
    uint64_t length = 0;
    int ok = KOsFileSize(f, &length);
    if (ok && length > MAX_INPUT_FILE) {
        KOsSetLastError(QARERR_TOO_LARGE);
        ok = 0;
    }
    if (ok) {
        *size = (uint32_t)length;
        if (data->size() < length)
            data->resize((size_t)length);
        uint32_t got = 0;
        ok = !length || KOsFileRead(f, data->data(), (uint32_t)length, &got);
        if (ok && got != length) {
            KOsSetLastError(ERR_HANDLE_EOF);
            ok = 0;
        }
    }
    uint32_t code = KOsGetLastError();
    KOsFileClose(f);
    KOsSetLastError(code);
    return ok;
}

/* A hash table with room to spare for count files and the listfile. */
static uint32_t hashSizeFor(size_t count)
{
    uint64_t want = ((uint64_t)count + 2) * 2;
    uint32_t size = QAR_MIN_HASH_ENTRIES;
    while (size < want && size < QAR_MAX_TABLE_ENTRIES)
        size <<= 1;
    return size;
}

/* Adds the inputs, and the CRC-32 of each one added to *sums; returns the
 * number that failed. */
static uint32_t addInputs(HQARWRITER h, const char *archive, const std::vector<Input> &inputs, uint32_t flags,
                          ChecksumTable *sums)
{
    uint32_t failures = 0, done = 0;
    std::vector<uint8_t> data;
    for (const Input &in : inputs) {
        if (interrupted())
            break;
        done++;
        const char *why;
        if (!isSafeName(in.name.c_str(), &why)) {
            warn("%s: refused name \"%s\": %s (--as gives a file its stored name)", archive, shown(in.name).c_str(),
                 why);
            failures++;
            continue;
        }
        uint32_t size = 0;
        if (!readInput(in.path.c_str(), &data, &size)) {
            report(in.path.c_str(), "cannot read", KOsGetLastError());
            failures++;
            continue;
        }
        if (!size) {
            warn("%s: skipped: empty files cannot be stored", in.path.c_str());
            failures++;
            continue;
        }
        progress("adding", done, (uint32_t)inputs.size(), shown(in.name).c_str());
        if (!QarWriterAdd(h, in.name.c_str(), flags, data.data(), size)) {
            report(archive, shown(in.name).c_str(), KOsGetLastError());
            failures++;
        } else {
            (*sums)[checksumKey(in.name)] = ChecksumEntry{in.name, qarCrc32(0, data.data(), size)};
        }
    }
    return failures;
}

/* Stores the checksums member for sums (replacing the one there); an
 * empty table removes it. 0 after the report when it cannot be written. */
static int writeChecksums(HQARWRITER h, const char *archive, const ChecksumTable &sums)
{
    if (sums.empty()) {
        if (!QarWriterDelete(h, QAR_CHECKSUMS_NAME) && KOsGetLastError() != QARERR_NOT_FOUND) {
            report(archive, QAR_CHECKSUMS_NAME, KOsGetLastError());
            return 0;
        }
        return 1;
    }
    std::string text = checksumsFormat(sums);
    if (!QarWriterAdd(h, QAR_CHECKSUMS_NAME, QAR_ADD_REPLACE | QAR_ADD_COMPRESS, text.data(), (uint32_t)text.size())) {
        report(archive, QAR_CHECKSUMS_NAME, KOsGetLastError());
        return 0;
    }
    return 1;
}

/* The checksums an existing archive holds, for a and d to keep up to
 * date; *had is 0 when it has none (or they cannot be read, which is
 * reported). */
static ChecksumTable existingChecksums(const char *archive, int *had)
{
    Archive a;
    ChecksumTable sums;
    *had = 0;
    if (!KOsPathExists(archive) || !openArchive(&a, archive))
        return sums;
    if (a.hasChecksums && !a.checksumsDamaged) {
        sums = a.sums;
        *had = 1;
    }
    closeArchive(&a);
    return sums;
}

struct Options {
    uint32_t addFlags = 0;
    uint32_t openFlags = 0;
    int listfile = -1;          /* -1 as the command's default (kept), 0 without, 1 with */
    int checksums = 1;          /* c and a store (checksums) */
    const char *as = NULL;
    const char *dir = NULL;
    std::vector<const char *> args;
};

static int createArchive(const char *archive, const char *folder, const Options &o)
{
    if (!KOsPathIsDirectory(folder)) {
        report(folder, "not a folder", ERR_PATH_NOT_FOUND);
        return EXIT_FAILED;
    }
    /* Built under another name and moved into place at the end, so that a
       failure leaves an existing archive of that name as it was. */
    std::string partial = std::string(archive) + ".partial";
    KOsDeleteFile(partial.c_str());
    std::vector<Input> inputs;
    Walk walk = walkFor(archive);
    int ok = collectTree(folder, "", &walk, &inputs);
    if (inputs.empty()) {
        warn("%s: no files to store", folder);
        return EXIT_FAILED;
    }
    HQARWRITER h = QarWriterOpen(partial.c_str(), o.openFlags, hashSizeFor(inputs.size()));
    if (!h) {
        report(partial.c_str(), "cannot create the archive", KOsGetLastError());
        return EXIT_FAILED;
    }
    ChecksumTable sums;
    uint32_t failures = addInputs(h, archive, inputs, o.addFlags | QAR_ADD_REPLACE, &sums);
    if (o.checksums && !g_interrupted && !writeChecksums(h, archive, sums))
        failures++;
    if (!QarWriterClose(h)) {
        report(archive, "cannot finish the archive", KOsGetLastError());
        KOsDeleteFile(partial.c_str());
        return EXIT_FAILED;
    }
    if (g_interrupted) {
        KOsDeleteFile(partial.c_str());
        return EXIT_INTERRUPTED;
    }
    if (failures == inputs.size()) {
        warn("%s: nothing was stored", archive);
        KOsDeleteFile(partial.c_str());
        return EXIT_FAILED;
    }
    if ((KOsPathExists(archive) && !KOsDeleteFile(archive)) || !KOsRenameFile(partial.c_str(), archive)) {
        report(archive, "cannot replace the archive", KOsGetLastError());
        return EXIT_FAILED;
    }
    progress("created", 0, 0, archive);
    return ok && !failures ? EXIT_OK : EXIT_FAILED;
}

static int addToArchive(const char *archive, const Options &o)
{
    std::vector<Input> inputs;
    Walk walk = walkFor(archive);
    int ok = 1;
    for (const char *arg : o.args) {
        std::string name;
        if (!nameFromCommandLine(o.as ? o.as : arg, &name)) {
            ok = 0;
            continue;
        }
        FileId id;
        if (KOsPathIsDirectory(arg)) {
            ok &= collectTree(arg, name, &walk, &inputs);
        } else if (fileIdentity(arg, &id) && std::find(walk.skip.begin(), walk.skip.end(), id) != walk.skip.end()) {
            warn("%s: skipped: the archive cannot hold itself", arg);
            ok = 0;
        } else if (KOsPathExists(arg)) {
            inputs.push_back({arg, name});
        } else {
            report(arg, NULL, ERR_FILE_NOT_FOUND);
            ok = 0;
        }
    }
    if (inputs.empty()) {
        if (ok)
            warn("%s: no files to add", archive);
        return EXIT_FAILED;
    }
    int exists = KOsPathExists(archive), hadSums = 0;
    ChecksumTable sums = existingChecksums(archive, &hadSums);
    HQARWRITER h = exists ? QarWriterOpen(archive, QAR_OPEN_EXISTING, 0)
                          : QarWriterOpen(archive, o.openFlags, hashSizeFor(inputs.size()));
    if (!h) {
        report(archive, exists ? "cannot open the archive" : "cannot create the archive", KOsGetLastError());
        return EXIT_FAILED;
    }
    uint32_t failures = addInputs(h, archive, inputs, o.addFlags | QAR_ADD_REPLACE, &sums);
    if ((o.checksums || hadSums) && !g_interrupted && !writeChecksums(h, archive, sums))
        failures++;
    if (!QarWriterClose(h)) {
        report(archive, "cannot finish the archive", KOsGetLastError());
        return EXIT_FAILED;
    }
    if (g_interrupted)
        return EXIT_INTERRUPTED;
    return ok && !failures ? EXIT_OK : EXIT_FAILED;
}

static int deleteFromArchive(const char *archive, const Options &o)
{
    int hadSums = 0;
    ChecksumTable sums = existingChecksums(archive, &hadSums);
    HQARWRITER h = QarWriterOpen(archive, QAR_OPEN_EXISTING, 0);
    if (!h) {
        report(archive, "cannot open the archive", KOsGetLastError());
        return EXIT_FAILED;
    }
    int failed = 0;
    for (const char *arg : o.args) {
        std::string name;
        if (interrupted()) {
            failed = EXIT_INTERRUPTED;
            break;
        }
        if (!nameFromCommandLine(arg, &name)) {
            failed = 1;
        } else if (!QarWriterDelete(h, name.c_str())) {
            report(archive, arg, KOsGetLastError());
            failed = 1;
        } else {
            progress("deleted", 0, 0, arg);
            sums.erase(checksumKey(name));
        }
    }
    if (hadSums && failed != EXIT_INTERRUPTED && !writeChecksums(h, archive, sums))
        failed = 1;
    if (!QarWriterClose(h)) {
        report(archive, "cannot finish the archive", KOsGetLastError());
        return EXIT_FAILED;
    }
    return failed == EXIT_INTERRUPTED ? EXIT_INTERRUPTED : failed ? EXIT_FAILED : EXIT_OK;
}

/* ---- command line ---- */

/* The command line: options may stand before or after the command, the
 * first word that is not an option is the command and the ones after it
 * its arguments; "--" ends the options. 0 after the message when it is
 * wrong. */
static int parseCommandLine(int argc, char **argv, const char **cmd, Options *o, int *verbose)
{
    int onlyArgs = 0;
    *cmd = NULL;
    for (int i = 1; i < argc; i++) {
        const char *s = argv[i];
        if (onlyArgs || s[0] != '-' || !s[1]) {
            if (*cmd)
                o->args.push_back(s);
            else
                *cmd = s;
        } else if (!strcmp(s, "--")) {
            onlyArgs = 1;
        } else if (!strcmp(s, "--implode")) {
            o->addFlags = (o->addFlags & ~QAR_ADD_COMPRESS) | QAR_ADD_IMPLODE;
        } else if (!strcmp(s, "--compress")) {
            o->addFlags = (o->addFlags & ~QAR_ADD_IMPLODE) | QAR_ADD_COMPRESS;
        } else if (!strcmp(s, "--encrypt")) {
            o->addFlags |= QAR_ADD_ENCRYPT;
        } else if (!strcmp(s, "--fixkey")) {
            o->addFlags |= QAR_ADD_FIXKEY;
        } else if (!strcmp(s, "--listfile")) {
            o->listfile = 1;
        } else if (!strcmp(s, "--no-listfile")) {
            o->listfile = 0;
        } else if (!strcmp(s, "--no-checksums")) {
            o->checksums = 0;
        } else if (!strcmp(s, "--as") || !strcmp(s, "-C")) {
            if (i + 1 >= argc) {
                warn("option %s needs a value: %s (see qar --help)", s, s[1] == 'C' ? "the folder" : "the stored name");
                return 0;
            }
            (s[1] == 'C' ? o->dir : o->as) = argv[++i];
        } else if (!strcmp(s, "-v")) {
            *verbose = 1;
        } else {
            warn("unknown option %s (see qar --help)", s);
            return 0;
        }
    }
    return 1;
}

static int run(int argc, char **argv)
{
    if (argc < 2) {
        usage(stderr);
        return EXIT_USAGE;
    }
    for (int i = 1; i < argc && strcmp(argv[i], "--"); i++)
        if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            usage(stdout);
            return EXIT_OK;
        }
    const char *cmd;
    Options o;
    int verbose = 0;
    if (!parseCommandLine(argc, argv, &cmd, &o, &verbose))
        return EXIT_USAGE;
    if (!cmd || strlen(cmd) != 1 || !strchr("cadlxt", cmd[0])) {
        if (cmd)
            warn("unknown command %s (see qar --help)", cmd);
        else
            warn("no command given (see qar --help)");
        return EXIT_USAGE;
    }
    g_progress = verbose || isatty(fileno(stderr));
    if (o.args.empty()) {
        warn("no archive given (see qar --help)");
        return EXIT_USAGE;
    }
    const char *archive = o.args[0];
    o.args.erase(o.args.begin());
    if (o.listfile >= 0 && !strchr("ca", cmd[0])) {
        warn("--listfile and --no-listfile are options of c and a (see qar --help)");
        return EXIT_USAGE;
    }
    if (o.listfile == 0 && strchr("ca", cmd[0]))
        warn("%s: without a listfile the names of a new archive cannot be listed, checked or extracted", archive);
    if (o.listfile != 0)
        o.openFlags |= QAR_OPEN_LISTFILE;
    int packOptions = o.addFlags || o.as;
    switch (cmd[0]) {
    case 'c':
        if (o.args.size() != 1 || o.as || o.dir)
            break;
        return createArchive(archive, o.args[0], o);
    case 'a':
        if (o.args.empty() || o.dir || (o.as && o.args.size() != 1))
            break;
        return addToArchive(archive, o);
    case 'd':
        if (o.args.empty() || packOptions || o.dir)
            break;
        return deleteFromArchive(archive, o);
    case 'l':
        if (!o.args.empty() || packOptions || o.dir)
            break;
        return listArchive(archive);
    case 'x':
        if (packOptions)
            break;
        return extractArchive(archive, o.dir, o.args);
    case 't':
        if (!o.args.empty() || packOptions || o.dir)
            break;
        return verifyArchive(archive);
    }
    warn("wrong arguments for %s (see qar --help)", cmd);
    return EXIT_USAGE;
}

int main(int argc, char **argv)
{
#ifdef _WIN32
    /* A console tool shows no box: no "insert a disk" prompt of the
       system for a drive without its medium, no fault dialog. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#endif
    /* Nor the support library's fatal box: its text is a line on stderr. */
    KErrSetConsoleMode(1, "qar: fatal: ");
    /* A failed read and a sector that does not unpack are reported per
       file, not fatal to the whole run as they are to the installer. */
    KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    KFileSetUnpackErrorMode(KFILE_UNPACK_ERRORS_RETURN);
    catchInterrupts();
    int code = run(argc, argv);
    fflush(stdout);
    KFileShutdown();
    return code;
}
