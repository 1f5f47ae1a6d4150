// HTTP client over libcurl that keeps cookies, headers and the Referer between requests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

namespace torvane {

struct HttpResponse {
    bool ok = false; // the transfer completed and the final status is 2xx
    long status = 0; // the final HTTP status; 0 when no answer arrived
    QByteArray body;
    QString error; // why the request failed, when !ok
};

// One client is used by one thread at a time; abort() may be called from any thread.
// TLS uses the system's defaults with peer and host verification on.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Time without any data before a request fails (also the connect time-out). 0: none.
    void setReadTimeoutMs(int ms) { readTimeoutMs_ = ms; }
    int readTimeoutMs() const { return readTimeoutMs_; }
    void setFollowRedirects(bool follow) { followRedirects_ = follow; }
    bool followRedirects() const { return followRedirects_; }
    // Sets a request header sent with every later request; an empty value removes it.
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    void setReferer(const QString &referer) { referer_ = referer; }
    QString referer() const { return referer_; }

    HttpResponse get(const QString &url);
    HttpResponse head(const QString &url);

    // Makes the running and every later request of this client fail at once.
    void abort() { aborted_ = true; }
    bool isAborted() const { return aborted_; }

private:
    HttpResponse perform(const QString &url, bool headOnly);

    struct Handle;
    std::unique_ptr<Handle> handle_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QString referer_;
    int readTimeoutMs_ = 0;
    bool followRedirects_ = true;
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
