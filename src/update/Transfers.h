// The network side of an update over libcurl: HTTP(S) requests with byte ranges, FTP
// retrieval with resume, and the split of an ftp address. Certificates are always checked.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace torvane::update {

struct HttpResult {
    bool ok = false;           // the request completed (any status)
    long status = 0;           // final HTTP status
    qint64 contentLength = -1; // Content-Length of the answer; -1 when it gave none
    QString contentRange;      // Content-Range of the answer
    QString effectiveUrl;      // the address after redirects
    QByteArray body;
    QString error; // why the request failed, when !ok
};

struct HttpRequest {
    QString url;
    QString userAgent;
    int timeoutMs = 20000;
    bool headOnly = false;
    QString range; // "from-to" or empty
    // Checked while the request runs; a set flag ends it with an error.
    const std::atomic<bool> *abort = nullptr;
    // Bytes of the body received so far, called on the requesting thread.
    std::function<void(qint64)> onProgress;
};

HttpResult httpRequest(const HttpRequest &request);

// The parts of an ftp address.
struct FtpAddress {
    QString user;
    QString password;
    QString host;
    QString port;
    QString folder;
    QString fileName;
};

// Splits "ftp://[user[:password]@]host[:port]/folder/file". `askPassword` is asked when the
// address names a user without a password (nothing: empty password). Anonymous access uses a
// fixed address in e-mail form as the password.
FtpAddress parseFtpUrl(const QString &url,
                       const std::function<std::optional<QString>()> &askPassword);

inline constexpr const char *kAnonymousFtpPassword = "update@torvane.invalid";

struct FtpResult {
    bool ok = false;
    qint64 remoteSize = -1; // size the server reported; -1 unknown
    QString error;
};

struct FtpRequest {
    FtpAddress address;
    int timeoutMs = 20000;
    const std::atomic<bool> *abort = nullptr;
    // Called with the expected total once the size is known, then with bytes received.
    std::function<void(qint64)> onBegin;
    std::function<void(qint64)> onProgress;
};

// Asks the server for the file's size (SIZE), without transferring it.
FtpResult ftpFileSize(const FtpRequest &request);

// Retrieves the file into `target` (opened for appending), resuming at its current size.
FtpResult ftpRetrieve(const FtpRequest &request, QFile &target);

} // namespace torvane::update
