/*
 * Reads script text from a stack of sources and turns it into tokens, while substitutions rewrite
 * the unread part of the top source. Control goes from run to nextToken and on to the derived
 * class's handleStatement, with parseIf taking over at the word "if". Characters are read with
 * peekChar and takeChar, and a peek can drop finished sources, so current may change or become
 * null across it. Syntax errors end in reportError, which does not return, so nesting is lowered
 * only on the normal path.
 */
#include "kettle/KPortable.h"

#include "install/script/Script.h"
#include "install/script/STable.h"
#include "install/script/predefs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/Seams.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KOs.h"
#include "kettle/KStr.h"
#include "resources/resource.h"

static const char kModule[] = "Script";

/* Substitutions and inclusion names read inside a token, one within the
 * other: far more than any script needs, few enough for the stack. */
#define MAX_NESTING 32

/* Registry values are read with a buffer of this size. */
#define REG_VALUE_SIZE 4096

static const char *loadText(const char *name, uint32_t *size)
{
    return seamLoadText(name, size);
}

// The test for zero is needed because strchr also finds the terminator of its string. Bytes from
// 128 up are refused, so they end an unquoted word; inside quotes readWord takes them without
// asking here.
static int isWordChar(int ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           (ch && ch < 128 && strchr(WORD_PUNCTUATION, ch));
}

// Newlines count as space, so a statement may run over several lines.
static int isSpace(int ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

static int isPunctuation(int ch)
{
    return ch && ch < 128 && strchr("(),;={}", ch);
}

static char *copyOf(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)KMemAlloc(n, kModule, __LINE__, 0);
    memcpy(copy, text, n);
    return copy;
}

Script::Script(const char *name)
{
    memset(sources, 0, sizeof sources);
    current = NULL;
    count = 0;
    lastChar = 0;
    skipping = 0;
    nesting = 0;
    reporting = 0;
    reportText = NULL;
    loaded = 0;
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    // Comes last because it depends on count and loaded being zero. If the load fails, current
    // stays null and run returns 0.
    pushSource(name);
}

// The derived part is already gone here, so a derived closeAll cannot be reached; a reader that
// must undo something has to do it before this point.
Script::~Script()
{
    while (count)
        popSource();
}

void Script::closeAll()
{
    while (count)
        popSource();
}

// Fills the slot above the top but raises count only once the text is there, so a failure has just
// the name to give back. popSource does not lower loaded, which makes it a limit on all inclusions
// together, where count limits their depth.
int Script::pushSource(const char *name)
{
    if (!name || count >= SCRIPT_MAX_SOURCES || loaded >= SCRIPT_MAX_TEXTS) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    ScriptSource *src = &sources[count];
    src->name = copyOf(name);
    src->line = 1;

    /* A loader that does not know the length leaves it at the maximum. */
    uint32_t size = UINT32_MAX;
    const char *text = loadText(name, &size);
    /* KOsGetLastError is the system's GetLastError on Windows. */
    uint32_t code = text ? 0 : KOsGetLastError();
    if (!text) {
        /* A string symbol of the name can stand for the real file name. */
        Symbol *s = symLookup(name);
        if (s && symKind(s) == SYM_STRING && symValue(s)) {
            size = UINT32_MAX;
            text = loadText((const char *)symValue(s), &size);
            if (!text)
                code = KOsGetLastError();
        }
    }
    if (!text) {
        char message[GH_TEXT_SIZE];
        buildErrorText(kModule, 92, code, message, IDS_CANT_READ_DATA_FILE, name);
        KMemFree(src->name, kModule, __LINE__, 0);
        src->name = NULL;
        reportInstallError(IDD_ERROR, message);
        // Set after the report, so the caller finds the load's code whatever the reporting did to
        // it.
        KErrSetCode(code);
        return 0;
    }

    // Stops at the first NUL or at the loader's length, whichever comes first. The text needs its
    // own copy with a NUL added because peekChar finds the end by that NUL and insertText frees
    // and replaces the buffer.
    size_t length = strnlen(text, size);
    src->buffer = (char *)KMemAlloc(length + 1, kModule, __LINE__, 0);
    memcpy(src->buffer, text, length);
    src->buffer[length] = 0;
    src->cursor = src->buffer;
    src->literalEnd = src->buffer;
    current = src;
    count++;
    loaded++;
    return 1;
}

int Script::popSource()
{
    if (!count) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    ScriptSource *src = &sources[--count];
    KMemFree(src->name, kModule, __LINE__, 0);
    KMemFree(src->buffer, kModule, __LINE__, 0);
    // Clearing the slot leaves no pointers to the freed name and buffer. Code holding a
    // ScriptSource pointer across a read must fetch current again.
    memset(src, 0, sizeof *src);
    current = count ? &sources[count - 1] : NULL;
    return 1;
}

// Does not move past the character it returns, but does step over carriage returns and pop each
// text whose end it meets. A Ctrl-Z is returned like any other character and, as takeChar will not
// pass it, the texts below it are never reached.
int Script::peekChar()
{
    while (current) {
        unsigned char ch = (unsigned char)*current->cursor;
        if (!ch) {
            popSource();
        } else if (ch == '\r') {
            current->cursor++;
        } else {
            return ch;
        }
    }
    return SCRIPT_EOF;
}

int Script::takeChar()
{
    int ch = peekChar();
    if (current && ch != SCRIPT_EOF)
        current->cursor++;
    // The line goes up only when its newline is consumed, so an error raised right after the last
    // token of a line still names that line.
    if (ch == '\n' && current)
        current->line++;
    lastChar = ch;
    return ch;
}

void Script::skipToLineEnd()
{
    if (!current || !current->cursor) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    for (;;) {
        int ch = takeChar();
        if (ch == '\n' || ch == SCRIPT_EOF)
            return;
    }
}

void Script::skipSpace()
{
    while (isSpace(peekChar()))
        takeChar();
}

/* Call after peekChar: the character under the cursor came from a
 * substitution. */
static int inLiteral(const ScriptSource *src)
{
    return src && src->cursor < src->literalEnd;
}

// The 33rd open level is fatal. Callers lower nesting themselves once the inner tokens have been
// read.
void Script::enterNested()
{
    if (++nesting > MAX_NESTING)
        errTokenTooLong();
}

// Quotes are dropped and merely switch the mode, so one word can mix quoted and bare parts: a"b
// c"d gives ab cd. Inside quotes spaces, punctuation and "$" are plain characters. With no buffer
// the word is consumed without a length limit, which is how skipped blocks are read.
void Script::readWord(char *buffer, size_t size)
{
    int store = buffer && size;
    size_t n = 0;
    int inQuote = 0;
    for (;;) {
        int ch = peekChar();
        if (inQuote) {
            /* The input ends inside the quote: the word can never be
               complete (this also stops a skipped block from running on
               for ever). */
            if (ch == SCRIPT_EOF)
                errTokenTooLong();
        } else if (!isWordChar(ch)) {
            break;
        }
        if (ch == '"') {
            takeChar();
            inQuote = !inQuote;
            continue;
        }
        // substitute puts the value in front of the unread text, and the loop then reads it as
        // more of the same word. While skipping, only the "$" is dropped and the text after it is
        // read as it stands.
        if (ch == '$' && !inQuote && !inLiteral(current)) {
            takeChar();
            if (!skipping)
                substitute();
            continue;
        }
        if (store) {
            if (n + 1 >= size)
                errTokenTooLong();
            buffer[n++] = (char)ch;
        }
        takeChar();
    }
    if (store)
        buffer[n] = 0;
}

// Loops until something can be returned: comments, substitutions and successful inclusions only
// change what is read next and start the search again. Callers therefore see the resulting tokens,
// not where they came from.
int Script::nextToken(char *buffer, size_t size)
{
    int store = buffer && size;
    if (store)
        buffer[0] = 0;
    for (;;) {
        skipSpace();
        int ch = peekChar();
        if (ch == 0 || ch == SCRIPT_EOF)
            return TOKEN_END;
        if (ch == '$' && !inLiteral(current)) {
            takeChar();
            if (!skipping)
                substitute();
            continue;
        }
        if (isPunctuation(ch)) {
            if (store) {
                if (size < 2)
                    errTokenTooLong();
                buffer[0] = (char)ch;
                buffer[1] = 0;
            }
            takeChar();
            return ch;
        }
        // A slash is not a word character, so outside quotes it can only begin a comment; a single
        // one is fatal. It also ends a word, so a comment may follow one without a space.
        if (ch == '/') {
            takeChar();
            if (peekChar() == '/') {
                skipToLineEnd();
                continue;
            }
            errUnrecognizedToken();
        }
        if (ch == '@') {
            takeChar();
            if (skipping)
                continue;
            char name[SCRIPT_WORD_SIZE];
            // Reading the name can itself meet "$" or another "@", which comes back into
            // nextToken, so the depth is counted here.
            enterNested();
            expect(TOKEN_WORD, name, sizeof name);
            nesting--;
            // The new text goes on top, so the next token comes from its start. The rest of the
            // including text waits below until the new one is used up.
            if (pushSource(name))
                continue;
            return TOKEN_INCLUDE_FAILED;
        }
        if (isWordChar(ch)) {
            readWord(buffer, size);
            return TOKEN_WORD;
        }
        takeChar();
        errUnrecognizedToken();
    }
}

void Script::expect(int kind, char *buffer, size_t size)
{
    if (nextToken(buffer, size) != kind)
        errUnexpectedToken();
}

void Script::expectChar(int ch)
{
    char scratch[SCRIPT_WORD_SIZE];
    expect(ch, scratch, sizeof scratch);
}

char *Script::readName()
{
    char word[SCRIPT_WORD_SIZE];
    expect(TOKEN_WORD, word, sizeof word);
    return copyOf(word);
}

int Script::readNumber(int kind, int32_t *dest)
{
    if (kind != TOKEN_NUMBER || !dest) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    char word[SCRIPT_WORD_SIZE];
    expect(TOKEN_WORD, word, sizeof word);
    // Base 16 accepts the 0x prefix, so "0x1F" gives 31. Values are cut to 32 bits at the top and
    // then taken as signed: "0xFFFFFFFF" and anything larger give -1.
    if (strlen(word) > 2 && (word[1] == 'x' || word[1] == 'X')) {
        char *end;
        unsigned long long v = strtoull(word, &end, 16);
        if (end == word)
            return 0;
        *dest = (int32_t)(uint32_t)(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
        return 1;
    }
    return symParseDecimal(word, dest);
}

// The caller owns the block. For the input a , b; the list is "a", "," and "b", each with its NUL:
// used reaches 6 and list[6] gets the closing NUL. The first token must be a word, so an empty
// list is fatal.
char *Script::readWordList()
{
    char word[SCRIPT_WORD_SIZE];
    int kind = nextToken(word, sizeof word);
    if (kind != TOKEN_WORD)
        errUnexpectedToken();
    char *list = (char *)KMemAlloc(SCRIPT_WORD_LIST_SIZE, kModule, __LINE__, KMEM_ZEROFILL);
    size_t used = 0;
    while (kind != ';') {
        /* Without its ";" the list can never end. */
        if (kind == TOKEN_END)
            errTokenTooLong();
        /* A failed inclusion has been reported; the list goes on with the
           text that named it. */
        if (kind != TOKEN_INCLUDE_FAILED) {
            size_t n = strlen(word);
            /* The word, its NUL and the list's final NUL must fit. */
            if (used + n + 2 > SCRIPT_WORD_LIST_SIZE)
                errTokenTooLong();
            memcpy(list + used, word, n + 1);
            used += n + 1;
        }
        kind = nextToken(word, sizeof word);
    }
    list[used] = 0;
    return list;
}

// Builds a new buffer from the value and the unread rest; what was already read is dropped. For
// the value ab in quotes before a rest of 2 characters, added is 4 and the buffer takes 7 bytes
// with its NUL. literalEnd then lies 4 past the start, further if earlier inserted text is still
// unread.
void Script::insertText(const char *text, int quoted)
{
    if (!current)
        errUnexpectedToken();
    size_t textLength = strlen(text);
    size_t added = textLength + (quoted ? 2 : 0);
    size_t rest = strlen(current->cursor);
    /* Unread text of an earlier substitution stays literal. */
    size_t stillLiteral =
        current->literalEnd > current->cursor ? (size_t)(current->literalEnd - current->cursor) : 0;
    char *buffer = (char *)KMemAlloc(added + rest + 1, kModule, __LINE__, 0);
    char *p = buffer;
    if (quoted)
        *p++ = '"';
    memcpy(p, text, textLength);
    p += textLength;
    if (quoted)
        *p++ = '"';
    // The rest must be copied before the old buffer is freed, because cursor points into it. The
    // extra byte carries the NUL over.
    memcpy(p, current->cursor, rest + 1);
    KMemFree(current->buffer, kModule, __LINE__, 0);
    current->buffer = buffer;
    current->cursor = buffer;
    current->literalEnd = buffer + added + stillLiteral;
}

// Called with the "$" already consumed. Reads the whole reference first and inserts the value
// afterwards, so the value lands directly before the text that followed the closing bracket. The
// names inside may use "$" themselves, as in $($(a)), where the inner value becomes the outer
// name.
void Script::substitute()
{
    char token[SCRIPT_WORD_SIZE];
    enterNested();
    int kind = nextToken(token, sizeof token);
    if (kind == '(') {
        char name[SCRIPT_WORD_SIZE];
        expect(TOKEN_WORD, name, sizeof name);
        expectChar(')');
        KStrLower(name);
        Symbol *s = symFind(name);
        if (!s || !symValue(s))
            errUndefinedSymbol(name);
        uint32_t symbolKind = symKind(s);
        if (symbolKind == SYM_STRING) {
            // The quotes keep a value with spaces or punctuation in one word: with C:\My Dir in
            // dir, $(dir)\sub is read as C:\My Dir\sub. An empty value still gives a word, an
            // empty one.
            insertText((const char *)symValue(s), 1);
        } else if (symbolKind == SYM_INTEGER) {
            char digits[16];
            KStrFormat(digits, sizeof digits, "%d", (int)*(const int32_t *)symValue(s));
            insertText(digits, 0);
        } else if (symbolKind >= SYM_BUTTON && symbolKind <= SYM_SCREEN) {
            errCannotReference();
        } else {
            errUnrecognizedSymbolType();
        }
    } else if (kind == '{') {
        char root[SCRIPT_WORD_SIZE], key[SCRIPT_WORD_SIZE], value[SCRIPT_WORD_SIZE];
        expect(TOKEN_WORD, root, sizeof root);
        expect(TOKEN_WORD, key, sizeof key);
        expect(TOKEN_WORD, value, sizeof value);
        expectChar('}');
        /* One byte beyond the read size: a string stored without its NUL
           still ends. */
        static char data[REG_VALUE_SIZE + 1];
        // One static buffer is enough although substitutions nest: inner ones are finished once
        // the three words and the bracket are read, and insertText copies the data before anything
        // else can use it.
        uint32_t type = 0, size = REG_VALUE_SIZE;
        memset(data, 0, sizeof data);
        /* The query lives in ScriptReg.cpp, the core's only Win32 file. */
        int found = scriptRegQuery(root, key, value, &type, data, &size);
        // A value that cannot be read is not an error; the script gets the bare word Invalid in
        // its place.
        if (!found) {
            insertText("Invalid", 0);
        } else if (type == SCRIPT_REG_SZ) {
            data[size < REG_VALUE_SIZE ? size : REG_VALUE_SIZE] = 0;
            insertText(data, 1);
        } else if (type == SCRIPT_REG_DWORD) {
            // Copied out because a char array need not be aligned for an int32_t. The number is
            // printed signed, so a stored 0xFFFFFFFF is inserted as -1.
            int32_t number;
            memcpy(&number, data, sizeof number);
            char digits[16];
            KStrFormat(digits, sizeof digits, "%d", (int)number);
            insertText(digits, 0);
        } else if (type == SCRIPT_REG_BINARY) {
            errCannotReference();
        } else {
            errUnrecognizedRegistryType();
        }
    } else {
        errUnexpectedToken();
    }
    nesting--;
}

// The opening brace is read before skipping is set, so it may still come from a substitution or an
// inclusion. Within the block the braces of "${...}" arrive as ordinary tokens and balance each
// other in depth, while a brace inside quotes is part of a word and is not counted.
void Script::skipBlock()
{
    expectChar('{');
    skipping = 1;
    int depth = 1;
    while (depth) {
        int kind = nextToken(NULL, 0);
        if (kind == '{') {
            depth++;
        } else if (kind == '}') {
            depth--;
        } else if (kind == TOKEN_END) {
            skipping = 0;
            errUnexpectedToken();
        }
    }
    skipping = 0;
}

int Script::run()
{
    if (!current)
        return 0;
    char token[SCRIPT_WORD_SIZE];
    for (;;) {
        int kind = nextToken(token, sizeof token);
        if (kind == TOKEN_END)
            return 1;
        if (kind == TOKEN_INCLUDE_FAILED)
            return 0;
        // Only a bare "if" at the start of a statement gets here; derived readers receive the
        // other words, the punctuation and so on through handleStatement.
        if (kind == TOKEN_WORD && KStrEqualNoCase(token, "if")) {
            if (!parseIf())
                return 0;
        } else if (!handleStatement(kind, token)) {
            return 0;
        }
    }
}

/* Nested "if" statements are followed with a count of open blocks rather
 * than by recursion, so that no depth of nesting can exhaust the stack. */
int Script::parseIf()
{
    char token[SCRIPT_WORD_SIZE];
    int open = 0;
    for (;;) {
        /* Here the word "if" has just been read. */
        if (!current)
            return 0;
        // A true condition opens a block and its statements are read below; a false one has its
        // block skipped at once. For "if A { if B { } }" with both true, open goes 1, 2, 1, 0 and
        // the last brace returns. If B is false, open stays 1 and reading goes on after the
        // skipped block.
        if (evaluateIfCondition(this)) {
            expectChar('{');
            open++;
        } else {
            skipBlock();
            if (!open)
                return 1;
        }
        for (;;) {
            int kind = nextToken(token, sizeof token);
            if (kind == '}') {
                if (!--open)
                    return 1;
                continue;
            }
            // Leaves the inner loop only, so the outer one evaluates the nested condition with
            // open unchanged.
            if (kind == TOKEN_WORD && KStrEqualNoCase(token, "if"))
                break;
            if (kind == TOKEN_INCLUDE_FAILED)
                return 0;
            if (!handleStatement(kind, token))
                return 0;
            /* The derived reader let the end of input pass: the block is
               still open and nothing more can close it. */
            if (kind == TOKEN_END)
                errUnexpectedToken();
        }
    }
}

// text is a local array, yet reportText may point to it because fatal ends the program before this
// frame is left. An error raised from within closeAll comes back here, finds reporting set and
// goes straight to fatal, so closeAll is not entered a second time.
void Script::reportError(const char *message)
{
    char text[GH_TEXT_SIZE];
    KStrCopy(text, sizeof text, message ? message : "");
    /* closeAll of a derived reader may itself run into an error: the first
       report is the one shown. */
    int again = reporting;
    reporting = 1;
    if (!again)
        reportText = text;
    if (current) {
        // Name and line are taken out first, since closeAll pops the sources and frees the name.
        char name[GH_PATH_SIZE];
        KStrCopy(name, sizeof name, current->name ? current->name : "");
        int line = current->line;
        if (!again)
            closeAll();
        fatal("Error in script file %s, line %d: %s", name, line, text);
    }
    if (!again)
        closeAll();
    fatal("Error in script file (location unknown): %s", text);
}

void Script::errUnexpectedToken() { reportError("unexpected token."); }
void Script::errTokenTooLong() { reportError("token too long."); }
void Script::errUnrecognizedToken() { reportError("unrecognized token."); }
void Script::errCannotReference() { reportError("cannot reference the specified type."); }
void Script::errUnrecognizedSymbolType() { reportError("unrecognized symbol type."); }
void Script::errUnrecognizedRegistryType() { reportError("unrecognized registry type."); }

void Script::errUndefinedSymbol(const char *name)
{
    char text[GH_TEXT_SIZE];
    KStrFormat(text, sizeof text, "undefined symbol (%s).", name ? name : "Name unknown");
    reportError(text);
}

void Script::errCannotOpenFile(const char *path)
{
    char text[GH_TEXT_SIZE];
    KStrFormat(text, sizeof text, "unable to open file (%s).", path ? path : "path unknown");
    reportError(text);
}
