// The edition tag.
#include "common/Edition.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace torvane;

TEST(Edition, TagIsTheOneTheBuildChose)
{
    // The build supplies the expected tag as a macro, so the same test holds for whichever edition
    // is compiled.
    EXPECT_EQ(editionTag(), TORVANE_TEST_EDITION);
    EXPECT_EQ(currentEdition().hidesLocation, editionTraits(TORVANE_TEST_EDITION).hidesLocation);
    EXPECT_EQ(programVersion(), "5.0.0.2");
}

// What each edition differs in, in one table.
struct EditionCase {
    const char *tag;
    EditionTraits::SourceNames names;
    EditionTraits::KeyBox keyBox;
    bool updatesItself;
    bool hidesLocation;
};

// The last two rows cover tags that match no edition: an empty one, and "Velsted", which shows
// that the comparison is case-sensitive. Both get the plain traits.
TEST(Edition, EachTagHasItsTraitsAndAnUnknownOneIsPlain)
{
    using Names = EditionTraits::SourceNames;
    using Key = EditionTraits::KeyBox;
    const EditionCase cases[] = {
        {"quarnet", Names::Plain, Key::Plain, false, false},
        {"brindo", Names::Plain, Key::Plain, true, false},
        {"pellora", Names::Letters, Key::Registration, false, true},
        {"velsted", Names::Numbers, Key::Hidden, false, true},
        {"mirfane", Names::Numbers, Key::Hidden, false, true},
        {"tosquel", Names::Plain, Key::Plain, false, false},
        {"", Names::Plain, Key::Plain, false, false},
        {"Velsted", Names::Plain, Key::Plain, false, false},
    };
    for (const EditionCase &c : cases) {
        const EditionTraits traits = editionTraits(QString::fromLatin1(c.tag));
        EXPECT_EQ(traits.sourceNames, c.names) << c.tag;
        EXPECT_EQ(traits.keyBox, c.keyBox) << c.tag;
        EXPECT_EQ(traits.updatesItself, c.updatesItself) << c.tag;
        EXPECT_EQ(traits.hidesLocation, c.hidesLocation) << c.tag;
        // Two traits have no column of their own. The tutorial link goes with self-updating, so
        // just "brindo" has it, and letter hints go with lettered names, so just "pellora" has
        // them.
        EXPECT_EQ(traits.linksTutorial, c.updatesItself) << c.tag;
        EXPECT_EQ(traits.letterHints, c.names == Names::Letters) << c.tag;
    }
}

TEST(Edition, TestOverrideReplacesTheTagUntilCleared)
{
    // The override outlives this statement and changes what currentEdition() gives too, so a test
    // that sets it must clear it before it ends.
    setEditionOverrideForTests("velsted");
    EXPECT_EQ(editionTag(), "velsted");
    EXPECT_TRUE(currentEdition().hidesLocation);
    // An empty tag removes the override and brings back the built-in one. It doesn't select an
    // edition with an empty name.
    setEditionOverrideForTests("");
    EXPECT_EQ(editionTag(), TORVANE_TEST_EDITION);
}
