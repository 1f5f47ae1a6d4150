// The update's check, fetch and install passes.
#include "update/UpdateInstaller.h"

#include "common/UrlEncoding.h"
#include "update/Manifest.h"
#include "update/Processes.h"
#include "update/Transfers.h"
#include "update/UpdateFiles.h"
#include "update/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "common/Error.h"

namespace torvane::update {

namespace {

constexpr qint64 kRangeSize = 10240;
constexpr int kReadTimeoutMs = 20000;
const QString kErrorIntro = QStringLiteral("升级过程中出现如下错误：");

class UpdateError : public Error {
public:
    using Error::Error;
};

bool isArchive(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("rar") || suffix == QLatin1String("zip") ||
           suffix == QLatin1String("7z");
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
    return qMin(last, total - 1) - first + 1 == bodySize;
}

// Copies through a file beside the target and a rename, so a failure leaves the old copy whole.
// An existing copy's permissions are kept; a new program file (ELF or script) gets run rights.
bool replaceFile(const QString &source, const QString &target)
{
    const QString stage = target + QStringLiteral(".new");
    QFile::remove(stage);
    if (!QFile::copy(source, stage))
        return false;
    QFileDevice::Permissions permissions = QFile::permissions(target);
    if (!QFileInfo::exists(target)) {
        permissions = QFile::permissions(stage) | QFile::ReadOwner | QFile::WriteOwner;
        QFile in(stage);
        if (in.open(QIODevice::ReadOnly)) {
            const QByteArray head = in.read(4);
            if (head.startsWith("\x7f"
                                "ELF") ||
                head.startsWith("#!"))
                permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        }
    }
    QFile::setPermissions(stage, permissions);
    if (std::rename(QFile::encodeName(stage).constData(), QFile::encodeName(target).constData()) !=
        0) {
        QFile::remove(stage);
        return false;
    }
    return true;
}

} // namespace

UpdateInstaller::UpdateInstaller(UpdateUi &ui, ProgramLocation location)
    : ui_(ui), location_(std::move(location))
{
    location_.folder = QDir::cleanPath(QDir(location_.folder).absolutePath());
    location_.executable = QDir::cleanPath(QFileInfo(location_.executable).absoluteFilePath());
}

QString UpdateInstaller::temporaryFolder() const
{
    return update::temporaryFolder(location_.folder);
}

QString UpdateInstaller::newExecutablePath() const
{
    return temporaryFolder() + u'/' + QFileInfo(location_.executable).fileName();
}

QStringList UpdateInstaller::startUpPaths() const
{
    QStringList paths;
    for (const QString &entry : FStartUpArr) {
        if (const std::optional<QString> path = pathInside(location_.folder, entry))
            paths.append(*path);
    }
    return paths;
}

void UpdateInstaller::reportError(const QString &message, bool *retry)
{
    const QString text = kErrorIntro + message;
    ui_.setHint(text);
    writeErrorLog(location_.folder, text);
    // A window closed during the transfer has already given up: nothing to ask.
    if (FAbortTransfer)
        return;
    const bool goOn = ui_.askErrorYesNo(kErrorIntro + QStringLiteral("\n\n") + message +
                                        QStringLiteral("\n\n是否继续下载？"));
    if (!goOn) {
        FAbortTransfer = true;
        return;
    }
    if (retry)
        *retry = true;
    ui_.retryLater();
}

void UpdateInstaller::stopListedProcesses()
{
    for (const QString &name : FKillTaskArr) {
        if (isProcessRunning(name, location_.folder))
            killProcess(name, location_.folder);
    }
}

int UpdateInstaller::loadUpdateInfo(bool force)
{
    ui_.setHint(QStringLiteral("正在升级中，请勿使用软件。。。"));
    FUpdateInfoArr.clear();
    FStartUpArr.clear();
    FKillTaskArr.clear();
    QDir().mkpath(temporaryFolder());
    try {
        HttpRequest request;
        request.url = encodeAddress(mUpdateInfoUrl);
        request.userAgent = userAgent_;
        request.timeoutMs = kReadTimeoutMs;
        request.abort = &FAbortTransfer;
        const HttpResult answer = httpRequest(request);
        if (!answer.ok)
            throw UpdateError(answer.error);
        if (answer.status < 200 || answer.status > 299)
            throw UpdateError(QStringLiteral("HTTP %1").arg(answer.status));
        manifestSecure_ = isHttps(answer.effectiveUrl);
        const UpdateManifest manifest = parseManifest(answer.body);

        for (const QString &entry : manifest.startUpList) {
            if (entry.isEmpty())
                continue;
            if (!pathInside(location_.folder, entry))
                throw UpdateError(QStringLiteral("启动项 %1 不在程序文件夹内").arg(entry));
            FStartUpArr.append(entry);
        }
        for (const QString &entry : manifest.killTaskList) {
            if (!entry.isEmpty())
                FKillTaskArr.append(entry);
        }
        QList<TUpdateInfo> selected;
        for (const ManifestFile &file : manifest.files) {
            if (file.FileName.isEmpty())
                continue;
            const auto fullName =
                installedFullName(location_.folder, file.InstallPath, file.FileName);
            const auto tempName =
                temporaryFullName(location_.folder, file.FileName, file.DownLoadUrl);
            if (!fullName || !tempName)
                throw UpdateError(
                    QStringLiteral("文件 %1 的安装位置不在程序文件夹内").arg(file.FileName));
            if (!force && !fileNeedsUpdate(*fullName, file.UpdateMode, file.CheckCode,
                                           file.ModifyDate, file.Version))
                continue;
            TUpdateInfo info;
            info.FileName = file.FileName;
            info.InstallPath = file.InstallPath;
            info.Version = file.Version;
            info.ModifyDate = file.ModifyDate;
            info.CheckCode = file.CheckCode;
            info.UpdateMode = file.UpdateMode;
            info.DownLoadUrl = file.DownLoadUrl;
            info.FullName = *fullName;
            info.TempFullName = *tempName;
            selected.append(info);
        }
        FUpdateInfoArr = selected;
    } catch (const std::exception &error) {
        FUpdateInfoArr.clear();
        FStartUpArr.clear();
        FKillTaskArr.clear();
        reportError(QString::fromStdString(error.what()), nullptr);
        return -1;
    }
    stopListedProcesses();
    return int(FUpdateInfoArr.size());
}

bool UpdateInstaller::downloadFile(const QString &url, const QString &target, bool &retry,
                                   bool &secure)
{
    secure = false;
    const QString scheme = url.toLower();
    if (scheme.startsWith(QLatin1String("http")))
        return httpDownload(url, target, retry, secure);
    if (scheme.startsWith(QLatin1String("ftp")))
        return ftpDownload(url, target);
    ui_.showError(QStringLiteral("不可识别的地址"));
    return false;
}

bool UpdateInstaller::httpDownload(const QString &url, const QString &target, bool &retry,
                                   bool &secure)
{
    secure = false;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    try {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            throw UpdateError(file.errorString());
        HttpRequest head;
        head.url = encodeAddress(url);
        head.userAgent = userAgent_;
        head.timeoutMs = kReadTimeoutMs;
        head.headOnly = true;
        head.abort = &FAbortTransfer;
        const HttpResult headAnswer = httpRequest(head);
        if (!headAnswer.ok)
            throw UpdateError(headAnswer.error);
        if (headAnswer.status < 200 || headAnswer.status > 299)
            throw UpdateError(QStringLiteral("HTTP %1").arg(headAnswer.status));
        if (headAnswer.contentLength < 0)
            throw UpdateError(QStringLiteral("服务器没有给出文件长度"));
        const QString address =
            headAnswer.effectiveUrl.isEmpty() ? head.url : headAnswer.effectiveUrl;
        bool allHttps = isHttps(address);
        const qint64 total = headAnswer.contentLength;
        qint64 pos = file.size();
        ui_.setProgressMaximum(total);
        ui_.setProgress(pos);
        while (pos < total && !FAbortTransfer) {
            const qint64 last = pos + kRangeSize < total ? pos + kRangeSize - 1 : total;
            HttpRequest get = head;
            get.url = address;
            get.headOnly = false;
            get.range = QStringLiteral("%1-%2").arg(pos).arg(last);
            const HttpResult part = httpRequest(get);
            if (!part.ok)
                throw UpdateError(part.error);
            if (part.status != 206)
                throw UpdateError(
                    QStringLiteral("服务器不支持分段下载（HTTP %1）").arg(part.status));
            if (part.body.isEmpty() ||
                !rangeMatches(part.contentRange, pos, part.body.size(), total))
                throw UpdateError(
                    QStringLiteral("服务器返回的数据段不符（%1）").arg(part.contentRange));
            allHttps = allHttps && isHttps(part.effectiveUrl);
            if (file.write(part.body) != part.body.size() || !file.flush())
                throw UpdateError(file.errorString());
            pos += part.body.size();
            ui_.setProgress(pos);
        }
        if (pos < total)
            throw UpdateError(QStringLiteral("下载已被用户中断"));
        secure = allHttps;
        return true;
    } catch (const std::exception &error) {
        file.close();
        reportError(QString::fromStdString(error.what()), &retry);
        return false;
    }
}

bool UpdateInstaller::ftpDownload(const QString &url, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    FtpRequest request;
    request.address = parseFtpUrl(url, [this] { return ui_.askFtpPassword(); });
    bool portOk = false;
    const int port = request.address.port.toInt(&portOk);
    if (!portOk || port < 1 || port > 65535 || request.address.host.isEmpty() ||
        request.address.fileName.isEmpty()) {
        writeErrorLog(location_.folder, QStringLiteral("FTP 地址无效：%1").arg(url));
        return false;
    }
    request.timeoutMs = kReadTimeoutMs;
    request.abort = &FAbortTransfer;
    request.onBegin = [this](qint64 total) {
        FBytesToTransfer = total > 0 ? quint32(qMin<qint64>(total, 0xFFFFFFFF)) : 0;
        ui_.setProgressMaximum(total > 0 ? total : qint64(FBytesToTransfer));
    };
    request.onProgress = [this](qint64 received) { ui_.setProgress(received); };
    const FtpResult result = ftpRetrieve(request, file);
    ui_.setProgress(0);
    if (!result.ok) {
        writeErrorLog(location_.folder,
                      QStringLiteral("FTP 下载失败：%1：%2").arg(url, result.error));
        return false;
    }
    return true;
}

bool UpdateInstaller::installEntry(const TUpdateInfo &entry, QString &errors)
{
    const QString copyFailed = QStringLiteral("复制 %1 文件失败").arg(entry.TempFullName);
    if (entry.FullName == location_.executable) {
        if (isArchive(entry.TempFullName)) {
            const ExtractResult extracted = extractZip(entry.TempFullName, temporaryFolder());
            QFile::remove(entry.TempFullName);
            if (!extracted.ok) {
                errors += extracted.error;
                return false;
            }
        }
        if (!QFileInfo::exists(newExecutablePath())) {
            errors += copyFailed;
            return false;
        }
        // The running executable is replaced once the window closes.
        FUpdateMySelf = true;
        return true;
    }
    ui_.setHint(QStringLiteral("正在更新%1文件，请稍候。。。").arg(entry.FileName));
    if (!QFileInfo::exists(entry.TempFullName)) {
        errors += copyFailed;
        return false;
    }
    const QString folder = QFileInfo(entry.FullName).absolutePath();
    QDir().mkpath(folder);
    if (isArchive(entry.TempFullName)) {
        const ExtractResult extracted = extractZip(entry.TempFullName, folder);
        QFile::remove(entry.TempFullName);
        if (!extracted.ok)
            errors += extracted.error;
        return extracted.ok;
    }
    const bool copied = replaceFile(entry.TempFullName, entry.FullName);
    QFile::remove(entry.TempFullName);
    if (!copied)
        errors += copyFailed;
    return copied;
}

bool UpdateInstaller::downloadAndInstall()
{
    stopListedProcesses();
    QString errors;
    QList<qsizetype> fetched;
    const auto interrupted = [this] {
        ui_.setHint(QStringLiteral("下载已被用户中断"));
        ui_.closeWindow();
        return false;
    };
    for (qsizetype i = 0; i < FUpdateInfoArr.size(); ++i) {
        TUpdateInfo &entry = FUpdateInfoArr[i];
        if (FAbortTransfer)
            return interrupted();
        bool retry = false;
        bool secure = false;
        if (downloadFile(entry.DownLoadUrl, entry.TempFullName, retry, secure)) {
            if (entry.CheckCode.isEmpty()) {
                // Without a digest only a file that came over https from an https manifest can
                // be trusted.
                if (secure && manifestSecure_) {
                    fetched.append(i);
                } else {
                    QFile::remove(entry.TempFullName);
                    errors += QStringLiteral("%1 文件没有校验码，且不是经 https 下载的，已拒绝安装")
                                  .arg(entry.FileName);
                }
            } else if (fileMd5Hex(entry.TempFullName)
                           .compare(entry.CheckCode, Qt::CaseInsensitive) == 0) {
                fetched.append(i);
            } else {
                QFile::remove(entry.TempFullName);
                errors += QStringLiteral("校验 %1 文件失败").arg(entry.TempFullName);
            }
        } else if (retry) {
            return false;
        }
    }
    if (FAbortTransfer)
        return interrupted();

    ui_.setHint(QStringLiteral("正在更新本地文件，请稍候。。。"));
    int doneCount = 0;
    for (qsizetype i : fetched) {
        TUpdateInfo &entry = FUpdateInfoArr[i];
        if (installEntry(entry, errors)) {
            entry.IsDone = true;
            ++doneCount;
        }
    }
    if (doneCount > 0 && doneCount == FUpdateInfoArr.size()) {
        ui_.setHint(QStringLiteral("更新本地文件完毕"));
        ui_.showInformation(QStringLiteral("恭喜您，程序已经升级到最新版本！"));
        return true;
    }
    if (!errors.isEmpty())
        ui_.showError(errors);
    return false;
}

} // namespace torvane::update
