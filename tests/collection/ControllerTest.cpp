// The run controller: task building, ticks, task changes, the watchdog and the stop.
#include "collection/RunController.h"

#include "CollectionFakes.h"
#include "collection/RunState.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "common/Files.h"
#include "regions/DivisionList.h"
#include "store/RecordWriter.h"
#include "store/SqliteDb.h"
#include "store/TaskStore.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() : settings(dir.path()), store(dir.file("ziv.db"))
    {
        store.createTables();
        extractResourceToFile(kDivisionResourceName, kDivisionResourceType, divisionFile());
        writer = std::make_unique<RecordWriter>(dir.file("ziv.db"));
        store.setBeforeWrite([this] { writer->flush(); });
        intake = std::make_unique<RecordIntake>(state, intakeSettings, grid, status, clock,
                                                writer.get());
        controller = std::make_unique<RunController>(state, store, *intake, status, host, laneA,
                                                     laneB, settings, clock, divisionFile());
        controller->setLog([this](const QString &line) { logLines.append(line); });
        for (int s = 1; s <= 7; ++s)
            controller->registerDriver(s, &driver);
        host.form.source = kSourceAmap;
    }

    QString divisionFile() const { return dir.file("cityarea.txt"); }

    // The queue as the store holds it, in order.
    QStringList queuedKeys() const
    {
        SqliteDb db(dir.file("ziv.db"));
        SqliteStatement q = db.prepare("SELECT keyword FROM keywordMeta ORDER BY id");
        QStringList keys;
        while (q.step())
            keys.append(fromGbkBytes(q.columnBytes(0)));
        return keys;
    }
    static QString fromGbkBytes(const QByteArray &b);

    void start(int source, const char *cities, const char *keywords)
    {
        host.form.source = source;
        host.form.cityText = u(cities);
        host.form.keywordText = u(keywords);
        controller->caijiClick();
    }

    TempDir dir;
    RunState state;
    AppSettings settings;
    TaskStore store;
    FakeIntakeSettings intakeSettings;
    ResultModel grid;
    StatusBoard status;
    FakeClock clock;
    FakeHost host;
    RecordingLane laneA, laneB;
    ScriptedDriver driver;
    std::unique_ptr<RecordWriter> writer;
    std::unique_ptr<RecordIntake> intake;
    std::unique_ptr<RunController> controller;
    QStringList logLines;
};

} // namespace

#include "common/Gbk.h"

QString ControllerTest::fromGbkBytes(const QByteArray &b)
{
    return fromGbk(b);
}

namespace {

TEST_F(ControllerTest, TwoCitiesTwoKeywordsQueueThreeWholeCityTasksInOrder)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店\n 餐饮 ");
    ASSERT_TRUE(controller->isRunning());
    EXPECT_EQ(state.currentCity, u("北京市"));
    EXPECT_EQ(state.currentKeyword, u("酒店"));
    EXPECT_EQ(queuedKeys(),
              (QStringList{u("北京市@@@@@@餐饮"), u("上海市@@@@@@酒店"), u("上海市@@@@@@餐饮")}));
    EXPECT_EQ(controller->timer1().interval(), 1000);
    EXPECT_EQ(state.sourceLabel, u("天地图"));
    EXPECT_EQ(status.status(), u("正在采集：北京市 酒店"));
    EXPECT_EQ(controller->startCaption(), u("正在采集"));
    EXPECT_EQ(controller->tasksTotal(), 4);
    EXPECT_TRUE(laneA.calls.isEmpty());
}

TEST_F(ControllerTest, BaiduQueuesTheDistrictsOfTheFirstCityToo)
{
    host.form.countyLevel = false;
    start(kSourceBaidu, "韶关市", "酒店");
    EXPECT_EQ(queuedKeys(), (QStringList{u("韶关市@@@武江区@@@酒店"), u("韶关市@@@浈江区@@@酒店"),
                                         u("韶关市@@@曲江区@@@酒店")}));
    EXPECT_TRUE(host.askedWithProvince);
    EXPECT_EQ(laneA.calls, QStringList{"url " + settings.host(Service::Baidu) + "/"});
}

TEST_F(ControllerTest, TickedCitiesComeFirstWithProvinceForTheSourcesThatWantIt)
{
    host.ticked = {u("广东省 东莞市")};
    start(kSourceBaidu, "佛山", "酒店");
    EXPECT_EQ(state.cityList, (QStringList{u("广东省 东莞市"), u("佛山")}));
    EXPECT_TRUE(host.askedWithProvince);
    controller->stopBtnClick();
    for (int source : {kSourceAmap, kSourceTencent, kSourceMapbar}) {
        host.key = "0123456789ABC";
        start(source, "佛山", "酒店");
        EXPECT_FALSE(host.askedWithProvince) << source;
        controller->stopBtnClick();
    }
}

struct CityBoxCase {
    const char *name;
    int source;
    const char *box;
    std::vector<const char *> cities;
};
void PrintTo(const CityBoxCase &c, std::ostream *os)
{
    *os << c.name;
}

class CityBoxTest : public ControllerTest, public ::testing::WithParamInterface<CityBoxCase> {};

TEST_P(CityBoxTest, TypedCitiesBecomeEntries)
{
    const CityBoxCase &c = GetParam();
    host.key = "0123456789ABC";
    start(c.source, c.box, "酒店");
    QStringList expected;
    for (const char *city : c.cities)
        expected.append(u(city));
    EXPECT_EQ(state.cityList, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, CityBoxTest,
    ::testing::Values(
        CityBoxCase{"FullWidthComma",
                    kSourceTianditu,
                    "广州市，深圳市\r\n佛山市\r\n东莞市\r\n",
                    {"广州市", "深圳市", "佛山市", "东莞市"}},
        CityBoxCase{"AmapDropsBlanks", kSourceAmap, "广 州 市\n", {"广州市"}},
        CityBoxCase{"TencentDropsBlanks", kSourceTencent, " 深 圳", {"深圳"}},
        CityBoxCase{"OthersTrim", kSourceBaidu, "  广东省 广州市 \n\n,", {"广东省 广州市"}},
        CityBoxCase{"MapbarProvinceAndCity", kSourceMapbar, "广东省 广州市", {"广州市"}},
        CityBoxCase{"MapbarShortNameStays", kSourceMapbar, "杭州市", {"杭州市"}},
        CityBoxCase{"MapbarFiveCharacters", kSourceMapbar, "广东广州市", {"广州市"}},
        CityBoxCase{
            "MapbarLongEntryIsSkipped", kSourceMapbar, "黑龙江省哈尔滨市\n杭州市", {"杭州市"}},
        CityBoxCase{"DuplicatesAreKept", kSourceTianditu, "北京市\n北京市", {"北京市", "北京市"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControllerTest, SkippedCityIsNamedAndAnEmptyListStartsNothing)
{
    start(kSourceMapbar, "黑龙江省哈尔滨市\n杭州市", "酒店");
    EXPECT_EQ(status.status2(), u("已跳过无法识别的城市：黑龙江省哈尔滨市"));
    EXPECT_TRUE(controller->isRunning());
    controller->stopBtnClick();

    start(kSourceMapbar, "黑龙江省哈尔滨市", "酒店");
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(host.messages.last(), u("请选择城市或者输入城市"));
}

TEST_F(ControllerTest, TooManyLinesOrEmptyInputsStartNothing)
{
    QString lines;
    for (int i = 0; i < 101; ++i)
        lines += u("北京市\n");
    host.ticked = {u("上海市")};
    host.form.cityText = lines;
    host.form.keywordText = u("酒店");
    controller->caijiClick();
    EXPECT_EQ(host.messages, QStringList{u("输入太多城市")});
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(status.status(), "");

    host.form.cityText = u("北京市");
    host.form.keywordText = lines;
    controller->caijiClick();
    EXPECT_EQ(host.messages.last(), u("输入太多关键词，超过了100个"));

    host.form.keywordText = u(" \n ");
    controller->caijiClick();
    EXPECT_EQ(host.messages.last(), u("请输入关键词"));

    host.ticked.clear();
    host.form.cityText = u("");
    host.form.keywordText = u("酒店");
    controller->caijiClick();
    EXPECT_EQ(host.messages.last(), u("请选择城市或者输入城市"));
    EXPECT_FALSE(controller->isRunning());

    // Exactly 100 lines (a final line break starts no line) is fine.
    QString hundred;
    for (int i = 0; i < 100; ++i)
        hundred += u("北京市\r\n");
    host.form.cityText = hundred;
    controller->caijiClick();
    EXPECT_TRUE(controller->isRunning());
}

TEST_F(ControllerTest, TencentGetsTheDefaultKeyOrOpensTheSettings)
{
    host.key = "short";
    start(kSourceTencent, "北京市", "酒店");
    EXPECT_EQ(host.key, settings.defaultTencentKey());
    EXPECT_TRUE(controller->isRunning());
    controller->stopBtnClick();

    // A default key that is itself too short leaves the start to the settings dialog.
    TempDir otherDir;
    QDir(otherDir.path()).mkpath("app");
    otherDir.write("app/app.ini", "[B]\r\nqqDefaultKey=abc\r\n");
    AppSettings shortDefault(otherDir.path());
    RunController other(state, store, *intake, status, host, laneA, laneB, shortDefault, clock,
                        divisionFile());
    host.key = "";
    host.form.source = kSourceTencent;
    other.caijiClick();
    EXPECT_EQ(host.settingsShown, 1);
    EXPECT_FALSE(other.isRunning());
}

TEST_F(ControllerTest, StartResetsTheRunStateAndReadsExclusionWords)
{
    state.stepDeadDetect = 5;
    state.idleTicksA = 3;
    state.laneBCity = "x";
    state.tengxunTotal = 40;
    state.areaQueue = {"a"};
    host.form.titleExcludeText = u(" 酒店 宾馆,\"快 捷\" ");
    host.form.addressExcludeText = u("  ");
    clock.ticks = 777;
    start(kSourceAmap, "北京市", "酒店");
    EXPECT_EQ(state.titleExcludeWords, (QStringList{u("酒店"), u("宾馆"), u("快 捷")}));
    EXPECT_TRUE(state.addressExcludeWords.isEmpty());
    EXPECT_EQ(state.stepDeadDetect, 0);
    EXPECT_EQ(state.idleTicksA, 0);
    EXPECT_EQ(state.laneBCity, "");
    EXPECT_EQ(state.tengxunTotal, 0);
    EXPECT_TRUE(state.areaQueue.isEmpty());
    EXPECT_EQ(state.stepA, -2);
    EXPECT_EQ(state.stepB, -2);
    EXPECT_EQ(state.gaodeReloadTick, 777u);
    EXPECT_EQ(laneA.calls, QStringList{"html about:blank"});
    EXPECT_EQ(laneA.lastHtml, "<html>host</html>");
}

TEST_F(ControllerTest, OneCityOneKeywordAmapStopsWhenTheFirstTaskEnds)
{
    start(kSourceAmap, "北京市", "酒店");
    EXPECT_TRUE(queuedKeys().isEmpty());
    controller->commonCompletedQuery();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(state.stepA, 999);
    EXPECT_EQ(status.status(), u("已完成"));
    EXPECT_EQ(controller->startCaption(), u("开始采集"));
    EXPECT_FALSE(controller->timer1().isActive());
    EXPECT_TRUE(logLines.contains(u("----完成-----")));
    EXPECT_EQ(laneA.calls.mid(1), (QStringList{"url about:blank"}));
    EXPECT_EQ(laneB.calls, (QStringList{"url about:blank"}));
}

TEST_F(ControllerTest, TaskChangeTakesTheNextKeyAndRestartsTheWatchdog)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    state.stepA = 5;
    state.stepDeadDetect = 3;
    state.idleTicksA = 4;
    state.tianPageIndex = 9;
    state.gaodePage = 2;
    controller->commonCompletedQuery();
    EXPECT_EQ(state.currentCity, u("上海市"));
    EXPECT_EQ(state.currentArea, "");
    EXPECT_EQ(state.currentKeyword, u("酒店"));
    EXPECT_EQ(state.stepA, 1);
    EXPECT_EQ(state.tianPageIndex, 0);
    EXPECT_EQ(state.gaodePage, 0);
    EXPECT_EQ(state.stepDeadDetect, 0);
    EXPECT_EQ(state.idleTicksA, 0);
    EXPECT_EQ(status.status(), u("正在采集：上海市 酒店"));
    EXPECT_TRUE(logLines.contains(u("getKeyword= 上海市@@@@@@酒店")));
    EXPECT_TRUE(logLines.contains(u("1changed to 上海市  酒店")));
    EXPECT_EQ(controller->tasksStarted(), 2);
}

TEST_F(ControllerTest, ReloadingSourcesBlankLaneAThenReloadAfterThePause)
{
    start(kSourceBaidu, "北京市\n上海市", "酒店");
    laneA.calls.clear();
    driver.ticksA = 0;
    controller->commonCompletedQuery();
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_EQ(state.stepA, 1);
    controller->Timer1Timer(); // lane A waits for its page
    EXPECT_EQ(driver.ticksA, 0);
    EXPECT_EQ(driver.ticksB, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return laneA.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneA.calls[1], "url " + settings.host(Service::Baidu) + "/");
    EXPECT_EQ(state.stepA, -2);
    // ... and then for that page: a late load end of the blank page is not it.
    controller->Timer1Timer();
    controller->laneALoadFinished("about:blank");
    controller->Timer1Timer();
    EXPECT_EQ(driver.ticksA, 0);
    controller->laneALoadFinished(settings.host(Service::Baidu) + "/");
    controller->Timer1Timer();
    EXPECT_EQ(driver.ticksA, 1);
}

TEST_F(ControllerTest, MapbarBlanksLaneAAndWaitsAtMinusFour)
{
    start(kSourceMapbar, "杭州市", "酒店");
    laneA.calls.clear();
    controller->commonCompletedQuery();
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.stepA == -4; }, 2000));
    EXPECT_EQ(laneA.calls.size(), 1);
}

TEST_F(ControllerTest, StopDuringThePauseLoadsNothingMore)
{
    start(kSourceSogou, "北京市\n上海市", "酒店");
    controller->commonCompletedQuery();
    controller->stopBtnClick();
    const QStringList calls = laneA.calls;
    QTest::qWait(250);
    EXPECT_EQ(laneA.calls, calls);
    EXPECT_NE(state.stepA, -2);
}

TEST_F(ControllerTest, KeyWithoutThreeFieldsEndsLaneA)
{
    start(kSourceTianditu, "北京市", "酒店");
    store.enqueue(7, {"broken@@@key"});
    controller->commonCompletedQuery();
    EXPECT_EQ(state.stepA, 999);
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(ControllerTest, Map360WaitsForLaneBBeforeStopping)
{
    start(kSource360, "北京市", "酒店");
    store.clearQueue();
    state.stepB = 5;
    controller->commonCompletedQuery();
    EXPECT_EQ(state.stepA, 999);
    EXPECT_TRUE(controller->isRunning());
    state.stepB = 999;
    controller->commonCompletedQuery();
    EXPECT_FALSE(controller->isRunning());
}

struct LaneAEndCase {
    const char *name;
    int source;
    int stepB; // when lane A finds the queue empty
    bool stops;
};
void PrintTo(const LaneAEndCase &c, std::ostream *os)
{
    *os << c.name;
}

class LaneAEndTest : public ControllerTest, public ::testing::WithParamInterface<LaneAEndCase> {};

TEST_P(LaneAEndTest, TwoLaneRunsGoOnWhileLaneBHoldsATask)
{
    const LaneAEndCase &c = GetParam();
    start(c.source, "北京市", "酒店");
    store.clearQueue(); // no district is left either
    state.stepB = c.stepB;
    controller->commonCompletedQuery();
    EXPECT_EQ(state.stepA, 999);
    EXPECT_EQ(controller->isRunning(), !c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LaneAEndTest,
    ::testing::Values(LaneAEndCase{"Map360LaneBCollecting", kSource360, 3, false},
                      LaneAEndCase{"SogouLaneBCollecting", kSourceSogou, 3, false},
                      LaneAEndCase{"SogouLaneBNewTask", kSourceSogou, 1, false},
                      LaneAEndCase{"Map360LaneBDone", kSource360, 999, true},
                      LaneAEndCase{"SogouLaneBDone", kSourceSogou, 999, true},
                      LaneAEndCase{"Map360LaneBNeverStarted", kSource360, -2, true},
                      LaneAEndCase{"SogouLaneBNeverStarted", kSourceSogou, -2, true},
                      LaneAEndCase{"OneLaneSource", kSourceBaidu, 3, true}),
    [](const auto &info) { return std::string(info.param.name); });

struct WatchdogCase {
    const char *name;
    int stepA;
    int limit;
    int checksUntilDead;
};
void PrintTo(const WatchdogCase &c, std::ostream *os)
{
    *os << c.name;
}

class WatchdogTest : public ControllerTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(WatchdogTest, GivesUpAfterTheRightNumberOfChecks)
{
    const WatchdogCase &c = GetParam();
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    state.stepA = c.stepA;
    for (int i = 1; i < c.checksUntilDead; ++i)
        ASSERT_FALSE(controller->commonDetectDead(c.limit)) << "check " << i;
    state.stepA = c.stepA; // the count must not depend on the task change
    EXPECT_TRUE(controller->commonDetectDead(c.limit));
    EXPECT_EQ(state.currentCity, u("上海市"));
    EXPECT_TRUE(logLines.contains(QString("find it dead step=%1").arg(c.stepA)));
}

INSTANTIATE_TEST_SUITE_P(Limits, WatchdogTest,
                         ::testing::Values(WatchdogCase{"Limit4", 3, 4, 5},
                                           WatchdogCase{"Limit10", 2, 10, 11},
                                           WatchdogCase{"IdleLane", 0, 4, 12},
                                           WatchdogCase{"LoadingLane", -2, 10, 12}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControllerTest, NewTitleStartsTheCountAgain)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    state.stepA = 3;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(controller->commonDetectDead(4));
    state.lastTitleA = u("新店");
    EXPECT_FALSE(controller->commonDetectDead(4));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(controller->commonDetectDead(4));
    EXPECT_TRUE(controller->commonDetectDead(4));
}

TEST_F(ControllerTest, AFreshTaskIsNotCutShortByTheLastTasksCount)
{
    start(kSourceTianditu, "北京市\n上海市\n广州市", "酒店");
    state.stepA = 3;
    for (int i = 0; i < 4; ++i)
        controller->commonDetectDead(10);
    controller->commonCompletedQuery(); // the driver finished the task on its own
    state.stepA = 3;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(controller->commonDetectDead(10)) << i;
    EXPECT_TRUE(controller->commonDetectDead(10));
}

TEST_F(ControllerTest, SogouWatchdogLeavesTheTaskChangeToItsDriver)
{
    start(kSourceSogou, "北京市\n上海市", "酒店");
    state.stepA = 3;
    for (int i = 0; i < 9; ++i)
        controller->commonDetectDead(9);
    EXPECT_TRUE(controller->commonDetectDead(9));
    EXPECT_EQ(state.currentCity, u("北京市"));
}

TEST_F(ControllerTest, TicksCallTheDriverOnlyWhileRunning)
{
    controller->Timer1Timer();
    EXPECT_EQ(driver.ticksA, 0);
    start(kSourceTianditu, "北京市", "酒店");
    controller->Timer1Timer();
    EXPECT_EQ(driver.ticksA, 1);
    controller->stopBtnClick();
    controller->Timer1Timer();
    EXPECT_EQ(driver.ticksA, 1);
}

TEST_F(ControllerTest, ErrorsEscapingATickAreReportedAndTheRunGoesOn)
{
    start(kSourceTianditu, "北京市", "酒店");
    driver.onTickA = [] { throw std::runtime_error("boom"); };
    QStringList errors;
    QObject::connect(controller.get(), &RunController::tickFailed,
                     [&](const QString &m) { errors.append(m); });
    controller->timer1().setInterval(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 2000));
    EXPECT_EQ(errors.first(), "boom");
    EXPECT_TRUE(controller->isRunning());
}

TEST_F(ControllerTest, StopAndStartAgainRebuildsTheQueueAndKeepsTheRows)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    intake->addRowToTable({u("店"), "13800138000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    controller->stopBtnClick();
    EXPECT_EQ(status.status(), u("已完成"));
    EXPECT_EQ(status.status2(), "");
    const quint64 firstRun = controller->runId();
    start(kSourceTianditu, "广州市", "餐饮\n酒店");
    EXPECT_EQ(queuedKeys(), QStringList{u("广州市@@@@@@酒店")});
    EXPECT_GT(controller->runId(), firstRun);
    EXPECT_EQ(grid.rowCount(), 1);
    // A worker of the first run can no longer add rows.
    intake->addRowFromRun(firstRun,
                          {u("迟到"), "13900139000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    EXPECT_EQ(grid.rowCount(), 1);
}

TEST_F(ControllerTest, AWholeRunWalksTheQueueUnderTheWatchdogAndEnds)
{
    // A driver that hands in two records for every task, then lets the watchdog end it.
    int fed = 0;
    driver.onTickA = [&] {
        if (state.stepA == 1 || state.stepA == -2) {
            state.stepA = 2;
            for (int i = 0; i < 2; ++i) {
                const QString title = state.currentCity + state.currentArea + QString::number(i);
                intake->addRowToTable({title, QString("1380013%1").arg(fed++, 4, 10, QChar('0')),
                                       u("路"), state.currentCity, state.currentKeyword + u' ', "",
                                       "", ""});
                state.lastTitleA = title;
            }
            return;
        }
        controller->commonDetectDead(4);
    };
    host.form.countyLevel = false;
    start(kSourceBaidu, "韶关市", "酒店\n餐饮");
    // The lane's page loads at once.
    laneA.onLoad = [&](const QString &url) { controller->laneALoadFinished(url); };
    controller->timer1().setInterval(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isRunning(); }, 20000));
    EXPECT_EQ(status.status(), u("已完成"));
    // The whole city and three districts, for each of the two keywords.
    EXPECT_EQ(controller->tasksStarted(), 8);
    EXPECT_EQ(grid.rowCount(), 16);
    EXPECT_EQ(intake->successCount(), 16);
    EXPECT_EQ(state.stepA, 999);
}

} // namespace
