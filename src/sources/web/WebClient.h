// The HTTP client settings the web sources share: the request headers and time-out the map
// services expect.
#pragma once

namespace torvane {

class HttpClient;

void prepareWebClient(HttpClient &http);

} // namespace torvane
