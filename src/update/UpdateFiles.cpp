// Local file facts, update paths and the error log.
#include "update/UpdateFiles.h"

#include "update/VersionText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace torvane::update {

// Feeds the file to the hash as a stream, so a large download is not loaded whole. The empty
// result of a failure differs from any non-empty check code, so callers comparing the two treat an
// unreadable file as a mismatch.
QString fileMd5Hex(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

QDateTime fileModifiedTime(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return {};
    return info.lastModified().toLocalTime();
}

bool fileNeedsUpdate(const QString &fullName, const QString &updateMode, const QString &checkCode,
                     const QString &modifyDate, const QString &version)
{
    // isFile() is also false for a folder of that name, which therefore counts as missing.
    if (!QFileInfo(fullName).isFile())
        return true;
    // A check code settles the question alone: update mode, version and date are not looked at
    // once it is given.
    if (!checkCode.isEmpty())
        return fileMd5Hex(fullName).compare(checkCode, Qt::CaseInsensitive) != 0;
    if (updateMode == QStringLiteral("版本号"))
        return fileVersionText(fullName) != version;
    const QDateTime modified = fileModifiedTime(fullName);
    const QString local =
        modified.isValid() ? modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    // Compared as text, which gives the order in time because the fields are zero-padded and run
    // from year to second: on one day "09:59:00" sorts before "10:00:00". modifyDate has to have
    // the same form. Equal times need no update, and an unreadable time, as "", sorts before every
    // date given.
    return local < modifyDate;
}

std::optional<QString> pathInside(const QString &folder, const QString &relative, bool allowSelf)
{
    QString rel = relative;
    rel.replace(u'\\', u'/');
    if (rel.startsWith(u'/') || (rel.size() >= 2 && rel[1] == u':'))
        return std::nullopt;
    // Both paths are made absolute and cleaned as text, so ".." is resolved before the comparison.
    // Under /opt/app, "a/../b.txt" becomes /opt/app/b.txt and is accepted, while "a/../../b.txt"
    // becomes /opt/b.txt and is refused.
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString full = QDir::cleanPath(base + u'/' + rel);
    if (full == base)
        return allowSelf ? std::optional<QString>(full) : std::nullopt;
    // The slash belongs to the test: without it /opt/app2/x would pass as lying inside /opt/app.
    if (!full.startsWith(base + u'/'))
        return std::nullopt;
    return full;
}

std::optional<QString> installedFullName(const QString &programDir, const QString &installPath,
                                         const QString &fileName)
{
    // Without a name the path would be that of the folder, not of a file in it.
    if (fileName.isEmpty())
        return std::nullopt;
    QString folder = installPath;
    if (folder.startsWith(u'.'))
        folder.remove(0, 1);
    // ".\\plugins" loses its dot above; the separator left in front does not make it absolute.
    while (folder.startsWith(u'/') || folder.startsWith(u'\\'))
        folder.remove(0, 1);
    const QString rel = folder.isEmpty() ? fileName : folder + u'/' + fileName;
    return pathInside(programDir, rel);
}

QString temporaryFolder(const QString &programDir)
{
    return QDir::cleanPath(QDir(programDir).absolutePath()) + QStringLiteral("/Temp");
}

// The extension matters beyond the name: the installer decides by it whether a download is
// unpacked or copied. "plugins/tool.dll" fetched from an address ending in "pack.zip" goes to
// Temp/plugins/tool.zip.
std::optional<QString> temporaryFullName(const QString &programDir, const QString &relativePath,
                                         const QString &downloadUrl)
{
    QString name = relativePath;
    name.replace(u'\\', u'/');
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "lib.d/tool" keeps its whole name.
    if (dot > slash)
        name.truncate(dot);
    // path() leaves out the query, so "pack.zip?v=2" still gives "zip".
    const QString lastSegment = QUrl(downloadUrl).path().section(u'/', -1);
    const QString suffix = QFileInfo(lastSegment).suffix();
    if (!suffix.isEmpty())
        name += u'.' + suffix;
    return pathInside(temporaryFolder(programDir), name);
}

PartialDownload partialDownloadOf(const QString &address, qint64 length, const QString &checkCode,
                                  const QString &validator)
{
    const QByteArray digest =
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex();
    return {QString::fromLatin1(digest), length, checkCode, validator};
}

QString partialInfoPath(const QString &downloadPath)
{
    return downloadPath + QStringLiteral(".partinfo");
}

// Reads the lines in the order writePartialInfo() writes them. A missing, oversized or short
// record, or a length that is not a number, gives nothing, and the installer then starts the
// download again.
std::optional<PartialDownload> readPartialInfo(const QString &downloadPath)
{
    QFile file(partialInfoPath(downloadPath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.size() < 4)
        return std::nullopt;
    PartialDownload info;
    bool ok = false;
    info.address = lines[0];
    info.length = lines[1].toLongLong(&ok);
    info.checkCode = lines[2];
    info.validator = lines[3];
    return ok ? std::optional<PartialDownload>(info) : std::nullopt;
}

bool writePartialInfo(const QString &downloadPath, const PartialDownload &info)
{
    // One value a line; none of them can hold a line break that would shift the others.
    auto oneLine = [](QString value) { return value.remove(u'\r').remove(u'\n'); };
    QFile file(partialInfoPath(downloadPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString text = oneLine(info.address) + u'\n' + QString::number(info.length) + u'\n' +
                         oneLine(info.checkCode) + u'\n' + oneLine(info.validator) + u'\n';
    const QByteArray bytes = text.toUtf8();
    // The flush brings out a write error, such as a full disk, while it can still be returned.
    return file.write(bytes) == bytes.size() && file.flush();
}

// Results are ignored, so it may be called when either file does not exist.
void removeDownload(const QString &downloadPath)
{
    QFile::remove(downloadPath);
    QFile::remove(partialInfoPath(downloadPath));
}

QString maskCredentials(const QString &text)
{
    // After "scheme://", the user name runs to the first ':' and holds no '/', '@' or blank;
    // the password then runs to the last '@' before the next address or line, whatever it
    // holds. Masking a little too much is better than showing a password.
    static const QRegularExpression scheme(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://"));
    QList<qsizetype> starts;
    for (auto it = scheme.globalMatch(text); it.hasNext();)
        starts.append(it.next().capturedEnd());
    QString masked = text;
    // Goes from the last address to the first: a replacement changes the length of the text after
    // it, and this order keeps the offsets found in `text` valid for the addresses still to do in
    // `masked`.
    for (qsizetype i = starts.size() - 1; i >= 0; --i) {
        const qsizetype start = starts[i];
        qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        const qsizetype lineEnd = text.indexOf(u'\n', start);
        if (lineEnd >= 0 && lineEnd < end)
            end = lineEnd;
        // The last '@' ends the password, so after the scheme "user:a@b@host" becomes
        // "user:***@host".
        const qsizetype at = text.lastIndexOf(u'@', end - 1);
        if (at < start)
            continue;
        // A first colon behind the '@' is that of a port, as in "user@host:21": there is no
        // password to mask.
        const qsizetype colon = text.indexOf(u':', start);
        if (colon < 0 || colon > at)
            continue;
        const QStringView user = QStringView(text).mid(start, colon - start);
        if (user.contains(u'/') || user.contains(u'@') || user.contains(u' ') ||
            user.contains(u'\t'))
            continue;
        masked.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
    }
    return masked;
}

// Masks the message itself, so a caller may pass an address as it is. When the log cannot be
// opened the message is dropped without a sign, since a failing log must not stop the update.
void writeErrorLog(const QString &programDir, const QString &message)
{
    QFile log(QDir(programDir).filePath(QStringLiteral("Error.Log")));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    const QString line = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                         locale.toString(now.time(), QLocale::LongFormat) + QStringLiteral(": ") +
                         maskCredentials(message) + u'\n';
    log.write(line.toUtf8());
}

} // namespace torvane::update
