// The city tree's ticking rules and the cities a run gets from it, without a window.
#include "regions/CityTree.h"

#include "common/Files.h"
#include "regions/DivisionList.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempDir;
using torvane::test::u;
using torvane::test::uList;

namespace {

// Checks the city tree against the real division list, with no window involved. The list is
// extracted from the program's resource and read once for the whole suite, and each test then
// fills a fresh tree from those shared lines, so ticks do not pass from one test to the next.
// Tests find rows by name, tick them with clicks or direct writes, and read the outcome back from
// the boxes and from the list of ticked cities.
class CityTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TempDir dir;
        ASSERT_TRUE(extractResourceToFile(kDivisionResourceName, kDivisionResourceType,
                                          dir.file(kDivisionFileName)));
        // The rows are held in memory from here on, so the extracted file need not outlive this
        // function.
        lines_ = new QStringList(readGbkLines(dir.file(kDivisionFileName)));
    }
    static void TearDownTestSuite()
    {
        delete lines_;
        lines_ = nullptr;
    }
    CityTreeTest() { tree.appendDivisionLines(*lines_); }

    // A name that is not found records a failure and gives a default node, so the test runs on
    // instead of reading an empty optional.
    CityNode node(const char *name) const
    {
        const std::optional<CityNode> found = tree.find(u(name));
        EXPECT_TRUE(found) << name;
        return found.value_or(CityNode{});
    }
    // Searches one group only. The name must be spelled as the list has it, since indexOf compares
    // whole entries and gives -1 for anything else.
    CityNode city(const char *group, const char *name) const
    {
        const CityNode g = node(group);
        return {g.group, int(tree.group(g.group).cities.indexOf(u(name)))};
    }
    QStringList entries(bool withProvince) const
    {
        QStringList cities;
        for (const TickedCity &ticked : tree.tickedCities())
            cities.append(cityEntry(ticked, withProvince));
        return cities;
    }
    // Counts the city boxes one by one instead of trusting the group's own box, so a test can
    // compare the two.
    int checkedCities(const char *group) const
    {
        const CityNode g = node(group);
        int n = 0;
        for (int c = 0; c < tree.group(g.group).cities.size(); ++c)
            n += tree.isChecked({g.group, c}) ? 1 : 0;
        return n;
    }

    static QStringList *lines_;
    CityTree tree;
};
QStringList *CityTreeTest::lines_ = nullptr;

TEST_F(CityTreeTest, HoldsTheMunicipalitiesAndEveryProvince)
{
    // 31 province rows less the 4 municipalities leave 27 groups, and the municipality group in
    // front makes 28.
    ASSERT_EQ(tree.groupCount(), 28);
    EXPECT_EQ(tree.group(0).name, u("直辖市"));
    EXPECT_EQ(tree.group(0).cities, uList({"北京市", "天津市", "上海市", "重庆市"}));
    EXPECT_EQ(tree.group(node("广西").group).cities.size(), 14);
    EXPECT_TRUE(tree.tickedCities().isEmpty());
    EXPECT_EQ(tree.find(u("没有这个地方")), std::nullopt);
}

TEST_F(CityTreeTest, AGroupClickGivesItsStateToAllItsCities)
{
    tree.click(node("广东省"));
    EXPECT_TRUE(tree.isChecked(node("广东省")));
    EXPECT_EQ(checkedCities("广东省"), 21);
    tree.click(node("广东省"));
    EXPECT_FALSE(tree.isChecked(node("广东省")));
    EXPECT_EQ(checkedCities("广东省"), 0);
}

TEST_F(CityTreeTest, ACityClickUnchecksItsGroupOrChecksItOnceAllAreChecked)
{
    tree.click(node("广东省"));
    tree.click(city("广东省", "广州市"));
    EXPECT_FALSE(tree.isChecked(node("广东省")));
    // 21 cities less the one just clicked.
    EXPECT_EQ(checkedCities("广东省"), 20);
    tree.click(city("广东省", "广州市"));
    EXPECT_TRUE(tree.isChecked(node("广东省")));

    // Boxes written alone carry nothing over.
    const CityNode ningxia = node("宁夏");
    const int cities = int(tree.group(ningxia.group).cities.size());
    // Stops one short of the last city, so the click below is what completes the group.
    for (int c = 0; c + 1 < cities; ++c)
        tree.setChecked({ningxia.group, c}, true);
    EXPECT_FALSE(tree.isChecked(ningxia));
    tree.click({ningxia.group, cities - 1});
    EXPECT_TRUE(tree.isChecked(ningxia));
}

TEST_F(CityTreeTest, TickedCitiesComeInTreeOrderWithProvincesWhereWanted)
{
    // Clicked out of tree order on purpose: the result has to follow the tree, not the clicks.
    tree.click(city("广西", "南宁市"));
    tree.click(city("直辖市", "上海市"));
    tree.click(city("广东省", "广州市"));
    // A municipality has no province in front of it even when provinces are wanted.
    EXPECT_EQ(entries(true), uList({"上海市", "广东省 广州市", "广西 南宁市"}));
    EXPECT_EQ(entries(false), uList({"上海市", "广州市", "南宁市"}));
    tree.clear();
    EXPECT_TRUE(tree.tickedCities().isEmpty());
    EXPECT_FALSE(tree.isChecked(node("直辖市")));
}

TEST_F(CityTreeTest, TheTicksOfAnEarlierRunComeBackAsTheyWere)
{
    tree.click(node("宁夏"));
    tree.click(city("广东省", "广州市"));
    const QList<TickedCity> earlier = tree.tickedCities();
    tree.clear();
    // This tick is not part of the earlier run, so restoring has to remove it as well as add the
    // others.
    tree.click(city("直辖市", "上海市"));
    // The added pair names a province and a city that the tree does not have; it is dropped
    // without disturbing the rest.
    tree.setTickedCities(earlier + QList<TickedCity>{{u("火星"), u("奥林匹斯市")}});
    EXPECT_EQ(tree.tickedCities(), earlier);
    EXPECT_TRUE(tree.isChecked(node("宁夏"))) << "a group whose cities are all ticked";
    EXPECT_FALSE(tree.isChecked(node("广东省")));
}

TEST_F(CityTreeTest, FindingANameLooksAtGroupsBeforeTheirCities)
{
    const CityNode municipalities = node("直辖市");
    EXPECT_TRUE(municipalities.isGroup());
    const CityNode shanghai = node("上海市");
    // Group 0 holds 北京市, 天津市, 上海市, 重庆市 in that order, so 上海市 is at index 2.
    EXPECT_EQ(shanghai, (CityNode{0, 2}));
    EXPECT_FALSE(shanghai.isGroup());
}

} // namespace
