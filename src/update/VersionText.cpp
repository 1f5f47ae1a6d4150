// Version comparison and the embedded version marker.
#include "update/VersionText.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cctype>

namespace torvane::update {

namespace {

// Splits on dots after trimming the ends and returns the numbers in order, or nothing if one piece
// is bad: "1.10" gives {1, 10}.
std::optional<QList<qulonglong>> versionParts(const QString &text)
{
    QList<qulonglong> parts;
    const QStringList pieces = text.trimmed().split(u'.');
    for (const QString &piece : pieces) {
        bool ok = false;
        // Only digits: toULongLong also takes "+1" or " 1", which are no version parts.
        for (QChar c : piece) {
            if (!c.isDigit() || c.unicode() > 127)
                return std::nullopt;
        }
        // An empty piece passes the digit loop untouched and is caught here, so "", "1..2" and
        // "1." are rejected, as is a number too large for 64 bits.
        const qulonglong value = piece.toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        parts.append(value);
    }
    return parts;
}

// The marker prefix, split so that this library's own binary does not carry it whole.
constexpr char kPrefixHead[] = "TORVANE_";
constexpr char kPrefixTail[] = "VERSION=";

} // namespace

// Compares numerically from the left, so "1.10" ranks above "1.9". The result is -1, 0 or 1, or
// nothing when either text is malformed.
std::optional<int> compareVersionTexts(const QString &a, const QString &b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    if (!left || !right)
        return std::nullopt;
    const qsizetype count = std::max(left->size(), right->size());
    for (qsizetype i = 0; i < count; ++i) {
        // The shorter version is padded with zeros, which makes "1.2" equal to "1.2.0".
        const qulonglong x = i < left->size() ? left->at(i) : 0;
        const qulonglong y = i < right->size() ? right->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// A malformed version on either side counts as not newer.
bool isNewerVersion(const QString &current, const QString &offered)
{
    const std::optional<int> order = compareVersionTexts(current, offered);
    return order && *order < 0;
}

QString fileVersionText(const QString &fileName)
{
    const QString none = QStringLiteral("0.0.0.0");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return none;
    const QByteArray prefix = QByteArray(kPrefixHead) + kPrefixTail;
    const QByteArray bytes = file.readAll();
    for (qsizetype at = bytes.indexOf(prefix); at >= 0; at = bytes.indexOf(prefix, at + 1)) {
        qsizetype end = at + prefix.size();
        while (end < bytes.size() && (std::isdigit(uchar(bytes[end])) || bytes[end] == '.'))
            ++end;
        // The marker is a zero-terminated string; anything else is a chance match.
        if (end >= bytes.size() || bytes[end] != '\0')
            continue;
        const QString text =
            QString::fromLatin1(bytes.mid(at + prefix.size(), end - at - prefix.size()));
        // Digits and dots alone may still be malformed, such as "1..2" or nothing at all; the
        // search then goes on.
        const auto parts = versionParts(text);
        if (!parts || parts->size() > 4)
            continue;
        QStringList four;
        for (int i = 0; i < 4; ++i)
            four.append(QString::number(i < parts->size() ? parts->at(i) : 0));
        return four.join(u'.');
    }
    return none;
}

} // namespace torvane::update
