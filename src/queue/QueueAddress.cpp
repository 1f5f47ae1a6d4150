// Reading and showing a queue's address.
#include "queue/QueueAddress.h"

#include <QCoreApplication>
#include <QUrl>

namespace torvane {

QString QueueAddress::hostText() const
{
    if (host.isEmpty())
        return QCoreApplication::translate("QueueAddress", "the local server");
    return port > 0 ? host + u':' + QString::number(port) : host;
}

// Leaves the password out, so parsing this text again gives an address whose password is empty.
// Port 0 is left out too, and parse() reads a missing port as 0.
QString QueueAddress::shownText() const
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    url.setHost(host);
    if (port > 0)
        url.setPort(port);
    url.setPath(u'/' + database);
    return url.toString();
}

// `error` must point to a string, as it is written without a check; it is touched only on failure.
std::optional<QueueAddress> QueueAddress::parse(const QString &text, QString *error)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))) {
        *error = QCoreApplication::translate(
            "QueueAddress", "the queue's address must read postgresql://user@host/database");
        return std::nullopt;
    }
    QueueAddress address;
    address.host = url.host();
    address.port = url.port(0);
    address.user = url.userName();
    address.password = url.password();
    // Drops the leading slash: "/tasks" gives "tasks", and an address without a path gives an
    // empty name.
    address.database = url.path().mid(1);
    // A path such as "/a/b" leaves "a/b", which is refused rather than taken as a name.
    if (address.database.contains(u'/')) {
        *error = QCoreApplication::translate("QueueAddress",
                                             "the queue's address names no single database");
        return std::nullopt;
    }
    return address;
}

} // namespace torvane
