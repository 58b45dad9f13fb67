/* The generic hash table under the symbols: buckets, order, name copies
 * and callbacks. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/script/SymTab.h"
#include "kettle/KErr.h"

#include <string>
#include <vector>

// Exercises the hash table by itself, without symbol kinds. tabInsert puts an entry at the head of
// two lists, the chain of its bucket and the list of the whole table that starts at newest, and
// tabDestroy reports the entries in the order of the second. These vectors hold the names that the
// insert and delete callbacks saw, in call order.
static std::vector<std::string> inserted, deleted;

static void recordInsert(SymEntry *e)
{
    inserted.push_back(e->name);
}

// Copies the name while the entry can still be read; the vector is checked after tabDestroy, when
// the entry is gone.
static void recordDelete(SymEntry *e)
{
    deleted.push_back(e->name);
}

TEST(SymTab, BucketIsTheEightBitByteSum)
{
    // The order of the bytes does not count, so ab and ba share bucket 97 + 98 = 195. Sums are cut
    // to 8 bits: 255 + 2 = 257 gives 1, and 128 + 128 = 256 gives 0.
    static const struct {
        const char *name;
        int bucket;
    } cases[] = {
        {"", 0},
        {"a", 'a'},
        {"ab", 'a' + 'b'},
        {"ba", 'a' + 'b'},
        {"\xff\x02", 1},
        {"\x80\x80", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.bucket, tabBucket(c.name)) << "name \"" << c.name << "\"";
}

TEST(SymTab, CollidingNamesAreBothFound)
{
    SymTable *t = tabCreate(NULL, NULL);
    SymEntry *ab = tabInsert(t, "ab");
    SymEntry *ba = tabInsert(t, "ba");
    ASSERT_EQ(ab->bucket, ba->bucket);
    EXPECT_EQ(ab, tabFind(t, "ab"));
    EXPECT_EQ(ba, tabFind(t, "ba"));
    // Inserting ba moved ab one place down, and the chain is linked both ways.
    EXPECT_EQ(ba, t->buckets[ab->bucket]) << "the newest entry heads its chain";
    EXPECT_EQ(ab, ba->bucketNext);
    EXPECT_EQ(ba, ab->bucketPrevious);
    // A marker value: a lookup that finds nothing must leave the last error as it was.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, tabFind(t, "AB")) << "names compare case-sensitively";
    EXPECT_EQ(0xdeadbeefu, GetLastError()) << "a missing name is no error";
    tabDestroy(t);
}

TEST(SymTab, NewestFirstEverywhere)
{
    inserted.clear();
    deleted.clear();
    SymTable *t = tabCreate(recordInsert, recordDelete);
    SymEntry *first = tabInsert(t, "dup");
    tabInsert(t, "other");
    SymEntry *second = tabInsert(t, "dup");
    // Keeping names unique is up to the caller. The newer dup comes first in the chain and so
    // hides the older one.
    EXPECT_EQ(second, tabFind(t, "dup")) << "an insert does not look for the name";
    EXPECT_NE(first, second);
    EXPECT_EQ(second, t->newest);
    // next leads to older entries and previous to newer ones: second dup, other, first dup.
    EXPECT_EQ(nullptr, second->previous);
    EXPECT_EQ(second, second->next->previous);
    EXPECT_EQ(first, second->next->next);
    EXPECT_EQ(nullptr, first->next);
    EXPECT_EQ((std::vector<std::string>{"dup", "other", "dup"}), inserted);
    EXPECT_TRUE(tabDestroy(t));
    EXPECT_EQ((std::vector<std::string>{"dup", "other", "dup"}), deleted);
}

TEST(SymTab, NameCopies)
{
    SymTable *t = tabCreate(NULL, NULL);
    EXPECT_TRUE(t->copyNames) << "a new table copies names";
    char name[] = "copied";
    SymEntry *copied = tabInsert(t, name);
    EXPECT_NE(name, copied->name);
    name[0] = 'X';
    EXPECT_STREQ("copied", copied->name);

    static const char constant[] = "constant";
    // Holds for the inserts that follow. The entry now points at the caller's text, which must
    // outlive it.
    ASSERT_TRUE(tabCopyNames(t, 0));
    SymEntry *kept = tabInsert(t, constant);
    EXPECT_EQ(constant, kept->name);
    EXPECT_EQ(kept, tabFind(t, "constant"));
    // A new entry starts with both payload words at zero.
    EXPECT_EQ(0u, kept->payload[0]);
    EXPECT_EQ(0u, kept->payload[1]);
    tabDestroy(t);
}

TEST(SymTab, NullArguments)
{
    SymTable *t = tabCreate(NULL, NULL);
    KErrSetCode(0);
    EXPECT_FALSE(tabDestroy(NULL));
    EXPECT_EQ(87u, KErrGetCode());
    KErrSetCode(0);
    EXPECT_FALSE(tabCopyNames(NULL, 1));
    EXPECT_EQ(87u, KErrGetCode());
    const struct {
        SymTable *table;
        const char *name;
    } cases[] = {{NULL, "a"}, {t, NULL}};
    for (const auto &c : cases) {
        KErrSetCode(0);
        EXPECT_EQ(nullptr, tabFind(c.table, c.name));
        EXPECT_EQ(87u, KErrGetCode());
        KErrSetCode(0);
        EXPECT_EQ(nullptr, tabInsert(c.table, c.name));
        EXPECT_EQ(87u, KErrGetCode());
    }
    EXPECT_EQ(nullptr, t->newest) << "nothing was inserted";
    tabDestroy(t);
}
