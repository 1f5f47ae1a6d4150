// The sources table: captions and labels per edition, intervals, start pages.
#include "collection/Sources.h"

#include "common/AppSettings.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::u;
using torvane::test::uList;

namespace {

// Sources are numbered from 1 to 7, so the expected text for source s stands at index s - 1 of
// each array.
TEST(Sources, LabelsFollowTheEdition)
{
    const char *mapNames[] = {"高德", "360", "百度", "搜狗", "腾讯", "图吧", "天地图"};
    const char *letters[] = {"数据源A", "数据源B", "数据源C", "数据源D",
                             "数据源E", "数据源F", "数据源G"};
    // These numbers don't follow the source order: source 2 is shown as "数据源4" and source 7 as
    // "数据源2", while source 5 keeps its real name. Reordering this array to look regular would
    // break the check.
    const char *numbers[] = {"数据源1", "数据源4", "数据源3", "数据源5",
                             "腾讯",    "数据源6", "数据源2"};
    for (int s = 1; s <= 7; ++s) {
        EXPECT_EQ(sourceLabel(s, "quarnet"), u(mapNames[s - 1]));
        EXPECT_EQ(sourceLabel(s, "tosquel"), u(mapNames[s - 1]));
        EXPECT_EQ(sourceLabel(s, "pellora"), u(letters[s - 1]));
        EXPECT_EQ(sourceLabel(s, "velsted"), u(numbers[s - 1]));
        EXPECT_EQ(sourceLabel(s, "mirfane"), u(numbers[s - 1]));
    }
    // With plain names the caption is the label plus "地图". The lettered and numbered editions
    // expect the bare label, so source 7 gives "数据源2" again.
    EXPECT_EQ(sourceCaption(kSourceAmap, "quarnet"), u("高德地图"));
    EXPECT_EQ(sourceCaption(kSourceMapbar, "brindo"), u("图吧地图"));
    EXPECT_EQ(sourceCaption(kSourceTianditu, "velsted"), u("数据源2"));
    EXPECT_EQ(sourceCaption(kSource360, "pellora"), u("数据源B"));
    // 8 is the first number past the table, and it has to raise rather than give an empty label.
    EXPECT_THROW(sourceLabel(8, "quarnet"), std::out_of_range);
}

TEST(Sources, IntervalsAndDistrictTasks)
{
    const int intervals[] = {1500, 1800, 1000, 1000, 500, 1000, 1000};
    for (int s = 1; s <= 7; ++s) {
        EXPECT_EQ(sourceInfo(s).intervalMs, intervals[s - 1]) << s;
        // District tasks are expected for five of the seven sources, the exceptions being Amap and
        // Tianditu.
        EXPECT_EQ(sourceInfo(s).districtTasks, s != kSourceAmap && s != kSourceTianditu) << s;
    }
}

TEST(Sources, StartPagesComeFromTheHostSettings)
{
    test::TempDir dir;
    QDir(dir.path()).mkpath("app");
    // Just one host is overridden, so the Baidu and Sogou checks below compare with whatever host
    // the settings give.
    dir.write("app/app.ini", "[Hosts]\r\nmap360=http://127.0.0.1:9000\r\n");
    AppSettings settings(dir.path());
    EXPECT_EQ(sourceStartPage(kSource360, settings), "http://127.0.0.1:9000/old");
    EXPECT_EQ(sourceStartPage(kSourceBaidu, settings), settings.host(Service::Baidu) + "/");
    EXPECT_EQ(sourceStartPage(kSourceSogou, settings), settings.host(Service::Sogou) + "/");
    // Tencent has no start page, which shows as an empty string and not as a bare "/".
    EXPECT_EQ(sourceStartPage(kSourceTencent, settings), "");
}

} // namespace
