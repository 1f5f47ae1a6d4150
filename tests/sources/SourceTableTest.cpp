// The source table: captions and labels per edition, names, intervals, start pages.
#include "sources/SourceTable.h"

#include "../collection/DriverRig.h"
#include "common/AppSettings.h"
#include "common/Edition.h"
#include "sources/browser/BaiduDriver.h"
#include "sources/browser/Map360Driver.h"
#include "sources/browser/SogouDriver.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::u;
using torvane::test::uList;

namespace {

// Checks the fixed facts of the seven map sources and the page that each of three browser drivers
// loads. The first two tests read the source table alone, through lookups by number and by name,
// and compare it with arrays written in source order. The last one runs the three drivers in turn
// on a single rig and reads the calls recorded for lane A. Since the rig is shared, each run has
// to be stopped before the next source starts.
TEST(Sources, LabelsFollowTheEdition)
{
    const char *mapNames[] = {"高德", "360", "百度", "搜狗", "腾讯", "图吧", "天地图"};
    const char *letters[] = {"数据源A", "数据源B", "数据源C", "数据源D",
                             "数据源E", "数据源F", "数据源G"};
    // Source order, not label order: source 2 carries 数据源4 and source 7 carries 数据源2. Source 5
    // keeps its real name in the two editions checked against this array.
    const char *numbers[] = {"数据源1", "数据源4", "数据源3", "数据源5",
                             "腾讯",    "数据源6", "数据源2"};
    const auto edition = [](const char *tag) { return editionTraits(QString::fromLatin1(tag)); };
    for (int s = 1; s <= 7; ++s) {
        const SourceProfile &source = *findSource(s);
        EXPECT_EQ(sourceLabel(source, edition("quarnet")), u(mapNames[s - 1]));
        EXPECT_EQ(sourceLabel(source, edition("tosquel")), u(mapNames[s - 1]));
        EXPECT_EQ(sourceLabel(source, edition("pellora")), u(letters[s - 1]));
        EXPECT_EQ(sourceLabel(source, edition("velsted")), u(numbers[s - 1]));
        EXPECT_EQ(sourceLabel(source, edition("mirfane")), u(numbers[s - 1]));
    }
    EXPECT_EQ(sourceCaption(*findSource(kSourceAmap), edition("quarnet")), u("高德地图"));
    EXPECT_EQ(sourceCaption(*findSource(kSourceMapbar), edition("brindo")), u("图吧地图"));
    EXPECT_EQ(sourceCaption(*findSource(kSourceTianditu), edition("velsted")), u("数据源2"));
    // The word 地图 is added to a real name; a neutral label such as 数据源2 stays bare, even within
    // the same edition.
    EXPECT_EQ(sourceCaption(*findSource(kSourceTencent), edition("velsted")), u("腾讯地图"));
    EXPECT_EQ(sourceCaption(*findSource(kSource360), edition("pellora")), u("数据源B"));
    EXPECT_EQ(findSource(8), nullptr);
}

TEST(Sources, NamesIntervalsAndDistrictTasks)
{
    const char *names[] = {"amap", "360", "baidu", "sogou", "tencent", "mapbar", "tianditu"};
    const int intervals[] = {1500, 1800, 1000, 1000, 500, 1000, 1000};
    ASSERT_EQ(sourceTable().size(), 7u);
    for (int s = 1; s <= 7; ++s) {
        const SourceProfile &source = sourceTable()[size_t(s - 1)];
        EXPECT_EQ(source.number, s);
        // Upper case goes in and the very same table entry must come out, so the lookup ignores
        // case and returns a pointer into the table, not to a copy.
        EXPECT_EQ(findSourceByName(QString::fromLatin1(names[s - 1]).toUpper()), &source);
        EXPECT_EQ(source.tickInterval.count(), intervals[s - 1]) << s;
        EXPECT_EQ(source.districtTasks, s != kSourceAmap && s != kSourceTianditu) << s;
        EXPECT_EQ(source.twoLanes, s == kSource360 || s == kSourceSogou) << s;
        EXPECT_TRUE(source.makeDriver) << s;
    }
    EXPECT_EQ(findSourceByName("gaode"), nullptr);
}

// The sources whose lane A loads a map page load it from the host setting at the start of a
// run and again for every task.
TEST(Sources, StartPagesComeFromTheHostSettings)
{
    test::DriverRig rig;
    rig.open({{"map360", "http://127.0.0.1:9000"}});
    Map360Driver map360(rig.host(kSource360));
    BaiduDriver baidu(rig.host(kSourceBaidu));
    SogouDriver sogou(rig.host(kSourceSogou));
    EXPECT_EQ(map360.startPage(), "http://127.0.0.1:9000/old");
    EXPECT_EQ(baidu.startPage(), rig.settings->host(Service::Baidu) + "/");
    EXPECT_EQ(sogou.startPage(), rig.settings->host(Service::Sogou) + "/");
    struct Case {
        int source;
        SourceDriver *driver;
        QString page;
    };
    for (const Case &c : {Case{kSource360, &map360, map360.startPage()},
                          Case{kSourceBaidu, &baidu, baidu.startPage()},
                          Case{kSourceSogou, &sogou, sogou.startPage()}}) {
        rig.add(c.source, *c.driver);
        rig.laneA.calls.clear();
        ASSERT_TRUE(rig.start(c.source, u("北京市\n上海市"), u("酒店")).started()) << c.source;
        // 360 opens its page after a blank one and a pause, the others at once.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !rig.host().reloading(LaneId::A) || rig.laneA.calls.size() == 2; }, 2000));
        EXPECT_EQ(rig.laneA.calls.last(), "url " + c.page);
        if (rig.host().reloading(LaneId::A))
            Q_EMIT rig.laneA.loadFinished(true, QUrl(c.page));
        const qsizetype before = rig.laneA.calls.size();
        // The next task: a blank page, and the start page after the pause.
        rig.host().endTask(LaneId::A, TaskEnding::finished());
        EXPECT_EQ(rig.laneA.calls.last(), "url about:blank");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.laneA.calls.size() == before + 2; }, 2000));
        EXPECT_EQ(rig.laneA.calls.last(), "url " + c.page);
        rig.controller->stop();
    }
}

} // namespace
