// File and folder helpers.
#include "common/Files.h"

#include "common/Gbk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace torvane {

// Reads embedded resources, finds or creates folders, and writes and reads whole files. Output
// goes first to a temporary file, through QSaveFile or newFileBeside(), and takes its final name
// once complete, so a failed write leaves the old file in place. outputFileProblem() tries the
// same steps up to making that file, which lets a caller learn of trouble before it has data to
// write. Failures come back as false, an empty optional or a text, or are thrown as FileError by
// replaceFileWith() and readGbkLines().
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
    // A short write must not reach commit(), which would put the cut-off file in place of the old
    // one.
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
    // Creates one level, so the parent must exist. The result is not reported; a failure shows
    // when the folder is used.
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
        // mkpath() creates missing parents too, which ensureDirectory() below would not do.
        QDir().mkpath(root);
    }
    const QString folder = QDir(root).filePath(QString::fromLatin1(kProductName));
    ensureDirectory(folder);
    return folder;
}

std::unique_ptr<QTemporaryFile> newFileBeside(const QString &path)
{
    const QFileInfo info(path);
    // The file lies in the target's own folder because rename() cannot move a file to another file
    // system. QTemporaryFile replaces XXXXXX with letters that make the name unique.
    auto file = std::make_unique<QTemporaryFile>(
        info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
    // QTemporaryFile creates files for their owner alone; the wider rights are set because this
    // file later takes the target's name. It is returned even when it could not be opened, so
    // callers check isOpen() first.
    if (file->open())
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return file;
}

namespace {

// The name is taken by something no output may replace: a folder, a device, a pipe (a link
// is replaced itself).
bool takenByNoFile(const QString &path)
{
    struct stat status {};
    // lstat() looks at a link itself, not at what it points to. When it fails, as for a name not
    // in use, the name counts as free.
    return ::lstat(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), &status) ==
               0 &&
           !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode);
}

} // namespace

QString outputFileProblem(const QString &path)
{
    if (takenByNoFile(path))
        return QCoreApplication::translate("Files", "%1 is not a file").arg(path);
    if (!QFileInfo(path).absoluteDir().exists())
        return QCoreApplication::translate("Files", "the folder of %1 does not exist").arg(path);
    // A file is made there and removed again: what the folder's permissions mean for this user
    // is what counts.
    if (const auto probe = newFileBeside(path); !probe->isOpen())
        return QCoreApplication::translate("Files", "cannot write %1: %2")
            .arg(path, probe->errorString());
    return QString();
}

void replaceFileWith(const QString &path, const QByteArray &bytes)
{
    const auto failed = [&](const QString &why) {
        return FileError(
            QCoreApplication::translate("Files", "cannot write %1: %2").arg(path, why));
    };
    if (takenByNoFile(path))
        throw failed(QCoreApplication::translate("Files", "it is not a file"));
    const std::unique_ptr<QTemporaryFile> file = newFileBeside(path);
    if (!file->isOpen())
        throw failed(file->errorString());
    if (file->write(bytes) != bytes.size() || !file->flush())
        throw failed(file->errorString());
    if (::fsync(file->handle()) != 0)
        throw failed(QString::fromLocal8Bit(std::strerror(errno)));
    // rename() gives the file its name whatever held it, a link included, in one step.
    const QByteArray from = QFile::encodeName(file->fileName());
    const QByteArray to = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (std::rename(from.constData(), to.constData()) != 0)
        throw failed(QString::fromLocal8Bit(std::strerror(errno)));
    file->setAutoRemove(false);
}

QStringList readGbkLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QCoreApplication::translate("Files", "cannot open %1: %2")
                            .arg(fileName, file.errorString()));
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
