// The network client over libcurl.
#include "common/HttpClient.h"

#include <QFile>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace torvane {

namespace {

// Has to run before the first easy handle is made. The once flag makes clients constructed at the
// same time on several threads wait for a single initialisation.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The path part of an ftp address, each name percent-encoded.
QByteArray ftpPath(const FtpAddress &address)
{
    // Empty parts are skipped, so "/a b//c/" with the file "x.txt" gives "/a%20b/c/x.txt", and an
    // empty folder gives "/x.txt". A slash inside the file name becomes %2F and so adds no folder
    // level.
    QByteArray path;
    const QStringList folders = address.folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &folder : folders)
        path += '/' + QUrl::toPercentEncoding(folder);
    return path + '/' + QUrl::toPercentEncoding(address.fileName);
}

// The account is left out of the address; perform() hands it to libcurl as separate options.
QByteArray ftpUrl(const FtpAddress &address)
{
    QString host = address.host;
    if (host.contains(u':')) // an IPv6 literal
        host = u'[' + host + u']';
    return "ftp://" + QUrl::toAce(host) + ':' + address.port.toLatin1() + ftpPath(address);
}

} // namespace

// Owns the libcurl handle, which is kept for the client's whole life so that its cookies carry
// over from one request to the next.
struct HttpClient::Handle {
    // Null when libcurl could not make a handle; perform() then reports the failure, so the
    // constructor does not have to.
    CURL *curl = nullptr;
    // The system's authorities as libcurl was built to find them: used without a CA file.
    QByteArray defaultCaFile;
    QByteArray defaultCaPath;
    ~Handle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

// One run of the handle: what to do, where the body goes, and what came back.
struct HttpClient::Transfer {
    QByteArray url;
    bool ftp = false;
    bool noBody = false;
    QByteArray range;
    QByteArray ifRange;
    qint64 maxBody = -1; // the most body bytes taken; -1: no limit
    qint64 resumeFrom = 0;
    QByteArray user;
    QByteArray password;

    // At most one of buffer and file is set. With neither, writeBody() only counts what arrives.
    QByteArray *buffer = nullptr;
    QFile *file = nullptr;
    const std::function<void(qint64)> *onProgress = nullptr;
    // Set by perform() before the run starts; the callbacks read it without a null check.
    const std::atomic<bool> *aborted = nullptr;
    qint64 received = 0;
    bool writeFailed = false;
    bool tooLarge = false;

    QString contentRange;
    QString etag;
    QString lastModified;
    long status = 0;
    qint64 contentLength = -1;
    QString effectiveUrl;
    QString error;
    HttpFailure failure = HttpFailure::None;

    // Called by libcurl for each piece of body, after any decompression. Returning a count other
    // than the one given makes libcurl end the transfer with an error; the flags set here let the
    // caller tell the reasons apart.
    static size_t writeBody(char *data, size_t size, size_t count, void *userData)
    {
        auto *t = static_cast<Transfer *>(userData);
        const size_t bytes = size * count;
        if (t->aborted->load())
            return 0;
        // Tested before the piece is stored, so the limit itself is still allowed: with maxBody
        // 100 and 90 bytes received, 10 more are taken and 11 are refused.
        if (t->maxBody >= 0 && t->received + qint64(bytes) > t->maxBody) {
            // What came so far is of no use and may be large: it goes at once.
            t->tooLarge = true;
            if (t->buffer)
                *t->buffer = QByteArray();
            return 0;
        }
        if (t->file) {
            if (t->file->write(data, qint64(bytes)) != qint64(bytes)) {
                t->writeFailed = true;
                return 0;
            }
        } else if (t->buffer) {
            t->buffer->append(data, qsizetype(bytes));
        }
        // Counted only once the piece is stored, so progress never reports bytes that were refused
        // or failed to be written.
        t->received += qint64(bytes);
        if (t->onProgress && *t->onProgress)
            (*t->onProgress)(t->received);
        return bytes;
    }

    // Gets one header line per call and picks out the three fields that have no option of their
    // own in perform(). It returns the full count on every path, so a line it does not understand
    // never ends the transfer.
    static size_t readHeader(char *data, size_t size, size_t count, void *userData)
    {
        auto *t = static_cast<Transfer *>(userData);
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        // A new answer (after a redirect) starts with its status line.
        if (line.startsWith("HTTP/")) {
            // Without this, an ETag sent with a redirect would be taken for that of the final
            // answer when the latter has none.
            t->contentRange.clear();
            t->etag.clear();
            t->lastModified.clear();
        }
        // Only the first colon splits the line, so the time in a Last-Modified value stays whole.
        // Status lines such as "HTTP/1.1 200 OK" and the blank line after the headers have no
        // colon and end here.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return size * count;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
        if (name == "content-range")
            t->contentRange = value;
        else if (name == "etag")
            t->etag = value;
        else if (name == "last-modified")
            t->lastModified = value;
        return size * count;
    }

    // libcurl calls this regularly even while no data arrives, so abort() also ends a request that
    // is waiting for a silent server. A non-zero result stops the transfer.
    static int checkAbort(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Transfer *>(userData)->aborted->load() ? 1 : 0;
    }
};

// The built-in authority paths are read and copied while the handle is fresh. perform() overwrites
// both options on every run and needs these values to return to once no CA file is set.
HttpClient::HttpClient() : handle_(std::make_unique<Handle>())
{
    globalInit();
    handle_->curl = curl_easy_init();
    char *caFile = nullptr;
    if (handle_->curl && curl_easy_getinfo(handle_->curl, CURLINFO_CAINFO, &caFile) == CURLE_OK &&
        caFile)
        handle_->defaultCaFile = caFile;
    char *caPath = nullptr;
    if (handle_->curl && curl_easy_getinfo(handle_->curl, CURLINFO_CAPATH, &caPath) == CURLE_OK &&
        caPath)
        handle_->defaultCaPath = caPath;
    setKeepCookies(true);
}

void HttpClient::setSystemAuthorities(const QByteArray &caFile, const QByteArray &caPath)
{
    handle_->defaultCaFile = caFile;
    handle_->defaultCaPath = caPath;
}

HttpClient::~HttpClient() = default;

void HttpClient::setKeepCookies(bool keep)
{
    // "" starts the cookie engine without reading a file; null stops it and drops its cookies.
    if (handle_->curl)
        curl_easy_setopt(handle_->curl, CURLOPT_COOKIEFILE, keep ? "" : nullptr);
}

// Keeps at most one entry per name, compared without case. Setting "user-agent" after "User-Agent"
// changes the value but keeps the first spelling and its place in the list.
void HttpClient::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (qsizetype i = 0; i < headers_.size(); ++i) {
        if (headers_[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            if (value.isEmpty())
                headers_.removeAt(i);
            else
                headers_[i].second = value;
            // Names are unique, so the first match is the only one; leaving here also means the
            // index is not used after a removal.
            return;
        }
    }
    if (!value.isEmpty())
        headers_.append({name, value});
}

// Empty values are never stored, so an empty result means that the header is not set.
QByteArray HttpClient::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers_) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpResponse HttpClient::get(const QString &url)
{
    HttpRequest request;
    request.url = url;
    return send(request);
}

HttpResponse HttpClient::head(const QString &url)
{
    HttpRequest request;
    request.url = url;
    request.headOnly = true;
    return send(request);
}

// Runs the request to its end on the calling thread, which is why the transfer may hold plain
// pointers into the request and the response.
HttpResponse HttpClient::send(const HttpRequest &request)
{
    HttpResponse response;
    Transfer transfer;
    transfer.url = request.url.toUtf8();
    transfer.noBody = request.headOnly;
    transfer.range = request.range.toLatin1();
    transfer.ifRange = request.ifRange.toLatin1();
    transfer.maxBody = request.maxBodyBytes;
    transfer.buffer = &response.body;
    transfer.onProgress = &request.onProgress;
    response.completed = perform(transfer);
    response.status = transfer.status;
    response.contentLength = transfer.contentLength;
    response.contentRange = transfer.contentRange;
    response.effectiveUrl = transfer.effectiveUrl;
    response.etag = transfer.etag;
    response.lastModified = transfer.lastModified;
    // A broken transfer and an unwelcome status are separate failures: a 404 is completed and
    // keeps its body, but is not ok. A 206 to a range request is ok, while a 304, or a redirect
    // that is not followed, is not.
    if (!response.completed) {
        response.error = transfer.error;
        response.failure = transfer.failure;
    } else if (response.status < 200 || response.status > 299) {
        response.error = QStringLiteral("HTTP status %1").arg(response.status);
        response.failure = HttpFailure::Status;
    } else {
        response.ok = true;
    }
    return response;
}

FtpResponse HttpClient::ftpFileSize(const FtpAddress &address)
{
    // The null target turns the run into one without a body, and the length libcurl then reports
    // becomes remoteSize.
    return ftpTransfer(address, nullptr, 0, {}, -1);
}

// Makes two runs, first for the size and then for the bytes still lacking. With 1000 bytes on the
// server, 400 in the target and maxSize 1200, the second run starts at 400, may take 800 and
// reports progress from 400 upwards.
FtpResponse HttpClient::ftpRetrieve(const FtpAddress &address, QFile &target,
                                    const std::function<void(qint64)> &onTotal,
                                    const std::function<void(qint64)> &onProgress, qint64 maxSize)
{
    FtpResponse response = ftpFileSize(address);
    if (!response.ok)
        return response;
    const qint64 offset = target.size();
    if (onTotal)
        onTotal(response.remoteSize);
    // The test of offset also keeps the allowance computed below from going negative: maxSize 100
    // with 101 bytes present would give -1, which means no limit. An unknown remote size of -1
    // passes, and writeBody() then enforces the limit.
    if (maxSize >= 0 && (response.remoteSize > maxSize || offset > maxSize)) {
        response.ok = false;
        response.tooLarge = true;
        response.error =
            QStringLiteral("the file is larger than the %1 bytes allowed").arg(maxSize);
        return response;
    }
    // An unknown size cannot show that the target is complete, so the transfer goes ahead.
    if (response.remoteSize >= 0 && offset >= response.remoteSize)
        return response; // already complete
    const qint64 remoteSize = response.remoteSize;
    // Stays empty when the caller wants no progress; writeBody() checks for that before calling
    // it.
    std::function<void(qint64)> progress;
    if (onProgress)
        progress = [&](qint64 received) { onProgress(offset + received); };
    response = ftpTransfer(address, &target, offset, progress,
                           maxSize >= 0 ? maxSize - offset : qint64(-1));
    // Only a size query fills remoteSize, so the value from the first run is put back after the
    // download replaced the response.
    response.remoteSize = remoteSize;
    return response;
}

FtpResponse HttpClient::ftpTransfer(const FtpAddress &address, QFile *target, qint64 resumeFrom,
                                    const std::function<void(qint64)> &onProgress, qint64 maxBytes)
{
    FtpResponse response;
    Transfer transfer;
    transfer.maxBody = maxBytes;
    transfer.url = ftpUrl(address);
    transfer.ftp = true;
    transfer.noBody = target == nullptr;
    transfer.resumeFrom = resumeFrom;
    transfer.user = address.user.toUtf8();
    transfer.password = address.password.toUtf8();
    transfer.file = target;
    transfer.onProgress = &onProgress;
    response.ok = perform(transfer);
    // The flags set by writeBody() are looked at before libcurl's own text, which would only say
    // that writing failed. writeFailed is set only when there is a file, so target is not null
    // where its error is read.
    response.tooLarge = transfer.tooLarge;
    if (transfer.tooLarge)
        response.error = QStringLiteral("the file grew past the %1 bytes allowed").arg(maxBytes);
    else if (!response.ok)
        response.error = transfer.writeFailed ? target->errorString() : transfer.error;
    else if (!target)
        response.remoteSize = transfer.contentLength;
    return response;
}

// Shared by HTTP and FTP: sets up the handle, runs it and fills the result fields of `t`. True
// means only that libcurl finished the transfer; judging the HTTP status is left to send().
bool HttpClient::perform(Transfer &t)
{
    CURL *curl = handle_->curl;
    if (!curl) {
        t.error = QStringLiteral("the network library could not be initialised");
        t.failure = HttpFailure::Transfer;
        return false;
    }
    // The flag stays set until clearAbort(), so a request made after abort() ends here without
    // connecting.
    if (aborted_) {
        t.error = QStringLiteral("aborted");
        t.failure = HttpFailure::Aborted;
        return false;
    }
    t.aborted = &aborted_;
    // The smaller limit wins: a client limit of 500 turns -1 or 800 into 500 but leaves 200 alone.
    // A client limit of 0 changes nothing.
    if (bodyLimit_ > 0 && (t.maxBody < 0 || bodyLimit_ < t.maxBody))
        t.maxBody = bodyLimit_;

    const QByteArray refererBytes = referer_.toUtf8();
    // A CA file of our own replaces the system's authorities: its folder of them is not asked.
    const QByteArray caFileBytes =
        caFile_.isEmpty() ? handle_->defaultCaFile : QFile::encodeName(caFile_);
    const QByteArray caPathBytes = caFile_.isEmpty() ? handle_->defaultCaPath : QByteArray();
    // Depends on the address the request starts from: one that begins with plain http may still be
    // redirected to either scheme.
    const bool staysOnHttps =
        httpsRedirectsOnly_ && t.url.left(8).compare("https://", Qt::CaseInsensitive) == 0;
    // libcurl does not copy this list, so it has to live until the transfer is over and is freed
    // at the end of this function.
    curl_slist *headerList = nullptr;
    if (!t.ftp) {
        for (const auto &[name, value] : headers_)
            headerList = curl_slist_append(headerList, QByteArray(name + ": " + value).constData());
        if (!t.ifRange.isEmpty() && !t.range.isEmpty())
            headerList =
                curl_slist_append(headerList, QByteArray("If-Range: " + t.ifRange).constData());
    }
    char errorText[CURL_ERROR_SIZE] = {};

    // Every option a transfer uses is set on every transfer, so nothing of an earlier one
    // carries over.
    curl_easy_setopt(curl, CURLOPT_URL, t.url.constData());
    // An address of another scheme, such as file, fails instead of being opened.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, t.ftp ? "ftp" : "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, staysOnHttps ? "https" : "http,https");
    // Keeps libcurl from using signals for its time-outs, which do not mix with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Has to come before CURLOPT_NOBODY: asking for GET switches "no body" off again, so in the
    // other order a HEAD would fetch the body.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, t.noBody ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_RANGE, t.range.isEmpty() ? nullptr : t.range.constData());
    // send() uses the range and leaves this at 0; ftpTransfer() uses this and leaves the range
    // empty.
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(t.resumeFrom));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(curl, CURLOPT_REFERER,
                     t.ftp || referer_.isEmpty() ? nullptr : refererBytes.constData());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    // An empty string asks for every encoding libcurl can decode; null asks for none and leaves
    // the body as it came.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, acceptCompressed_ ? "" : nullptr);
    curl_easy_setopt(curl, CURLOPT_USERNAME, t.ftp ? t.user.constData() : nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, t.ftp ? t.password.constData() : nullptr);
    // Changes to the whole folder path in one step instead of one step per level.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    // Progress calls are off by default; without this line checkAbort() would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::checkAbort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CAINFO,
                     caFileBytes.isEmpty() ? nullptr : caFileBytes.constData());
    curl_easy_setopt(curl, CURLOPT_CAPATH,
                     caPathBytes.isEmpty() ? nullptr : caPathBytes.constData());
    const long timeoutMs = readTimeoutMs_ > 0 ? readTimeoutMs_ : 0;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // A read time-out: fail when less than one byte a second arrives for that long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeoutMs > 0 ? 1L : 0L);
    // Rounded up to whole seconds: 1500 ms gives 2, and 500 ms gives 1 where plain division would
    // give 0 and switch the check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeoutMs > 0 ? (timeoutMs + 999) / 1000 : 0L);
    // The whole request, however its bytes arrive.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeLimitMs_ > 0 ? long(timeLimitMs_) : 0L);
    // An answer that announces a body larger than the client's limit is refused before any of
    // it is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     curl_off_t(bodyLimit_ > 0 && !t.ftp ? bodyLimit_ : 0));

    // Blocks until the transfer ends, with the callbacks running on this thread. An answer that
    // announces no length is still held to the limit by writeBody().
    const CURLcode code = curl_easy_perform(curl);
    // Read after a failure too, so a transfer that broke off midway can still carry the status it
    // had received.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        t.contentLength = length;
    char *effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        t.effectiveUrl = QString::fromUtf8(effective);
    if (code != CURLE_OK) {
        // The buffer starts out empty, so a first character of zero means libcurl left no details
        // and its general text for the code is used.
        t.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
        // The flag goes first because an abort ends with a different code depending on which
        // callback noticed it. The time-out code covers connecting, a stalled transfer and the
        // overall limit alike.
        if (t.aborted->load())
            t.failure = HttpFailure::Aborted;
        else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            t.failure = HttpFailure::SizeLimit;
        else if (code == CURLE_OPERATION_TIMEDOUT)
            t.failure = HttpFailure::TimeLimit;
        else
            t.failure = HttpFailure::Transfer;
        // Names the limit that was hit. With a client limit of 500 and a request limit of 200, an
        // announced 600 is refused up front and reports 500, while an announced 300 is read until
        // it passes 200 and reports 200.
        if (t.failure == HttpFailure::SizeLimit)
            t.error = QStringLiteral("the answer is larger than %1 bytes")
                          .arg(t.tooLarge ? t.maxBody : bodyLimit_);
    }

    // The handle outlives these buffers: it must not point at them any more.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    // Freed only after the handle has let go of the list.
    curl_slist_free_all(headerList);
    return code == CURLE_OK;
}

// The headers stay on the client for its later requests. Calling this again replaces the values
// and adds no duplicates.
void setClassicRequestHeaders(HttpClient &http)
{
    http.setHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                             "application/x-shockwave-flash, */*");
    http.setHeader("Accept-Language", "zh-cn");
    http.setHeader("Content-Type", "application/x-www-form-urlencoded");
    http.setHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; "
                                 "Maxthon; .NET CLR 1.1.4322)");
}

// Any failure except an abort uses up one try, a 404 as much as a lost connection. When all tries
// fail, the answer describes the last one.
HttpText httpGetWithRetry(HttpClient &http, const QString &url, int attempts)
{
    HttpText answer;
    for (int left = attempts < 1 ? 1 : attempts; left > 0; --left) {
        HttpResponse response = http.get(url);
        answer.status = response.status;
        if (!response.ok) {
            answer.failure = response.failure;
            answer.error = response.error;
            // The abort flag is still set, so further tries would fail at once.
            if (response.failure == HttpFailure::Aborted)
                break;
            continue;
        }
        // Replaces the whole answer, so no error or failure from an earlier try remains beside a
        // success.
        answer = HttpText{true, std::move(response.body), HttpFailure::None, response.status, {}};
        // The decoder replaces every sequence that is not UTF-8; a valid body, nearly always
        // the case, is kept as it came.
        if (!answer.body.isValidUtf8())
            answer.body = QString::fromUtf8(answer.body).toUtf8();
        // Uses the address asked for, not the one reached after redirects; a failed request leaves
        // the Referer as it was.
        http.setReferer(url);
        break;
    }
    return answer;
}

} // namespace torvane
