// The edition tag.
#include "common/Edition.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace torvane;

TEST(Edition, TagIsTheOneTheBuildChose)
{
    EXPECT_EQ(editionTag(), TORVANE_TEST_EDITION);
    EXPECT_EQ(isNumberedEdition(), isNumberedEditionTag(TORVANE_TEST_EDITION));
    EXPECT_EQ(programVersion(), "5.0.0.2");
}

TEST(Edition, OnlyVelstedAndMirfaneAreNumbered)
{
    for (const char *tag : {"velsted", "mirfane"})
        EXPECT_TRUE(isNumberedEditionTag(tag)) << tag;
    for (const char *tag : {"quarnet", "pellora", "brindo", "tosquel", "", "Velsted"})
        EXPECT_FALSE(isNumberedEditionTag(tag)) << tag;
}

TEST(Edition, TestOverrideReplacesTheTagUntilCleared)
{
    setEditionOverrideForTests("velsted");
    EXPECT_EQ(editionTag(), "velsted");
    EXPECT_TRUE(isNumberedEdition());
    setEditionOverrideForTests("");
    EXPECT_EQ(editionTag(), TORVANE_TEST_EDITION);
}
