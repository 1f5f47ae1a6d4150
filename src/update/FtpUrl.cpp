// The split of an ftp address.
#include "update/FtpUrl.h"

#include <QUrl>

namespace torvane::update {

FtpAddress parseFtpUrl(const QString &url)
{
    FtpAddress address;
    QString s = url;
    if (s.toLower().contains(QLatin1String("ftp://")))
        s.remove(0, 6);
    const qsizetype at = s.indexOf(u'@');
    if (at >= 0) {
        const QString credentials = s.left(at);
        s = s.mid(at + 1);
        const qsizetype colon = credentials.indexOf(u':');
        if (colon >= 0) {
            address.user = credentials.left(colon);
            address.password = credentials.mid(colon + 1);
        } else {
            address.user = credentials;
        }
    } else {
        address.user = QStringLiteral("anonymous");
        address.password = QString::fromLatin1(kAnonymousFtpPassword);
    }
    const qsizetype firstSlash = s.indexOf(u'/');
    const qsizetype colon = s.indexOf(u':');
    // A colon after the first slash belongs to the path: "host/a:b" keeps port 21.
    if (colon >= 0 && (firstSlash < 0 || colon < firstSlash)) {
        address.host = s.left(colon);
        address.port = firstSlash < 0 ? s.mid(colon + 1) : s.mid(colon + 1, firstSlash - colon - 1);
    } else {
        address.host = firstSlash < 0 ? s : s.left(firstSlash);
        address.port = QStringLiteral("21");
    }
    const qsizetype lastSlash = s.lastIndexOf(u'/');
    if (firstSlash < 0) {
        address.folder = QStringLiteral("/");
    } else {
        // With a single slash the length would be -1, which mid() takes as "to the end", so the
        // file name would land in the folder; clamped to 0, "host/f.zip" gives folder "/".
        address.folder =
            u'/' + s.mid(firstSlash + 1, qMax<qsizetype>(0, lastSlash - firstSlash - 1));
        if (address.folder != QLatin1String("/") && address.folder.endsWith(u'/'))
            address.folder.chop(1);
        address.fileName = s.mid(lastSlash + 1);
    }
    // The parts may be percent-encoded (a password with '@' must be): the client encodes them
    // again when it builds its request, so they are kept decoded here.
    for (QString *part : {&address.user, &address.password, &address.folder, &address.fileName})
        *part = QUrl::fromPercentEncoding(part->toUtf8());
    return address;
}

} // namespace torvane::update
