// The HTTP client settings the web sources share: the request headers, time-out and limits the
// map services are asked with, and how a failed request is told to the user.
#pragma once

#include <QString>

namespace torvane {

class HttpClient;
struct HttpText;
struct RequestLimits;

// Headers, read time-out and no redirects, with the time and size limits of each attempt.
void prepareWebClient(HttpClient &http, const RequestLimits &limits);

// What went wrong with a request that failed, as the status line shows it after the service's
// name ("请求超时", "回答过大", ...).
QString requestFailureText(const HttpText &answer);

} // namespace torvane
