/* The script reader against texts held by a test loader: tokens, words,
 * quoting, substitutions of symbols and of the real registry, inclusions,
 * numbers, word lists, "if" and the fatal reports of malformed and hostile
 * texts. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/script/STable.h"
#include "install/script/Script.h"
#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "script/ScriptTest.h"
#include "support/RegExact.h"
#include "support/UiDriver.h"

#include <stdio.h>
#include <map>
#include <string>
#include <vector>

// The same map the test loader answers from, so whatever a test stores here under a name is what
// the reader gets when it opens or includes that name.
static auto &texts = scriptTexts;

/* Records every statement token as "[word]" or the punctuation itself;
 * the word "fail" fails its statement. */
class Recorder : public Script {
public:
    // One entry per statement token, in the order the reader handed them over. The brackets keep a
    // quoted word such as ";" apart from the punctuation itself.
    std::vector<std::string> got;
    explicit Recorder(const char *name) : Script(name) {}
    // Kinds below 256 are punctuation and are recorded by their text. Another kind that is not a
    // word becomes its number in angle brackets, so an unexpected kind shows up in the comparison
    // instead of being lost. The token is stored before the result is decided, which is why a
    // failing statement still appears as "[fail]".
    int handleStatement(int kind, const char *text) override
    {
        if (kind == TOKEN_WORD)
            got.push_back("[" + std::string(text) + "]");
        else if (kind < 256)
            got.push_back(text);
        else
            got.push_back("<" + std::to_string(kind) + ">");
        return strcmp(text, "fail") != 0;
    }
    // Puts one space between entries and none at the ends; a reader that handed over nothing gives
    // the empty string.
    std::string joined() const
    {
        std::string all;
        for (const auto &g : got)
            all += (all.empty() ? "" : " ") + g;
        return all;
    }
};

/* The statements of text run as the main text "main"; the run's result in
 * *result. */
static std::string statementsOf(const std::string &text, int *result = NULL)
{
    // The text has to be stored before the Recorder exists, because the constructor already opens
    // the main text; run only continues from there.
    texts["main"] = text;
    Recorder r("main");
    int ok = r.run();
    if (result)
        *result = ok;
    return r.joined();
}

// A count of zero or less gives the empty string.
static std::string repeat(const std::string &s, int n)
{
    std::string out;
    while (n-- > 0)
        out += s;
    return out;
}

// Texts, symbols, the stop flag and the log are shared by the whole process, so the fixture puts
// them into a known state before a test and drops what could leak into the next one.
class ScriptReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Redirects the reader's loading of texts to the map. It must be in place before a test
        // constructs a reader.
        seams.loadText = scriptTestLoader;
        texts.clear();
        destroySymbols();
        // MissingTexts and If switch this off, so it is set again both here and in TearDown.
        stopOnError = 1;
        logReset();
    }
    void TearDown() override
    {
        uiScriptStop();
        destroySymbols();
        stopOnError = 1;
    }
};

TEST_F(ScriptReader, Tokens)
{
    // Embedded NULs need the std::string constructor with a length, as a plain literal would be
    // cut at the first one. The literals with \x1a and \xf1 are split or end in a letter beyond f
    // because a hex escape takes in every hex digit that follows. Quotes do not separate words: "a
    // b"xy"c d" is the single word a bxyc d.
    static const struct {
        const char *name;
        std::string text;
        const char *statements;
    } cases[] = {
        {"punctuation", "a(b,c);d={e}", "[a] ( [b] , [c] ) ; [d] = { [e] }"},
        {"white space and carriage returns", "\r\n a \t\v\f b\r\n\r", "[a] [b]"},
        {"word characters", "C:\\a.b_c-d", "[C:\\a.b_c-d]"},
        {"comment", "a // b c\nd", "[a] [d]"},
        {"comment on the last line", "a // b", "[a]"},
        {"quoted path with a space", "\"C:\\Program Files\"\\gh.exe", "[C:\\Program Files\\gh.exe]"},
        {"two quoted parts", "\"a b\"xy\"c d\"", "[a bxyc d]"},
        {"slash inside quotes", "\"a/b\"", "[a/b]"},
        {"quotes keep everything", "\"a\n;{$(x)}//@i\" b", "[a\n;{$(x)}//@i] [b]"},
        {"empty quotes", "\"\" x", "[] [x]"},
        {"bytes above 127 inside quotes", "\"a\xf1o\"", "[a\xf1o]"},
        {"Ctrl-Z ends all input", "a \x1a b", "[a]"},
        {"Ctrl-Z ends a word", "ab\x1a" "cd", "[ab]"},
        {"NUL ends the text", std::string("a\0b", 3), "[a]"},
        {"NUL first", std::string("\0a", 2), ""},
        {"empty text", "", ""},
    };
    for (const auto &c : cases) {
        // Starts at a value that is neither success nor failure, so the check below cannot pass on
        // a result that was not written.
        int result = -1;
        EXPECT_EQ(c.statements, statementsOf(c.text, &result)) << c.name;
        EXPECT_EQ(1, result) << c.name;
    }
}

TEST_F(ScriptReader, LinesAndCharacters)
{
    texts["main"] = "a\r\nb\n\"c\nd\"\n";
    Recorder r("main");
    EXPECT_EQ('a', r.peekChar());
    EXPECT_EQ('a', r.takeChar());
    EXPECT_EQ('\n', r.takeChar()) << "the carriage return is invisible";
    EXPECT_EQ('\n', r.lastChar);
    // The count moves on when the line feed is taken, not when the next character is.
    EXPECT_EQ(2, r.current->line);
    char word[SCRIPT_WORD_SIZE];
    EXPECT_EQ(TOKEN_WORD, r.nextToken(word, sizeof word));
    EXPECT_EQ(TOKEN_WORD, r.nextToken(word, sizeof word));
    EXPECT_STREQ("c\nd", word);
    EXPECT_EQ(4, r.current->line) << "a quoted line feed counts";
    EXPECT_EQ(TOKEN_END, r.nextToken(word, sizeof word));
    // Meeting the end of the last text also removes it from the stack, so the calls below run on
    // an empty reader and have to cope with that.
    EXPECT_EQ(0u, r.count);
    EXPECT_EQ(SCRIPT_EOF, r.peekChar());
    EXPECT_EQ(SCRIPT_EOF, r.takeChar());
    // Clearing the code first makes sure that the value checked afterwards comes from this call.
    KErrSetCode(0);
    r.skipToLineEnd();
    EXPECT_EQ(87u, KErrGetCode()) << "no text to skip in";
}

// 259 characters is the longest accepted word; 260 is fatal in MalformedTexts. The limit applies
// to the assembled word and not to its parts: the third one is 100 quoted characters followed by
// 159 bare ones.
TEST_F(ScriptReader, LongestWord)
{
    std::string word(259, 'w');
    EXPECT_EQ("[" + word + "] [" + word + "] [" + word + "]",
              statementsOf(word + " \"" + word + "\" \"" + word.substr(0, 100) + "\"" + word.substr(100)));
    /* A caller's smaller buffer bounds the word the same way. */
    texts["main"] = "abc";
    Recorder r("main");
    // Three characters and the terminating NUL fill this buffer exactly.
    char small[4];
    EXPECT_EQ(TOKEN_WORD, r.nextToken(small, sizeof small));
    EXPECT_STREQ("abc", small);
}

// Callers may pass no buffer to step over a token and learn just its kind. The length check
// depends on the buffer, so 5000 characters pass here although they would be fatal with one.
TEST_F(ScriptReader, TokenWithoutBuffer)
{
    texts["main"] = std::string(5000, 'w') + " ;";
    Recorder r("main");
    EXPECT_EQ(TOKEN_WORD, r.nextToken(NULL, 0)) << "without a buffer a word has no limit";
    char poison[8] = "poison";
    EXPECT_EQ(';', r.nextToken(poison, 0));
    EXPECT_STREQ("poison", poison) << "size 0 stores nothing";
}

TEST_F(ScriptReader, Numbers)
{
    // Hexadecimal and decimal overflow differ: 0xFFFFFFFF keeps its 32 bits and reads as -1, while
    // 2147483648 is clamped to INT32_MAX. Trailing letters end the number, so 12abc gives 12, and
    // a bare 0x counts as a converted 0. A word with no number at its start, such as x5, reports
    // 0.
    static const struct {
        const char *word;
        int converted;
        int32_t value;
    } cases[] = {
        {"0x1F", 1, 31},        {"0X10", 1, 16},         {"x5", 0, 1234},
        {"-7", 1, -7},          {"12abc", 1, 12},        {"abc", 0, 1234},
        {"0xFFFFFFFF", 1, -1},  {"0x80000000", 1, INT32_MIN},
        {"2147483648", 1, INT32_MAX}, {"-2147483649", 1, INT32_MIN},
        {"0x", 1, 0},           {"\"  42\"", 1, 42},
    };
    for (const auto &c : cases) {
        texts["main"] = c.word;
        Recorder r("main");
        // A recognisable start value: the cases that do not convert expect to find 1234 untouched.
        int32_t v = 1234;
        EXPECT_EQ(c.converted, r.readNumber(TOKEN_NUMBER, &v)) << c.word;
        EXPECT_EQ(c.value, v) << c.word;
    }
    // A kind other than TOKEN_NUMBER and a null destination are refused before a token is taken.
    // The single text would otherwise have been used up, and count would no longer be 1.
    texts["main"] = "1";
    Recorder r("main");
    int32_t v = 5;
    KErrSetCode(0);
    EXPECT_FALSE(r.readNumber(TOKEN_WORD, &v));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_FALSE(r.readNumber(TOKEN_NUMBER, NULL));
    EXPECT_EQ(5, v);
    EXPECT_EQ(1u, r.count) << "nothing was read";
}

// Walks the list format of readWordList: words stored one after another, each with its NUL, and an
// empty word as the end mark. "a\0b\0\0" becomes "a|b|".
static std::string wordList(const char *list)
{
    std::string out;
    for (const char *w = list; *w; w += strlen(w) + 1)
        out += std::string(w) + "|";
    return out;
}

TEST_F(ScriptReader, WordLists)
{
    // The semicolon ends the list and is not stored, unlike the other punctuation. The two long
    // cases sit just below the limit: 2047 short words take 4094 bytes with their NULs, and 15
    // long ones take 3900. One more word of either kind is fatal in MalformedWordLists.
    static const struct {
        const char *name;
        std::string text;
        std::string words;
    } cases[] = {
        {"words and punctuation", "run a.exe \"b c\" , = ( ; next", "run|a.exe|b c|,|=|(|"},
        {"2047 one-character words fill it", repeat("a ", 2047) + ";", repeat("a|", 2047)},
        {"15 words of 259 characters", repeat(std::string(259, 'l') + " ", 15) + ";",
         repeat(std::string(259, 'l') + "|", 15)},
    };
    for (const auto &c : cases) {
        texts["main"] = c.text;
        Recorder r("main");
        char *list = r.readWordList();
        EXPECT_EQ(c.words, wordList(list)) << c.name;
        // The list is a block of its own that the caller must release with KMemFree; the same goes
        // for the result of readName.
        KMemFree(list, "test", __LINE__, 0);
    }
    texts["main"] = "a b ; next";
    Recorder r("main");
    char *list = r.readWordList();
    // Compares five bytes so that the empty word closing the list is checked as well; a string
    // comparison would stop after the a.
    EXPECT_EQ(0, memcmp("a\0b\0\0", list, 5));
    KMemFree(list, "test", __LINE__, 0);
    char *name = r.readName();
    EXPECT_STREQ("next", name) << "the ';' was consumed";
    KMemFree(name, "test", __LINE__, 0);
}

TEST_F(ScriptReader, SymbolSubstitution)
{
    // Symbol names are matched without regard to case: this one is looked up below as APPDIR, and
    // as AppDir through the value of ref.
    defineStringSymbol("appdir", "C:\\Juegos\\Gloam hold");
    defineStringSymbol("ref", "AppDir");
    defineStringSymbol("evil", "a\"$(evil)\"b");
    defineStringSymbol("self", "$(self)");
    defineStringSymbol("v257", std::string(257, 'v').c_str());
    symSet("count", SYM_INTEGER, ownedInt(42));
    symSet("least", SYM_INTEGER, ownedInt(INT32_MIN));
    // A value behaves as if it were put back between quotes with substitution switched off. The
    // value of evil then reads as "a"$(evil)"b": its own quotes close the outer ones early, which
    // leaves a$, a bracket, evil, a bracket and b, and no endless expansion. With $(v257)ab the
    // word has 257 + 2 = 259 characters, the most allowed.
    static const struct {
        const char *name;
        const char *text;
        std::string statements;
    } cases[] = {
        {"string joined with a file name", "$(APPDIR)\\gh.exe", "[C:\\Juegos\\Gloam hold\\gh.exe]"},
        {"integer inside a word", "x$(count)y $(count)", "[x42y] [42]"},
        {"most negative integer", "$(least)", "[-2147483648]"},
        {"name made by a substitution", "$($(ref))", "[C:\\Juegos\\Gloam hold]"},
        {"inside quotes nothing happens", "\"$(count)\"", "[$(count)]"},
        {"a value is never substituted again", "$(evil)", "[a$] ( [evil] ) [b]"},
        {"a value naming itself", "$(self)", "[$(self)]"},
        {"value filling a word", "$(v257)ab", "[" + std::string(257, 'v') + "ab]"},
        {"spaces around the parts", "$ ( count ) ;", "[42] ;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.statements, statementsOf(c.text)) << c.name;
}

/* Values below HKEY_CURRENT_USER\Software\GhScriptTest. */
class RegistrySubstitution : public ScriptReader {
protected:
    void SetUp() override
    {
        // The base goes first, so texts and symbols are ready even if creating the key fails and
        // the assertion leaves this function.
        ScriptReader::SetUp();
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\GhScriptTest", 0, NULL,
                                                 0, KEY_ALL_ACCESS, NULL, &key, NULL));
        setString(key, "str", REG_SZ, "hola mundo");
        // An empty value name is the key's default value, which the scripts below reach with "".
        setString(key, "", REG_SZ, "def");
        setString(key, "exp", REG_EXPAND_SZ, "%TEMP%");
        setString(key, "long", REG_SZ, std::string(5000, 'l').c_str());
        DWORD n = 4660;
        RegSetValueExA(key, "num", 0, REG_DWORD, (const BYTE *)&n, sizeof n);
        RegSetValueExA(key, "bin", 0, REG_BINARY, (const BYTE *)"\1\2", 2);
        /* A string stored without its terminating NUL. */
        EXPECT_EQ(10u, regStoreExact(key, "unterminated", REG_SZ, "abcdefghij", 10));
        RegCloseKey(key);
    }
    void TearDown() override
    {
        // The key has no subkeys, which RegDeleteKeyA requires; its values go with it.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\GhScriptTest");
        ScriptReader::TearDown();
    }
    // The stored size includes the terminating NUL, the usual form of a registry string and the
    // counterpart of the "unterminated" value.
    static void setString(HKEY key, const char *name, DWORD type, const char *value)
    {
        RegSetValueExA(key, name, 0, type, (const BYTE *)value, (DWORD)strlen(value) + 1);
    }
};

TEST_F(RegistrySubstitution, Values)
{
    // A missing key or value, a root name that is abbreviated or in lower case, and a string too
    // long to use all give the word Invalid, and the script goes on. The unterminated string must
    // come out as its ten stored characters with nothing behind them.
    static const struct {
        const char *text;
        const char *statements;
    } cases[] = {
        {"${HKEY_CURRENT_USER Software\\GhScriptTest str}", "[hola mundo]"},
        {"${HKEY_CURRENT_USER Software\\GhScriptTest num}", "[4660]"},
        {"${HKEY_CURRENT_USER Software\\GhScriptTest \"\"}x", "[defx]"},
        {"${HKEY_CURRENT_USER Software\\GhScriptTest nada}", "[Invalid]"},
        {"${HKEY_CURRENT_USER Software\\NoSuchKey str}", "[Invalid]"},
        {"${hkey_current_user Software\\GhScriptTest str}", "[Invalid]"},
        {"${HKCU Software\\GhScriptTest str}", "[Invalid]"},
        {"${HKEY_CURRENT_USER Software\\GhScriptTest long}", "[Invalid]"},
        {"${HKEY_CURRENT_USER Software\\GhScriptTest unterminated}", "[abcdefghij]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.statements, statementsOf(c.text)) << c.text;
}

TEST_F(RegistrySubstitution, Fatal)
{
    static const struct {
        const char *value;
        const char *message;
    } cases[] = {
        {"bin", "cannot reference the specified type."},
        {"exp", "unrecognized registry type."},
    };
    for (const auto &c : cases) {
        texts["main"] = std::string("${HKEY_CURRENT_USER Software\\GhScriptTest ") + c.value + "}";
        // The fatal report ends the process, so the statement runs in a child process and its exit
        // code and error output are checked from here. The answers are scripted inside the
        // statement because the box appears in the child; IDOK dismisses it.
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                Recorder r("main");
                r.run();
            },
            ::testing::ExitedWithCode(1), scriptErrorShown("main", 1, c.message))
            << c.value;
    }
}

TEST_F(ScriptReader, Inclusion)
{
    texts["inc"] = "x y";
    texts["tail"] = "t";
    texts["comment"] = "c // note";
    texts["real"] = "r";
    defineStringSymbol("alias.vis", "real");
    // Included characters join the input where the name ended. "c // note" has no line feed, so
    // its comment runs on through " b" in the main text and stops at the line feed before d. A
    // name that matches a string symbol is replaced by the value: Alias.vis opens the text real.
    static const struct {
        const char *name;
        const char *text;
        const char *statements;
    } cases[] = {
        {"in the middle", "a @inc b", "[a] [x] [y] [b]"},
        {"continues right after the name", "@tail;x", "[t] ; [x]"},
        {"a comment at its end swallows the line", "@comment b\nd", "[c] [d]"},
        {"through a string symbol of the name", "@Alias.vis", "[r]"},
        {"name by substitution", "@$(alias.vis)", "[r]"},
        {"twice", "@inc @inc", "[x] [y] [x] [y]"},
    };
    for (const auto &c : cases) {
        int result = -1;
        EXPECT_EQ(c.statements, statementsOf(c.text, &result)) << c.name;
        EXPECT_EQ(1, result) << c.name;
    }
}

// Both texts stop after x, but w is still read only in the NUL case: NUL returns to the including
// text, while Ctrl-Z closes the including text too.
TEST_F(ScriptReader, EndsOfIncludedTexts)
{
    texts["z"] = "x\x1ay";
    texts["nul"] = std::string("x\0y", 3);
    int result = -1;
    EXPECT_EQ("[x]", statementsOf("@z w", &result)) << "Ctrl-Z ends all input";
    EXPECT_EQ(1, result);
    EXPECT_EQ("[x] [w]", statementsOf("@nul w", &result)) << "NUL ends the included text only";
    EXPECT_EQ(1, result);
}

TEST_F(ScriptReader, SixteenTextsAtMost)
{
    /* n1 to n15 nest inside main: 16 texts on the stack. */
    for (int i = 1; i <= 15; i++)
        texts["n" + std::to_string(i)] = (i < 15 ? "@n" + std::to_string(i + 1) + " " : "") + std::to_string(i);
    std::string expected;
    for (int i = 15; i >= 1; i--)
        expected += "[" + std::to_string(i) + "] ";
    int result = -1;
    uiScriptAnswers({});
    EXPECT_EQ(expected + "[main]", statementsOf("@n1 main", &result));
    EXPECT_EQ(1, result);

    texts["n15"] = "@n16 15";
    texts["n16"] = "16";
    texts["main"] = "@n1 main";
    Recorder r("main");
    KErrSetCode(0);
    EXPECT_EQ(0, r.run()) << "a 17th text fails";
    EXPECT_EQ(87u, KErrGetCode());
    // The refused inclusion leaves the stack as it was. Nothing was recorded, since each number
    // stands behind the inclusion that failed.
    EXPECT_EQ(16u, r.count);
    EXPECT_TRUE(r.got.empty());
    EXPECT_TRUE(uiShown().empty()) << "a full stack shows nothing";
}

TEST_F(ScriptReader, IncludingItself)
{
    uiScriptAnswers({});
    /* Followed by more text: the stack fills up. */
    texts["self"] = "x @self y";
    Recorder nested("self");
    EXPECT_EQ(0, nested.run());
    EXPECT_EQ(repeat("[x] ", 15) + "[x]", nested.joined());
    /* As its last word the text has ended before it is loaded again, so
       the stack never fills: the number of texts bounds the loop. */
    texts["self"] = "x @self";
    Recorder tail("self");
    KErrSetCode(0);
    EXPECT_EQ(0, tail.run());
    EXPECT_EQ(87u, KErrGetCode());
    // One x for each text loaded before the limit on their total number ended the run.
    EXPECT_EQ((size_t)SCRIPT_MAX_TEXTS, tail.got.size());
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(ScriptReader, MissingTexts)
{
    /* Not stopping on errors: the report is only logged. */
    stopOnError = 0;
    uiScriptAnswers({});
    int result = -1;
    // The word before the inclusion is delivered, the failed inclusion then ends the run with 0,
    // and b is not read.
    EXPECT_EQ("[a]", statementsOf("a @nosuch b", &result));
    EXPECT_EQ(0, result);
    EXPECT_TRUE(uiShown().empty());
    char *copy = logCopy();
    std::string log;
    for (const char *p = copy; *p; p++)
        if (*p != '\r')
            log += *p;  /* the log keeps its lines in CR LF form */
    KMemFree(copy, "test", __LINE__, 0);
    char codeText[4096];
    EXPECT_NE(std::string::npos,
              log.find("El programa de instalaci\xf3n no ha podido leer el siguiente archivo de datos.  "
                       "Es posible que el CD de Gloamhold no se encuentre en la unidad de CD-ROM.\n"
                       "    nosuch\n" + std::string(errorText(2, codeText)) + "\n(Script:92)"))
        << log;

    /* Stopping on errors: dialog 1309, and the main text's failure leaves
       an empty reader. */
    stopOnError = 1;
    uiScriptAnswers({IDOK});
    // The constructor itself loads the text and reports the failure, so the answer to the dialog
    // has to be scripted before this line.
    Recorder missing("Nada.vis");
    EXPECT_EQ(0u, missing.count);
    EXPECT_EQ(nullptr, missing.current);
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_EQ(0, missing.run());
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ("Error", uiShown()[0].caption);
    std::string shown = uiShown()[0].text(2005);
    EXPECT_NE(std::string::npos, shown.find("\n    Nada.vis\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Instalaci\xf3n cancelada.")) << shown;

    // A null name and an empty stack are misuse and not a missing file: they set code 87 and show
    // nothing. The one box counted at the end is the one from Nada.vis.
    KErrSetCode(0);
    Recorder unnamed(NULL);
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(0, unnamed.run());
    EXPECT_FALSE(unnamed.pushSource(NULL));
    EXPECT_FALSE(unnamed.popSource());
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(1u, uiShown().size()) << "no message for those";
}

TEST_F(ScriptReader, If)
{
    texts["inc"] = "i";
    // Conditions accept any number of "not", so "not NOT true" is true. In a skipped block,
    // inclusions and substitutions are not carried out, but braces are still paired; one inside
    // quotes or behind // does not count. The 5000 nested blocks show that their depth is not held
    // to a small limit as that of inclusions is.
    static const struct {
        const char *name;
        std::string text;
        std::string statements;
        int result;
    } cases[] = {
        {"true", "if (true) { a } b", "[a] [b]", 1},
        {"false", "if (false) { a } b", "[b]", 1},
        {"any case, not", "IF (not NOT true) { a }", "[a]", 1},
        {"nested", "if (true) { a If (not true) { b } c if (true) { d } } e", "[a] [c] [d] [e]", 1},
        {"skipped block does nothing",
         "if (false) { @nosuch $(nosuch) ${x} \"}\" { } // }\n } b", "[b]", 1},
        {"skipped if inside", "if (false) { if (true) { a } } b", "[b]", 1},
        {"a failing statement", "if (true) { fail b } c", "[fail]", 0},
        {"a failed inclusion", "if (true) { @nosuch b } c", "", 0},
        {"deep nesting", repeat("if(true){", 5000) + "x" + repeat("}", 5000) + " y", "[x] [y]", 1},
    };
    // Keeps the failed inclusion in the table from opening a dialog, so the empty list of shown
    // boxes can be checked after the loop.
    stopOnError = 0;
    uiScriptAnswers({});
    for (const auto &c : cases) {
        int result = -1;
        EXPECT_EQ(c.statements, statementsOf(c.text, &result)) << c.name;
        EXPECT_EQ(c.result, result) << c.name;
    }
    EXPECT_TRUE(uiShown().empty());
}

/* Texts the reader must refuse: each ends in the fatal box naming the text
 * and line, and exit code 1. An error met at the very end of the input has
 * no text left to name (file null). */
TEST_F(ScriptReader, MalformedTexts)
{
    defineStringSymbol("v257", std::string(257, 'v').c_str());
    // Declared but without a value, which the reader reports just like a name that was never
    // declared.
    symDeclare("vacio", SYM_STRING, NULL);
    symSet("boton", SYM_BUTTON, KMemAlloc(8, "test", __LINE__, 0));
    // A kind the reader does not know. The payload set next gives it a value, so that the lookup
    // gets as far as checking the kind.
    Symbol *strange = symDeclare("raro", 7, NULL);
    strange->payload[1] = (uintptr_t)KMemAlloc(8, "test", __LINE__, 0);
    texts["inc"] = "\n\n/x";
    texts["ok"] = "a\n";
    static const struct {
        const char *name;
        std::string text;
        const char *file;
        int line;
        const char *message;
    } cases[] = {
        {"word of 260 characters", std::string(260, 'w'), "main", 1, "token too long."},
        {"unclosed quote", "a\n\"abc", NULL, 0, "token too long."},
        {"Ctrl-Z inside quotes", "\"ab\x1a" "cd\"", "main", 1, "token too long."},
        {"single slash", "a/b", "main", 1, "unrecognized token."},
        {"stray character", "\n\r\n  #", "main", 3, "unrecognized token."},
        {"byte above 127", "\xf1", "main", 1, "unrecognized token."},
        {"error inside an inclusion", "a\n@inc", "inc", 3, "unrecognized token."},
        {"error after an inclusion", "@ok\n\n/x", "main", 3, "unrecognized token."},
        {"inclusion without a name", "@;", "main", 1, "unexpected token."},
        {"undefined symbol", "$(NoSuch)", "main", 1, "undefined symbol (nosuch)."},
        {"symbol without value", "$(vacio)", "main", 1, "undefined symbol (vacio)."},
        {"screen object", "$(boton)", "main", 1, "cannot reference the specified type."},
        {"unknown kind", "$(raro)", "main", 1, "unrecognized symbol type."},
        {"$ without a bracket", "$x;", "main", 1, "unexpected token."},
        {"$ at the end", "a $", NULL, 0, "unexpected token."},
        {"value overflowing a word", "$(v257)abc", "main", 1, "token too long."},
        {"substitutions nested too deep", repeat("$(", 40), "main", 1, "token too long."},
        {"inclusions nested too deep", repeat("@", 40) + "x", "main", 1, "token too long."},
        {"if without block", "if (true) a;", "main", 1, "unexpected token."},
        {"false if without block", "if (false) a;", "main", 1, "unexpected token."},
        {"unterminated block", "if (true) {\n a", NULL, 0, "unexpected token."},
        {"unterminated skipped block", "if (false) {\n a", NULL, 0, "unexpected token."},
        {"unclosed quote in a skipped block", "if (false) { \"abc }", NULL, 0, "token too long."},
    };
    for (const auto &c : cases) {
        texts["main"] = c.text;
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                Recorder r("main");
                r.run();
            },
            ::testing::ExitedWithCode(1),
            c.file ? scriptErrorShown(c.file, c.line, c.message)
                   : fatalShown(std::string("Error in script file (location unknown): ") + c.message))
            << c.name;
    }
    /* The table cannot free a value of the unknown kind. */
    strange->payload[1] = 0;
}

TEST_F(ScriptReader, MalformedWordLists)
{
    // The first two cases are one word beyond the largest lists that WordLists accepts. Without a
    // semicolon the reader runs out of text, so that report has no location.
    static const struct {
        const char *name;
        std::string text;
        const char *message;  /* null: the input ends first */
    } cases[] = {
        {"2048 one-character words", repeat("a ", 2048) + ";", "token too long."},
        {"16 words of 259 characters", repeat(std::string(259, 'l') + " ", 16) + ";", "token too long."},
        {"no semicolon", "a b", NULL},
        {"not starting with a word", "; a", "unexpected token."},
    };
    for (const auto &c : cases) {
        texts["main"] = c.text;
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                Recorder r("main");
                r.readWordList();
            },
            ::testing::ExitedWithCode(1),
            c.message ? scriptErrorShown("main", 1, c.message)
                      : fatalShown("Error in script file (location unknown): token too long."))
            << c.name;
    }
}

/* A derived reader whose closeAll says that it ran. */
class Closing : public Recorder {
public:
    explicit Closing(const char *name) : Recorder(name) {}
    // Writes to stderr because that is the output EXPECT_EXIT compares. The count is printed
    // before the base method runs, so it shows the texts still open at that moment.
    void closeAll() override
    {
        fprintf(stderr, "closeAll with %u texts\n", count);
        Script::closeAll();
    }
};

TEST_F(ScriptReader, ReportError)
{
    texts["main"] = "a";
    // The expected output begins with the closeAll line, so the derived override has to run before
    // the error box is shown.
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            Closing r("main");
            r.errUnexpectedToken();
        },
        ::testing::ExitedWithCode(1),
        "closeAll with 1 texts\n" + scriptErrorShown("main", 1, "unexpected token."));
    // With no main text there is no location to give, and a null symbol name is replaced by "Name
    // unknown".
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            Closing r(NULL);
            r.errUndefinedSymbol(NULL);
        },
        ::testing::ExitedWithCode(1),
        "closeAll with 0 texts\n" +
            fatalShown("Error in script file (location unknown): undefined symbol (Name unknown)."));
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            Recorder r("main");
            r.errCannotOpenFile(NULL);
        },
        ::testing::ExitedWithCode(1), scriptErrorShown("main", 1, "unable to open file (path unknown)."));
}
