// The Baidu search endpoint as the Baidu source reads it: which request addresses to capture,
// how a captured address is paged, how an answer is read, and Baidu's Mercator coordinates.
#pragma once

#include "collection/Record.h"

#include <QList>
#include <QString>

#include <functional>

namespace torvane {

class HttpClient;

// True for the page's own search requests: the address holds "//" + host (with ":port" when it
// has one) + "/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=", and "qt=con" or "qt=s&".
// baiduHost is the [Hosts] baidu setting, "scheme://host[:port]".
bool isBaiduSearchAddress(const QString &url, const QString &baiduHost);

// The address of page i: every "&pn=N&" becomes "&pn=i&", every "&nn=N&" "&nn=(i*10)&", and
// every "&t=N" is removed and "&t=" + unixSeconds + "000" appended.
QString baiduPageAddress(const QString &url, int i, qint64 unixSeconds);

// Baidu Mercator (hundredths of metres) to "lng@lat", rounded to 6 places. Throws
// ConversionError when a value is not a number.
QString baiduMercatorToLngLat(const QString &x, const QString &y);

// One answer read: its records (title, phones, address, X, Y; city and keyword left empty).
// Nothing when the answer is to be ignored ("{"result":…), not JSON, or without content; a
// record whose coordinates are not numbers ends the list. Throws ConversionError for a
// malformed "\u" escape.
struct BaiduAnswer {
    QList<Record> records;
    bool ignored = false;
};
BaiduAnswer readBaiduAnswer(const QString &body);

// The fetch of one captured address on a worker thread, with a client prepared for it. An
// address with "searchBox" and "nn=0" is fetched once; any other is paged from page 0 on, at
// most 81 pages, until four pages in a row give the same first name. A page whose request
// fails (after its retry) ends the paging: the service would fare no better with the next one.
// handOver gets each page's records on the worker thread and answers false when the run has
// stopped (the fetch then ends). now gives the Unix time in seconds. Returns what went wrong
// ("请求超时", ...), or "" when nothing did.
QString fetchBaiduAddress(HttpClient &http, const QString &url,
                          const std::function<bool(const QList<Record> &)> &handOver,
                          const std::function<qint64()> &now);

} // namespace torvane
