// Text helpers shared by every part of the program: splitting, trimming, character tests.
#pragma once

#include <QString>
#include <QStringList>

#include "common/Error.h"

namespace torvane {

// Raised when an escape sequence in a text cannot be converted.
class ConversionError : public Error {
public:
    using Error::Error;
};

// Removes characters with codes up to 32 at both ends (not Unicode white space in general).
QString trimText(const QString &text);
// The same, as a view into the text (no copy).
QStringView trimTextView(QStringView text);

// Splits at every exact occurrence of the delimiter; keeps empty pieces, n delimiters give
// n + 1 items and an empty text gives one empty item.
QStringList splitByDelimiter(const QString &text, const QString &delimiter);

// The items of a list separated by `separator` ("a | b||c"), each trimmed (trimText), empty
// ones left out.
QStringList trimmedItems(const QString &text, QChar separator);

// Comma text: items separated by commas or blanks, double quotes group an item and "" inside
// quotes stands for one quote; two commas in a row give an empty item.
QStringList splitCommaText(const QString &text);

// Removes the first occurrence of `what` from the text, if there is one.
void removeFirst(QString &text, const QString &what);

// Trims the text and drops one trailing delimiter character.
QString stripTrailingDelimiter(const QString &text, QChar delimiter);

// True when one character lies in U+4E00..U+9FA5.
bool containsChinese(const QString &text);

// Replaces every "\uXXXX" by the UTF-16 code unit it names. Throws ConversionError when the
// four characters after "\u" are not hexadecimal digits.
QString unescapeUnicode(const QString &text);

// The text as a JSON string's content (RFC 8259, without the enclosing quotes): quotes,
// backslashes and control characters escaped, everything else as it is.
QString jsonStringContent(const QString &text);

// A duration as "h:mm:ss" (hours as many as it takes), in whole seconds rounded down; nothing
// below 0.
QString durationText(qint64 ms);

} // namespace torvane
