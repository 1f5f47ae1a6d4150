// The seven map sources.
#include "collection/Sources.h"

#include "common/AppSettings.h"
#include "common/Edition.h"

#include <array>
#include <stdexcept>

namespace torvane {

namespace {

// Indexed by source number - 1.
constexpr std::array<SourceInfo, kSourceCount> kSources = {{
    {kSourceAmap, 1500, false, false, false, false},
    {kSource360, 1800, true, true, true, true},
    {kSourceBaidu, 1000, true, true, true, false},
    {kSourceSogou, 1000, true, true, true, true},
    {kSourceTencent, 500, true, false, false, false},
    {kSourceMapbar, 1000, true, false, false, false},
    {kSourceTianditu, 1000, false, true, false, false},
}};

// This and the three tables below share the row order of kSources, so one index reads them all; a
// row moved in one must move in every one.
const char *const kCaptions[kSourceCount] = {"高德地图", "360地图",  "百度地图", "搜狗地图",
                                             "腾讯地图", "图吧地图", "天地图"};
const char *const kLabels[kSourceCount] = {"高德", "360", "百度", "搜狗", "腾讯", "图吧", "天地图"};
const char *const kLetterLabels[kSourceCount] = {"数据源A", "数据源B", "数据源C", "数据源D",
                                                 "数据源E", "数据源F", "数据源G"};
// The numbers do not follow the row order: the second row is 数据源4, the seventh 数据源2, and the fifth
// has no number.
const char *const kNumberLabels[kSourceCount] = {"数据源1", "数据源4", "数据源3", "数据源5",
                                                 "腾讯",    "数据源6", "数据源2"};

// Every table lookup passes through here, so a bad number throws before an array is read: 1 gives
// 0, 7 gives 6, 0 and 8 throw.
int indexOf(int source)
{
    if (source < 1 || source > kSourceCount)
        throw std::out_of_range("no map source " + std::to_string(source));
    return source - 1;
}

} // namespace

const SourceInfo &sourceInfo(int source)
{
    return kSources[size_t(indexOf(source))];
}

QString sourceCaption(int source, const QString &edition)
{
    const int i = indexOf(source);
    if (edition == QLatin1String("pellora"))
        return QString::fromUtf8(kLetterLabels[i]);
    // The unnumbered source shows its full caption 腾讯地图 on the button, while sourceLabel takes the
    // shorter 腾讯 from kNumberLabels.
    if (isNumberedEditionTag(edition))
        return QString::fromUtf8(source == kSourceTencent ? kCaptions[i] : kNumberLabels[i]);
    return QString::fromUtf8(kCaptions[i]);
}

QString sourceLabel(int source, const QString &edition)
{
    const int i = indexOf(source);
    if (edition == QLatin1String("pellora"))
        return QString::fromUtf8(kLetterLabels[i]);
    if (isNumberedEditionTag(edition))
        return QString::fromUtf8(kNumberLabels[i]);
    return QString::fromUtf8(kLabels[i]);
}

// Does not go through indexOf, so an unknown number throws nothing: it gets the same empty address
// as a source without a start page.
QString sourceStartPage(int source, const AppSettings &settings)
{
    switch (source) {
    case kSource360: return settings.host(Service::Map360) + QStringLiteral("/old");
    case kSourceBaidu: return settings.host(Service::Baidu) + u'/';
    case kSourceSogou: return settings.host(Service::Sogou) + u'/';
    default: return {};
    }
}

} // namespace torvane
