// Text helpers shared by every part of the program.
#include "common/Text.h"

#include <algorithm>

namespace torvane {

namespace {

// Trims, splits, tests and escapes texts by plain UTF-16 code values instead of Unicode classes.
// The splitting and stripping functions build on the same trimming, where every code up to 32
// counts as blank. The functions keep no state; removeFirst changes its argument, the others
// return new or shared text.
bool isControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

bool isSeparatorSpace(QChar c)
{
    // NUL is left out on purpose: splitCommaText reads NUL past the end of its text, and a
    // skipping loop that accepted it would never stop.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // -1 cannot be a digit value, so callers test for a negative result.
    return -1;
}

} // namespace

QStringView trimTextView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isControlOrBlank(text.at(begin)))
        ++begin;
    while (end > begin && isControlOrBlank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

QString trimText(const QString &text)
{
    const QStringView trimmed = trimTextView(text);
    // An untouched text is shared, not copied.
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

QStringList splitByDelimiter(const QString &text, const QString &delimiter)
{
    // An empty delimiter is found at every position without moving `from`, so the loop below would
    // not end.
    if (delimiter.isEmpty())
        return {text};
    QStringList items;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(delimiter, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        items.append(text.mid(from, at - from));
        from = at + delimiter.size();
    }
    // The rest after the last delimiter is an item even when empty: "a,,b," gives "a", "", "b" and
    // "".
    items.append(text.mid(from));
    return items;
}

QStringList trimmedItems(const QString &text, QChar separator)
{
    QStringList items;
    for (const QString &piece : text.split(separator)) {
        const QString item = trimText(piece);
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

QStringList splitCommaText(const QString &text)
{
    // A NUL character ends the text, as it ends a C string.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QString s = nul >= 0 ? text.left(nul) : text;
    const qsizetype n = s.size();
    // Reading past the end gives NUL, so the tests below may look one character ahead without a
    // bounds check.
    auto at = [&](qsizetype i) { return i < n ? s.at(i) : QChar(u'\0'); };

    QStringList items;
    qsizetype p = 0;
    while (isSeparatorSpace(at(p)))
        ++p;
    while (p < n) {
        QString item;
        if (at(p) == u'"') {
            ++p;
            while (p < n) {
                if (s.at(p) == u'"') {
                    // A doubled quote stands for one and the item goes on: "a""b" in quotes gives
                    // a"b. A single quote closes the item.
                    if (at(p + 1) == u'"') {
                        item.append(u'"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.append(s.at(p));
                ++p;
            }
        } else {
            const qsizetype start = p;
            // A comma right here ends the item at once, which is how "a,,b" gets its empty middle
            // item.
            while (p < n && s.at(p).unicode() > 32 && s.at(p) != u',')
                ++p;
            item = s.mid(start, p - start);
        }
        items.append(item);
        while (isSeparatorSpace(at(p)))
            ++p;
        if (at(p) == u',') {
            // A comma as the very last character still announces one more, empty item; the outer
            // loop would end without adding it.
            if (p + 1 >= n)
                items.append(QString());
            do {
                ++p;
            } while (isSeparatorSpace(at(p)));
        }
    }
    return items;
}

void removeFirst(QString &text, const QString &what)
{
    // An empty `what` is found at 0 and removes nothing.
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.remove(at, what.size());
}

QString stripTrailingDelimiter(const QString &text, QChar delimiter)
{
    // Trimming comes first, so "a; " loses its semicolon; "a;;" keeps one.
    const QString trimmed = trimText(text);
    // Taking the shared text apart would copy it; only a text that loses its delimiter is new.
    if (trimmed.endsWith(delimiter))
        return trimmed.first(trimmed.size() - 1);
    return trimmed;
}

bool containsChinese(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5)
            return true;
    }
    return false;
}

QString unescapeUnicode(const QString &text)
{
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(QStringLiteral("\\u"), from, Qt::CaseSensitive);
        if (at < 0)
            break;
        result.append(QStringView(text).mid(from, at - from));
        // An escape takes six characters, backslash and u included; this check keeps the digit
        // loop inside the text.
        if (at + 6 > text.size())
            throw ConversionError("truncated \\u escape at position " + std::to_string(at + 1));
        char16_t code = 0;
        for (qsizetype i = at + 2; i < at + 6; ++i) {
            const int digit = hexValue(text.at(i));
            if (digit < 0)
                throw ConversionError("'" + text.mid(at, 6).toStdString() +
                                      "' is not a valid \\u escape");
            code = char16_t(code * 16 + digit);
        }
        // A character beyond U+FFFF comes as two escapes, whose units form the surrogate pair when
        // appended in turn.
        result.append(QChar(code));
        from = at + 6;
    }
    result.append(QStringView(text).mid(from));
    return result;
}

QString durationText(qint64 ms)
{
    // 3725999 ms are 3725 whole seconds, shown as 1:02:05.
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString jsonStringContent(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace torvane
