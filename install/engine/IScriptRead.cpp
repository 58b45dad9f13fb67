/*
 * Turns each statement of the install script into one call of a virtual hook. handleStatement
 * picks a reading method by the statement's first word; that method pulls the remaining tokens
 * into stack buffers and hands them to the derived class, while string and dword set their symbol
 * directly. A result of 0 fails the statement, whereas errUnexpectedToken does not return, which
 * is why some methods end with it instead of a return. Texts passed to a hook live only for that
 * call, so a hook must copy what it keeps.
 */
#include "kettle/KPortable.h"
#include "install/engine/IScriptRead.h"
#include "install/script/STable.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

static const char kModule[] = "IScriptRead";

// A word's index is the box number that onMessagePrompt receives, so changing the order changes
// which box a script gets.
const char *const promptBoxWords[PROMPT_BOX_KINDS] = {"ok", "okcancel", "yesno", "yesnocancel", "retrycancel",
                                                       "abortretryignore"};

struct FlagWord {
    const char *word;
    uint32_t bit;
};

// The null word ends the table for flagBit. Words must be lower case here, because flagBit
// compares exactly and its callers fold the script's word first.
static const FlagWord blockFlags[] = {
    {"persistent", BLOCK_PERSISTENT}, {"archived", BLOCK_ARCHIVED},     {"created", BLOCK_CREATED},
    {"link", BLOCK_LINK},             {"createqar", BLOCK_CREATE_QAR}, {"system", BLOCK_SYSTEM},
    {"killonreboot", BLOCK_KILL_REBOOT}, {"qarraw", BLOCK_QAR_RAW},   {NULL, 0}};

/* "encryptfile" and "volume" take the next word as the entry's extra. */
static const FlagWord entryFlags[] = {
    {"persistent", BLOCK_PERSISTENT}, {"archived", BLOCK_ARCHIVED},       {"created", BLOCK_CREATED},
    {"link", BLOCK_LINK},             {"system", BLOCK_SYSTEM},           {"killonreboot", BLOCK_KILL_REBOOT},
    {"qarraw", BLOCK_QAR_RAW},        {"encryptfile", BLOCK_ENCRYPT},     {"volume", BLOCK_VOLUME},
    {NULL, 0}};

// Gives 0 for an unknown word, which callers treat as a syntax error, so no table entry may carry
// a bit of 0.
static uint32_t flagBit(const FlagWord *table, const char *word)
{
    for (; table->word; table++)
        if (!strcmp(table->word, word))
            return table->bit;
    return 0;
}

static int is(const char *word, const char *keyword)
{
    return KStrEqualNoCase(word, keyword);
}

static char *copyText(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)KMemAlloc(n, kModule, __LINE__, 0);
    memcpy(copy, text, n);
    return copy;
}

static void freeText(char *text)
{
    if (text)
        KMemFree(text, kModule, __LINE__, 0);
}

/* The next token, which must be a word, into a SCRIPT_WORD_SIZE buffer. */
void IScriptReader::readWordToken(char *word)
{
    expect(TOKEN_WORD, word, SCRIPT_WORD_SIZE);
}

// The reading methods without a result can fail only through a fatal error, so returning from them
// counts as success and gives 1.
int IScriptReader::handleStatement(int kind, const char *text)
{
    if (kind != TOKEN_WORD)
        errUnexpectedToken();
    if (is(text, "fileblock"))
        return readFileBlock();
    if (is(text, "movefile"))
        return readMove(0);
    if (is(text, "deletefile"))
        return readMove(1);
    if (is(text, "controlflag")) {
        readControl();
        return 1;
    }
    if (is(text, "string")) {
        readString();
        return 1;
    }
    if (is(text, "dword")) {
        readDword();
        return 1;
    }
    if (is(text, "prompt"))
        return readPrompt();
    if (is(text, "uninstallfile"))
        return readUninstallFile();
    if (is(text, "install"))
        return readInstall();
    if (is(text, "fail"))
        return readFail();
    if (is(text, "browse"))
        return readBrowse();
    if (is(text, "regblock") || is(text, "link") || is(text, "exec") || is(text, "regset")) {
        /* Not part of this build: the script cannot be carried out. */
        KErrSetCode(KERR_NOT_SUPPORTED);
        return 0;
    }
    errUnexpectedToken();
}

// Copes with a half-read block: a null array, and entries whose name or extra is still null.
static void freeEntries(TFName *entries, unsigned count)
{
    for (unsigned i = 0; i < count; i++) {
        freeText(entries[i].name);
        freeText(entries[i].extra);
    }
    if (entries)
        KMemFree(entries, kModule, __LINE__, 0);
}

int IScriptReader::readFileBlock()
{
    char source[SCRIPT_WORD_SIZE], destination[SCRIPT_WORD_SIZE], word[SCRIPT_WORD_SIZE];
    readWordToken(source);
    expectChar('=');
    readWordToken(destination);

    // Flag words run up to the opening brace. An included file that fails here is a syntax error,
    // unlike inside the braces, where it only fails the statement.
    uint32_t flags = 0;
    for (;;) {
        int kind = nextToken(word, sizeof word);
        if (kind == '{')
            break;
        if (kind != TOKEN_WORD)
            errUnexpectedToken();
        KStrLower(word);
        uint32_t bit = flagBit(blockFlags, word);
        if (!bit)
            errUnexpectedToken();
        flags |= bit;
    }
    // The hook gets the block's own flags, the entries a derived set: createqar becomes
    // BLOCK_IN_QAR and is itself masked out. With "persistent createqar" flags is 0x0011,
    // inherited becomes 0x0031 and, after the mask 0x7FEF, 0x0021.
    uint32_t inherited = flags;
    if (flags & BLOCK_CREATE_QAR)
        inherited |= BLOCK_IN_QAR;
    inherited &= BLOCK_INHERITED;

    /* The entries; a failed inclusion anywhere in the block discards them
       and fails the statement. */
    TFName *entries = NULL;
    unsigned count = 0, room = 0;
    for (;;) {
        int kind = nextToken(word, sizeof word);
        if (kind == '}')
            break;
        if (kind == TOKEN_INCLUDE_FAILED)
            goto failed;
        if (kind != TOKEN_WORD && kind != '(')
            errUnexpectedToken();
        // The array grows 0, 8, 16, 32 and so on. It may move when it grows, so the entry pointer
        // is taken only afterwards.
        if (count == room) {
            room = room ? room * 2 : 8;
            entries = (TFName *)KMemReAlloc(entries, room * sizeof *entries, kModule, __LINE__, 0);
        }
        // The entry is counted before its name is read, so both pointers must be null at once;
        // otherwise a failed inclusion would make freeEntries free garbage.
        TFName *e = &entries[count++];
        e->name = NULL;
        e->extra = NULL;
        e->flags = inherited;
        if (kind == TOKEN_WORD) {
            e->name = copyText(word);
            continue;
        }
        kind = nextToken(word, sizeof word);
        if (kind == TOKEN_INCLUDE_FAILED)
            goto failed;
        if (kind != TOKEN_WORD)
            errUnexpectedToken();
        e->name = copyText(word);
        // Words up to the closing parenthesis can only add bits; an entry cannot switch off a flag
        // it inherited from the block.
        for (;;) {
            kind = nextToken(word, sizeof word);
            if (kind == ')')
                break;
            if (kind == TOKEN_INCLUDE_FAILED)
                goto failed;
            if (kind != TOKEN_WORD)
                errUnexpectedToken();
            KStrLower(word);
            uint32_t bit = flagBit(entryFlags, word);
            if (!bit)
                errUnexpectedToken();
            e->flags |= bit;
            if (bit == BLOCK_ENCRYPT || bit == BLOCK_VOLUME) {
                kind = nextToken(word, sizeof word);
                if (kind == TOKEN_INCLUDE_FAILED)
                    goto failed;
                if (kind != TOKEN_WORD)
                    errUnexpectedToken();
                // Both words share the one extra field, so the text of an earlier one is released
                // before it is replaced.
                freeText(e->extra);
                e->extra = copyText(word);
            }
        }
    }
    {
        // The inner braces keep ok out of scope at the failed label, since C++ forbids a goto past
        // an initialised variable into its scope. An empty block reaches the hook with a null
        // array and a count of 0.
        int ok = onFileBlock(source, destination, flags, entries, count);
        freeEntries(entries, count);
        return ok;
    }
failed:
    freeEntries(entries, count);
    return 0;
}

// Reads movefile and deletefile alike; a null destination is what tells the hook to delete.
int IScriptReader::readMove(int deleting)
{
    char from[SCRIPT_WORD_SIZE], to[SCRIPT_WORD_SIZE];
    readWordToken(from);
    if (deleting) {
        expectChar(';');
        return onMove(from, NULL);
    }
    readWordToken(to);
    expectChar(';');
    return onMove(from, to);
}

void IScriptReader::readControl()
{
    static const char *const words[] = {"nop", "canceloff", "critical", "noncritical"};
    char word[SCRIPT_WORD_SIZE];
    readWordToken(word);
    KStrLower(word);
    // The index of the word is the kind given to the hook: nop 0, canceloff 1, critical 2,
    // noncritical 3. The semicolon is checked first, so a malformed statement has no effect.
    for (uint32_t kind = 0; kind < 4; kind++)
        if (!strcmp(word, words[kind])) {
            expectChar(';');
            onControl(kind);
            return;
        }
    errUnexpectedToken();
}

void IScriptReader::readString()
{
    char name[SCRIPT_WORD_SIZE], value[SCRIPT_WORD_SIZE];
    readWordToken(name);
    KStrLower(name);
    expectChar('=');
    readWordToken(value);
    expectChar(';');
    // The name is folded to lower case but the value keeps its case. The symbol gets a heap copy,
    // which is not freed here, because value ends with this call.
    symSet(name, SYM_STRING, copyText(value));
}

void IScriptReader::readDword()
{
    char name[SCRIPT_WORD_SIZE];
    readWordToken(name);
    KStrLower(name);
    expectChar('=');
    // The number goes to the heap because symSet is given its address, which must outlive this
    // call.
    int32_t *cell = (int32_t *)KMemAlloc(sizeof *cell, kModule, __LINE__, 0);
    *cell = 0;  /* what a word that is no number gives */
    readNumber(TOKEN_NUMBER, cell);
    expectChar(';');
    symSet(name, SYM_INTEGER, cell);
}

int IScriptReader::readPrompt()
{
    char kind[SCRIPT_WORD_SIZE];
    readWordToken(kind);
    KStrLower(kind);
    if (!strcmp(kind, "directory")) {
        char name[SCRIPT_WORD_SIZE];
        int32_t size = 0;
        readWordToken(name);
        KStrLower(name);
        readNumber(TOKEN_NUMBER, &size);
        expectChar(';');
        return onDirectoryPrompt(name, size);
    }
    if (!strcmp(kind, "directx")) {
        /* The DirectX question is not part of this build. */
        KErrSetCode(KERR_NOT_SUPPORTED);
        return 0;
    }
    // The kind was folded above, so an exact comparison is enough; a word that matches no box
    // falls through to the syntax error.
    for (unsigned box = 0; box < PROMPT_BOX_KINDS; box++) {
        if (strcmp(kind, promptBoxWords[box]))
            continue;
        char text[SCRIPT_WORD_SIZE], caption[SCRIPT_WORD_SIZE], name[SCRIPT_WORD_SIZE];
        readWordToken(text);
        readWordToken(caption);
        // The name is optional, so this token is either the name or already the semicolon. After a
        // name the next token is folded to a semicolon or 0, which lets one check below serve both
        // forms.
        int t = nextToken(name, sizeof name);
        int named = t == TOKEN_WORD;
        if (named)
            t = nextToken(NULL, 0) == ';' ? ';' : 0;
        if (t != ';')
            errUnexpectedToken();
        if (named)
            KStrLower(name);
        return onMessagePrompt(box, text, caption, named ? name : NULL);
    }
    errUnexpectedToken();
}

int IScriptReader::readUninstallFile()
{
    char path[SCRIPT_WORD_SIZE];
    readWordToken(path);
    if (!onUninstallFile(path))
        return 0;
    expectChar(';');
    return 1;
}

int IScriptReader::readInstall()
{
    char word[SCRIPT_WORD_SIZE];
    readWordToken(word);
    if (!is(word, "directx"))
        errUnexpectedToken();
    expectChar(';');
    return onInstallDirectX();
}

// Gives 0 in each form, so a fail statement ends as a failed one even when its syntax is right.
int IScriptReader::readFail()
{
    char text[SCRIPT_WORD_SIZE], caption[SCRIPT_WORD_SIZE];
    int kind = nextToken(text, sizeof text);
    if (kind == ';') {
        onFail(NULL, NULL);
        return 0;
    }
    if (kind != TOKEN_WORD)
        errUnexpectedToken();
    kind = nextToken(caption, sizeof caption);
    if (kind == TOKEN_WORD)
        expectChar(';');
    else if (kind != ';')
        errUnexpectedToken();
    // kind still holds the token after the text: a word means a caption was read, a semicolon
    // means there is none and the hook gets null.
    onFail(text, kind == TOKEN_WORD ? caption : NULL);
    return 0;
}

int IScriptReader::readBrowse()
{
    char *words = readWordList();
    onBrowse(words);
    // The list belongs to this method and is gone after the hook returns.
    KMemFree(words, kModule, __LINE__, 0);
    return 1;
}
