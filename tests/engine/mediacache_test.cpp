/* The media cache: files read once out of the archives and kept. */
#include "tests/engine/EngineTest.h"
#include "install/visual/MediaEx.h"

// Runs the media cache against a disc folder whose setup.qar holds two small files. The tests
// delete or rewrite that archive between loads, which tells data kept in memory from data read
// again. Cached blocks belong to the cache, so the tests free none of them one by one.
class MediaCache : public EngineTest {
protected:
    std::string dir;
    void SetUp() override
    {
        EngineTest::SetUp();
        dir = discDir();
        writeArchive(dir + "\\setup.qar", {{"sounds\\click.wav", "RIFF-click"}, {"setupdat\\setup.vis", "screen"}});
        writePlainFile(dir + "\\ghdata.qar", "data");
        useDisc(dir);
    }
    void TearDown() override
    {
        // The cache outlives the fixture object; without this, the next test could be served
        // entries loaded by this one.
        mediaCacheFreeAll();
        EngineTest::TearDown();
    }
};

/* The second load, in any case, is the first one's data: the archive is
 * gone by then, and nobody is asked for it. */
TEST_F(MediaCache, ReadsOnceAndKeeps)
{
    uiScriptAnswers({});
    uint32_t size = 0;
    const char *first = mediaCacheLoad("sounds\\click.wav", &size);
    ASSERT_TRUE(first != NULL);
    EXPECT_EQ(10u, size);
    EXPECT_STREQ("RIFF-click", first);
    // Closed before the delete, as an archive still held open could keep the file from being
    // removed.
    closeDiscArchive();
    ASSERT_TRUE(DeleteFileA((dir + "\\setup.qar").c_str()));
    for (const char *name : {"sounds\\click.wav", "SOUNDS\\Click.WAV"}) {
        SCOPED_TRACE(name);
        size = 0;
        // Compares addresses, not text: a second copy with equal bytes would fail.
        EXPECT_EQ(first, mediaCacheLoad(name, &size));
        EXPECT_EQ(10u, size);
    }
    EXPECT_EQ(first, mediaCacheLoad("sounds\\click.wav", NULL));
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(MediaCache, MissingFileIsNotCached)
{
    uiScriptAnswers({});
    // A filler that must survive the failed load.
    uint32_t size = 7;
    EXPECT_TRUE(mediaCacheLoad("missing.bmp", &size) == NULL);
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_EQ(7u, size);
    closeDiscArchive();
    // The same name now exists; a remembered failure would still return NULL here.
    writeArchive(dir + "\\setup.qar", {{"missing.bmp", "now"}});
    EXPECT_STREQ("now", mediaCacheLoad("missing.bmp", &size));
    EXPECT_TRUE(mediaCacheLoad(NULL, &size) == NULL);
    EXPECT_EQ(87u, KErrGetCode());
}

/* Only the cache's own data is dropped; other data stays the caller's. */
TEST_F(MediaCache, IsCachedAndDrop)
{
    const char *cached = mediaCacheLoad("setupdat\\setup.vis", NULL);
    ASSERT_TRUE(cached != NULL);
    char *own = (char *)KMemAlloc(8, "test", __LINE__, 0);
    EXPECT_TRUE(mediaCacheIsCached(cached));
    EXPECT_FALSE(mediaCacheIsCached(own));
    // An entry is recognised by its start address, so a pointer into its middle doesn't count.
    EXPECT_FALSE(mediaCacheIsCached(cached + 1));
    EXPECT_FALSE(mediaCacheIsCached(NULL));

    const char *ref = own;
    EXPECT_FALSE(mediaCacheDrop(&ref));
    EXPECT_EQ(own, ref);
    KMemFree(own, "test", __LINE__, 0);
    // Dropping clears the caller's pointer and leaves the block in the cache, so `cached` stays
    // valid until mediaCacheFreeAll.
    ref = cached;
    EXPECT_TRUE(mediaCacheDrop(&ref));
    EXPECT_TRUE(ref == NULL);
    EXPECT_TRUE(mediaCacheIsCached(cached)) << "dropping a reference keeps the entry";

    mediaCacheFreeAll();
    // Asked before the next load, which might be given the same address again.
    EXPECT_FALSE(mediaCacheIsCached(cached));
    EXPECT_STREQ("screen", mediaCacheLoad("setupdat\\setup.vis", NULL)) << "read again after freeing";
}
