// Percent-encoding of request addresses.
#include "common/UrlEncoding.h"

#include <QByteArray>
#include <QUrl>

namespace torvane {

namespace {

// Percent-encodes whole addresses and single values by two different rules. The address functions
// and encodeQueryText send UTF-8 bytes through appendEncoded, which asks needsEscape about each
// one and leaves delimiters such as & and = alone. encodeQueryComponent and encodeFragmentValue
// use QUrl::toPercentEncoding, which encodes those delimiters as well, so they fit values and not
// whole addresses.
bool needsEscape(uchar byte, bool inPath)
{
    if (byte <= 0x20 || byte >= 0x7F)
        return true;
    switch (byte) {
    case '*':
    case '<':
    case '>':
    case '#':
    case '%':
    case '"':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
    case '[':
    case ']':
    case '`': return true;
    case '+': return inPath;
    default: return false;
    }
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void appendEncoded(QString &out, const QString &text, bool inPath, bool keepEscapes = false)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const uchar byte = uchar(c);
        // With keepEscapes, "%20" stays while the lone percent sign in "5%" becomes "%25". Without
        // it, "%20" turns into "%2520". The size test comes first so that both digits exist before
        // they are read.
        const bool isEscape = keepEscapes && c == '%' && i + 2 < bytes.size() &&
                              isHexDigit(bytes[i + 1]) && isHexDigit(bytes[i + 2]);
        if (!isEscape && needsEscape(byte, inPath)) {
            out.append(u'%');
            out.append(QChar(hex[byte >> 4]));
            out.append(QChar(hex[byte & 0xF]));
        } else {
            // Bytes from 0x7F up were escaped above, so what arrives here is ASCII and one byte is
            // one character.
            out.append(QChar(byte));
        }
    }
}

} // namespace

namespace {

QString encodeAddressParts(const QString &address, bool keepEscapes)
{
    // The scheme and host ("https://host:port") are plain ASCII and stay as they are.
    qsizetype pathStart = 0;
    const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
    if (schemeEnd >= 0) {
        // The search starts behind the three characters of "://", so the first slash found begins
        // the path.
        pathStart = address.indexOf(u'/', schemeEnd + 3);
        if (pathStart < 0)
            pathStart = address.size();
    }
    qsizetype queryStart = address.indexOf(u'?', pathStart);
    if (queryStart < 0)
        queryStart = address.size();
    QString out = address.left(pathStart);
    // The question mark belongs to the query piece, so path and query together cover the rest of
    // the address without a gap.
    appendEncoded(out, address.mid(pathStart, queryStart - pathStart), true, keepEscapes);
    appendEncoded(out, address.mid(queryStart), false, keepEscapes);
    return out;
}

} // namespace

QString encodeAddress(const QString &address)
{
    return encodeAddressParts(address, false);
}

QString encodeAddressOnce(const QString &address)
{
    return encodeAddressParts(address, true);
}

QString encodeQueryText(const QString &text)
{
    QString out;
    appendEncoded(out, text, false);
    return out;
}

QString encodeQueryComponent(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString encodeFragmentValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c.unicode() < 0x80)
            out += QLatin1String(QUrl::toPercentEncoding(QString(c)));
        else
            out += c;
    }
    return out;
}

} // namespace torvane
