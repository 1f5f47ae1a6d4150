// libcurl transfers for the update.
#include "update/Transfers.h"

#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace torvane::update {

namespace {

// Runs HTTP and FTP requests as blocking libcurl transfers on the calling thread and reports the
// outcome in a result with an ok flag and an error text. httpRequest collects the body in memory;
// ftpRetrieve first gets the size through ftpFileSize, then writes the missing rest to a file.
// Both feed a Sink through writeBody and share the time-outs, abort check and error texts.
// libcurl's global set-up must come before the first handle, so httpRequest and ftpFileSize begin
// with it; the once flag lets several threads arrive together.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// The state of one transfer, handed to writeBody as a plain pointer. It owns nothing, so whatever
// it points to must outlive the transfer. The file takes precedence over the buffer, and received
// counts this transfer's bytes, not those a resumed file already had.
struct Sink {
    QByteArray *buffer = nullptr;
    QFile *file = nullptr;
    qint64 received = 0;
    const std::atomic<bool> *abort = nullptr;
    const std::function<void(qint64)> *onProgress = nullptr;
    bool writeFailed = false;
};

// Returning a number other than the bytes offered makes libcurl stop with a write error; both the
// abort and a failed file write use this.
size_t writeBody(char *data, size_t size, size_t count, void *userData)
{
    auto *sink = static_cast<Sink *>(userData);
    const size_t bytes = size * count;
    if (sink->abort && sink->abort->load())
        return 0;
    if (sink->file) {
        if (sink->file->write(data, qint64(bytes)) != qint64(bytes)) {
            // Lets ftpRetrieve tell a disk error from the abort above, since libcurl reports the
            // same code for both.
            sink->writeFailed = true;
            return 0;
        }
    } else if (sink->buffer) {
        sink->buffer->append(data, qsizetype(bytes));
    }
    sink->received += qint64(bytes);
    // Two checks: the pointer may be null, and the function it points to may be empty.
    if (sink->onProgress && *sink->onProgress)
        (*sink->onProgress)(sink->received);
    return bytes;
}

// Called once for each header line, status lines included. "Content-Range: bytes 0-0/5000" stores
// "bytes 0-0/5000"; returning less than was offered would end the transfer.
size_t readHeader(char *data, size_t size, size_t count, void *userData)
{
    auto *contentRange = static_cast<QString *>(userData);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare("content-range", Qt::CaseInsensitive) == 0)
        *contentRange = QString::fromLatin1(line.mid(colon + 1).trimmed());
    // A new answer (after a redirect) starts with its status line.
    if (line.startsWith("HTTP/"))
        contentRange->clear();
    return size * count;
}

// libcurl also calls this while no data arrives, so an abort takes effect on a stalled connection,
// where writeBody is not called. Any value but 0 ends the transfer.
int checkAbort(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *abort = static_cast<const std::atomic<bool> *>(userData);
    return abort && abort->load() ? 1 : 0;
}

void setCommon(CURL *curl, int timeoutMs, const std::atomic<bool> *abort, char *errorText)
{
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    // A read time-out: fail when less than one byte a second arrives for that long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeoutMs > 0 ? 1L : 0L);
    // Whole seconds, rounded up: 1500 ms gives 2 and 200 ms gives 1, where plain division would
    // give 0 and switch the check off. There is no limit on the total time, so a slow but steady
    // download goes on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     timeoutMs > 0 ? long((timeoutMs + 999) / 1000) : 0L);
    // Without this libcurl never calls checkAbort.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkAbort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abort);
    // Peer and host verification stay at libcurl's default: on.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

// The abort is asked first, because libcurl would describe it as a callback or write error. The
// buffer must start out zeroed: its first character tells whether libcurl left a detailed text,
// and if not the general text for the code is used.
QString errorFrom(CURLcode code, const char *errorText, const std::atomic<bool> *abort)
{
    if (abort && abort->load())
        return QStringLiteral("下载已被用户中断");
    return QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
}

// Encodes folder by folder so that the slashes stay separators: folder "/a b/c" and file "x#1.zip"
// give "/a%20b/c/x%231.zip". Folder "/" has no parts and gives just a slash and the file name.
QByteArray encodedPath(const FtpAddress &address)
{
    QByteArray path;
    const QStringList folders = address.folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &folder : folders)
        path += '/' + QUrl::toPercentEncoding(folder);
    return path + '/' + QUrl::toPercentEncoding(address.fileName);
}

// Common set-up for the size query and the download. Returns an empty pointer when libcurl gives
// no handle. The caller supplies the error buffer and the strings, which have to stay alive as
// long as the handle uses them.
CurlPtr ftpHandle(const FtpRequest &request, char *errorText, QByteArray &url, QByteArray &user,
                  QByteArray &password)
{
    CurlPtr curl(curl_easy_init());
    if (!curl)
        return curl;
    const FtpAddress &a = request.address;
    QString host = a.host;
    if (host.contains(u':')) // an IPv6 literal
        host = u'[' + host + u']';
    url = "ftp://" + QUrl::toAce(host) + ':' + a.port.toLatin1() + encodedPath(a);
    user = a.user.toUtf8();
    password = a.password.toUtf8();
    setCommon(curl.get(), request.timeoutMs, request.abort, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "ftp");
    // Passed as options and not in the address, so an '@' or ':' in them needs no encoding.
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.constData());
    // Changes to the target folder with one command instead of one for each level.
    curl_easy_setopt(curl.get(), CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    return curl;
}

} // namespace

// ok means that the exchange was completed, whatever the server answered: a 404 comes back with ok
// set and status 404, so callers must look at the status too.
HttpResult httpRequest(const HttpRequest &request)
{
    globalInit();
    HttpResult result;
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        result.error = QStringLiteral("the HTTP library could not be initialised");
        return result;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    const QByteArray agent = request.userAgent.toUtf8();
    const QByteArray range = request.range.toLatin1();
    Sink sink;
    sink.buffer = &result.body;
    sink.abort = request.abort;
    sink.onProgress = &request.onProgress;
    CURL *c = curl.get();
    setCommon(c, request.timeoutMs, request.abort, errorText);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have their own protocol list; this one keeps an answer from leading to anything
    // but HTTP or HTTPS.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(c, CURLOPT_NOBODY, request.headOnly ? 1L : 0L);
    if (!agent.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    // A server may ignore the range and send the whole body; contentRange then stays empty.
    if (!range.isEmpty())
        curl_easy_setopt(c, CURLOPT_RANGE, range.constData());
    // libcurl does not copy this list, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, "Accept: text/html, */*"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &result.contentRange);

    const CURLcode code = curl_easy_perform(c);
    // Read before the result code is looked at, so a failed transfer still reports what is known
    // of the answer.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        result.contentLength = length;
    char *effective = nullptr;
    // The address after redirects. The text belongs to the handle, hence the copy.
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.effectiveUrl = QString::fromUtf8(effective);
    if (code != CURLE_OK) {
        result.error = errorFrom(code, errorText, request.abort);
        return result;
    }
    result.ok = true;
    return result;
}

// Splits by position like the one-argument form, but can ask for a missing password. "bob@host/f"
// leads to the question, "bob:@host/f" does not, since its colon already states an empty one.
// Without a callback, or when it returns nothing, the password is left as it was.
FtpAddress parseFtpUrl(const QString &url,
                       const std::function<std::optional<QString>()> &askPassword)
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
            if (askPassword) {
                if (const std::optional<QString> entered = askPassword())
                    address.password = *entered;
            }
        }
    } else {
        address.user = QStringLiteral("anonymous");
        address.password = QString::fromLatin1(kAnonymousFtpPassword);
    }
    const qsizetype firstSlash = s.indexOf(u'/');
    const qsizetype colon = s.indexOf(u':');
    // "host:2121" without a slash takes the rest as the port; the folder is then "/" and the file
    // name stays empty.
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
        address.folder =
            u'/' + s.mid(firstSlash + 1, qMax<qsizetype>(0, lastSlash - firstSlash - 1));
        if (address.folder != QLatin1String("/") && address.folder.endsWith(u'/'))
            address.folder.chop(1);
        address.fileName = s.mid(lastSlash + 1);
    }
    return address;
}

// Without a body libcurl asks for the file's details and transfers no content. A server that does
// not tell the size still gives ok, with remoteSize -1, so callers must check for a negative size.
FtpResult ftpFileSize(const FtpRequest &request)
{
    globalInit();
    FtpResult result;
    // Declared before the handle and so destroyed after it: the handle keeps the buffer's address
    // until its clean-up.
    char errorText[CURL_ERROR_SIZE] = {};
    QByteArray url, user, password;
    CurlPtr curl = ftpHandle(request, errorText, url, user, password);
    if (!curl) {
        result.error = QStringLiteral("the FTP library could not be initialised");
        return result;
    }
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        result.error = errorFrom(code, errorText, request.abort);
        return result;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        result.remoteSize = length;
    result.ok = true;
    return result;
}

// Continues a partial download: the size of target is taken as the part already there. The file
// must be open for writing and positioned at its end, because writeBody writes at the current
// position. After a failure the received bytes are left in it, and a later call can go on from
// there.
FtpResult ftpRetrieve(const FtpRequest &request, QFile &target)
{
    FtpResult result = ftpFileSize(request);
    if (!result.ok)
        return result;
    // The size query's result is reused, so its success must be cleared or the early returns below
    // would report a finished download.
    result.ok = false;
    const qint64 offset = target.size();
    if (request.onBegin)
        request.onBegin(result.remoteSize);
    // With 5000 bytes remote, a file of 5000 is done and one of 2000 resumes at 2000. An unknown
    // size (-1) goes on to the transfer.
    if (result.remoteSize >= 0 && offset >= result.remoteSize) {
        result.ok = true; // already complete
        return result;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    QByteArray url, user, password;
    CurlPtr curl = ftpHandle(request, errorText, url, user, password);
    if (!curl) {
        result.error = QStringLiteral("the FTP library could not be initialised");
        return result;
    }
    std::function<void(qint64)> progress;
    // Turns this transfer's count into a position in the whole file: 500 bytes received after
    // resuming at 2000 report 2500.
    if (request.onProgress)
        progress = [&](qint64 received) { request.onProgress(offset + received); };
    Sink sink;
    sink.file = &target;
    sink.abort = request.abort;
    sink.onProgress = &progress;
    curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE, curl_off_t(offset));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        // For a failed write the file's own message says more than libcurl's general write error.
        result.error =
            sink.writeFailed ? target.errorString() : errorFrom(code, errorText, request.abort);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace torvane::update
