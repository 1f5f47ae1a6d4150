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

struct HttpResponse {
    bool ok = false;           // the transfer completed and the final status is 2xx
    bool completed = false;    // the transfer completed, whatever the status
    long status = 0;           // the final HTTP status; 0 when no answer arrived
    qint64 contentLength = -1; // Content-Length of the final answer; -1 when it gave none
    QString contentRange;      // Content-Range of the final answer; empty when it gave none
    QString effectiveUrl;      // the address after redirects
    QString etag;              // ETag of the final answer; empty when it gave none
    QString lastModified;      // Last-Modified of the final answer; empty when it gave none
    QByteArray body;
    QString error;             // why the request failed, when !ok
    bool bodyTooLarge = false; // the body grew past the request's maxBodyBytes: it was cut off
};

// A request beyond a plain GET or HEAD.
struct HttpRequest {
    QString url;
    bool headOnly = false;
    QString range; // "first-last" byte positions, or empty for the whole resource
    // Sent as If-Range with a range: the server sends the range only while the resource still
    // has this validator (an ETag or a Last-Modified date), else the whole resource.
    QString ifRange;
    // The most body bytes taken (after decoding); a longer body fails the request with
    // bodyTooLarge. -1: no limit.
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
    // The longest a whole request may take, however steadily data arrives. 0: no limit.
    void setTotalTimeoutMs(int ms) { totalTimeoutMs_ = ms; }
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
    // the system's; empty: the system's.
    void setCaFile(const QString &path) { caFile_ = path; }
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
    int totalTimeoutMs_ = 0;
    bool httpsRedirectsOnly_ = false;
    bool followRedirects_ = true;
    bool acceptCompressed_ = true;
    std::atomic<bool> aborted_{false};
};

// The request headers the program's direct requests send (Accept, Accept-Language,
// Content-Type and the classic browser User-Agent the map services expect).
void setClassicRequestHeaders(HttpClient &http);

// GET with at most `attempts` tries (at least one), no pause between them. A failed
// connection, a non-2xx status or a body that is not UTF-8 counts as a failure. On success the
// client's Referer becomes the address and the decoded body is returned; otherwise "".
QString httpGetWithRetry(HttpClient &http, const QString &url, int attempts);

} // namespace torvane
