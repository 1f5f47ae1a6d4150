// The limits of the map services that cut a search's results off, each with the source that has
// it. A task that reached one found fewer records than the place holds; its report names it.
#pragma once

#include <QString>

namespace torvane {

enum class ResultLimit {
    TencentPages, // Tencent: at most 10 pages of 20 places a query
    // Tencent: the key's per-second quota refused a page for longer than a task waits
    TencentKeyQuota,
    AmapCitySwitch, // AMap: a city with 800 places or more is searched around its areas instead
};

// The name a report gives the limit.
inline QString resultLimitName(ResultLimit limit)
{
    switch (limit) {
    case ResultLimit::TencentPages: return QStringLiteral("Tencent: 10 pages");
    case ResultLimit::TencentKeyQuota: return QStringLiteral("Tencent: key quota");
    case ResultLimit::AmapCitySwitch: return QStringLiteral("AMap: 800 in a city");
    }
    return QString();
}

} // namespace torvane
