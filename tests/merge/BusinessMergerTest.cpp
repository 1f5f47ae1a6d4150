// Which records the merge takes for one business.
#include "merge/BusinessMerger.h"

#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace torvane {
namespace {

using test::u;
using Verdict = BusinessMerger::Verdict;

constexpr LngLat kCentre{113.3245, 23.1291};

// A place this many metres east of the centre (none for a negative distance).
std::optional<LngLat> east(double metres)
{
    if (metres < 0)
        return std::nullopt;
    const double perDegree = 111320.0 * std::cos(kCentre.lat * std::numbers::pi / 180.0);
    return LngLat{kCentre.lng + metres / perDegree, kCentre.lat};
}

struct Side {
    const char *title;
    const char *phone; // the other phone text; mobiles are found in it too
    const char *address;
    double metres; // east of the centre; negative: no place
    const char *city = "广州市";
};

MergeInput input(qint64 id, const Side &side)
{
    MergeInput in;
    in.id = id;
    in.title = u(side.title);
    const QString phone = u(side.phone);
    // As the store keeps them: the mobiles apart from the rest.
    for (const QString &part : phone.split(u' ', Qt::SkipEmptyParts)) {
        if (part.size() == 11 && part.startsWith(u'1'))
            in.mobile += (in.mobile.isEmpty() ? QString() : QStringLiteral(" ")) + part;
        else
            in.phone += (in.phone.isEmpty() ? QString() : QStringLiteral(" ")) + part;
    }
    in.address = u(side.address);
    in.city = u(side.city);
    in.place = east(side.metres);
    return in;
}

struct PairCase {
    const char *why;
    Side a;
    Side b;
    Verdict verdict;
};

TEST(BusinessMergerTest, EachRuleOnAPair)
{
    const PairCase cases[] = {
        // A number few share, and names alike for the distance.
        {"phone, names 0.5 near",
         {"海底捞火锅", "020-12345678", "天河路1号", 0},
         {"海底捞", "(020)12345678", "体育西路9号", 400},
         Verdict::Same},
        {"phone, names 0.5 too far for them",
         {"海底捞火锅", "020-12345678", "天河路1号", 0},
         {"海底捞", "(020)12345678", "体育西路9号", 900},
         Verdict::Different},
        {"phone, names 0.7 far",
         {"海底捞火锅店", "13812345678", "天河路1号", 0},
         {"海底捞火锅", "13812345678", "体育西路9号", 2000},
         Verdict::Same},
        {"phone, names 0.7 without a place",
         {"海底捞火锅店", "13812345678", "天河路1号", -1},
         {"海底捞火锅", "13812345678", "体育西路9号", 0},
         Verdict::Same},
        {"phone, names unlike",
         {"海底捞火锅", "13812345678", "天河路1号", 0},
         {"小肥羊", "13812345678", "天河路1号", 0},
         Verdict::Different},
        {"400 numbers tie nothing",
         {"海底捞火锅", "400-820-8820", "天河路1号", 0},
         {"海底捞", "4008208820", "体育西路9号", 100},
         Verdict::Different},
        // Equal names.
        {"equal names near",
         {"ＫＦＣ（天河店）", "", "天河路1号", 0},
         {"KFC", "", "中山大道8号", 150},
         Verdict::Same},
        {"equal names, addresses alike",
         {"KFC", "", "广州市天河区天河路385号", -1},
         {"K F C", "", "天河路385号太古汇", 0},
         Verdict::Same},
        {"equal names, unlike and far",
         {"KFC", "", "天河路385号", 0},
         {"KFC", "", "中山大道8号", 800},
         Verdict::Different},
        {"equal names, no places, unlike addresses",
         {"KFC", "", "天河路385号", -1},
         {"KFC", "", "中山大道8号", -1},
         Verdict::Different},
        // Names and addresses much alike, close by.
        {"alike and near",
         {"天河宏发电器城商场", "", "天河路100号A座", 0},
         {"天河宏发电器城商行", "", "天河路100号A座", 250},
         Verdict::Possible},
        {"alike, equal address, near",
         {"天河宏发电器城商场总部", "", "天河路100号A座首层", 0},
         {"天河宏发电器城商场总", "", "天河路100号A座首层", 250},
         Verdict::Same},
        {"alike, too far for the rule",
         {"天河宏发电器城商场总部", "", "天河路100号A座首层", 0},
         {"天河宏发电器城商场总", "", "天河路100号A座首层", 400},
         Verdict::Possible},
        // Never the same.
        {"different branches",
         {"海底捞火锅(天河店)", "020-12345678", "天河路1号", 0},
         {"海底捞火锅（北京路店）", "020-12345678", "天河路1号", 0},
         Verdict::Different},
        {"one branch missing",
         {"海底捞火锅(天河店)", "020-12345678", "天河路1号", 0},
         {"海底捞火锅", "020-12345678", "天河路1号", 0},
         Verdict::Same},
        {"more than 2.5 km",
         {"海底捞火锅", "020-12345678", "天河路1号", 0},
         {"海底捞火锅", "020-12345678", "天河路1号", 2600},
         Verdict::Different},
        {"other city",
         {"海底捞火锅", "020-12345678", "天河路1号", -1},
         {"海底捞火锅", "020-12345678", "天河路1号", -1, "深圳市"},
         Verdict::Different},
    };
    for (const PairCase &c : cases) {
        SCOPED_TRACE(c.why);
        BusinessMerger merger;
        merger.add(input(1, c.a));
        merger.add(input(2, c.b));
        EXPECT_EQ(merger.judge(1, 2), c.verdict);
        EXPECT_EQ(merger.businessOf(2) == 1, c.verdict == Verdict::Same);
        const bool listed = !merger.possiblePairs().empty();
        EXPECT_EQ(listed, c.verdict == Verdict::Possible);
    }
}

TEST(BusinessMergerTest, ANumberUnderManyNamesTiesNothingAnyMore)
{
    BusinessMerger merger;
    // Two names under one number: tied.
    merger.add(input(1, {"好邻居便利店", "020-11112222", "天河路1号", 0}));
    merger.add(input(2, {"好邻居便利", "020-11112222", "体育西路9号", 100}));
    EXPECT_EQ(merger.businessOf(2), 1);
    // The number turns out to be a call centre's, under four names.
    merger.add(input(3, {"快乐洗衣", "020-11112222", "中山大道1号", 3000}));
    merger.add(input(4, {"阳光搬家", "020-11112222", "中山大道2号", 3000}));
    merger.add(input(5, {"平安开锁", "020-11112222", "中山大道3号", 3000}));
    EXPECT_EQ(merger.businessOf(2), 2);
    const auto changes = merger.takeChanges();
    EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<qint64, qint64>{2, 2}),
              changes.end());
}

TEST(BusinessMergerTest, AGroupNeverHoldsTwoRecordsANeverRuleSeparates)
{
    BusinessMerger merger;
    // 1 and 3 are different branches; 2, without a branch, is like both.
    merger.add(input(1, {"海底捞火锅(天河店)", "020-12345678", "天河路1号", 0}));
    merger.add(input(2, {"海底捞火锅", "020-12345678 020-87654321", "天河路1号", 100}));
    merger.add(input(3, {"海底捞火锅(体育西店)", "020-87654321", "体育西路1号", 200}));
    EXPECT_EQ(merger.businessOf(2), 1);
    EXPECT_EQ(merger.businessOf(3), 3);
    const auto open = merger.possiblePairs();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front(), (std::pair<qint64, qint64>{2, 3}));
}

TEST(BusinessMergerTest, MatchingIsTransitiveAndTheFirstRecordNamesTheBusiness)
{
    BusinessMerger merger;
    // 1 and 2 alone are not one: no number shared, no place of 1, addresses unlike.
    merger.add(input(1, {"陶陶居酒家", "13800001111", "第十甫路20号", -1}));
    merger.add(input(2, {"陶陶居酒家", "020-55556666", "天河路1号", 0}));
    EXPECT_EQ(merger.businessOf(2), 2);
    // 3 shares 1's mobile and lies beside 2.
    merger.add(input(3, {"陶陶居酒家", "13800001111", "天河路1号", 50}));
    for (const qint64 id : {2, 3})
        EXPECT_EQ(merger.businessOf(id), 1) << id;
    EXPECT_EQ(merger.businessOf(99), 99);
}

TEST(BusinessMergerTest, TheUsersDecisionsHold)
{
    const Side a{"天河宏发电器城商场", "", "天河路100号A座", 0};
    const Side b{"天河宏发电器城商行", "", "天河路100号A座", 250};
    BusinessMerger merger;
    merger.add(input(1, a));
    merger.add(input(2, b));
    ASSERT_EQ(merger.possiblePairs().size(), 1u);
    merger.decide(1, 2, PairDecision::Merge);
    EXPECT_EQ(merger.businessOf(2), 1);
    EXPECT_TRUE(merger.possiblePairs().empty());

    // Decided before the records come, as a rebuild reads them.
    BusinessMerger rebuilt;
    rebuilt.decide(2, 1, PairDecision::Merge);
    rebuilt.add(input(1, a));
    rebuilt.add(input(2, b));
    EXPECT_EQ(rebuilt.businessOf(2), 1);
    BusinessMerger refused;
    refused.decide(1, 2, PairDecision::NotSame);
    refused.add(input(1, a));
    refused.add(input(2, b));
    EXPECT_EQ(refused.businessOf(2), 2);
    EXPECT_TRUE(refused.possiblePairs().empty());
    // Nor does a third record bring the two refused ones into one business.
    refused.add(input(3, {"天河宏发电器城商场", "", "天河路100号A座", 10}));
    EXPECT_EQ(refused.businessOf(3), 1);
    EXPECT_EQ(refused.businessOf(2), 2);
    // A user's merge joins even what a never-rule keeps apart.
    BusinessMerger forced;
    forced.add(input(1, {"海底捞火锅(天河店)", "", "天河路1号", 0}));
    forced.add(input(2, {"海底捞火锅(北京路店)", "", "北京路1号", 5000}));
    forced.decide(1, 2, PairDecision::Merge);
    EXPECT_EQ(forced.businessOf(2), 1);
}

TEST(BusinessMergerTest, RestoredBusinessesStayAndNewRecordsJoinThem)
{
    BusinessMerger merger;
    merger.restore(input(1, {"海底捞火锅", "020-12345678", "天河路1号", 0}), 1);
    // Kept as one business although no rule would join them now.
    merger.restore(input(2, {"小肥羊", "", "中山大道1号", 100}), 1);
    EXPECT_EQ(merger.businessOf(2), 1);
    EXPECT_TRUE(merger.takeChanges().empty());
    merger.add(input(3, {"海底捞", "(020)12345678", "体育西路9号", 300}));
    EXPECT_EQ(merger.businessOf(3), 1);
    EXPECT_EQ(merger.lastRecord(), 3);
}

} // namespace
} // namespace torvane
