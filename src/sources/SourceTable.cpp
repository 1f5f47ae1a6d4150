// The seven map sources.
#include "sources/SourceTable.h"

#include "sources/browser/AmapDriver.h"
#include "sources/browser/BaiduDriver.h"
#include "sources/browser/Map360Driver.h"
#include "sources/browser/MapbarDriver.h"
#include "sources/browser/SogouDriver.h"
#include "sources/web/TencentDriver.h"
#include "sources/web/TiandituDriver.h"

#include <array>

namespace torvane {

namespace {

using namespace std::chrono_literals;

template <typename Driver> std::unique_ptr<SourceDriver> make(DriverHost &host)
{
    return std::make_unique<Driver>(host);
}

// The watchdog limits are times. A lane that works may go without a new record for `stalled`;
// one whose page does not come (its step at 0 or below) waits `idle`; without an idle limit
// its step says nothing and it is watched like a working lane. The labels are stored as written;
// the catalogs name them in messages (shownSourceLabel).
const std::array<SourceProfile, 7> kSources = {{
    {
        .number = kSourceAmap,
        .name = "amap",
        .names = {.caption = "高德地图",
                  .label = QT_TRANSLATE_NOOP("SourceLabel", "高德"),
                  .letterLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源A"),
                  .numberedCaption = "数据源1",
                  .numberedLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源1"),
                  .numberedSlot = 0},
        .tickInterval = 1500ms,
        // No new step and no record for 31 ticks.
        .watchdog = {.stalled = 46500ms},
        .typedCity = TypedCityRule::BlanksRemoved,
        .showsPages = true,
        .loadEnd = {.libraryInMainFrame = true},
        .coordinates = {CoordinateDatum::Gcj02},
        .makeDriver = make<AmapDriver>,
    },
    {
        .number = kSource360,
        .name = "360",
        .names = {.caption = "360地图",
                  .label = QT_TRANSLATE_NOOP("SourceLabel", "360"),
                  .letterLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源B"),
                  .numberedCaption = "数据源4",
                  .numberedLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源4"),
                  .numberedSlot = 3},
        .tickInterval = 1800ms,
        // 5 ticks without a new title; 12 ticks without the page. Lane B the same.
        .watchdog = {.stalled = 9000ms, .idle = 21600ms},
        .districtTasks = true,
        .citiesWithProvince = true,
        .twoLanes = true,
        .showsPages = true,
        .makeDriver = make<Map360Driver>,
    },
    {
        .number = kSourceBaidu,
        .name = "baidu",
        .names = {.caption = "百度地图",
                  .label = QT_TRANSLATE_NOOP("SourceLabel", "百度"),
                  .letterLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源C"),
                  .numberedCaption = "数据源3",
                  .numberedLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源3"),
                  .numberedSlot = 2},
        .tickInterval = 1000ms,
        // 11 ticks without a new title or a running fetch; 12 ticks without the page.
        .watchdog = {.stalled = 11000ms, .idle = 12000ms},
        .districtTasks = true,
        .citiesWithProvince = true,
        .showsPages = true,
        .loadEnd = {.keepsPageDollar = true},
        .coordinates = {CoordinateDatum::Bd09},
        .makeDriver = make<BaiduDriver>,
    },
    {
        .number = kSourceSogou,
        .name = "sogou",
        .names = {.caption = "搜狗地图",
                  .label = QT_TRANSLATE_NOOP("SourceLabel", "搜狗"),
                  .letterLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源D"),
                  .numberedCaption = "数据源5",
                  .numberedLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源5"),
                  .numberedSlot = 4},
        .tickInterval = 1000ms,
        // 10 ticks without a new title; 12 ticks without the page. Lane B the same.
        .watchdog = {.stalled = 10000ms, .idle = 12000ms},
        .districtTasks = true,
        .citiesWithProvince = true,
        .twoLanes = true,
        .showsPages = true,
        .loadEnd = {.keepsPageDollar = true},
        .makeDriver = make<SogouDriver>,
    },
    {
        .number = kSourceTencent,
        .name = "tencent",
        .names = {.caption = "腾讯地图",
                  .label = QT_TRANSLATE_NOOP("SourceLabel", "腾讯"),
                  .letterLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源E"),
                  .numberedCaption = "腾讯地图",
                  .numberedLabel = QT_TRANSLATE_NOOP("SourceLabel", "腾讯")},
        .tickInterval = 500ms,
        // 11 ticks: its records come from fetches, not from a page, so its titles never count.
        .watchdog = {.stalled = 5500ms, .idle = 6000ms},
        .districtTasks = true,
        .typedCity = TypedCityRule::BlanksRemoved,
        .loadEnd = {.keepsPageDollar = true},
        .coordinates = {CoordinateDatum::Gcj02, true},
        .makeDriver = make<TencentDriver>,
    },
    {
        .number = kSourceMapbar,
        .name = "mapbar",
        .names = {.caption = "图吧地图",
                  .label = QT_TRANSLATE_NOOP("SourceLabel", "图吧"),
                  .letterLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源F"),
                  .numberedCaption = "数据源6",
                  .numberedLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源6"),
                  .numberedSlot = 5},
        .tickInterval = 1000ms,
        // 6 ticks without a new title; 12 ticks without the page.
        .watchdog = {.stalled = 6000ms, .idle = 12000ms},
        .districtTasks = true,
        .typedCity = TypedCityRule::CityNameOfLongEntry,
        .showsPages = true,
        .makeDriver = make<MapbarDriver>,
    },
    {
        .number = kSourceTianditu,
        .name = "tianditu",
        .names = {.caption = "天地图",
                  .label = QT_TRANSLATE_NOOP("SourceLabel", "天地图"),
                  .letterLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源G"),
                  .numberedCaption = "数据源2",
                  .numberedLabel = QT_TRANSLATE_NOOP("SourceLabel", "数据源2"),
                  .numberedSlot = 1},
        .tickInterval = 1000ms,
        // No watchdog: a query ends once its records have not grown over 3 turns of the lane in
        // a row (TiandituDriver), the time a page is on its way not counted.
        .citiesWithProvince = true,
        .loadEnd = {.libraryInMainFrame = true},
        .coordinates = {CoordinateDatum::Wgs84},
        .makeDriver = make<TiandituDriver>,
    },
}};

} // namespace

std::span<const SourceProfile> sourceTable()
{
    return kSources;
}

const SourceProfile *findSource(int number)
{
    for (const SourceProfile &source : kSources) {
        if (source.number == number)
            return &source;
    }
    return nullptr;
}

const SourceProfile *findSourceByName(const QString &name)
{
    for (const SourceProfile &source : kSources) {
        if (name.compare(QLatin1String(source.name), Qt::CaseInsensitive) == 0)
            return &source;
    }
    return nullptr;
}

} // namespace torvane
