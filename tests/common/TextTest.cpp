// Splitting, trimming, character tests and unescaping.
#include "common/Text.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace torvane;

namespace {

// Pins down the text helpers at their edges: two ways of splitting, trimming, the test for Chinese
// characters, unescaping and the wording of durations. The splitters run through tables of named
// cases, the others through short direct checks. The helpers are called with plain values and
// share no state, so the tests can run in any order.
struct SplitCase {
    const char *name;
    QString text;
    QString delimiter;
    QStringList expected;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class SplitByDelimiterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitByDelimiterTest, YieldsEveryPieceIncludingEmptyOnes)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(splitByDelimiter(c.text, c.delimiter), c.expected);
}

// A text with n delimiters gives n + 1 pieces: "a@@@@@@b" holds "@@@" twice and yields "a", "" and
// "b". Empty text therefore gives one empty piece, not an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitByDelimiterTest,
    ::testing::Values(SplitCase{"EmptyText", "", "@@@", {""}},
                      SplitCase{"NoDelimiter", "广州市", "@@@", {"广州市"}},
                      SplitCase{"WholeCityTaskKey", "a@@@@@@b", "@@@", {"a", "", "b"}},
                      SplitCase{"TrailingDelimiter", "a,b,", ",", {"a", "b", ""}},
                      SplitCase{"CaseSensitive", "aXbxc", "x", {"aXb", "c"}},
                      SplitCase{"OnlyDelimiters", "@@@@@@", "@@@", {"", "", ""}},
                      SplitCase{"TaskKey",
                                "广东省 广州市@@@天河区@@@酒店",
                                "@@@",
                                {"广东省 广州市", "天河区", "酒店"}}),
    [](const auto &info) { return info.param.name; });

// 280 lies beyond what one byte can hold; a position kept in a byte would wrap to 24 and cut the
// text in the wrong place.
TEST(SplitByDelimiter, LongTextSplitsAtPositionBeyond255)
{
    const QString head(280, u'x');
    const QString tail(17, u'y');
    const QStringList parts = splitByDelimiter(head + "@@@" + tail, "@@@");
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].size(), 280);
    EXPECT_EQ(parts[1], tail);
}

struct CommaCase {
    const char *name;
    QString text;
    QStringList expected;
};

void PrintTo(const CommaCase &c, std::ostream *os)
{
    *os << c.name;
}

class SplitCommaTextTest : public ::testing::TestWithParam<CommaCase> {};

TEST_P(SplitCommaTextTest, FollowsTheCommaTextRule)
{
    const CommaCase &c = GetParam();
    EXPECT_EQ(splitCommaText(c.text), c.expected);
}

// Blanks and control characters separate items just as commas do, but only commas can produce
// empty ones. A comma as the very last character adds an empty item, while "a, " does not. Quotes
// keep commas and blanks inside an item, and a doubled quote stands for one. Empty text gives no
// item at all, unlike splitByDelimiter().
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommaTextTest,
    ::testing::Values(
        CommaCase{"QuotedItemAndEmptyItem", "a \"b c\",,d", {"a", "b c", "", "d"}},
        CommaCase{
            "BlanksSeparateLikeCommas", "  13800138000 020-1234 ", {"13800138000", "020-1234"}},
        CommaCase{"CommaEndingTheTextAddsEmptyItem", "a,", {"a", ""}},
        CommaCase{"CommaThenBlankAtEndAddsNothing", "a, ", {"a"}},
        CommaCase{"DoubledQuoteInsideQuotes", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        CommaCase{"UnterminatedQuoteTakesTheRest", "\"a,b", {"a,b"}},
        CommaCase{"TextRightAfterClosingQuote", "\"a\"b", {"a", "b"}},
        CommaCase{"EmptyText", "", {}}, CommaCase{"OnlyBlanks", " \t ", {}},
        CommaCase{"LeadingComma", ",a", {"", "a"}},
        CommaCase{"TabsAndNewLinesSeparate", "a\tb\r\nc", {"a", "b", "c"}},
        CommaCase{"NulEndsTheText", QString("a,b") + QChar(0) + ",c", {"a", "b"}}),
    [](const auto &info) { return info.param.name; });

// Trimming comes first, then at most one delimiter goes: " 1;; " becomes "1;;" and then "1;".
TEST(StripTrailingDelimiter, TrimsAndDropsOneDelimiter)
{
    EXPECT_EQ(stripTrailingDelimiter("13800138000;", u';'), "13800138000");
    EXPECT_EQ(stripTrailingDelimiter("  13800138000 \t", u';'), "13800138000");
    EXPECT_EQ(stripTrailingDelimiter(" 1;; ", u';'), "1;");
    EXPECT_EQ(stripTrailingDelimiter(";", u';'), "");
    EXPECT_EQ(stripTrailingDelimiter("", u';'), "");
}

// Differs from QString::trimmed(), which would also remove the ideographic spaces in the second
// check.
TEST(TrimText, RemovesOnlyCodesUpTo32)
{
    EXPECT_EQ(trimText(QString("\x01\x1f a b \r\n")), "a b");
    // An ideographic space is not a control character and stays.
    EXPECT_EQ(trimText(QString::fromUtf8("\u3000电话\u3000")),
              QString::fromUtf8("\u3000电话\u3000"));
}

// Both ends of the range, 0x4E00 and 0x9FA5, count as Chinese, and their outer neighbours 0x4DFF
// and 0x9FA6 do not. Full-width punctuation lies outside it as well.
TEST(ContainsChinese, LooksForTheIdeographRange)
{
    EXPECT_FALSE(containsChinese("0123456789"));
    EXPECT_FALSE(containsChinese("Hello"));
    EXPECT_FALSE(containsChinese("，。：（）"));
    EXPECT_FALSE(containsChinese(""));
    EXPECT_FALSE(containsChinese(QString(QChar(0x4DFF)) + QChar(0x9FA6)));
    EXPECT_TRUE(containsChinese("tel 电话"));
    EXPECT_TRUE(containsChinese(QString(QChar(0x4E00))));
    EXPECT_TRUE(containsChinese(QString(QChar(0x9FA5))));
}

// Hex digits may be in either case, but the "u" must be small: "\U1234" is left as it stands.
TEST(UnescapeUnicode, ReplacesEscapesAndKeepsTheRest)
{
    EXPECT_EQ(unescapeUnicode("a\\u5e7f\\u5DDEb"), QString::fromUtf8("a广州b"));
    EXPECT_EQ(unescapeUnicode("no escapes \\U1234"), "no escapes \\U1234");
    EXPECT_EQ(unescapeUnicode(""), "");
}

TEST(UnescapeUnicode, SurrogatePairComesOutAsThePair)
{
    const QString text = unescapeUnicode("x\\ud83d\\ude00y");
    // Each escape becomes one UTF-16 unit, so the length is 1 + 2 + 1 = 4, though only three
    // characters show.
    ASSERT_EQ(text.size(), 4);
    EXPECT_EQ(text.mid(1, 2), QString::fromUtf8("😀"));
}

// A digit that is not hex, too few digits and no digits all throw. The good text before the escape
// is not returned as a partial result.
TEST(UnescapeUnicode, MalformedEscapeRaises)
{
    EXPECT_THROW(unescapeUnicode("\\u12G4"), ConversionError);
    EXPECT_THROW(unescapeUnicode("ok \\u12"), ConversionError);
    EXPECT_THROW(unescapeUnicode("\\u"), ConversionError);
}

// What a JSON string holds comes back unchanged through an independent parser, and the
// characters JSON reserves are escaped.
TEST(JsonStringContent, EscapesWhatJsonReservesAndKeepsTheRest)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\"")},
        {QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
        {QStringLiteral("one\ntwo\r\tthree"), QStringLiteral("one\\ntwo\\r\\tthree")},
        {QString(QChar(0x01)) + QChar(0x1F), QStringLiteral("\\u0001\\u001f")},
        {QString::fromUtf8("广州 😀 </script>"), QString::fromUtf8("广州 😀 </script>")},
        {QString(), QString()},
    };
    for (const auto &[text, escaped] : cases) {
        EXPECT_EQ(jsonStringContent(text), escaped) << text.toStdString();
        const QByteArray document = "[\"" + jsonStringContent(text).toUtf8() + "\"]";
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << document.toStdString();
        EXPECT_EQ(parsed.array().at(0).toString(), text);
    }
}

// The window and the command line say durations alike.
TEST(DurationText, HoursMinutesAndWholeSeconds)
{
    // Milliseconds are cut, not rounded, so 3599999 is still 0:59:59. Hours run on past a day:
    // 90061 seconds are 25 h, 1 min and 1 s. Negative values show as zero.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0:00:00"},           {999, "0:00:00"},       {1000, "0:00:01"},
        {61'500, "0:01:01"},      {3'599'999, "0:59:59"}, {3'600'000, "1:00:00"},
        {90'061'000, "25:01:01"}, {-5000, "0:00:00"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(durationText(ms), text) << ms;
}

} // namespace
