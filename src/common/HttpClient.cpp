// HTTP client over libcurl.
#include "common/HttpClient.h"

#include <QStringDecoder>

#include <curl/curl.h>

#include <mutex>

namespace torvane {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t appendBody(char *data, size_t size, size_t count, void *userData)
{
    static_cast<QByteArray *>(userData)->append(data, qsizetype(size * count));
    return size * count;
}

int checkAbort(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool> *>(userData)->load() ? 1 : 0;
}

} // namespace

struct HttpClient::Handle {
    CURL *curl = nullptr;
    ~Handle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

HttpClient::HttpClient() : handle_(std::make_unique<Handle>())
{
    globalInit();
    handle_->curl = curl_easy_init();
    if (handle_->curl)
        curl_easy_setopt(handle_->curl, CURLOPT_COOKIEFILE, ""); // keep cookies in memory
}

HttpClient::~HttpClient() = default;

void HttpClient::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (qsizetype i = 0; i < headers_.size(); ++i) {
        if (headers_[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            if (value.isEmpty())
                headers_.removeAt(i);
            else
                headers_[i].second = value;
            return;
        }
    }
    if (!value.isEmpty())
        headers_.append({name, value});
}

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
    return perform(url, false);
}

HttpResponse HttpClient::head(const QString &url)
{
    return perform(url, true);
}

HttpResponse HttpClient::perform(const QString &url, bool headOnly)
{
    HttpResponse response;
    CURL *curl = handle_->curl;
    if (!curl) {
        response.error = QStringLiteral("the HTTP library could not be initialised");
        return response;
    }
    if (aborted_) {
        response.error = QStringLiteral("aborted");
        return response;
    }

    const QByteArray address = url.toUtf8();
    const QByteArray refererBytes = referer_.toUtf8();
    curl_slist *headerList = nullptr;
    for (const auto &[name, value] : headers_)
        headerList = curl_slist_append(headerList, QByteArray(name + ": " + value).constData());
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, headOnly ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(curl, CURLOPT_REFERER,
                     referer_.isEmpty() ? nullptr : refererBytes.constData());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkAbort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &aborted_);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const long timeoutMs = readTimeoutMs_ > 0 ? readTimeoutMs_ : 0;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // A read time-out: fail when less than one byte a second arrives for that long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeoutMs > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeoutMs > 0 ? (timeoutMs + 999) / 1000 : 0L);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headerList);

    if (code != CURLE_OK) {
        response.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
    } else if (response.status < 200 || response.status > 299) {
        response.error = QStringLiteral("HTTP status %1").arg(response.status);
    } else {
        response.ok = true;
    }
    return response;
}

void setClassicRequestHeaders(HttpClient &http)
{
    http.setHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                             "application/x-shockwave-flash, */*");
    http.setHeader("Accept-Language", "zh-cn");
    http.setHeader("Content-Type", "application/x-www-form-urlencoded");
    http.setHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; "
                                 "Maxthon; .NET CLR 1.1.4322)");
}

QString httpGetWithRetry(HttpClient &http, const QString &url, int attempts)
{
    for (int left = attempts < 1 ? 1 : attempts; left > 0; --left) {
        const HttpResponse response = http.get(url);
        if (!response.ok)
            continue;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(response.body);
        if (utf8.hasError())
            continue;
        http.setReferer(url);
        return text;
    }
    return {};
}

} // namespace torvane
