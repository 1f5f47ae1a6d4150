// The shipped division list, the city tree and the district lookup.
#include "regions/DivisionList.h"

#include "common/Files.h"
#include "common/Gbk.h"
#include "support/TempDir.h"

#include <QCryptographicHash>

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempDir;
using torvane::test::u;
using torvane::test::uList;

namespace {

// The shipped list, read through the file the program reads.
class ShippedList : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, so the folder stays until the process ends and not just until this function
        // returns.
        static TempDir dir;
        const QString file = dir.file(kDivisionFileName);
        ASSERT_TRUE(extractResourceToFile(kDivisionResourceName, kDivisionResourceType, file));
        lines_ = new QStringList(readGbkLines(file));
    }
    static void TearDownTestSuite()
    {
        delete lines_;
        lines_ = nullptr;
    }
    // Valid only between the suite's set-up and tear-down, which own the list.
    static const QStringList &lines() { return *lines_; }

private:
    static QStringList *lines_;
};
QStringList *ShippedList::lines_ = nullptr;

TEST(DivisionResource, IsTheExactShippedList)
{
    const std::optional<QByteArray> bytes =
        resourceBytes(kDivisionResourceName, kDivisionResourceType);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 54727);
    // Every row ends in a line break, the last one included, so this count is also the number of
    // rows.
    EXPECT_EQ(bytes->count("\r\n"), 3505);
    EXPECT_TRUE(bytes->endsWith("\r\n"));
    // The text is GBK, so it must not start with a UTF-8 byte order mark.
    EXPECT_FALSE(bytes->startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes->startsWith(toGbk(u("110000 北京市\r\n110100 市辖区\r\n110101 东城区\r\n"))));
    EXPECT_TRUE(bytes->endsWith(toGbk(u("\r\n659006 铁门关市\r\n"))));
}

TEST(DivisionResource, ExtractsUnderAnyLetterCaseAndFailsQuietly)
{
    TempDir dir;
    // The names are given in lower case here and in upper case below, and both must reach the same
    // bytes.
    ASSERT_TRUE(extractResourceToFile("cityarea", "prd", dir.file("a.txt")));
    EXPECT_EQ(dir.read("a.txt"), *resourceBytes("CITYAREA", "PRD"));
    // An existing file is overwritten.
    dir.write("b.txt", "old");
    ASSERT_TRUE(extractResourceToFile("CITYAREA", "PRD", dir.file("b.txt")));
    // The full size shows that the three bytes of the old file were replaced and not added to.
    EXPECT_EQ(dir.read("b.txt").size(), 54727);
    // A resource that does not exist and a target folder that does not exist both give false;
    // neither throws.
    EXPECT_FALSE(extractResourceToFile("NOSUCH", "PRD", dir.file("c.txt")));
    EXPECT_FALSE(extractResourceToFile("CITYAREA", "PRD", dir.file("no/such/folder/d.txt")));
}

TEST_F(ShippedList, RowsFollowTheFormatAndCodeOrder)
{
    ASSERT_EQ(lines().size(), 3505);
    int provinces = 0, prefectures = 0, counties = 0;
    QString previous;
    for (const QString &line : lines()) {
        ASSERT_EQ(line.count(u' '), 1) << line.toStdString();
        const QString code = line.left(6);
        ASSERT_EQ(line.at(6), u' ');
        // The codes all have six characters, so comparing them as text orders them as numbers.
        // Strictly greater also rules out a repeated code, and the first code passes because it is
        // greater than the empty string.
        ASSERT_GT(code, previous);
        previous = code;
        // The longer ending has to be tested first, because a code ending in 0000 also ends in 00.
        // So 110000 is a province, 110100 a prefecture and 110101 a county.
        if (code.endsWith("0000"))
            ++provinces;
        else if (code.endsWith("00"))
            ++prefectures;
        else
            ++counties;
    }
    // The three counts add up to the whole list: 31 + 344 + 3130 = 3505.
    EXPECT_EQ(provinces, 31);
    EXPECT_EQ(prefectures, 344);
    EXPECT_EQ(counties, 3130);
}

TEST_F(ShippedList, CityTreeHasTheExpectedShape)
{
    const QList<CityTreeGroup> tree = buildCityTree(lines());
    ASSERT_EQ(tree.size(), 28);
    int cities = 0;
    for (const CityTreeGroup &group : tree)
        cities += int(group.cities.size());
    // The 4 municipalities count as cities of the first group, so the other 27 groups hold 335.
    EXPECT_EQ(cities, 339);

    EXPECT_EQ(tree[0].name, u("直辖市"));
    EXPECT_EQ(tree[0].cities, uList({"北京市", "天津市", "上海市", "重庆市"}));
    EXPECT_EQ(tree[1].name, u("河北省"));
    EXPECT_EQ(tree[1].cities.size(), 11);
    EXPECT_EQ(tree[1].cities.first(), u("石家庄市"));

    QStringList names;
    for (const CityTreeGroup &group : tree)
        names.append(group.name);
    for (const char *region : {"内蒙古", "广西", "西藏", "宁夏", "新疆", "广东省"})
        EXPECT_TRUE(names.contains(u(region))) << region;
    // The municipalities appear as cities of the first group and must not be groups of their own
    // as well.
    for (const char *absent : {"北京市", "天津市", "上海市", "重庆市", "台湾省"})
        EXPECT_FALSE(names.contains(u(absent))) << absent;

    // Gives a copy of the group. The name must be that of an existing group, because the search
    // result is dereferenced without a check.
    const auto group = [&](const char *name) {
        return *std::find_if(tree.begin(), tree.end(),
                             [&](const CityTreeGroup &g) { return g.name == u(name); });
    };
    EXPECT_EQ(group("广西").cities.size(), 14);
    // The collective row for directly governed counties is kept as a city in 新疆, while the similar
    // row of 河南省 is left out, as the last check shows.
    EXPECT_EQ(group("新疆").cities.last(), u("自治区直辖县级行政区划"));
    EXPECT_EQ(group("广东省").cities.size(), 21);
    EXPECT_FALSE(group("河南省").cities.contains(u("省直辖县级行政区划")));
}

TEST(CityTree, MalformedLinesAddNothing)
{
    QList<CityTreeGroup> tree{municipalityGroup()};
    // An empty line, a line without a code and one with a code that is too short are skipped, and
    // the good row after them is still read.
    appendDivisionRows(tree, uList({"", "no code here", "12 34", "440100 广州市"}));
    // A prefecture row before any province row goes under the municipality group.
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree[0].cities.last(), u("广州市"));
}

// An empty expected name means that the entry yields nothing to look up.
struct NameCase {
    const char *entry;
    const char *expected;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its entry instead
// of printing raw bytes.
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.entry;
}

class ExtractCityNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExtractCityNameTest, GivesTheNameToLookUp)
{
    EXPECT_EQ(extractCityName(u(GetParam().entry)), u(GetParam().expected));
}

// With a space, the part after it is the name. Without one, up to three characters stay as they
// are, while four or five lose the first two as if they were a province. That turns 广东广州市 into 广州市
// but also 石家庄市 into 庄市. The eight characters of 黑龙江省哈尔滨市 and the single 京 give nothing.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExtractCityNameTest,
    ::testing::Values(NameCase{"广东省 广州市", "广州市"}, NameCase{"广州", "广州"},
                      NameCase{"广州市", "广州市"}, NameCase{"广东广州", "广州"},
                      NameCase{"广东广州市", "广州市"}, NameCase{"石家庄市", "庄市"},
                      NameCase{"乌鲁木齐市", "木齐市"}, NameCase{"黑龙江省哈尔滨市", ""},
                      NameCase{"京", ""}, NameCase{"  广州市\t", "广州市"},
                      NameCase{"广西 南宁市 ", "南宁市"}, NameCase{"", ""}));

// The first and last names are compared only when the count is above zero, so cases with no units
// leave them empty.
struct DistrictCase {
    const char *name;
    const char *city;
    bool countyLevel;
    int count;
    const char *first;
    const char *last;
};

void PrintTo(const DistrictCase &c, std::ostream *os)
{
    *os << c.name;
}

// Uses WithParamInterface because ShippedList already brings in the GoogleTest base class, which
// TestWithParam would add a second time.
class DistrictsTest : public ShippedList, public ::testing::WithParamInterface<DistrictCase> {};

TEST_P(DistrictsTest, FindsTheCitysUnitsInFileOrder)
{
    const DistrictCase &c = GetParam();
    const QStringList districts = getDistrictsOfCity(u(c.city), lines(), c.countyLevel);
    // Has to be fatal: first() and last() below must not be called on an empty list.
    ASSERT_EQ(districts.size(), c.count) << districts.join(u',').toStdString();
    if (c.count > 0) {
        EXPECT_EQ(districts.first(), u(c.first));
        EXPECT_EQ(districts.last(), u(c.last));
    }
    // 市辖区 is a collective row and not a district, and a space in a name would mean that the code
    // in front of it was left on.
    for (const QString &name : districts) {
        EXPECT_FALSE(name.contains(u("市辖区")));
        EXPECT_FALSE(name.contains(u' '));
    }
}

// The county flag matters only where a city has such units: 韶关市 grows from 3 to 10, while 广州市
// stays at 11. A city without units and an unknown city both give an empty list. 庄市 is what
// extractCityName makes of 石家庄市, and it must still find that city's districts.
INSTANTIATE_TEST_SUITE_P(
    Cities, DistrictsTest,
    ::testing::Values(DistrictCase{"Guangzhou", "广州市", false, 11, "荔湾区", "增城区"},
                      DistrictCase{"GuangzhouCounty", "广州市", true, 11, "荔湾区", "增城区"},
                      DistrictCase{"Shaoguan", "韶关市", false, 3, "武江区", "曲江区"},
                      DistrictCase{"ShaoguanCounty", "韶关市", true, 10, "武江区", "南雄市"},
                      DistrictCase{"Beijing", "北京", false, 16, "东城区", "延庆区"},
                      DistrictCase{"BeijingCity", "北京市", true, 16, "东城区", "延庆区"},
                      DistrictCase{"ChongqingOnly5001", "重庆市", true, 24, "万州区", "开州区"},
                      DistrictCase{"Dongguan", "东莞市", true, 0, "", ""},
                      DistrictCase{"Unknown", "不存在市", true, 0, "", ""},
                      DistrictCase{"ShortenedName", "庄市", false, 8, "长安区", "栾城区"}),
    [](const auto &info) { return info.param.name; });

TEST_F(ShippedList, ChongqingNeverIncludesItsCounties)
{
    // Counties are asked for here, the same setting that adds them for 韶关市, so the flag is not
    // what keeps 城口县 out.
    const QStringList districts = getDistrictsOfCity(u("重庆市"), lines(), true);
    EXPECT_FALSE(districts.contains(u("城口县")));
}

} // namespace
