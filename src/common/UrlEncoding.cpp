// Percent-encoding of request addresses.
#include "common/UrlEncoding.h"

#include <QByteArray>
#include <QUrl>

namespace torvane {

namespace {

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

void appendEncoded(QString &out, const QString &text, bool inPath)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        if (needsEscape(byte, inPath)) {
            out.append(u'%');
            out.append(QChar(hex[byte >> 4]));
            out.append(QChar(hex[byte & 0xF]));
        } else {
            out.append(QChar(byte));
        }
    }
}

} // namespace

QString encodeAddress(const QString &address)
{
    // The scheme and host ("https://host:port") are plain ASCII and stay as they are.
    qsizetype pathStart = 0;
    const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
    if (schemeEnd >= 0) {
        pathStart = address.indexOf(u'/', schemeEnd + 3);
        if (pathStart < 0)
            pathStart = address.size();
    }
    qsizetype queryStart = address.indexOf(u'?', pathStart);
    if (queryStart < 0)
        queryStart = address.size();
    QString out = address.left(pathStart);
    appendEncoded(out, address.mid(pathStart, queryStart - pathStart), true);
    appendEncoded(out, address.mid(queryStart), false);
    return out;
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
