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

template <typename Driver> std::unique_ptr<SourceDriver> make(const DriverContext &context)
{
    return std::make_unique<Driver>(context);
}

using Rule = TypedCityRule;

// number, name, caption, label, letter label, numbered caption and label, numbered slot,
// tick interval, district tasks, cities with province, typed city rule, two lanes,
// load-end preparation {keep the page's $, library in the main frame}, driver.
const std::array<SourceProfile, 7> kSources = {{
    {kSourceAmap,
     "amap",
     "高德地图",
     "高德",
     "数据源A",
     "数据源1",
     "数据源1",
     0,
     1500,
     false,
     false,
     Rule::BlanksRemoved,
     false,
     {false, true},
     make<AmapDriver>,
     true},
    {kSource360,
     "360",
     "360地图",
     "360",
     "数据源B",
     "数据源4",
     "数据源4",
     3,
     1800,
     true,
     true,
     Rule::Trimmed,
     true,
     {false, false},
     make<Map360Driver>,
     true},
    {kSourceBaidu,
     "baidu",
     "百度地图",
     "百度",
     "数据源C",
     "数据源3",
     "数据源3",
     2,
     1000,
     true,
     true,
     Rule::Trimmed,
     false,
     {true, false},
     make<BaiduDriver>,
     true},
    {kSourceSogou,
     "sogou",
     "搜狗地图",
     "搜狗",
     "数据源D",
     "数据源5",
     "数据源5",
     4,
     1000,
     true,
     true,
     Rule::Trimmed,
     true,
     {true, false},
     make<SogouDriver>,
     true},
    {kSourceTencent,
     "tencent",
     "腾讯地图",
     "腾讯",
     "数据源E",
     "腾讯地图",
     "腾讯",
     -1,
     500,
     true,
     false,
     Rule::BlanksRemoved,
     false,
     {true, false},
     make<TencentDriver>},
    {kSourceMapbar,
     "mapbar",
     "图吧地图",
     "图吧",
     "数据源F",
     "数据源6",
     "数据源6",
     5,
     1000,
     true,
     false,
     Rule::CityNameOfLongEntry,
     false,
     {false, false},
     make<MapbarDriver>,
     true},
    {kSourceTianditu,
     "tianditu",
     "天地图",
     "天地图",
     "数据源G",
     "数据源2",
     "数据源2",
     1,
     1000,
     false,
     true,
     Rule::Trimmed,
     false,
     {false, true},
     make<TiandituDriver>},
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
