/* Script: the reader shared by the visual script and the install script.
 *
 * It owns everything below the statement level: a stack of nested source
 * texts ("@name" pulls in another text), characters, comments, words and
 * punctuation, quoting, the substitution of symbol values "$(name)" and
 * registry values "${root key value}" into the unread text, numbers, word
 * lists, the "if" statement and the skipping of blocks, and the parse loop
 * that hands each statement to the derived reader. Statements take effect
 * as soon as they are read: a substitution sees the symbols as they are at
 * that moment.
 *
 * Every syntax error is fatal: the message names the text and its line,
 * the derived reader's closeAll runs, and the program ends with exit code
 * 1. A text that cannot be loaded is reported as an install error and is
 * not fatal.
 *
 * Texts are loaded through the program's text loader (the media cache,
 * install/shell/Seams.h); the reader includes no Windows header and also
 * builds natively for the fuzzer. */
#ifndef SCRIPT_SCRIPT_H
#define SCRIPT_SCRIPT_H

#include <stddef.h>
#include <stdint.h>

#define SCRIPT_MAX_SOURCES 16    /* the main text and 15 nested inclusions */
/* Texts one reader loads in all. A text ends (and leaves the stack) as soon
 * as its last character is read, so a text whose last word includes it
 * again would never fill the stack; this bound ends such a loop. */
#define SCRIPT_MAX_TEXTS 4096
#define SCRIPT_WORD_SIZE 260     /* words: 259 characters and the NUL */
#define SCRIPT_WORD_LIST_SIZE 4096

/* Token kinds besides the punctuation ( ) , ; = { }, which are their own
 * character codes. */
#define TOKEN_END 256              /* end of all input */
#define TOKEN_WORD 257
#define TOKEN_NUMBER 258           /* only asked for: readNumber */
#define TOKEN_INCLUDE_FAILED 300   /* the text of an "@" cannot be loaded */

/* Word characters besides ASCII letters and digits. */
#define WORD_PUNCTUATION "\"\\.:_-$"

/* The end-of-input character: a Ctrl-Z ends all input wherever it stands,
 * and peekChar gives it once the stack is empty. */
#define SCRIPT_EOF 26

struct ScriptSource {
    char *name;       /* as requested; named in error messages */
    int32_t line;     /* 1 for the first line */
    char *buffer;     /* private copy, replaced by each substitution */
    char *cursor;     /* the next unread character */
    /* The text before this point was put in by a substitution: a "$" in it
       is an ordinary character, so a value is never substituted again and
       the text cannot grow without bound. */
    char *literalEnd;
};

class Script {
public:
    /* Pushes the named text; a null name gives code 87 and an empty stack. */
    explicit Script(const char *name);
    virtual ~Script();

    /* Releases every text; derived readers first undo what they did. While
       it runs for a reported error, reportText is that error's text (else
       null), for readers that report the error themselves. */
    virtual void closeAll();
    const char *reportText;
    /* One statement that starts with this token; 0 stops the run. */
    virtual int handleStatement(int kind, const char *text) = 0;

    /* Loads the named text on top of the stack. Fails with code 87 for a
       null name, a full stack or SCRIPT_MAX_TEXTS loaded (no message); a text that cannot be loaded
       is reported and leaves the stack as it was. */
    int pushSource(const char *name);
    /* Drops the top text; an empty stack gives code 87 and 0. */
    int popSource();

    /* The next character (carriage returns are invisible; the end of a
       text continues the one below; SCRIPT_EOF at the end of all input). */
    int peekChar();
    /* Consumes it and keeps it as lastChar. The end of input is never
       consumed, so it stays the end. */
    int takeChar();
    void skipToLineEnd();
    void skipSpace();

    /* The next token; its text goes to buffer when size is not 0 (size
       counts the NUL). Words longer than size - 1 are fatal. */
    int nextToken(char *buffer, size_t size);
    /* nextToken, fatal "unexpected token." when the kind differs. */
    void expect(int kind, char *buffer, size_t size);
    void expectChar(int ch);
    /* A KMemAlloc copy of the next token, which must be a word. */
    char *readName();
    /* Reads a word (kind is TOKEN_NUMBER) and converts it: hexadecimal
       when it has more than two characters and the second is x or X, else
       decimal. 1 when it converted; otherwise *dest is left as it was. */
    int readNumber(int kind, int32_t *dest);
    /* Words up to ";" as a KMemAlloc word list (each word with its NUL,
       one more NUL at the end, at most SCRIPT_WORD_LIST_SIZE bytes);
       punctuation on the way is kept as one-character words. */
    char *readWordList();

    /* 1 when all input was read, 0 when a statement or an inclusion failed
       or there is no text. */
    int run();
    /* After the word "if": the condition and its block. 1, or 0 when a
       statement of the block failed. */
    int parseIf();
    /* Skips a block in braces without substitutions or inclusions. */
    void skipBlock();

    [[noreturn]] void reportError(const char *message);
    [[noreturn]] void errUnexpectedToken();
    [[noreturn]] void errTokenTooLong();
    [[noreturn]] void errUnrecognizedToken();
    [[noreturn]] void errUndefinedSymbol(const char *name);
    [[noreturn]] void errCannotReference();
    [[noreturn]] void errUnrecognizedSymbolType();
    [[noreturn]] void errUnrecognizedRegistryType();
    [[noreturn]] void errCannotOpenFile(const char *path);

    ScriptSource sources[SCRIPT_MAX_SOURCES];  /* 0 is the outermost text */
    ScriptSource *current;                     /* the top one, or null */
    unsigned count;
    int lastChar;
    int skipping;  /* inside skipBlock: no substitutions or inclusions */

private:
    /* Nesting of substitutions and inclusion names read inside a token;
       bounded so that a hostile text cannot exhaust the stack. */
    int nesting;
    int reporting;     /* set once reportError has begun */
    unsigned loaded;   /* texts pushed so far */

    void readWord(char *buffer, size_t size);
    void substitute();
    void insertText(const char *text, int quoted);
    void enterNested();
};

/* The registry value types the reader substitutes (the Windows values). */
#define SCRIPT_REG_SZ     1u
#define SCRIPT_REG_BINARY 3u
#define SCRIPT_REG_DWORD  4u

/* Reads value of key under the root key named root ("HKEY_LOCAL_MACHINE"
 * and the other four predefined names, exactly as written) into data,
 * which holds *size bytes. 1 with *type and the byte count in *size; 0
 * when the root is unknown, the key cannot be opened, the value is not
 * there or does not fit. The core's one Windows file (ScriptReg.cpp)
 * defines it. */
int scriptRegQuery(const char *root, const char *key, const char *value, uint32_t *type,
                   void *data, uint32_t *size);

#endif
