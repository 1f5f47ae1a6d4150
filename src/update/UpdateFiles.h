// Facts about local files and the paths of the files an update touches.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace torvane::update {

// MD5 over the whole file as 32 upper-case hexadecimal digits; "" when it cannot be read.
QString fileMd5Hex(const QString &fileName);

// The last-write time in local time; an invalid QDateTime when it cannot be read.
QDateTime fileModifiedTime(const QString &fileName);

// Whether the local copy has to be fetched: when it is missing; when a digest is given and
// differs from the file's (letter case aside); for UpdateMode "版本号" when the embedded version
// differs; otherwise when its modification time, as "yyyy-MM-dd HH:mm:ss", sorts before
// modifyDate.
bool fileNeedsUpdate(const QString &fullName, const QString &updateMode, const QString &checkCode,
                     const QString &modifyDate, const QString &version);

// `relative` (slashes or backslashes) resolved under `folder`; nothing when it is absolute or
// leads outside the folder. `folder` itself counts as outside unless allowSelf.
std::optional<QString> pathInside(const QString &folder, const QString &relative,
                                  bool allowSelf = false);

// The full path of an installed file under the program folder (InstallPath empty or "." means
// the folder itself); nothing when it would lie outside it.
std::optional<QString> installedFullName(const QString &programDir, const QString &installPath,
                                         const QString &fileName);

// programDir/Temp/<installed path relative to the program folder, with the extension of the
// address's last path segment>, so that files of the same name in different folders never
// share one; nothing when it would lie outside the temporary folder.
std::optional<QString> temporaryFullName(const QString &programDir, const QString &relativePath,
                                         const QString &downloadUrl);

// What a partial download in the temporary folder was fetched for; kept beside it in
// "<file>.partinfo", so that it is continued only for the same file.
struct PartialDownload {
    QString address; // a digest of the address, so that no password of it reaches the disk
    qint64 length = -1;
    QString checkCode;
    QString validator; // the server's ETag or Last-Modified, "" when it sent neither
    bool operator==(const PartialDownload &) const = default;
};

PartialDownload partialDownloadOf(const QString &address, qint64 length, const QString &checkCode,
                                  const QString &validator);
QString partialInfoPath(const QString &downloadPath);
// Nothing when there is no readable record.
std::optional<PartialDownload> readPartialInfo(const QString &downloadPath);
bool writePartialInfo(const QString &downloadPath, const PartialDownload &info);
// Removes a download and its record.
void removeDownload(const QString &downloadPath);

// The folder downloads go to.
QString temporaryFolder(const QString &programDir);

// Appends "<local date> <local time>: <message>" to programDir/Error.Log, creating it when
// missing. Passwords in addresses of the message are masked.
void writeErrorLog(const QString &programDir, const QString &message);

// Replaces the password of every "scheme://user:password@" in the text by "***", whatever
// characters the password holds ('@', '/', ':' and blanks among them).
QString maskCredentials(const QString &text);

} // namespace torvane::update
