// The AMap source: its tick operation against recorded lanes, and whole runs through the main
// window and through torvane-cli with the real browser and the local AMap API stand-in.
#include "collection/Clock.h"
#include "collection/ResultModel.h"
#include "common/Gbk.h"
#include "sources/browser/AmapDriver.h"
#include "sources/browser/BrowserLane.h"

#include "../collection/DriverRig.h"
#include "BrowserRun.h"
#include "LaneTestSupport.h"
#include "support/CliProcess.h"

#include "support/EventWait.h"
#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace torvane;
using namespace torvane::test;

namespace {

const char *const kDefaultKey = "5e1d7a3b0c9f4e28a6b7d3c1f0e2a9b4";

// ---- the tick, against recorded lanes ----

class GaodeDriverTest : public ::testing::Test, protected DriverRig {
protected:
    GaodeDriverTest()
    {
        QDir(dir.path()).mkpath("app");
        services.pointSettingsAt(dir.path());
        open({});
        QObject::connect(controller.get(), &RunController::problem,
                         [this](const QString &text) { boxes.append(text); });
        driver = std::make_unique<AmapDriver>(host(kSourceAmap));
        add(kSourceAmap, *driver);
        EXPECT_TRUE(start(kSourceAmap, u("北京市"), u("酒店")).started());
        apiLoaded();
    }
    // The host page has said that its API is there.
    void apiLoaded()
    {
        setStepA(AmapDriver::kStepApiLoaded);
        driver->tickLaneA();
        laneA.calls.clear();
    }
    QStringList scripts() const
    {
        QStringList s;
        for (const QString &c : laneA.calls) {
            if (c.startsWith("script "))
                s.append(c.mid(7));
        }
        return s;
    }
    void offerArea(const char *area) { Q_EMIT laneA.searchAreaOffered(u(area)); }

    FakeMapServices services; // not started: only its addresses are used
    QStringList boxes;
    std::unique_ptr<AmapDriver> driver;
};

TEST_F(GaodeDriverTest, ARunStartsOnTheHostPageWithAFreshReloadPeriodAndNoAreas)
{
    offerArea("北京市@NA@东城区@116.3@39.9");
    controller->stop();
    laneA.calls.clear();
    clock.ticks = 777;
    ASSERT_TRUE(start(kSourceAmap, u("北京市"), u("酒店")).started());
    EXPECT_EQ(laneA.calls, QStringList{"html about:blank"});
    EXPECT_EQ(laneA.lastHtml, driver->hostPageHtml());
    EXPECT_TRUE(driver->areaQueue().isEmpty());
    // The period counts from the start: one tick short of it, the page stays.
    clock.ticks = 777 + AmapDriver::kReloadPeriodMs;
    setStepA(1);
    driver->tickLaneA();
    EXPECT_FALSE(driver->reloading());
}

TEST_F(GaodeDriverTest, EveryRecordHandedOverRestartsTheWatchdog)
{
    setStepA(7); // a step the driver does nothing for
    for (int i = 0; i < 5; ++i) {
        passTick();
        driver->tickLaneA();
    }
    ASSERT_GT(laneState(LaneId::A).watchdog.stalledMs(), 0);
    laneA.handOver({Record{}}); // even a rejected one
    passTick();
    driver->tickLaneA();
    EXPECT_EQ(laneState(LaneId::A).watchdog.stalledMs(), 0);
}

TEST_F(GaodeDriverTest, HostPageLoadsTheApiWithTheKey)
{
    EXPECT_EQ(
        driver->hostPageHtml(),
        "<!doctype html><html><head><meta charset=\"utf-8\"><meta "
        "http-equiv=\"X-UA-Compatible\" content=\"IE=edge\"><meta name=\"viewport\" "
        "content=\"initial-scale=1.0, user-scalable=no, width=device-width\"><script "
        "type=\"text/javascript\" src=\"" +
            services.base() + "/maps?v=1.4.9&key=" + kDefaultKey +
            "\" "
            "onerror=\"window.torvaneApiUnreachable=true\"></script></head><body></body></html>");
}

TEST_F(GaodeDriverTest, CityPagesFollowOneAnotherEveryTick)
{
    setStepA(-1);
    passTick();
    driver->tickLaneA();
    setStepA(1);
    passTick();
    driver->tickLaneA();
    const QStringList s = scripts();
    ASSERT_EQ(s.size(), 2);
    EXPECT_TRUE(s[0].contains(u("pageIndex: 1,extensions:\"all\",city:\"北京市\"});")));
    EXPECT_TRUE(s[0].contains(u("placeSearch.search(\"酒店\", function(status, result) {")));
    EXPECT_TRUE(s[0].contains("(result.poiList.count<800||1<18)"));
    EXPECT_TRUE(s[0].contains("app.setDataRow(poi.name, poi.tel, addr,\"" + services.base() +
                              "/place/\"+poi.id ,"));
    EXPECT_TRUE(s[1].contains("pageIndex: 2,"));
    EXPECT_EQ(driver->page(), 2);
}

TEST_F(GaodeDriverTest, NothingIsSearchedBeforeTheHostPagesApiIsThere)
{
    controller->stop();
    ASSERT_TRUE(start(kSourceAmap, u("北京市"), u("酒店")).started());
    laneA.calls.clear();
    // The host page has loaded, its API not yet: the page is asked, and no page is used up.
    setStepA(-1);
    for (int i = 0; i < 3; ++i) {
        passTick();
        driver->tickLaneA();
    }
    ASSERT_EQ(scripts().size(), 3);
    EXPECT_EQ(scripts()[0], "if(window.torvaneApiUnreachable){app.updateStep(\"30\");}"
                            "else if(typeof AMap!==\"undefined\"){app.updateStep(\"31\");}");
    EXPECT_EQ(driver->page(), 0);
    // Once it is, the lane goes on from its step with the city's first page.
    laneA.post(AmapDriver::kStepApiLoaded);
    laneA.calls.clear();
    driver->tickLaneA();
    ASSERT_EQ(scripts().size(), 1);
    EXPECT_TRUE(scripts()[0].contains("pageIndex: 1,"));
    EXPECT_EQ(stepA(), -1);
}

TEST_F(GaodeDriverTest, TextsWithQuotesStayStrings)
{
    controller->stop();
    ASSERT_TRUE(start(kSourceAmap, u("北'京\"市"), u("酒'); alert(1); ('")).started());
    apiLoaded();
    setStepA(1);
    passTick();
    driver->tickLaneA();
    ASSERT_EQ(scripts().size(), 1);
    EXPECT_TRUE(scripts()[0].contains(u("city:\"北\\'京\\\"市\"")));
    EXPECT_TRUE(scripts()[0].contains(u("search(\"酒\\'); alert(1); (\\'\",")));
}

TEST_F(GaodeDriverTest, DistrictsAreAskedForOnce)
{
    setStepA(AmapDriver::kStepDistricts);
    passTick();
    driver->tickLaneA();
    passTick();
    driver->tickLaneA();
    ASSERT_EQ(scripts().size(), 1);
    EXPECT_TRUE(scripts()[0].contains(u(" districtSearch.search(\"北京市\", function(status")));
    EXPECT_TRUE(scripts()[0].endsWith(" app.updateStep(\"3\");})});}"));
    EXPECT_EQ(stepA(), AmapDriver::kStepAwaitDistricts);
}

TEST_F(GaodeDriverTest, APageWithoutItsApiEndsTheTaskAsAnError)
{
    setStepA(AmapDriver::kStepApiUnreachable);
    passTick();
    driver->tickLaneA();
    EXPECT_EQ(controller->report().entry(0).state, TaskState::Error);
    EXPECT_EQ(controller->report().entry(0).message,
              u("高德地图：无法载入地图接口（") + services.base() + u("）"));
    EXPECT_FALSE(controller->isRunning()) << "the run's only task";
}

TEST_F(GaodeDriverTest, AreaEntriesBecomeNearbySearches)
{
    setStepA(1);
    passTick();
    driver->tickLaneA(); // the city's first page
    laneA.calls.clear();
    // The district search's answer hands its areas over, then posts step 3.
    setStepA(AmapDriver::kStepAwaitDistricts);
    for (const char *area :
         {"broken@entry", "北京市@朝阳区@望京@116.47@40.0", "北京市@NA@东城区@1e2);alert(1@39.9"})
        offerArea(area);
    setStepA(AmapDriver::kStepNextArea);
    passTick();
    driver->tickLaneA(); // the broken entry is dropped
    EXPECT_EQ(stepA(), AmapDriver::kStepNextArea);
    EXPECT_EQ(driver->page(), 0);
    EXPECT_TRUE(scripts().isEmpty());

    passTick();
    driver->tickLaneA();
    EXPECT_EQ(stepA(), AmapDriver::kStepNearby);
    EXPECT_EQ(driver->districtCity(), u("北京市"));
    EXPECT_EQ(driver->area(), u("望京"));
    EXPECT_EQ(taskA(), (Task{0, u("北京市"), "", u("酒店")})) << "the task stays the city's";
    EXPECT_EQ(driver->page(), 1);
    EXPECT_EQ(status.status(), u("正在采集：北京市 望京 酒店"));
    ASSERT_EQ(scripts().size(), 1);
    EXPECT_TRUE(scripts()[0].contains(
        u("placeSearch.searchNearBy(\"酒店\", new AMap.LngLat(116.47, 40.0), 6000,")));
    EXPECT_TRUE(scripts()[0].contains(u("if((poi.cityname==\"北京市\") ){")));
    passTick();
    driver->tickLaneA();
    EXPECT_TRUE(scripts().last().contains("pageIndex: 2,"));

    // A centre that is no number is written as NaN, never as code.
    setStepA(AmapDriver::kStepNextArea);
    passTick();
    driver->tickLaneA();
    EXPECT_TRUE(scripts().last().contains("new AMap.LngLat(NaN, 39.9)"));
}

TEST_F(GaodeDriverTest, AreasBelongToTheDistrictAnswerOfTheirTask)
{
    controller->stop();
    ASSERT_TRUE(start(kSourceAmap, u("北京市\n上海市"), u("酒店")).started());
    // Offered while no district search is awaited (a late answer): not queued.
    setStepA(AmapDriver::kStepNearby);
    offerArea("北京市@NA@东城区@116.3@39.9");
    EXPECT_TRUE(driver->areaQueue().isEmpty());
    // Offered by the awaited answer: queued, until the task changes.
    setStepA(AmapDriver::kStepAwaitDistricts);
    offerArea("北京市@NA@东城区@116.3@39.9");
    offerArea("北京市@NA@西城区@116.4@39.9");
    EXPECT_EQ(driver->areaQueue().size(), 2);
    host().endTask(LaneId::A, TaskEnding::watchdog()); // the watchdog gave the city up
    EXPECT_EQ(taskA().city, u("上海市"));
    EXPECT_TRUE(driver->areaQueue().isEmpty());
    // Its own district search finds areas of its own.
    setStepA(AmapDriver::kStepAwaitDistricts);
    offerArea("上海市@NA@黄浦区@121.5@31.2");
    EXPECT_EQ(driver->areaQueue(), uList({"上海市@NA@黄浦区@121.5@31.2"}));
}

TEST_F(GaodeDriverTest, ADistrictSearchWithoutAnswerEndsItsWaitAndSaysSo)
{
    setStepA(AmapDriver::kStepDistricts);
    passTick();
    driver->tickLaneA();
    ASSERT_EQ(stepA(), AmapDriver::kStepAwaitDistricts);
    clock.ticks += AmapDriver::kDistrictAnswerWaitMs;
    driver->tickLaneA();
    EXPECT_EQ(stepA(), AmapDriver::kStepAwaitDistricts);
    EXPECT_EQ(controller->progress().problemCount, 0);
    clock.ticks += 1;
    driver->tickLaneA();
    // No area came: the only task is done, and the reason is shown.
    EXPECT_EQ(stepA(), kStepNoTaskLeft);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->progress().problemCount, 1);
    EXPECT_EQ(controller->progress().lastProblem, u("高德地图：区县查询没有回答（北京市）"));
}

TEST_F(GaodeDriverTest, StepsThatEndTheTask)
{
    for (const int step : {int(AmapDriver::kStepNextArea), int(AmapDriver::kStepCityDone)}) {
        controller->stop();
        ASSERT_TRUE(start(kSourceAmap, u("北京市"), u("酒店")).started());
        laneA.calls.clear();
        setStepA(step);
        passTick();
        driver->tickLaneA();
        EXPECT_EQ(stepA(), kStepNoTaskLeft) << step; // the queue is empty
        EXPECT_TRUE(scripts().isEmpty());
    }
}

TEST_F(GaodeDriverTest, WatchdogGivesUpAfterThirtyOneTicksWithoutChange)
{
    setStepA(7); // a step the driver does nothing for
    passTick();
    driver->tickLaneA();
    for (int i = 0; i < 30; ++i) {
        passTick();
        driver->tickLaneA();
    }
    EXPECT_EQ(stepA(), 7);
    passTick();
    driver->tickLaneA();
    EXPECT_EQ(stepA(), kStepNoTaskLeft);
    EXPECT_EQ(controller->report().entry(0).state, TaskState::Watchdog);

    // A change of the step starts the count again.
    controller->stop();
    ASSERT_TRUE(start(kSourceAmap, u("北京市"), u("酒店")).started());
    setStepA(7);
    for (int i = 0; i < 20; ++i) {
        passTick();
        driver->tickLaneA();
    }
    setStepA(8);
    passTick();
    driver->tickLaneA();
    EXPECT_EQ(laneState(LaneId::A).watchdog.stalledMs(), 0);
}

TEST_F(GaodeDriverTest, AnErrorInATickIsReportedAndTheNextTickCarriesOn)
{
    // A page that refuses every script.
    laneA.refusesScripts = true;
    setStepA(1);
    passTick();
    driver->tickLaneA();
    EXPECT_EQ(boxes, QStringList{u("软件遇到异常")});
    EXPECT_EQ(driver->page(), 1);
    passTick();
    driver->tickLaneA();
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_EQ(driver->page(), 2);
}

TEST_F(GaodeDriverTest, ReloadTickOnlyReloadsAndTheTicksWaitForTheFreshPage)
{
    setStepA(1);
    for (int i = 0; i < 4; ++i) {
        passTick();
        driver->tickLaneA();
    }
    laneA.calls.clear();
    driver->reloadAtNextTick(); // the host page's period is over
    passTick();
    driver->tickLaneA();
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_TRUE(driver->reloading());
    ASSERT_TRUE(test::waitUntil([&] { return laneA.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneA.calls[1], "html about:blank");
    EXPECT_EQ(laneA.lastHtml, driver->hostPageHtml());
    passTick();
    driver->tickLaneA();
    EXPECT_EQ(laneA.calls.size(), 2);
    EXPECT_EQ(driver->page(), 4);
    EXPECT_EQ(stepA(), 1);

    Q_EMIT laneA.loadFinished(true, QUrl("about:blank"));
    EXPECT_FALSE(driver->reloading());
    // The fresh page is asked for its API first; the search goes on where it was.
    passTick();
    driver->tickLaneA();
    ASSERT_EQ(scripts().size(), 1);
    EXPECT_TRUE(scripts()[0].contains("typeof AMap"));
    laneA.post(AmapDriver::kStepApiLoaded);
    driver->tickLaneA();
    ASSERT_EQ(scripts().size(), 2);
    EXPECT_TRUE(scripts()[1].contains("pageIndex: 5,"));
}

// ---- whole runs with the browser ----

const char *const kLibrary = "window.libRuns = (window.libRuns || 0) + 1;\n";

class GaodeRunTest : public BrowserRunTest {
protected:
    static constexpr int kTickMs = 400;

    GaodeRunTest() : BrowserRunTest(kTickMs, kLibrary) {}
    void start(const char *cities, const char *keywords)
    {
        BrowserRunTest::start(kSourceAmap, cities, keywords);
    }
    AmapDriver &amap()
    {
        return static_cast<AmapDriver &>(*SessionTestSeam::driver(*session, kSourceAmap));
    }
    // "lng,lat" of every area of the city's districts, in the order its district answer gives
    // them; a district without areas is one.
    static QStringList areaCentres(const QString &city)
    {
        QStringList centres;
        for (const auto &d : FakeMapServices::amapDistricts()) {
            for (const QString &name : d.areas.isEmpty() ? QStringList{d.name} : d.areas) {
                const auto c = FakeMapServices::amapCentre(city, name);
                centres.append(QString::number(c.first) + ',' + QString::number(c.second));
            }
        }
        return centres;
    }
    QStringList pages(const QString &path) const
    {
        QStringList p;
        for (const auto &r : services.requests(path))
            p.append(r.params.value("page"));
        return p;
    }
};

TEST_F(GaodeRunTest, CityUnder800IsReadPageByPage)
{
    services.setCount(u("北京市"), 120);
    start("北京市", "酒店");
    finish();
    EXPECT_EQ(accepted(), 120);
    // The page that holds the last place is the last asked for.
    EXPECT_EQ(pages("/amap/place"), QStringList({"1", "2", "3"}));
    EXPECT_TRUE(services.requests("/amap/district").isEmpty());
    const auto loader = services.requests("/maps");
    ASSERT_EQ(loader.size(), 1);
    EXPECT_EQ(loader[0].params["v"], "1.4.9");
    EXPECT_EQ(loader[0].params["key"], kDefaultKey);

    ASSERT_GT(grid().rowCount(), 0);
    const ResultModel::Row &row = grid().row(0);
    EXPECT_EQ(row[2], FakeMapServices::title(u("北京市"), u("酒店"), 0));
    EXPECT_EQ(row[3], FakeMapServices::mobile(u("北京市"), u("酒店"), 0));
    EXPECT_EQ(row[5], u("北京市中心区路1号"));
    EXPECT_EQ(row[6], u("北京市"));
    EXPECT_EQ(row[7], u("酒店 "));
    EXPECT_EQ(row[8], u("高德"));
    EXPECT_EQ(row[9], "116.3,39.9");
    EXPECT_TRUE(row[10].startsWith(services.base() + "/place/B0")) << row[10].toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(GaodeRunTest, AtTheShortestGapEveryPageOfEveryTaskIsAsked)
{
    // 200 ms at the test's scale: a request every 53 ms, the lanes looked at as often. The
    // first searches come before the host page's API is there, and the next task starts while
    // answers of pages asked past the last one are on their way.
    {
        QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
        ini.setValue("Pace/amap", 200);
    }
    services.setCount(u("北京市"), 120);
    services.setCount(u("上海市"), 60);
    start("北京市\n上海市", "酒店");
    finish();
    EXPECT_EQ(accepted(), 180);
    QMap<QString, QStringList> pagesOf;
    for (const auto &r : services.requests("/amap/place"))
        pagesOf[r.params.value("city")].append(r.params.value("page"));
    EXPECT_EQ(pagesOf.value(u("北京市")).mid(0, 3), QStringList({"1", "2", "3"}));
    EXPECT_EQ(pagesOf.value(u("上海市")).mid(0, 2), QStringList({"1", "2"}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(GaodeRunTest, CityOf800OrMoreIsSearchedAroundItsDistricts)
{
    services.setCount(u("北京市"), 2000);
    services.setNearbyCount(60);
    services.setOtherCityEvery(5);
    start("北京市", "酒店");
    finish();
    // Pages 1 to 17 of the city, then page 18 turns to the districts.
    QStringList cityPages;
    for (int p = 1; p <= 18; ++p)
        cityPages.append(QString::number(p));
    EXPECT_EQ(pages("/amap/place"), cityPages);
    EXPECT_EQ(services.requests("/amap/district").size(), 1);

    // Every area of the district answer, in order, page by page until an empty page; places of
    // another city are not taken.
    QStringList centres;
    for (const auto &r : services.requests("/amap/nearby")) {
        const QString centre = r.params["lng"] + ',' + r.params["lat"];
        if (centres.isEmpty() || centres.last() != centre)
            centres.append(centre);
        EXPECT_EQ(r.params["radius"], "6000");
        EXPECT_EQ(r.params["keywords"], u("酒店"));
    }
    EXPECT_EQ(centres, areaCentres(u("北京市")));
    EXPECT_EQ(pages("/amap/nearby"),
              QStringList({"1", "2", "3", "1", "2", "3", "1", "2", "3", "1", "2", "3"}));
    EXPECT_EQ(accepted(), 17 * 50 + 4 * 48);
    for (int r = 0; r < grid().rowCount(); ++r)
        ASSERT_EQ(grid().cell(r, 6), u("北京市")) << r;
    EXPECT_TRUE(amap().areaQueue().isEmpty());
}

TEST_F(GaodeRunTest, AnswersThatComeAfterTheNextTickCountOnlyForTheirOwnPhase)
{
    // Every answer comes after the next tick has asked for the next page: the late "5" of the
    // city pages after the first and the late "3" of an area's pages after the next area
    // started must change nothing.
    services.setCount(u("北京市"), 2000);
    services.setNearbyCount(60);
    services.setOtherCityEvery(5);
    services.setAnswerDelayMs(kTickMs * 3 / 2);
    start("北京市", "酒店");
    finish();
    EXPECT_EQ(services.requests("/amap/district").size(), 1);
    // Each area once, in order, from its page 1 on through its last page with places (2).
    QStringList centres;
    QMap<QString, QStringList> pagesOf;
    for (const auto &r : services.requests("/amap/nearby")) {
        const QString centre = r.params["lng"] + ',' + r.params["lat"];
        if (centres.isEmpty() || centres.last() != centre)
            centres.append(centre);
        pagesOf[centre].append(r.params["page"]);
    }
    EXPECT_EQ(centres, areaCentres(u("北京市")));
    for (const QString &centre : centres) {
        const QStringList pages = pagesOf.value(centre);
        ASSERT_GE(pages.size(), 3) << centre.toStdString();
        for (qsizetype i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i], QString::number(i + 1)) << centre.toStdString();
    }
    EXPECT_EQ(accepted(), 17 * 50 + 4 * 48);
}

TEST_F(GaodeRunTest, ARunStartedAsTheStoppedRunsBlankPageLoadsWaitsForItsHostPage)
{
    // The first run is stopped; the next starts as soon as the blank page that stop asked for
    // starts loading, so that page's end comes after the host page was asked for.
    services.setCount(u("北京市"), 400);
    services.setCount(u("上海市"), 120);
    LaneConsole console;
    start("北京市", "酒店");
    ASSERT_TRUE(test::waitUntil([&] { return accepted() >= 50; }, 60000));
    bool restarted = false;
    QObject::connect(
        laneA().page(), &QWebEnginePage::loadingChanged, session.get(),
        [&](const QWebEngineLoadingInfo &info) {
            if (!restarted && info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                restarted = true;
                QTimer::singleShot(0, session.get(), [this] { start("上海市", "酒店"); });
            }
        });
    const qint64 first = accepted();
    session->stop();
    ASSERT_TRUE(test::waitUntil([&] { return restarted && session->isRunning(); }, 20000));
    finish();
    // The second run collects all its places, and no script ran before its page had the API.
    EXPECT_EQ(accepted() - first, 120);
    const auto loads = services.requests("/maps").size();
    EXPECT_TRUE(loads == 2 || loads == 3) << loads;
    EXPECT_TRUE(console.lines.filter("Uncaught").isEmpty())
        << console.lines.join('|').toStdString();
}

TEST_F(GaodeRunTest, KeywordWithQuotesIsSearchedAsTyped)
{
    services.setDefaultCount(3);
    start("北京市", "K'酒\"店\\");
    finish();
    EXPECT_EQ(accepted(), 3);
    const auto requests = services.requests("/amap/place");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests[0].params["keywords"], u("K'酒\"店\\"));
    ASSERT_GT(grid().rowCount(), 0);
    EXPECT_EQ(grid().cell(0, 7), u("K'酒\"店\\ "));
}

TEST_F(GaodeRunTest, HostPageReloadLosesNoPage)
{
    services.setCount(u("北京市"), 400);
    services.setCount(u("上海市"), 30);
    start("北京市\n上海市", "酒店");
    ASSERT_TRUE(test::waitUntil([&] { return accepted() >= 100; }, 60000));
    amap().reloadAtNextTick();
    finish();
    // The host page once more; twice when the blank page before it ended only after it was
    // asked for, as that end stands for both.
    const auto loads = services.requests("/maps").size();
    EXPECT_TRUE(loads == 2 || loads == 3) << loads;
    EXPECT_EQ(accepted(), 430);
}

// ---- torvane-cli ----

TEST(GaodeCliTest, CollectsFromAmap)
{
    TempDir dir;
    FakeMapServices services;
    services.start();
    services.pointSettingsAt(dir.path());
    services.setCount(u("北京市"), 60);
    QDir(dir.path()).mkpath("libs");
    dir.write("libs/jqlite", kLibrary);

    CliProcess cli(dir, 100);
    const CliOutcome o = cli.run({"collect", "--source", "amap", "--city", u("北京市"), "--keyword",
                                  u("酒店"), "--out", dir.file("out.csv")},
                                 120000);
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("done: 1 tasks, 60 records accepted")) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains("Uncaught")) << o.err.toStdString(); // no script error of ours
    const QStringList lines =
        QString::fromUtf8(dir.read("out.csv").mid(3)).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 61);
    EXPECT_EQ(services.requests("/maps").size(), 1);
}

} // namespace
