// The HTTP client settings of the web sources.
#include "sources/web/WebClient.h"

#include "common/HttpClient.h"

namespace torvane {

void prepareWebClient(HttpClient &http)
{
    http.setReadTimeoutMs(10000);
    http.setFollowRedirects(false);
    setClassicRequestHeaders(http);
}

} // namespace torvane
