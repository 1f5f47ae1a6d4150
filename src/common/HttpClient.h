// The program's one network client, over libcurl: HTTP(S) requests that keep cookies, headers
// and the Referer between them, byte ranges, and FTP size queries and retrieval with resume.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QFile;

namespace torvane {

// Why a request failed.
enum class HttpFailure {
    None,
    Transfer,  // no connection, or the connection broke off
    Status,    // the final answer's status is not 2xx
    TimeLimit, // the read time-out or the time limit ran out
    SizeLimit, // the body is larger than the size limit
    Aborted,   // abort() ended it
};

struct HttpResponse {
    bool ok = false;           // the transfer completed and the final status is 2xx
    bool completed = false;    // the transfer completed, whatever the status
    long status = 0;           // the final HTTP status; 0 when no answer arrived
    qint64 contentLength = -1; // Content-Length of the final answer; -1 when it gave none
    QString contentRange;      // Content-Range of the final answer; empty when it gave none
    QString effectiveUrl;      // the address after redirects
    QString etag;              // ETag of the final answer; empty when it gave none
    QString lastModified;      // Last-Modified of the final answer; empty when it gave none
    QByteArray body;           // empty when a size limit ended the transfer
    QString error;             // why the request failed, when !ok
    HttpFailure failure = HttpFailure::None;
};

// A request beyond a plain GET or HEAD.
struct HttpRequest {
    QString url;
    bool headOnly = false;
    QString range; // "first-last" byte positions, or empty for the whole resource
    // Sent as If-Range with a range: the server sends the range only while the resource still
    // has this validator (an ETag or a Last-Modified date), else the whole resource.
    QString ifRange;
    // The most body bytes taken (after decoding), below the client's body limit; a longer body
    // fails the request with HttpFailure::SizeLimit. -1: only the client's limit.
    qint64 maxBodyBytes = -1;
    // Bytes of the body received so far; called on the requesting thread.
    std::function<void(qint64 received)> onProgress;
};

// A file on an FTP server, with the account to log in with.
struct FtpAddress {
    QString user;
    QString password;
    QString host;
    QString port;
    QString folder;
    QString fileName;
};

struct FtpResponse {
    bool ok = false;
    qint64 remoteSize = -1; // the size the server reported; -1 when unknown
    QString error;          // why the transfer failed, when !ok
    bool tooLarge = false;  // the file is, or grew, larger than the size allowed
};

// One client is used by one thread at a time; abort() may be called from any thread.
// HTTP requests speak http and https only, redirects included. TLS uses the system's defaults
// with peer and host verification on.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Time without any data before a request fails (also the connect time-out). 0: none.
    void setReadTimeoutMs(int ms) { readTimeoutMs_ = ms; }
    int readTimeoutMs() const { return readTimeoutMs_; }
    // The longest a request may take in all, from the connection to its last byte; a request
    // still running then fails. 0 (the default): no limit.
    void setTimeLimitMs(int ms) { timeLimitMs_ = ms; }
    int timeLimitMs() const { return timeLimitMs_; }
    // The largest body a request takes in (decoded, when it came compressed); a larger one fails
    // the request and is not kept. 0 (the default): no limit. A request's own maxBodyBytes
    // may lower it.
    void setBodyLimit(qint64 bytes) { bodyLimit_ = bytes; }
    qint64 bodyLimit() const { return bodyLimit_; }
    void setFollowRedirects(bool follow) { followRedirects_ = follow; }
    bool followRedirects() const { return followRedirects_; }
    // Sets a request header sent with every later request; an empty value removes it.
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    void setReferer(const QString &referer) { referer_ = referer; }
    QString referer() const { return referer_; }
    // Whether compressed answers are asked for (and decoded). On by default; off where the
    // lengths and ranges of the answer must be those of the resource itself.
    void setAcceptCompressed(bool accept) { acceptCompressed_ = accept; }
    // Whether cookies the server sets are sent back with later requests (kept in memory, on by
    // default). Turning it off forgets the cookies kept so far.
    void setKeepCookies(bool keep);
    // The certificate authorities (a PEM file) that TLS peers are checked against instead of
    // the system's, which are then not trusted at all; empty: the system's.
    void setCaFile(const QString &path) { caFile_ = path; }
    // The system's authorities: a bundle file and a folder of hashed certificates, as libcurl
    // was built to find them. For tests, which cannot change the system's.
    void setSystemAuthorities(const QByteArray &caFile, const QByteArray &caPath);
    // Whether a redirect from an https address may only lead to another https address. Off by
    // default; on where what an https address answers must not come over plain HTTP.
    void setHttpsRedirectsOnly(bool only) { httpsRedirectsOnly_ = only; }

    HttpResponse get(const QString &url);
    HttpResponse head(const QString &url);
    HttpResponse send(const HttpRequest &request);

    // Asks an FTP server for the size of a file (SIZE), without transferring it.
    FtpResponse ftpFileSize(const FtpAddress &address);
    // Retrieves an FTP file into `target` (opened for appending), resuming at its current size.
    // `onTotal` gets the size the server reported (-1: unknown) before any byte is transferred;
    // `onProgress` the size of the target as bytes arrive.
    // With maxSize >= 0 a file the server says is larger is not transferred, and a transfer
    // that would make the target larger stops (tooLarge is set in both cases).
    FtpResponse ftpRetrieve(const FtpAddress &address, QFile &target,
                            const std::function<void(qint64 total)> &onTotal = {},
                            const std::function<void(qint64 size)> &onProgress = {},
                            qint64 maxSize = -1);

    // Makes the running and every later transfer of this client fail at once, until
    // clearAbort().
    void abort() { aborted_ = true; }
    void clearAbort() { aborted_ = false; }
    bool isAborted() const { return aborted_; }

private:
    struct Transfer;
    bool perform(Transfer &transfer);
    FtpResponse ftpTransfer(const FtpAddress &address, QFile *target, qint64 resumeFrom,
                            const std::function<void(qint64)> &onProgress, qint64 maxBytes);

    struct Handle;
    std::unique_ptr<Handle> handle_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QString referer_;
    QString caFile_;
    int readTimeoutMs_ = 0;
    int timeLimitMs_ = 0;
    qint64 bodyLimit_ = 0;
    bool httpsRedirectsOnly_ = false;
    bool followRedirects_ = true;
    bool acceptCompressed_ = true;
    std::atomic<bool> aborted_{false};
};

// The request headers the program's direct requests send (Accept, Accept-Language,
// Content-Type and the classic browser User-Agent the map services expect).
void setClassicRequestHeaders(HttpClient &http);

// What a GET with retry brought back.
struct HttpText {
    bool ok = false;
    // The body as UTF-8: every sequence in it that is not UTF-8 became U+FFFD, so one bad byte
    // costs one character and never the answer. Empty when !ok.
    QByteArray body;
    // Why the last attempt failed, when !ok.
    HttpFailure failure = HttpFailure::None;
    long status = 0;
    QString error;
    QString text() const { return QString::fromUtf8(body); }
};

// GET with at most `attempts` tries (at least one), no pause between them. A failed
// connection, a non-2xx status or a limit of the client that ran out counts as a failure. On
// success the client's Referer becomes the address.
HttpText httpGetWithRetry(HttpClient &http, const QString &url, int attempts);

} // namespace torvane
