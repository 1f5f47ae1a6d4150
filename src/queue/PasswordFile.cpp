// Writing a password into libpq's password file.
#include "queue/PasswordFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace torvane {

namespace {

// A value as the file writes it: a colon or a backslash in it is preceded by a backslash.
QString escaped(const QString &value)
{
    QString text;
    for (const QChar c : value) {
        if (c == u':' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return text;
}

// One of the four fields that say whose password it is; empty, it matches anything ("*").
QString field(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("*") : escaped(value);
}

// The first four fields of a line as written, escapes kept: what tells whose line it is.
QString lineKey(const QString &line)
{
    int fields = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (line.at(i) == u':' && ++fields == 4)
            return line.left(i);
    }
    return QString();
}

} // namespace

QString passwordFilePath()
{
    const QString named = qEnvironmentVariable("PGPASSFILE");
    return named.isEmpty() ? QDir::home().filePath(QStringLiteral(".pgpass")) : named;
}

void storePassword(const QueueAddress &address, const QString &password, const QString &file)
{
    // A local socket is "localhost" to libpq's lookup; the port it asks with is 5432 unless
    // the address names another.
    const QString key = field(address.host.isEmpty() ? QStringLiteral("localhost") : address.host) +
                        u':' + field(QString::number(address.port > 0 ? address.port : 5432)) +
                        u':' + field(address.database) + u':' + field(address.user);
    QStringList lines;
    QFile existing(file);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw QueueError(QCoreApplication::translate("PasswordFile", "cannot read %1: %2")
                                 .arg(file, existing.errorString()));
        for (const QString &line : QString::fromUtf8(existing.readAll()).split(u'\n')) {
            const QString bare = QString(line).remove(u'\r');
            if (!bare.isEmpty() && lineKey(bare) != key)
                lines.append(bare);
        }
    }
    lines.append(key + u':' + escaped(password));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 || !out.commit())
        throw QueueError(QCoreApplication::translate("PasswordFile", "cannot write %1: %2")
                             .arg(file, out.errorString()));
}

} // namespace torvane
