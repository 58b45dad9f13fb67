/* The typed symbols: lower-case names, kinds, ownership of values and the
 * fatal errors of the operations a kind does not support. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/script/STable.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "script/ScriptTest.h"
#include "support/UiDriver.h"

#include <limits.h>
#include <functional>
#include <vector>

// Exercises the symbol table through its calls: symDeclare and symSet make symbols, symAssign,
// symAssignText and symIncrement change them, and symFind, symValue and symKind read them back.
// The tests share one table, so the fixture empties it before and after each of them. Ownership is
// checked with two probes: isFreed tries to free a block again, and recordDestroy notes in this
// vector what the table hands to the object destroyer. Operations that end the process run in the
// child of a death test, where the UI driver answers the error box.
static std::vector<std::pair<uint32_t, void *>> destroyed;

// Takes over the release of the block and notes the pair first. The pointers kept in the vector
// are dead afterwards and may only be compared, not read.
static void recordDestroy(uint32_t kind, void *value)
{
    destroyed.emplace_back(kind, value);
    KMemFree(value, "test", __LINE__, 0);
}

/* Whether p is still a live block of the allocator: freeing a freed block
 * fails without harm. */
static bool isFreed(void *p)
{
    // A refused free gives true. A block that was still live is freed by the question itself, so
    // ask only when the test has no more use for the block.
    return !KMemFree(p, "test", __LINE__, 0);
}

class STable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: symbols left over still go through the destroyer that was set for
        // them, and the vector is cleared last so that anything noted by this cleanup does not
        // count in the test.
        destroySymbols();
        symSetObjectDestroyer(NULL);
        destroyed.clear();
    }
    void TearDown() override
    {
        uiScriptStop();
        destroySymbols();
        symSetObjectDestroyer(NULL);
    }
};

TEST_F(STable, NamesAreStoredInLowerCase)
{
    // Both symSet and symDeclare lower the name on the way in, but symFind compares the text as
    // given, so a lookup has to pass the lower-case form.
    Symbol *s = symSet("Dir", SYM_STRING, ownedText("C:\\Juegos"));
    ASSERT_TRUE(s != NULL);
    EXPECT_STREQ("dir", s->name);
    EXPECT_EQ(s, symFind("dir"));
    EXPECT_EQ(nullptr, symFind("Dir")) << "lookups compare exactly";
    EXPECT_EQ(s, symSet("DIR", SYM_STRING, ownedText("D:\\"))) << "one symbol per name";
    EXPECT_STREQ("D:\\", (const char *)symValue(s));
    EXPECT_EQ(SYM_STRING, symKind(s));
}

TEST_F(STable, DeclaredWithoutValue)
{
    // A NULL value is allowed when declaring, though symSet refuses it. The symbol is then found
    // but has no value.
    Symbol *s = symDeclare("Desktop", SYM_STRING, NULL);
    EXPECT_EQ(s, symFind("desktop"));
    EXPECT_EQ(nullptr, symValue(s));
    EXPECT_EQ(nullptr, findStringSymbolValue("desktop"));
}

TEST_F(STable, IntegerCellStaysAndGivenCellIsFreed)
{
    // The number lives in a cell of the symbol whose address stays the same: symAssign copies -7
    // into it and frees the block passed in. A pointer from symValue therefore sees later
    // assignments, while the caller's own block must not be used again.
    int32_t *first = ownedInt(5), *second = ownedInt(-7);
    Symbol *s = symSet("n", SYM_INTEGER, first);
    int32_t *cell = (int32_t *)symValue(s);
    ASSERT_TRUE(cell != NULL);
    EXPECT_EQ(5, *cell);
    EXPECT_TRUE(isFreed(first)) << "the given integer is only copied";
    EXPECT_TRUE(symAssign(s, second));
    EXPECT_EQ(cell, symValue(s));
    EXPECT_EQ(-7, *cell);
    EXPECT_TRUE(isFreed(second));
}

TEST_F(STable, StringReplacementFreesTheOldValue)
{
    // Strings work the other way from integers: the pointer itself becomes the value, so symValue
    // returns a different address after a replacement and the old text is gone.
    char *old = ownedText("viejo"), *fresh = ownedText("nuevo");
    Symbol *s = symSet("s", SYM_STRING, old);
    EXPECT_EQ(old, symValue(s)) << "the table takes the value over";
    symSet("s", SYM_STRING, fresh);
    EXPECT_EQ(fresh, symValue(s));
    EXPECT_TRUE(isFreed(old));
    destroySymbols();
    EXPECT_TRUE(isFreed(fresh)) << "the table frees what it holds";
    EXPECT_EQ(nullptr, symFind("s"));
}

TEST_F(STable, ScreenObjectsGoThroughTheirDestroyer)
{
    symSetObjectDestroyer(recordDestroy);
    void *button = KMemAlloc(16, "test", __LINE__, 0);
    void *other = KMemAlloc(16, "test", __LINE__, 0);
    void *screen = KMemAlloc(16, "test", __LINE__, 0);
    Symbol *b = symSet("ok", SYM_BUTTON, button);
    symSet("main", SYM_SCREEN, screen);
    symDeclare("empty", SYM_ITEM, NULL);
    // Replacing a value destroys the old one. With the same pointer that would leave the symbol
    // holding a dead block, so this assignment has to succeed without calling the destroyer.
    EXPECT_TRUE(symAssign(b, button)) << "assigning the held value";
    EXPECT_TRUE(destroyed.empty()) << "the held value must not be destroyed";
    symSet("OK", SYM_BUTTON, other);
    ASSERT_EQ(1u, destroyed.size());
    EXPECT_EQ(std::make_pair(SYM_BUTTON, button), destroyed[0]);
    // The symbols were made in the order ok, main, empty, so they go in the order empty, main, ok.
    // The first has no value and adds nothing; the replacement above did not move ok in the order.
    // The first pair expected below comes from that replacement.
    destroySymbols();
    EXPECT_EQ((std::vector<std::pair<uint32_t, void *>>{
                  {SYM_BUTTON, button}, {SYM_SCREEN, screen}, {SYM_BUTTON, other}}),
              destroyed)
        << "newest first, and a symbol without value is left alone";
}

TEST_F(STable, ScreenObjectsWithoutDestroyerAreFreedAsOneBlock)
{
    // SetUp left the destroyer at NULL, so destroySymbols has to release the object itself.
    void *text = KMemAlloc(16, "test", __LINE__, 0);
    symSet("t", SYM_TEXT, text);
    destroySymbols();
    EXPECT_TRUE(isFreed(text));
}

TEST_F(STable, AssignText)
{
    symSet("name", SYM_STRING, ownedText("x"));
    symSet("count", SYM_INTEGER, ownedInt(99));
    // The size counts both NULs, because a plain C string would end at the first: 4 + 1 + 10 + 1 =
    // 16 for the first case. The literal is split before 12 since \012 would be read as one octal
    // character. Text for an integer is read up to the first character that does not fit: 12abc
    // gives 12, abc gives 0, and 99999999999 stops at INT_MAX.
    static const struct {
        const char *words;  /* name, NUL, text */
        size_t size;
        const char *symbol;
        const char *text;
        int32_t number;
    } cases[] = {
        {"Name\0hola mundo", 16, "name", "hola mundo", 0},
        {"name\0", 6, "name", "", 0},
        {"COUNT\0" "12abc", 12, "count", NULL, 12},
        {"count\0-8", 9, "count", NULL, -8},
        {"count\0abc", 10, "count", NULL, 0},
        {"count\0" "99999999999", 18, "count", NULL, INT_MAX},
    };
    for (const auto &c : cases) {
        // A writable copy for each case. The size already takes in the NUL of the text, so the one
        // added here makes the block end in two.
        std::string list(c.words, c.size);
        list += '\0';
        SCOPED_TRACE(list);
        EXPECT_TRUE(symAssignText(list.data()));
        void *v = symValue(symFind(c.symbol));
        if (c.text)
            EXPECT_STREQ(c.text, (const char *)v);
        else
            EXPECT_EQ(c.number, *(int32_t *)v);
    }
}

TEST_F(STable, IncrementWraps)
{
    // Starts one below the limit: the first increment reaches INT_MAX and the second goes on to
    // INT_MIN, unlike symAssignText, which stops at the limit.
    Symbol *s = symSet("n", SYM_INTEGER, ownedInt(INT_MAX - 1));
    EXPECT_TRUE(symIncrement("N"));
    EXPECT_EQ(INT_MAX, *(int32_t *)symValue(s));
    EXPECT_TRUE(symIncrement("n"));
    EXPECT_EQ(INT_MIN, *(int32_t *)symValue(s));
}

TEST_F(STable, NamesOfConstantsAreKeptWithoutCopies)
{
    static const char windir[] = "windir";
    // The setting is changed before the first symbol is made. With copying off a symbol keeps the
    // caller's pointer, so the name must live as long as the symbol, as the static arrays here do.
    ASSERT_TRUE(tabCopyNames(symTableCreate(), 0));
    Symbol *kept = symDeclare(windir, SYM_STRING, ownedText("C:\\windows"));
    EXPECT_EQ(windir, kept->name);
    /* A name that had to be lowered cannot point at the caller's text. */
    char mixed[] = "SysDir";
    Symbol *lowered = symDeclare(mixed, SYM_STRING, NULL);
    mixed[0] = 'X';
    EXPECT_STREQ("sysdir", lowered->name);
    EXPECT_EQ(lowered, symFind("sysdir"));
    // SysDir got a name of its own although copying is off. That exception holds for the one
    // symbol and must not leak into the flag of the whole table.
    EXPECT_FALSE(symTableGet()->copyNames) << "the table's setting is kept";
    /* symSet declares through its own lowered copy, which it frees. */
    char set[] = "SetName";
    Symbol *made = symSet(set, SYM_STRING, ownedText("x"));
    set[0] = 'X';
    EXPECT_STREQ("setname", made->name);
    EXPECT_EQ(made, symFind("setname"));
    static const char constant[] = "constante";
    EXPECT_EQ(constant, symSet(constant, SYM_STRING, ownedText("y"))->name);
}

TEST_F(STable, StringSymbolsOfTheLog)
{
    EXPECT_EQ(nullptr, findStringSymbolValue("instlogpath")) << "no table yet";
    // Unlike symSet, this call does not take the value over, so a constant or a local buffer may
    // be passed. A second call for the same name replaces the value.
    defineStringSymbol("instlogpath", "C:\\logs");
    EXPECT_STREQ("C:\\logs", findStringSymbolValue("instlogpath"));
    char value[] = "C:\\otros";
    defineStringSymbol("instlogpath", value);
    value[0] = 'X';
    EXPECT_STREQ("C:\\otros", findStringSymbolValue("instlogpath")) << "the value is a copy";
    // An integer symbol gives NULL here, so its number is never handed out as text.
    symSet("number", SYM_INTEGER, ownedInt(1));
    EXPECT_EQ(nullptr, findStringSymbolValue("number"));
    KErrSetCode(0);
    defineStringSymbol(NULL, "x");
    EXPECT_EQ(87u, KErrGetCode());
}

TEST_F(STable, NullArguments)
{
    // One block is offered to two calls that both have to refuse it; if either freed it, the last
    // check would fail. That check also releases the block.
    char *text = ownedText("t");
    Symbol *s = symSet("s", SYM_STRING, ownedText("s"));
    const std::vector<std::pair<const char *, std::function<bool()>>> cases = {
        {"symFind", [] { return symFind(NULL) == NULL; }},
        {"symDeclare", [] { return symDeclare(NULL, SYM_STRING, NULL) == NULL; }},
        {"symAssign symbol", [&] { return !symAssign(NULL, text); }},
        {"symAssign value", [&] { return !symAssign(s, NULL); }},
        {"symSet name", [&] { return symSet(NULL, SYM_STRING, text) == NULL; }},
        {"symSet value", [] { return symSet("s", SYM_STRING, NULL) == NULL; }},
        {"symValue", [] { return symValue(NULL) == NULL; }},
    };
    for (const auto &c : cases) {
        // Cleared before each call, so that the 87 (ERROR_INVALID_PARAMETER in Win32) cannot be
        // left from the case before.
        KErrSetCode(0);
        EXPECT_TRUE(c.second()) << c.first;
        EXPECT_EQ(87u, KErrGetCode()) << c.first;
    }
    EXPECT_STREQ("s", (const char *)symValue(s)) << "nothing changed";
    EXPECT_FALSE(isFreed(text)) << "a refused value stays the caller's";
}

/* A symbol of a kind the table does not know, holding a value. */
static Symbol *strangeSymbol(const char *name)
{
    // Declaring kind 7 together with a value is fatal, so the symbol is declared empty and the
    // value is written straight into its payload.
    Symbol *s = symDeclare(name, 7, NULL);
    s->payload[1] = (uintptr_t)ownedText("?");
    return s;
}

TEST_F(STable, FatalErrors)
{
    // On Windows a death test starts the program again and runs this test up to its EXPECT_EXIT,
    // so these symbols are also there in each child. What a case does to the table stays in the
    // child.
    symSet("str", SYM_STRING, ownedText("x"));
    symSet("btn", SYM_BUTTON, KMemAlloc(8, "test", __LINE__, 0));
    symDeclare("vacio", SYM_INTEGER, NULL);
    strangeSymbol("raro");
    // The messages differ in the name they show: symDeclare and symSet report the lowered str,
    // while symAssignText reports the name as it was given, Vacio.
    const std::vector<std::tuple<const char *, std::function<void()>, const char *>> cases = {
        {"declare twice", [] { symDeclare("STR", SYM_STRING, NULL); }, "Redeclaration of symbol str."},
        {"set of another kind", [] { symSet("Str", SYM_INTEGER, ownedInt(1)); },
         "Redeclaration of symbol str using differing type."},
        {"assign unknown kind", [] { symDeclare("siete", 7, ownedInt(1)); }, "Unrecognized symbol type"},
        {"assign text missing", [] { symAssignText("nada\0x\0"); }, "undefined symbol (nada)."},
        {"assign text no value", [] { symAssignText("Vacio\0" "1\0"); }, "undefined symbol (Vacio)."},
        {"assign text null", [] { symAssignText(NULL); }, "undefined symbol (Name unknown)."},
        {"assign text object", [] { symAssignText("btn\0x\0"); }, "cannot reference the specified type."},
        {"assign text unknown kind", [] { symAssignText("raro\0x\0"); }, "unrecognized symbol type."},
        {"inc missing", [] { symIncrement("nada"); }, "undefined symbol (nada)."},
        {"inc string", [] { symIncrement("str"); }, "cannot inc the specified type."},
        {"inc unknown kind", [] { symIncrement("raro"); }, "tried to inc unrecognized symbol type."},
        {"destroy unknown kind", [] { destroySymbols(); }, "Unrecognized Symbol type."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                std::get<1>(c)();
            },
            ::testing::ExitedWithCode(1), "UI shown: ERROR\\|.*\\|" + literal(std::get<2>(c)) + "\n");
    }
    /* The unknown kind's value cannot be freed by the table. */
    symFind("raro")->payload[1] = 0;
}
