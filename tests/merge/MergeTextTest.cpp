// How the merge reads names, phone numbers and addresses.
#include "merge/MergeText.h"

#include "support/Utf8.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

struct NameCase {
    const char *title;
    const char *name;
    const char *branch;
    const char *city = "广州市";
};

TEST(MergeTextTest, NamesLoseSpellingAndKeepTheirBranchApart)
{
    const NameCase cases[] = {
        {"海底捞火锅（天河城店）", "海底捞火锅", "天河城店"},
        {"海底捞火锅(天河城店)", "海底捞火锅", "天河城店"},
        {"海底捞火锅(天河城分店)", "海底捞火锅", "天河城店"},
        {"广州市利丰酒店有限公司", "利丰酒店", ""},
        {"广州利丰酒店", "利丰酒店", ""},
        {"广州酒家", "广州酒家", "", "深圳市"},
        // A name that is only its city stays.
        {"广州", "广州", ""},
        {"海底捞 火锅 (天河城 店)", "海底捞火锅", "天河城店"},
        {"中国平安(北京路分公司)", "中国平安", "北京路分公司"},
        {"招商证券（体育西路营业部）", "招商证券", "体育西路营业部"},
        {"新东方学校(岗顶校区)", "新东方学校", "岗顶校区"},
        {"ＫＦＣ·肯德基", "kfc肯德基", ""},
        // Brackets that name no branch stay part of the name.
        {"老王烧烤(原老李烧烤)", "老王烧烤原老李烧烤", ""},
        // A title that is all brackets keeps them as its name.
        {"(天河店)", "天河店", ""},
        {"", "", ""},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.title);
        const BusinessName name =
            businessName(QString::fromUtf8(c.title), QString::fromUtf8(c.city));
        EXPECT_EQ(name.name, QString::fromUtf8(c.name));
        EXPECT_EQ(name.branch, QString::fromUtf8(c.branch));
    }
}

struct PhoneCase {
    const char *mobiles;
    const char *others;
    std::vector<const char *> digits;
};

TEST(MergeTextTest, PhoneNumbersInEveryShapeTheStoreHolds)
{
    const PhoneCase cases[] = {
        {"13812345678", "", {"13812345678"}},
        {"13812345678 13987654321", "", {"13812345678", "13987654321"}},
        {"", "020-12345678", {"02012345678"}},
        {"", "(020)12345678", {"02012345678"}},
        {"", " (020) 12345678", {"02012345678"}},
        {"", "02012345678", {"02012345678"}},
        {"", "+86 20 12345678", {"02012345678"}},
        {"", "020 12345678", {"02012345678"}},
        {"", "0086-020-12345678", {"02012345678"}},
        {"", "020-12345678-801", {"02012345678"}},
        {"", "020-12345678转801", {"02012345678"}},
        {"", "020-12345678 (转801)", {"02012345678"}},
        {"", "020-12345678;020-87654321", {"02012345678", "02087654321"}},
        {"", "020-12345678,020-12345678", {"02012345678"}},
        {"13812345678", "+8613812345678", {"13812345678"}},
        {"", "400-820-8820", {"4008208820"}},
        {"", "95588", {"95588"}},
        {"", "-", {}},
        {"", "暂无", {}},
    };
    for (const PhoneCase &c : cases) {
        SCOPED_TRACE(std::string(c.mobiles) + " | " + c.others);
        std::vector<std::string> got;
        for (const PhoneNumber &n :
             phoneNumbers(QString::fromUtf8(c.mobiles), QString::fromUtf8(c.others)))
            got.push_back(n.digits.toStdString());
        EXPECT_EQ(got, std::vector<std::string>(c.digits.begin(), c.digits.end()));
    }
    const auto numbers =
        phoneNumbers(QStringLiteral("13812345678"), QStringLiteral("(020)12345678"));
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_TRUE(numbers[0].mobile);
    EXPECT_FALSE(numbers[1].mobile);
    EXPECT_EQ(numbers[1].written, QStringLiteral("(020)12345678"));
    EXPECT_TRUE(isSharedServiceNumber(u"4008208820"));
    EXPECT_TRUE(isSharedServiceNumber(u"8008208820"));
    EXPECT_FALSE(isSharedServiceNumber(u"02012345678"));
}

TEST(MergeTextTest, AddressesLoseTheirCitysPrefixes)
{
    const struct {
        const char *address;
        const char *city;
        const char *expected;
    } cases[] = {
        {"广东省广州市天河区天河路385号", "广州市", "天河路385号"},
        {"广州市天河区天河路385号", "广州市", "天河路385号"},
        {"天河区天河路385号", "广州市", "天河路385号"},
        {"天河路 385 号", "广州市", "天河路385号"},
        {"广州天河区天河路385号", "广东省 广州市", "天河路385号"},
        {"北京市朝阳区建国路88号", "北京市", "建国路88号"},
        {"内蒙古自治区呼和浩特市新城区新华大街1号", "呼和浩特市", "新华大街1号"},
        {"中山路100号", "广州市", "中山路100号"},
        {"天河路385号(近地铁体育西路站)", "广州市", "天河路385号"},
        {"天河路385号（太古汇对面）", "广州市", "天河路385号"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(normalizedAddress(QString::fromUtf8(c.address), QString::fromUtf8(c.city)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(MergeTextTest, SimilarityIsTheJaccardOfCharacterPairs)
{
    const auto sim = [](const char *a, const char *b) {
        return similarity(bigramsOf(QString::fromUtf8(a)), bigramsOf(QString::fromUtf8(b)));
    };
    EXPECT_DOUBLE_EQ(sim("海底捞火锅", "海底捞火锅"), 1.0);
    EXPECT_DOUBLE_EQ(sim("海底捞火锅", "海底捞"), 0.5); // 2 shared of 4
    EXPECT_DOUBLE_EQ(sim("abab", "ab"), 0.5);           // {ab, ba} against {ab}
    EXPECT_DOUBLE_EQ(sim("a", "a"), 1.0);
    EXPECT_DOUBLE_EQ(sim("", ""), 0.0);
    EXPECT_DOUBLE_EQ(sim("海底捞", ""), 0.0);
    EXPECT_DOUBLE_EQ(sim("甲乙", "丙丁"), 0.0);
}

} // namespace
} // namespace torvane
