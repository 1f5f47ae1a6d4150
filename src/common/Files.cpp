// File and folder helpers.
#include "common/Files.h"

#include "common/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace torvane {

std::optional<QByteArray> resourceBytes(const QString &name, const QString &type)
{
    QFile resource(QStringLiteral(":/") + type.toUpper() + u'/' + name.toUpper());
    if (!resource.open(QIODevice::ReadOnly))
        return std::nullopt;
    return resource.readAll();
}

bool extractResourceToFile(const QString &name, const QString &type, const QString &fileName)
{
    const std::optional<QByteArray> resource = resourceBytes(name, type);
    if (!resource)
        return false;
    const QByteArray &bytes = *resource;
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

void ensureDirectory(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return;
    QDir().mkdir(path);
}

QString dataRootFallback()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString dataFolder()
{
    const QString appData = qEnvironmentVariable("APPDATA");
    QString root;
    if (!appData.isEmpty() && QFileInfo(appData).isDir()) {
        root = appData;
    } else {
        // The stand-in for C:\ may be missing on a fresh account; the drive root never is.
        root = dataRootFallback();
        QDir().mkpath(root);
    }
    const QString folder = QDir(root).filePath(QString::fromLatin1(kProductName));
    ensureDirectory(folder);
    return folder;
}

QStringList readGbkLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("cannot open ") + fileName + QStringLiteral(": ") +
                        file.errorString());
    const QString text = fromGbk(file.readAll());
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace torvane
