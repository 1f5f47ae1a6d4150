// GBK/GB18030 conversion.
#include "common/Gbk.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace torvane;

TEST(Gbk, WritesGbkBytesForGbkCharacters)
{
    EXPECT_EQ(toGbk(QString::fromUtf8("北京市 abc")), QByteArray("\xB1\xB1\xBE\xA9\xCA\xD0 abc"));
    EXPECT_EQ(fromGbk(QByteArray("\xB1\xB1\xBE\xA9\xCA\xD0")), QString::fromUtf8("北京市"));
}

TEST(Gbk, KeepsCharactersOutsideGbk)
{
    // The emoji and the rare ideograph lie outside the Basic Multilingual Plane. GB18030 has
    // four-byte forms for them, where plain GBK would have to put a "?".
    const QString text = QString::fromUtf8("店名😀𠀀€ 'quote'");
    const QByteArray bytes = toGbk(text);
    EXPECT_EQ(fromGbk(bytes), text);
    EXPECT_FALSE(bytes.contains('?'));
}

TEST(Gbk, InvalidBytesBecomeReplacementCharacters)
{
    // The literal is split so that "cd" isn't read as part of the hex escape. The length of 7
    // covers a, b, FF, 30, c, d and B1, the last being a lead byte with nothing after it.
    const QString text = fromGbk(QByteArray("ab\xFF\x30"
                                            "cd\xB1",
                                            7));
    EXPECT_TRUE(text.startsWith("ab"));
    EXPECT_TRUE(text.contains(QChar(0xFFFD)));
    EXPECT_TRUE(text.contains("cd"));
}

TEST(Gbk, LargeTextRoundTrips)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QString::fromUtf8("广州市天河区") + QString::number(i);
    // About 209,000 characters, to show that nothing is lost when the text is long.
    EXPECT_EQ(fromGbk(toGbk(text)), text);
}
