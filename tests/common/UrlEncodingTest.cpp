// Percent-encoding of request addresses.
#include "common/UrlEncoding.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::u;

// Compares four encoders with exact expected strings. They differ in what they take: a whole
// address, one query value, one fragment value, or an address that may be encoded already. The
// characters that separate parts are therefore kept in the first and escaped in the next two.
TEST(EncodeAddress, EscapesTheQueryByTheAddressRule)
{
    EXPECT_EQ(encodeAddress(u("https://h.example:8080/ws/place/v1/search?keyword=酒店 &boundary="
                              "region(广州市,0)&key=K&page_index=2")),
              "https://h.example:8080/ws/place/v1/search?keyword=%E9%85%92%E5%BA%97%20&boundary="
              "region(%E5%B9%BF%E5%B7%9E%E5%B8%82,0)&key=K&page_index=2");
    EXPECT_EQ(encodeAddress(u("http://h/data/qpoi?postStr={\"keyWord\":\"a b\",\"n\":1}&type=q")),
              "http://h/data/qpoi?postStr=%7B%22keyWord%22:%22a%20b%22,%22n%22:1%7D&type=q");
    EXPECT_EQ(encodeAddress("http://h/p?x=*<>#%|\\^[]`+"),
              "http://h/p?x=%2A%3C%3E%23%25%7C%5C%5E%5B%5D%60+");
    // "+" is escaped in the path but kept in the query, as the check above shows.
    EXPECT_EQ(encodeAddress("http://h/a+b c?q"), "http://h/a%2Bb%20c?q");
    EXPECT_EQ(encodeAddress("http://h"), "http://h");
    EXPECT_EQ(encodeAddress(u("http://h/a b/文+x?q=城 市&k=+{\"}")),
              QStringLiteral("http://h/a%20b/%E6%96%87%2Bx?q=%E5%9F%8E%20%E5%B8%82&k=+%7B%22%7D"));
}

TEST(EncodeQueryComponent, KeepsAValueFromChangingTheQuery)
{
    EXPECT_EQ(encodeQueryComponent(u("B&B酒店")), "B%26B%E9%85%92%E5%BA%97");
    // "&", "=", "+" and "#" must be escaped, or the value would end early or add a parameter.
    EXPECT_EQ(encodeQueryComponent("a=b+c #d"), "a%3Db%2Bc%20%23d");
    EXPECT_EQ(encodeQueryComponent("Az09-._~"), "Az09-._~");
}

// Unlike a query value, Chinese text stays readable here.
TEST(EncodeFragmentValue, KeepsChineseAndEscapesWhatWouldSplitThePairs)
{
    EXPECT_EQ(encodeFragmentValue(u("西湖区酒店")), u("西湖区酒店"));
    EXPECT_EQ(encodeFragmentValue(u("B&B酒店")), u("B%26B酒店"));
    EXPECT_EQ(encodeFragmentValue("a=b+c #d%'\"<\\"), "a%3Db%2Bc%20%23d%25%27%22%3C%5C");
    EXPECT_EQ(encodeFragmentValue("Az09-._~"), "Az09-._~");
}

TEST(UrlEncodingTest, AnAddressThatIsAlreadyEncodedIsNotEncodedAgain)
{
    EXPECT_EQ(encodeAddressOnce(QStringLiteral("https://h/a%20b/%E5%B9%BF.zip?q=%2B1")),
              QStringLiteral("https://h/a%20b/%E5%B9%BF.zip?q=%2B1"));
    // "%.z" is no valid escape, so the whole address counts as not yet encoded and its "%" becomes
    // "%25".
    EXPECT_EQ(encodeAddressOnce(u("https://h/广 州/100%.zip")),
              QStringLiteral("https://h/%E5%B9%BF%20%E5%B7%9E/100%25.zip"));
}
