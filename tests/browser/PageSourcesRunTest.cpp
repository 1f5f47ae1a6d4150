// Sogou, 360 and Mapbar end to end: the real browser types into, scrapes and pages the local
// stand-ins of their pages, in both lanes for Sogou and 360; through the main window with the
// program's own wiring of the sources, and through torvane-cli (where the web sources show
// that a run prints no script error of its own either).
#include "collection/ResultModel.h"

#include "BrowserRun.h"
#include "support/CliProcess.h"

#include "support/EventWait.h"
#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace torvane;
using namespace torvane::test;

namespace {

// Loading a page takes the engine a second or two here; a lane whose page has not loaded after
// twelve ticks gives its task up.
constexpr int kTickMs = 600;

class PageSourcesRunTest : public BrowserRunTest {
protected:
    PageSourcesRunTest() : BrowserRunTest(kTickMs, jqueryLibrary()) {}

    void run(int source, const char *cities, const char *keywords)
    {
        start(source, cities, keywords);
        finish(240000);
    }
    // The grid's records by city, each checked to belong to its city's search.
    QMap<QString, int> recordsPerCity(const QString &keyword)
    {
        QMap<QString, int> perCity;
        for (int r = 0; r < grid().rowCount(); ++r) {
            const QString city = grid().cell(r, 6);
            EXPECT_TRUE(grid().cell(r, 2).startsWith(city + keyword))
                << r << " " << grid().cell(r, 2).toStdString() << " in " << city.toStdString();
            EXPECT_EQ(grid().cell(r, 7), keyword + u' ') << r;
            ++perCity[city];
        }
        return perCity;
    }
    QStringList searchedRegions() const
    {
        QStringList regions;
        for (const auto &r : services.requests("/pages/search")) {
            if (!regions.contains(r.params["region"]))
                regions.append(r.params["region"]);
        }
        return regions;
    }
};

TEST_F(PageSourcesRunTest, Map360BothLanesCollectTheirOwnCitiesAndTheRunEndsWithBoth)
{
    services.setCount(u("东莞市"), 25); // three pages, the first shown short at first
    services.setCount(u("中山市"), 12);
    run(kSource360, "东莞市\n中山市", "酒店");
    EXPECT_EQ(accepted(), 37);
    const QMap<QString, int> perCity = recordsPerCity(u("酒店"));
    EXPECT_EQ(perCity.value(u("东莞市")), 25);
    EXPECT_EQ(perCity.value(u("中山市")), 12);
    // Each lane loaded its own copy of the classic page.
    EXPECT_GE(services.requests("/old").size(), 2);
    // The page's decorations are gone.
    ASSERT_GT(grid().rowCount(), 0);
    EXPECT_FALSE(grid().cell(0, 2).contains(u("详情")));
    EXPECT_TRUE(grid().cell(0, 5).startsWith(grid().cell(0, 6) + u("中路")));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(PageSourcesRunTest, SogouMovesTheMapToTheCityExpandsEveryPageAndEndsWithBothLanes)
{
    services.setCount(u("东莞市"), 23);
    services.setCount(u("中山市"), 7);
    services.setCount(u("儋州市"), 9);
    run(kSourceSogou, "东莞市\n中山市\n儋州市", "酒店");
    EXPECT_EQ(accepted(), 23 + 7 + 9);
    const QMap<QString, int> perCity = recordsPerCity(u("酒店"));
    EXPECT_EQ(perCity.value(u("东莞市")), 23);
    EXPECT_EQ(perCity.value(u("中山市")), 7);
    EXPECT_EQ(perCity.value(u("儋州市")), 9);
    // Searches ran only in a city the map had moved to.
    for (const QString &region : searchedRegions())
        EXPECT_TRUE(region.endsWith(u("市"))) << region.toStdString();
    ASSERT_GT(grid().rowCount(), 0);
    EXPECT_EQ(grid().cell(0, 10), QString());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(PageSourcesRunTest, SogouSearchesNowhereWhileTheMapNamesNoCity)
{
    // The map stays in 北京市 and its box shows no city: a search without the city in front
    // would run there and file its places under the task's city.
    services.setSogouCityBoxBlank(true);
    services.setDefaultCount(8);
    run(kSourceSogou, "东莞市", "酒店");
    EXPECT_EQ(accepted(), 0);
    for (const QString &region : searchedRegions())
        EXPECT_FALSE(region.startsWith(u("北京市"))) << region.toStdString();
    // The task ended without its city: that is said.
    EXPECT_EQ(session->progress().lastProblem, u("搜狗地图：地图没有显示任务的城市（东莞市）"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(PageSourcesRunTest, MapbarOpensTheSearchInTheAddressAndWalksItsPages)
{
    services.setCount(u("东莞市"), 26);
    services.setCount(u("中山市"), 3);
    run(kSourceMapbar, "东莞市\n中山市", "B&B酒店");
    EXPECT_EQ(accepted(), 29);
    const QMap<QString, int> perCity = recordsPerCity(u("B&B酒店"));
    EXPECT_EQ(perCity.value(u("东莞市")), 26);
    EXPECT_EQ(perCity.value(u("中山市")), 3);
    // The keyword with its '&' arrived whole, and each task searched once.
    const auto searches = services.requests("/pages/search");
    ASSERT_EQ(searches.size(), 2);
    EXPECT_EQ(searches[0].params["region"], u("东莞市"));
    for (const auto &r : searches)
        EXPECT_EQ(r.params["keyword"], u("B&B酒店"));
    // Every record carries its own page's address.
    ASSERT_GT(grid().rowCount(), 0);
    EXPECT_EQ(grid().cell(0, 10), services.base() + "/poi/" +
                                      FakeMapServices::pagePlaceId(u("东莞市"), u("B&B酒店"), 0));
}

// A task ends as finished as soon as its last page is in, or the site said it found nothing,
// whichever lane searched it: also a task one lane searches alone (the last of an odd count, a
// run of one task).
struct LastPageCase {
    const char *name;
    int source;
    const char *cities;
};
void PrintTo(const LastPageCase &c, std::ostream *os)
{
    *os << c.name;
}

class LastPageTest : public PageSourcesRunTest,
                     public ::testing::WithParamInterface<LastPageCase> {};

TEST_P(LastPageTest, EveryTaskEndsFinishedWithWhatItsPagesHold)
{
    const QMap<QString, int> places{{u("东莞市"), 25}, {u("中山市"), 12}, {u("儋州市"), 0}};
    for (auto it = places.begin(); it != places.end(); ++it)
        services.setCount(it.key(), it.value());
    run(GetParam().source, GetParam().cities, "酒店");
    const QList<TaskReport> tasks = session->runReport();
    ASSERT_EQ(tasks.size(), u(GetParam().cities).split('\n').size());
    qint64 expected = 0;
    for (const TaskReport &task : tasks) {
        EXPECT_EQ(task.state, TaskState::Finished) << task.city.toStdString();
        EXPECT_EQ(task.accepted, places.value(task.city)) << task.city.toStdString();
        expected += places.value(task.city);
    }
    EXPECT_EQ(accepted(), expected);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, LastPageTest,
                         ::testing::Values(LastPageCase{"Map360OddCount", kSource360,
                                                        "东莞市\n中山市\n儋州市"},
                                           LastPageCase{"Map360OneTask", kSource360, "中山市"},
                                           LastPageCase{"MapbarWithAnEmptySearch", kSourceMapbar,
                                                        "儋州市\n中山市\n东莞市"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- torvane-cli ----

struct CliCase {
    const char *source;
    const char *cities;
    int perCity;
};
void PrintTo(const CliCase &c, std::ostream *os)
{
    *os << c.source;
}

class PageSourcesCliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(PageSourcesCliTest, CollectsAndPrintsNoScriptErrorOfItsOwn)
{
    TempDir dir;
    FakeMapServices services;
    services.start();
    services.pointSettingsAt(dir.path());
    services.setDefaultCount(GetParam().perCity);
    QDir(dir.path()).mkpath("libs");
    dir.write("libs/jqlite", jqueryLibrary());

    const QStringList cities = u(GetParam().cities).split('\n');
    CliProcess cli(dir, kTickMs);
    const CliOutcome o =
        cli.run({"collect", "--source", GetParam().source, "--city", cities.join('\n'), "--keyword",
                 u("酒店"), "--out", dir.file("out.csv")},
                240000);
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    const int total = int(cities.size()) * GetParam().perCity;
    EXPECT_TRUE(o.err.contains(QStringLiteral("%1 records accepted").arg(total)))
        << o.err.toStdString();
    // The lanes' pages, blank ones included, log their script errors; none is ours.
    const QString log = QString::fromUtf8(dir.read("logs/torvane.log"));
    EXPECT_FALSE(log.contains("Uncaught")) << log.toStdString();
    // The engine's own notes, and what it writes to standard error itself, go to the run log,
    // not among the run's lines.
    for (const char *note : {"WebEngineContext", "qt.webenginecontext", "Sandboxing disabled"})
        EXPECT_FALSE(o.err.contains(note)) << o.err.toStdString();
    EXPECT_TRUE(log.contains("engine: Sandboxing disabled")) << log.toStdString();
    const QStringList lines =
        QString::fromUtf8(dir.read("out.csv").mid(3)).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1 + total);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PageSourcesCliTest,
    // The web sources load no page, but their lanes still show blank ones.
    ::testing::Values(CliCase{"360", "东莞市\n中山市", 12}, CliCase{"sogou", "东莞市\n中山市", 12},
                      CliCase{"mapbar", "东莞市", 15}, CliCase{"tencent", "东莞市", 15},
                      CliCase{"tianditu", "东莞市", 15}),
    [](const auto &info) {
        return std::string(info.param.source == std::string("360") ? "map360" : info.param.source);
    });

// A run of a browser source killed half way and continued collects what an undisturbed run does.
class PageSourcesResumeTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(PageSourcesResumeTest, AKilledRunContinuedCollectsWhatAnUndisturbedRunDoes)
{
    FakeMapServices services;
    services.start();
    services.setDefaultCount(GetParam().perCity);
    const QStringList run = {"collect", "--source",           GetParam().source,
                             "--city",  u(GetParam().cities), "--keyword",
                             u("酒店"), "--keyword",          u("宾馆")};
    const auto prepare = [&](const TempDir &dir) {
        services.pointSettingsAt(dir.path());
        QDir(dir.path()).mkpath("libs");
        dir.write("libs/jqlite", jqueryLibrary());
    };

    TempDir whole;
    prepare(whole);
    CliProcess reference(whole, kTickMs);
    const CliOutcome undisturbed =
        reference.run(run + QStringList{"--out", whole.file("out.csv")}, 240000);
    ASSERT_EQ(undisturbed.exitCode, 0) << undisturbed.err.toStdString();
    const QStringList expected = exportedRecordSet(whole.read("out.csv"));
    ASSERT_FALSE(expected.isEmpty());

    TempDir dir;
    prepare(dir);
    CliProcess cli(dir, kTickMs);
    cli.start(run);
    QString err;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            err += QString::fromLocal8Bit(cli.process.readAllStandardError());
            return err.contains("task 3 of") || cli.process.state() != QProcess::Running;
        },
        240000));
    ASSERT_EQ(cli.process.state(), QProcess::Running) << err.toStdString();
    ::kill(pid_t(cli.process.processId()), SIGKILL);
    ASSERT_TRUE(cli.process.waitForFinished(30000));

    const CliOutcome resumed = cli.run({"resume", "--out", dir.file("out.csv")}, 240000);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(exportedRecordSet(dir.read("out.csv")), expected) << resumed.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, PageSourcesResumeTest,
                         ::testing::Values(CliCase{"mapbar", "东莞市\n中山市", 15},
                                           CliCase{"360", "东莞市\n中山市", 12}),
                         [](const auto &info) {
                             return std::string(info.param.source == std::string("360")
                                                    ? "map360"
                                                    : info.param.source);
                         });

} // namespace
