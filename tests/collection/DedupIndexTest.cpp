// The de-duplication index on its own: many records, both modes, clearing.
#include "collection/DedupIndex.h"

#include <gtest/gtest.h>

using namespace torvane;

namespace {

// Fills an index with add() and asks contains() for records, its first argument choosing the
// comparison: false takes all four fields, true only the two phone fields. The helper derives
// field values from a prefix and a number, so the large test rebuilds its records from the loop
// counter instead of keeping a second copy to compare with.
QString n(const char *prefix, int i)
{
    return QString::fromUtf8(prefix) + QString::number(i);
}

} // namespace

TEST(DedupIndex, RemembersEveryRecordThroughManyGrowths)
{
    DedupIndex index;
    constexpr int kRecords = 50000;
    for (int i = 0; i < kRecords; ++i)
        index.add(n("店", i), n("路", i), n("138", 10000000 + i), n("020-", i));
    EXPECT_EQ(index.size(), kRecords);
    int found = 0, phoneFound = 0, strangers = 0;
    for (int i = 0; i < kRecords; ++i) {
        found +=
            index.contains(false, n("店", i), n("路", i), n("138", 10000000 + i), n("020-", i));
        phoneFound += index.contains(true, "", "", n("138", 10000000 + i), n("020-", i));
        // Only the second field is shifted by one. Record 7's title and phones with record 8's
        // address must be unknown, although each of those values is in the index.
        strangers +=
            index.contains(false, n("店", i), n("路", i + 1), n("138", 10000000 + i), n("020-", i));
    }
    EXPECT_EQ(found, kRecords);
    EXPECT_EQ(phoneFound, kRecords);
    EXPECT_EQ(strangers, 0);
}

TEST(DedupIndex, PhoneModeComparesThePhonesThatAreThere)
{
    DedupIndex index;
    index.add("甲", "天河路", "13800138000", "020-1");
    EXPECT_TRUE(index.contains(true, "乙", "别处", "13800138000", "020-1"));
    EXPECT_TRUE(index.contains(true, "乙", "别处", "13800138000", ""));
    EXPECT_TRUE(index.contains(true, "乙", "别处", "", "020-1"));
    // A phone present on both sides must agree: the equal first number does not make up for 020-2
    // against 020-1.
    EXPECT_FALSE(index.contains(true, "乙", "别处", "13800138000", "020-2"));
    EXPECT_FALSE(index.contains(false, "乙", "天河路", "13800138000", "020-1"));
    // Fields are told apart: moving text from one field to the next is another record.
    EXPECT_FALSE(index.contains(false, "甲天", "河路", "13800138000", "020-1"));
}

TEST(DedupIndex, ClearingForgetsEverything)
{
    DedupIndex index;
    index.add("甲", "天河路", "13800138000", "");
    index.clear();
    EXPECT_EQ(index.size(), 0);
    EXPECT_FALSE(index.contains(false, "甲", "天河路", "13800138000", ""));
    index.add("甲", "天河路", "13800138000", "");
    EXPECT_TRUE(index.contains(false, "甲", "天河路", "13800138000", ""));
}
