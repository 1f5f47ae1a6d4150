// The update's check, fetch and install passes.
#include "update/UpdateInstaller.h"

#include "common/AppSettings.h"
#include "common/UrlEncoding.h"
#include "update/FtpUrl.h"
#include "update/Manifest.h"
#include "update/Processes.h"
#include "update/SelfReplace.h"
#include "update/UpdateFiles.h"
#include "update/ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include "common/Error.h"

namespace torvane::update {

namespace {

constexpr qint64 kRangeSize = 10240;
constexpr int kReadTimeoutMs = 20000;

// Carries text that is ready to show. The catch blocks of readManifest and httpDownload decode
// what() as UTF-8 and pass it on to the user and the log.
class UpdateError : public Error {
public:
    using Error::Error;
};

bool isArchive(const QString &path)
{
    // Only the last suffix counts, in any letter case. Callers pass the download path, whose
    // extension comes from the address, so a program file that arrives packed as .zip is
    // recognised although its installed name ends differently.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("rar") || suffix == QLatin1String("zip") ||
           suffix == QLatin1String("7z");
}

// The archives installed so far, by the file their entry names: their CheckCode is the
// archive's, which no file in the program folder has, so it is kept here.
QString installedArchivesFile(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral(".installed-archives"));
}

QMap<QString, QString> installedArchives(const QString &programFolder)
{
    QMap<QString, QString> codes;
    QFile file(installedArchivesFile(programFolder));
    // A missing, unreadable or oversized list (above 1 MiB) counts as empty; the archives
    // concerned are then offered again.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return codes;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The last tab separates path and code, so a path that contains a tab still splits
        // correctly. Lines without a tab or with an empty path are skipped.
        const qsizetype tab = line.lastIndexOf('\t');
        if (tab > 0)
            codes.insert(QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1)));
    }
    return codes;
}

void rememberInstalledArchive(const QString &programFolder, const QString &installedPath,
                              const QString &checkCode)
{
    QMap<QString, QString> codes = installedArchives(programFolder);
    // Keyed by the path relative to the program folder, the same form entryNeedsUpdate looks up. A
    // newer code for the same file replaces the older one.
    codes.insert(QDir(programFolder).relativeFilePath(installedPath), checkCode);
    QByteArray text;
    for (auto it = codes.begin(); it != codes.end(); ++it)
        text += it.key().toUtf8() + '\t' + it.value().toUtf8() + '\n';
    // QSaveFile puts the new list in place only on commit, so a failed write leaves the old list
    // whole. The failure is not reported: the archive is then seen as not installed and offered
    // again at the next check.
    QSaveFile file(installedArchivesFile(programFolder));
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}

bool isHttps(const QString &url)
{
    return url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// "bytes a-b/total" naming the requested start, the known total and the body received. An end
// past the last byte (some servers echo the requested end) counts as the last byte.
bool rangeMatches(const QString &contentRange, qint64 start, qint64 bodySize, qint64 total)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(contentRange.trimmed());
    if (!m.hasMatch())
        return false;
    const qint64 first = m.captured(1).toLongLong();
    const qint64 last = m.captured(2).toLongLong();
    const qint64 length = m.captured(3).toLongLong();
    if (first != start || length != total || last < first)
        return false;
    // For start 20480 and total 25000, "bytes 20480-25000/25000" is cut to the last byte 24999 and
    // needs a body of 4520 bytes: 24999 - 20480 + 1.
    return qMin(last, total - 1) - first + 1 == bodySize;
}

// Copies through a new file beside the target and a rename, so a failure leaves the old copy
// whole (also the running executable, which keeps running from the old file). An existing
// copy's permissions are kept; a new program file (ELF or script) gets run rights.
bool replaceFile(const QString &source, const QString &target)
{
    if (QFileInfo(target).isDir())
        return false;
    QFile in(source);
    // Beside the target means on the same file system, which the rename needs. Until auto-removal
    // is switched off below, each early return deletes this file again.
    QTemporaryFile stage(target + QStringLiteral(".XXXXXX"));
    if (!in.open(QIODevice::ReadOnly) || !stage.open())
        return false;
    const QByteArray head = in.peek(4);
    char buffer[65536];
    qint64 n = 0;
    while ((n = in.read(buffer, sizeof buffer)) > 0) {
        if (stage.write(buffer, n) != n)
            return false;
    }
    // read gives 0 at the end and a negative value on an error. Flushing before the rename means
    // that buffered data which cannot be written is noticed while the old copy is still there.
    if (n < 0 || !stage.flush())
        return false;
    QFileDevice::Permissions permissions = QFile::permissions(target);
    if (!QFileInfo::exists(target)) {
        permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (head.startsWith("\x7f"
                            "ELF") ||
            head.startsWith("#!"))
            permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    }
    // Set before the rename, so the target name never shows a file with the temporary file's
    // narrow rights.
    stage.setPermissions(permissions);
    if (std::rename(QFile::encodeName(stage.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0)
        return false;
    stage.setAutoRemove(false);
    return true;
}

void addError(QString &errors, const QString &error)
{
    if (!errors.isEmpty())
        errors += u'\n';
    errors += error;
}

} // namespace

QString insecureManifestText()
{
    return QCoreApplication::translate("UpdateInstaller",
                                       "更新信息不是通过安全连接获取的，已停止更新");
}

UpdateInstaller::UpdateInstaller(UpdateProgress &progress, ProgramLocation location)
    : progress_(progress), location_(std::move(location)),
      processToAwait_(QCoreApplication::applicationPid())
{
    // Folder and executable are made absolute and clean because later tests compare them as plain
    // strings, for example when installEntry looks for the executable among the installed files.
    location_.folder = QDir::cleanPath(QDir(location_.folder).absolutePath());
    location_.executable = QDir::cleanPath(QFileInfo(location_.executable).absoluteFilePath());
    // The update's requests: no cookies, and the bytes of the files themselves (uncompressed),
    // so that lengths and ranges can be checked.
    http_.setReadTimeoutMs(kReadTimeoutMs);
    http_.setFollowRedirects(true);
    http_.setKeepCookies(false);
    http_.setAcceptCompressed(false);
    // What an https address answers is trusted only when no redirect took it to plain HTTP.
    http_.setHttpsRedirectsOnly(true);
    http_.setHeader("Accept", "text/html, */*");
}

void UpdateInstaller::applySettings(const AppSettings &settings)
{
    setManifestUrl(settings.host(Service::Update) + QString::fromLatin1(kUpdateManifestPath));
    setCaFile(settings.updateCaFile());
    setLimits(
        {settings.updateFileLimit(), settings.updateManifestLimit(), settings.updateUnpackLimit()});
}

QString UpdateInstaller::takeRestartScript()
{
    // Hands the script over: the caller must start or delete it. A second call gives "", and the
    // cleared members let a later install write a new script, since fetchRemaining writes one only
    // while restartScript_ is empty.
    replacesExecutable_ = false;
    return std::exchange(restartScript_, QString());
}

void UpdateInstaller::setUserAgent(const QString &agent)
{
    http_.setHeader("User-Agent", agent.toUtf8());
}

QString UpdateInstaller::temporaryFolder() const
{
    return update::temporaryFolder(location_.folder);
}

QStringList UpdateInstaller::programPathsToStart() const
{
    QStringList paths;
    for (const QString &entry : programsToStart_) {
        // The program itself is never started from here: it is running, and when it has been
        // replaced the restart script starts the new one.
        const std::optional<QString> path = pathInside(location_.folder, entry);
        if (path && *path != location_.executable)
            paths.append(*path);
    }
    return paths;
}

void UpdateInstaller::clearSelection()
{
    // These lists are filled from one manifest and must be dropped together. Indexes kept in pass_
    // point into entries_, so readManifest renews pass_ as well.
    entries_.clear();
    programsToStart_.clear();
    processesToStop_.clear();
}

QString UpdateInstaller::transferError(const QString &error) const
{
    // After an abort the client's own error would only describe the broken transfer, so the
    // message names the user's cancel instead.
    return isTransferAborted() ? QCoreApplication::translate("UpdateInstaller", "下载已被用户中断")
                               : error;
}

std::optional<QString> UpdateInstaller::reportError(const QString &message)
{
    const QString text =
        QCoreApplication::translate("UpdateInstaller", "升级过程中出现如下错误：%1").arg(message);
    progress_.setHint(text);
    writeErrorLog(location_.folder, text);
    // A window closed during the transfer has already given up: nothing to ask.
    if (isTransferAborted())
        return std::nullopt;
    return QCoreApplication::translate("UpdateInstaller",
                                       "升级过程中出现如下错误：\n\n%1\n\n是否继续下载？")
        .arg(message);
}

void UpdateInstaller::stopListedProcesses()
{
    for (const QString &name : processesToStop_) {
        // The names come from the manifest; matching is limited to executables inside the program
        // folder. Matches are ended with SIGKILL, so they get no chance to save anything.
        if (isProcessRunning(name, location_.folder))
            killProcess(name, location_.folder);
    }
}

PassOutcome UpdateInstaller::runPass(bool force)
{
    const PassOutcome selection = readManifest(force);
    if (selection.selected < 0)
        return selection;
    // Tested before the count, so an insecure manifest is refused even when it selects nothing.
    if (!manifestSecure_)
        return refuseInsecureManifest();
    if (selection.selected == 0)
        return selection;
    return downloadAndInstall();
}

PassOutcome UpdateInstaller::refuseInsecureManifest()
{
    progress_.setHint(insecureManifestText());
    writeErrorLog(location_.folder, insecureManifestText() + QStringLiteral("：") + manifestUrl_);
    PassOutcome outcome;
    outcome.messages.append({UpdateMessage::Kind::Error, insecureManifestText()});
    return outcome;
}

PassOutcome UpdateInstaller::readManifest(bool force, bool stopProcesses)
{
    progress_.setHint(
        QCoreApplication::translate("UpdateInstaller", "正在升级中，请勿使用软件。。。"));
    // Everything of the previous pass is dropped before the request, so a failure cannot leave old
    // entries beside a new error, and manifestSecure_ becomes true only after this very answer has
    // shown it.
    pass_ = PendingPass();
    clearSelection();
    manifestSecure_ = false;
    manifestVersion_.clear();
    QDir().mkpath(temporaryFolder());
    PassOutcome outcome;
    try {
        const QString requested = encodeAddressOnce(manifestUrl_);
        HttpRequest request;
        request.url = requested;
        request.maxBodyBytes = limits_.manifestBytes;
        const HttpResponse answer = http_.send(request);
        if (answer.failure == HttpFailure::SizeLimit)
            throw UpdateError(
                QCoreApplication::translate("UpdateInstaller", "更新信息超过了 %1 字节的上限")
                    .arg(limits_.manifestBytes));
        if (!answer.completed)
            throw UpdateError(transferError(answer.error));
        if (!answer.ok)
            throw UpdateError(QStringLiteral("HTTP %1").arg(answer.status));
        // The client checks certificates and keeps redirects of an https address on https.
        manifestSecure_ = isHttps(requested) && isHttps(answer.effectiveUrl);
        const UpdateManifest manifest = parseManifest(answer.body);
        manifestVersion_ = manifest.appVersion;

        for (const QString &entry : manifest.startUpList) {
            if (entry.isEmpty())
                continue;
            // One entry outside the folder rejects the whole manifest: the throw ends in the
            // catch, which clears what was already selected. The same holds for the file entries
            // below.
            if (!pathInside(location_.folder, entry))
                throw UpdateError(
                    QCoreApplication::translate("UpdateInstaller", "启动项 %1 不在程序文件夹内")
                        .arg(entry));
            programsToStart_.append(entry);
        }
        for (const QString &entry : manifest.killTaskList) {
            if (!entry.isEmpty())
                processesToStop_.append(entry);
        }
        for (const ManifestFile &file : manifest.files) {
            if (file.fileName.isEmpty())
                continue;
            const auto installedPath =
                installedFullName(location_.folder, file.installPath, file.fileName);
            const auto downloadPath =
                installedPath
                    ? temporaryFullName(location_.folder,
                                        QDir(location_.folder).relativeFilePath(*installedPath),
                                        file.downloadUrl)
                    : std::nullopt;
            if (!installedPath || !downloadPath)
                throw UpdateError(QCoreApplication::translate("UpdateInstaller",
                                                              "文件 %1 的安装位置不在程序文件夹内")
                                      .arg(file.fileName));
            if (!force && !entryNeedsUpdate(file, *installedPath, *downloadPath))
                continue;
            entries_.append({file, *installedPath, *downloadPath, false});
        }
    } catch (const std::exception &error) {
        // A half-read manifest must select nothing. selected is not assigned on this path; callers
        // recognise the failure by a negative value.
        clearSelection();
        if (const std::optional<QString> question = reportError(QString::fromUtf8(error.what()))) {
            outcome.question = UpdateQuestion::GoOnAfterError;
            outcome.questionText = *question;
        }
        return outcome;
    }
    // A manifest that may have been forged stops nothing.
    if (manifestSecure_ && stopProcesses)
        stopListedProcesses();
    outcome.selected = int(entries_.size());
    return outcome;
}

FetchStatus UpdateInstaller::downloadFile(const ManifestFile &file, const QString &target,
                                          bool &secure)
{
    // Cleared before the branch, so FTP and unknown addresses report false; only httpDownload can
    // turn it true. The "http" prefix below covers https as well.
    secure = false;
    const QString scheme = file.downloadUrl.toLower();
    if (scheme.startsWith(QLatin1String("http")))
        return httpDownload(file.downloadUrl, file.checkCode, target, secure);
    if (scheme.startsWith(QLatin1String("ftp")))
        return ftpDownload(file.downloadUrl, file.checkCode, target);
    return FetchStatus::UnknownAddress;
}

bool UpdateInstaller::preparePartial(const QString &target, const PartialDownload &wanted)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QFileInfo partial(target);
    // A partial file is continued only for the same address, length, digest and validator;
    // anything else (another version, a file of unknown origin, one that is too long) is
    // started again. A complete one is verified by its digest like any other download.
    // Without a digest nothing could verify what an earlier attempt left: it is never reused.
    const bool continues = !wanted.checkCode.isEmpty() && partial.exists() &&
                           partial.size() <= wanted.length &&
                           readPartialInfo(target) == std::optional<PartialDownload>(wanted);
    if (!continues)
        removeDownload(target);
    // The record goes to disk before the first byte, so that a download broken off at any point
    // can be recognised and continued next time. With an unknown length of -1 no existing file
    // qualifies, and the download starts from zero.
    return writePartialInfo(target, wanted);
}

QString UpdateInstaller::fileTooLarge(qint64 length) const
{
    return QCoreApplication::translate("UpdateInstaller", "文件长度 %1 字节超过了 %2 字节的上限")
        .arg(length)
        .arg(limits_.fileBytes);
}

FetchStatus UpdateInstaller::httpDownload(const QString &url, const QString &checkCode,
                                          const QString &target, bool &secure)
{
    secure = false;
    QFile file(target);
    try {
        const QString requested = encodeAddressOnce(url);
        const HttpResponse headAnswer = http_.head(requested);
        if (!headAnswer.completed)
            throw UpdateError(transferError(headAnswer.error));
        if (!headAnswer.ok)
            throw UpdateError(QStringLiteral("HTTP %1").arg(headAnswer.status));
        if (headAnswer.contentLength < 0)
            throw UpdateError(
                QCoreApplication::translate("UpdateInstaller", "服务器没有给出文件长度"));
        const qint64 total = headAnswer.contentLength;
        if (total > limits_.fileBytes) {
            removeDownload(target);
            throw UpdateError(fileTooLarge(total));
        }
        // Ranges are requested from the address after redirects, while the partial record below
        // uses the address from the manifest, so a redirect that leads elsewhere next time does
        // not by itself discard the partial file.
        const QString address =
            headAnswer.effectiveUrl.isEmpty() ? requested : headAnswer.effectiveUrl;
        // A weak ETag cannot guard a range; the date then does.
        const QString validator = headAnswer.etag.isEmpty() || headAnswer.etag.startsWith(u'W')
                                      ? headAnswer.lastModified
                                      : headAnswer.etag;
        if (!preparePartial(target, partialDownloadOf(requested, total, checkCode, validator)))
            throw UpdateError(QCoreApplication::translate("UpdateInstaller", "无法写入 %1")
                                  .arg(partialInfoPath(target)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            throw UpdateError(file.errorString());
        bool allHttps = isHttps(address);
        // The file was opened for appending, which keeps what preparePartial left in place. Its
        // size is the resume point: 0 for a fresh start, 20480 after two full ranges.
        qint64 pos = file.size();
        progress_.setProgressMaximum(total);
        progress_.setProgress(pos);
        // A file that is already complete skips the loop and goes to the digest check in
        // fetchRemaining. An abort leaves the loop between ranges and keeps the bytes written so
        // far.
        while (pos < total && !isTransferAborted()) {
            // With 25000 bytes in total the first two requests are 0-10239 and 10240-20479.
            const qint64 last = pos + kRangeSize < total ? pos + kRangeSize - 1 : total;
            HttpRequest get;
            get.url = address;
            get.range = QStringLiteral("%1-%2").arg(pos).arg(last);
            // Asks for the range only if the file is still the one the HEAD answer described;
            // otherwise the server sends the whole file with status 200. Without this condition,
            // parts of two versions could be joined in one file.
            get.ifRange = validator;
            get.maxBodyBytes = last - pos + 1;
            const HttpResponse part = http_.send(get);
            // Tested before the size limit, because the whole file sent with a 200 may also exceed
            // maxBodyBytes and would then be reported as a range error.
            if (part.status == 200 && !validator.isEmpty()) {
                // If-Range: the file has changed on the server since this download began.
                file.close();
                removeDownload(target);
                throw UpdateError(QCoreApplication::translate(
                    "UpdateInstaller", "服务器上的文件已经改变，需要重新下载"));
            }
            if (part.failure == HttpFailure::SizeLimit)
                throw UpdateError(QCoreApplication::translate(
                                      "UpdateInstaller", "服务器返回的数据超出了请求的范围（%1）")
                                      .arg(get.range));
            if (!part.completed)
                throw UpdateError(transferError(part.error));
            // A 200 gets here only when there was no validator: the server then ignored the range.
            if (part.status != 206)
                throw UpdateError(QCoreApplication::translate("UpdateInstaller",
                                                              "服务器不支持分段下载（HTTP %1）")
                                      .arg(part.status));
            // An accepted part holds at least one byte and never passes the end, so pos grows each
            // round and the loop can end exactly at total. A part shorter than requested is fine
            // when its Content-Range agrees; the next request goes on from there.
            if (part.body.isEmpty() ||
                !rangeMatches(part.contentRange, pos, part.body.size(), total))
                throw UpdateError(
                    QCoreApplication::translate("UpdateInstaller", "服务器返回的数据段不符（%1）")
                        .arg(part.contentRange));
            allHttps = allHttps && isHttps(part.effectiveUrl);
            // Flushed before pos moves on, so that the file on disk and the progress shown agree
            // and a later attempt resumes after the last part accepted.
            if (file.write(part.body) != part.body.size() || !file.flush())
                throw UpdateError(file.errorString());
            pos += part.body.size();
            progress_.setProgress(pos);
        }
        // Only an abort leaves the loop early. The exception goes through transferFailed, where
        // the abort suppresses the question and gives Failed.
        if (pos < total)
            throw UpdateError(QCoreApplication::translate("UpdateInstaller", "下载已被用户中断"));
        // A resumed file may hold bytes from earlier connections, which this flag does not cover.
        // That is enough: preparePartial reuses a file only when there is a digest, and
        // fetchRemaining reads the flag only when there is none.
        secure = allHttps;
        return FetchStatus::Done;
    } catch (const std::exception &error) {
        file.close();
        return transferFailed(QString::fromUtf8(error.what()));
    }
}

FetchStatus UpdateInstaller::transferFailed(const QString &message)
{
    // Addresses in the message may carry a password: it is neither shown nor logged.
    const std::optional<QString> question = reportError(maskCredentials(message));
    if (!question)
        return FetchStatus::Failed;
    pass_.questionText = *question;
    return FetchStatus::AskGoOn;
}

FetchStatus UpdateInstaller::ftpDownload(const QString &url, const QString &checkCode,
                                         const QString &target)
{
    const FtpAddress address = parseFtpUrl(url);
    // toInt clears portOk for empty or non-numeric text, and the range test refuses values such as
    // 0 and 65536.
    bool portOk = false;
    const int port = address.port.toInt(&portOk);
    if (!portOk || port < 1 || port > 65535 || address.host.isEmpty() || address.fileName.isEmpty())
        return transferFailed(
            QCoreApplication::translate("UpdateInstaller", "FTP 地址无效：%1").arg(url));
    const FtpResponse size = http_.ftpFileSize(address);
    if (!size.ok)
        return transferFailed(QCoreApplication::translate("UpdateInstaller", "FTP 下载失败：%1：%2")
                                  .arg(url, transferError(size.error)));
    // An unknown size of -1 passes this test, so the same limit is handed to ftpRetrieve as well,
    // whose result can report tooLarge.
    if (size.remoteSize > limits_.fileBytes) {
        removeDownload(target);
        return transferFailed(QCoreApplication::translate("UpdateInstaller", "FTP 下载失败：%1：%2")
                                  .arg(url, fileTooLarge(size.remoteSize)));
    }
    QFile file(target);
    if (!preparePartial(target, partialDownloadOf(url, size.remoteSize, checkCode, QString())) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return transferFailed(
            QCoreApplication::translate("UpdateInstaller", "无法写入 %1").arg(target));
    const FtpResponse result = http_.ftpRetrieve(
        address, file,
        [this](qint64 total) {
            // The stored count is 32 bits wide and stops at 4294967295 for larger files; the
            // progress maximum gets the full total. An unknown total gives 0 for both.
            bytesToTransfer_ = total > 0 ? quint32(qMin<qint64>(total, 0xFFFFFFFF)) : 0;
            progress_.setProgressMaximum(total > 0 ? total : qint64(bytesToTransfer_));
        },
        [this](qint64 size) { progress_.setProgress(size); }, limits_.fileBytes);
    file.close();
    progress_.setProgress(0);
    if (!result.ok) {
        if (result.tooLarge)
            removeDownload(target);
        return transferFailed(QCoreApplication::translate("UpdateInstaller", "FTP 下载失败：%1：%2")
                                  .arg(url, transferError(result.error)));
    }
    // secure stays false for FTP, so fetchRemaining installs such a file only with a matching
    // digest.
    return FetchStatus::Done;
}

bool UpdateInstaller::entryNeedsUpdate(const ManifestFile &file, const QString &installedPath,
                                       const QString &downloadPath) const
{
    // An archive's CheckCode is the archive's own: it was installed when it is the one kept
    // for the file it holds.
    if (isArchive(downloadPath) && !file.checkCode.isEmpty())
        return !QFileInfo(installedPath).isFile() ||
               installedArchives(location_.folder)
                       .value(QDir(location_.folder).relativeFilePath(installedPath))
                       .compare(file.checkCode, Qt::CaseInsensitive) != 0;
    // Archives without a CheckCode come here too and are judged by the update mode, version or
    // modification time of the installed file.
    return fileNeedsUpdate(installedPath, file.updateMode, file.checkCode, file.modifyDate,
                           file.version);
}

bool UpdateInstaller::installEntry(const UpdateEntry &entry, QString &errors)
{
    progress_.setHint(QCoreApplication::translate("UpdateInstaller", "正在更新%1文件，请稍候。。。")
                          .arg(entry.file.fileName));
    if (!QFileInfo::exists(entry.downloadPath)) {
        addError(errors, QCoreApplication::translate("UpdateInstaller", "复制 %1 文件失败")
                             .arg(entry.downloadPath));
        return false;
    }
    QStringList installed;
    bool done = false;
    if (isArchive(entry.downloadPath)) {
        // Whole or not at all; the archive must hold the file the entry names.
        const ExtractResult extracted =
            extractZip(entry.downloadPath, QFileInfo(entry.installedPath).absolutePath(),
                       entry.installedPath, temporaryFolder(), limits_.unpackedBytes);
        done = extracted.ok;
        installed = extracted.files;
        if (!done)
            addError(errors, extracted.error);
        else if (!entry.file.checkCode.isEmpty())
            rememberInstalledArchive(location_.folder, entry.installedPath, entry.file.checkCode);
    } else {
        QDir().mkpath(QFileInfo(entry.installedPath).absolutePath());
        done = replaceFile(entry.downloadPath, entry.installedPath);
        installed = {entry.installedPath};
        if (!done)
            addError(errors, QCoreApplication::translate("UpdateInstaller", "复制 %1 文件失败")
                                 .arg(entry.downloadPath));
    }
    // Removed after a failure too, so the next attempt fetches the file anew.
    removeDownload(entry.downloadPath);
    // An archive can list several files, so an executable packed among others is noticed as well.
    if (done && installed.contains(location_.executable)) {
        // The new executable is in place; the running program goes on from the old file until
        // it ends, and a script then starts the new one.
        replacesExecutable_ = true;
    }
    return done;
}

PassOutcome UpdateInstaller::downloadAndInstall()
{
    // This method can be called without runPass, as torvane-cli does, so it tests the manifest
    // itself.
    if (!manifestSecure_)
        return refuseInsecureManifest();
    // Needed even after a reading that stopped processes: one may have started since, or the
    // reading was told to stop none.
    stopListedProcesses();
    pass_ = PendingPass();
    pass_.selected = int(entries_.size());
    // Tells answerGoOn that a no breaks off a transfer and not just the reading of the manifest.
    pass_.fetching = true;
    return fetchRemaining();
}

PassOutcome UpdateInstaller::answerGoOn(bool goOn)
{
    PassOutcome outcome;
    outcome.selected = pass_.selected;
    if (goOn) {
        // pass_ is left untouched: nextEntry still names the entry that failed and fetched keeps
        // the ones before it, so the pass can go on from there.
        outcome.retryLater = true;
        return outcome;
    }
    abortTransfer();
    return pass_.fetching ? interrupted(outcome) : outcome;
}

PassOutcome UpdateInstaller::interrupted(PassOutcome outcome)
{
    progress_.setHint(QCoreApplication::translate("UpdateInstaller", "下载已被用户中断"));
    outcome.interrupted = true;
    return outcome;
}

PassOutcome UpdateInstaller::fetchRemaining()
{
    PassOutcome outcome;
    outcome.selected = int(entries_.size());
    // The position lives in pass_ and not in a local, since the pass leaves this method to ask a
    // question. All entries are tried before any is installed, so an abort or a question during
    // this loop leaves the installed files as they were.
    for (; pass_.nextEntry < entries_.size(); ++pass_.nextEntry) {
        const qsizetype i = pass_.nextEntry;
        const UpdateEntry &entry = entries_[i];
        if (isTransferAborted())
            return interrupted(outcome);
        bool secure = false;
        switch (downloadFile(entry.file, entry.downloadPath, secure)) {
        case FetchStatus::Done:
            if (entry.file.checkCode.isEmpty()) {
                // Without a digest only a file that came over https from an https manifest can
                // be trusted.
                if (secure && manifestSecure_) {
                    pass_.fetched.append(i);
                } else {
                    removeDownload(entry.downloadPath);
                    pass_.errors += QCoreApplication::translate(
                                        "UpdateInstaller",
                                        "%1 文件没有校验码，且不是经 https 下载的，已拒绝安装")
                                        .arg(entry.file.fileName);
                }
            } else if (fileMd5Hex(entry.downloadPath)
                           .compare(entry.file.checkCode, Qt::CaseInsensitive) == 0) {
                // The digest is that of the download itself, for an archive the packed file. An
                // unreadable file gives "", which cannot equal the non-empty CheckCode.
                pass_.fetched.append(i);
            } else {
                // The bad file must go: it has the expected address and length, so preparePartial
                // could take it as complete next time and the same bytes would fail again.
                removeDownload(entry.downloadPath);
                addError(pass_.errors,
                         QCoreApplication::translate("UpdateInstaller", "校验 %1 文件失败")
                             .arg(entry.downloadPath));
            }
            break;
        // Failed comes only after an abort, which the next round or the test after the loop turns
        // into an interrupted outcome.
        case FetchStatus::Failed: break;
        case FetchStatus::UnknownAddress:
            // The entry is not added to fetched. The others go on, but the final count falls
            // short, so no success is reported.
            outcome.messages.append(
                {UpdateMessage::Kind::Error,
                 QCoreApplication::translate("UpdateInstaller", "不可识别的地址")});
            break;
        case FetchStatus::AskGoOn:
            outcome.question = UpdateQuestion::GoOnAfterError;
            outcome.questionText = pass_.questionText;
            return outcome;
        }
    }
    if (isTransferAborted())
        return interrupted(outcome);

    progress_.setHint(
        QCoreApplication::translate("UpdateInstaller", "正在更新本地文件，请稍候。。。"));
    int doneCount = 0;
    for (qsizetype i : std::as_const(pass_.fetched)) {
        UpdateEntry &entry = entries_[i];
        if (installEntry(entry, pass_.errors)) {
            entry.installed = true;
            ++doneCount;
        }
    }
    if (replacesExecutable_ && restartScript_.isEmpty()) {
        // Written now, so that a script that cannot be written is told before any success.
        if (const std::optional<QString> script =
                writeRestartScript(temporaryFolder(), location_.executable, processToAwait_)) {
            restartScript_ = *script;
        } else {
            addError(pass_.errors,
                     QCoreApplication::translate("UpdateInstaller",
                                                 "无法写入重新启动程序的脚本，请手动重新启动程序"));
            // The files are in place, but the update is not complete without the restart. With 3
            // of 3 installed the count becomes 2, so the error is shown instead of the success
            // message.
            --doneCount;
        }
    }
    // The first test keeps an empty entry list, where 0 equals 0, from being called a success.
    if (doneCount > 0 && doneCount == entries_.size()) {
        progress_.setHint(QCoreApplication::translate("UpdateInstaller", "更新本地文件完毕"));
        outcome.messages.append(
            {UpdateMessage::Kind::Information,
             QCoreApplication::translate("UpdateInstaller", "恭喜您，程序已经升级到最新版本！")});
        outcome.installed = true;
        return outcome;
    }
    if (!pass_.errors.isEmpty())
        outcome.messages.append({UpdateMessage::Kind::Error, pass_.errors});
    return outcome;
}

} // namespace torvane::update
