// The HTTP client settings of the web sources.
#include "sources/web/WebClient.h"

#include "common/AppSettings.h"
#include "common/HttpClient.h"

#include <QCoreApplication>

namespace torvane {

// Prepares a client for one attempt at a request, with the time and size limits taken from the
// caller, and afterwards turns the failure kind of the answer into a short Chinese text.
void prepareWebClient(HttpClient &http, const RequestLimits &limits)
{
    http.setReadTimeoutMs(10000);
    http.setTimeLimitMs(limits.timeLimitMs());
    http.setBodyLimit(limits.sizeLimitBytes());
    http.setFollowRedirects(false);
    setClassicRequestHeaders(http);
}

QString requestFailureText(const HttpText &answer)
{
    switch (answer.failure) {
    case HttpFailure::TimeLimit: return QCoreApplication::translate("WebClient", "请求超时");
    case HttpFailure::SizeLimit: return QCoreApplication::translate("WebClient", "回答过大");
    case HttpFailure::Status:
        return QCoreApplication::translate("WebClient", "请求失败（HTTP %1）").arg(answer.status);
    case HttpFailure::None:
    case HttpFailure::Transfer:
    case HttpFailure::Aborted: break;
    }
    return QCoreApplication::translate("WebClient", "请求失败");
}

} // namespace torvane
