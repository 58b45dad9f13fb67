/* The engine tests' fixture: the fake discs of the disc tests (E:, a
 * CD-ROM drive), a work folder on C:, no remembered disc location and no
 * install run. */
#ifndef TESTS_ENGINE_ENGINETEST_H
#define TESTS_ENGINE_ENGINETEST_H

#include "tests/disc/FakeDisc.h"
#include "tests/engine/FakeProgress.h"
#include "install/engine/FileUtil.h"
#include "kettle/KErr.h"

#include <string>

/* Bytes that differ at every position that matters, size of them. */
inline std::string pattern(size_t size)
{
    std::string s(size, 0);
    for (size_t i = 0; i < size; i++)
        s[i] = (char)(i * 7 + i / 256);
    return s;
}

class EngineTest : public DiscTest {
protected:
    std::string work; /* C:\engine\<test> */
    void SetUp() override
    {
        DiscTest::SetUp();
        fakeRunReset();
        lastFoundRoot[0] = lastFoundDir[0] = 0;
        CreateDirectoryA("C:\\engine", NULL);
        work = "C:\\engine\\" + testName();
        CreateDirectoryA(work.c_str(), NULL);
    }
    void TearDown() override
    {
        fakeRunReset();
        DiscTest::TearDown();
    }
    static std::string testName()
    {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    /* The prompts shown with this caption. */
    static size_t shownWithCaption(const char *caption)
    {
        size_t n = 0;
        for (const UiShown &s : uiShown())
            n += s.caption == caption;
        return n;
    }
};

#endif
