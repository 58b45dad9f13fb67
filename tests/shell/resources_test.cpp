#include <windows.h>
#include <gtest/gtest.h>
#include "resources/resource.h"

TEST(Resources, WindowTitleIsCp1252)
{
    char buf[256];
    memset(buf, 0x55, sizeof buf);
    int n = LoadStringA(GetModuleHandleA(NULL), IDS_WINDOW_TITLE, buf, sizeof buf);
    ASSERT_EQ(36, n);
    EXPECT_STREQ("Programa de instalaci\xf3n de Gloamhold", buf);
}
