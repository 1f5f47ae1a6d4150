// The run controller: task building, ticks, task changes, the watchdog and the stop.
#include "collection/RunController.h"

#include "CollectionFakes.h"
#include "collection/RecordIntake.h"
#include "collection/RunRequest.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "common/Files.h"
#include "common/Gbk.h"
#include "regions/DivisionList.h"
#include "sources/SourceTable.h"
#include "store/RecordWriter.h"
#include "store/SqliteDb.h"
#include "store/TaskStore.h"
#include "support/FaultVfs.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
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
        intake = std::make_unique<RecordIntake>(grid, status, clock, writer.get());
        controller = std::make_unique<RunController>(store, *intake, status, laneA, laneB, settings,
                                                     clock, divisionFile());
        controller->setLog([this](const QString &line) { logLines.append(line); });
        // Every source with its own rules, all driven by the scripted driver.
        for (const SourceProfile &source : sourceTable())
            controller->addSource(source, driver);
    }

    QString divisionFile() const { return dir.file("cityarea.txt"); }

    // The queue as the store holds it, in order.
    QStringList queuedKeys() const
    {
        SqliteDb db(dir.file("ziv.db"));
        SqliteStatement q = db.prepare("SELECT keyword FROM keywordMeta ORDER BY id");
        QStringList keys;
        while (q.step())
            keys.append(fromGbk(q.columnBytes(0)));
        return keys;
    }

    StartResult start(int source, const char *cities, const char *keywords)
    {
        request.source = source;
        request.cityText = u(cities);
        request.keywordText = u(keywords);
        return controller->start(request);
    }

    LaneProgress &progressA() { return controller->laneA(); }
    LaneProgress &progressB() { return controller->laneB(); }
    const RunInput &input() const { return controller->input(); }

    TempDir dir;
    AppSettings settings;
    TaskStore store;
    ResultModel grid;
    StatusBoard status;
    FakeClock clock;
    RecordingLane laneA, laneB;
    ScriptedDriver driver;
    RunRequest request;
    std::unique_ptr<RecordWriter> writer;
    std::unique_ptr<RecordIntake> intake;
    std::unique_ptr<RunController> controller;
    QStringList logLines;
};

TEST_F(ControllerTest, TwoCitiesTwoKeywordsQueueThreeWholeCityTasksInOrder)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店\n 餐饮 ");
    ASSERT_TRUE(controller->isRunning());
    EXPECT_EQ(progressA().task.city, u("北京市"));
    EXPECT_EQ(progressA().task.keyword, u("酒店"));
    EXPECT_EQ(queuedKeys(),
              (QStringList{u("北京市@@@@@@餐饮"), u("上海市@@@@@@酒店"), u("上海市@@@@@@餐饮")}));
    EXPECT_EQ(controller->timer().interval(), 1000);
    EXPECT_EQ(input().sourceLabel, u("天地图"));
    EXPECT_EQ(status.status(), u("正在采集：北京市 酒店"));
    EXPECT_EQ(controller->progress().tasksTotal, 4);
    // Loading a page, if any, is the driver's part of the start.
    EXPECT_TRUE(laneA.calls.isEmpty());
    EXPECT_EQ(driver.runsStarted, 1);
}

TEST_F(ControllerTest, BaiduQueuesTheDistrictsOfTheFirstCityToo)
{
    request.countyLevel = false;
    start(kSourceBaidu, "韶关市", "酒店");
    EXPECT_EQ(queuedKeys(), (QStringList{u("韶关市@@@武江区@@@酒店"), u("韶关市@@@浈江区@@@酒店"),
                                         u("韶关市@@@曲江区@@@酒店")}));
}

TEST_F(ControllerTest, TickedCitiesComeFirstWithProvinceForTheSourcesThatWantIt)
{
    request.tickedCities = {{u("广东省"), u("东莞市")}, {u("直辖市"), u("上海市")}};
    start(kSourceBaidu, "佛山", "酒店");
    EXPECT_EQ(input().cities, (QStringList{u("广东省 东莞市"), u("上海市"), u("佛山")}));
    controller->stop();
    for (int source : {kSourceAmap, kSourceTencent, kSourceMapbar}) {
        start(source, "佛山", "酒店");
        EXPECT_EQ(input().cities, (QStringList{u("东莞市"), u("上海市"), u("佛山")})) << source;
        controller->stop();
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
    start(c.source, c.box, "酒店");
    QStringList expected;
    for (const char *city : c.cities)
        expected.append(u(city));
    EXPECT_EQ(input().cities, expected);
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
    EXPECT_EQ(status.detail(), u("已跳过无法识别的城市：黑龙江省哈尔滨市"));
    EXPECT_TRUE(controller->isRunning());
    controller->stop();

    const StartResult result = start(kSourceMapbar, "黑龙江省哈尔滨市", "酒店");
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(result.outcome, StartResult::Refused);
    EXPECT_EQ(result.message, u("请选择城市或者输入城市"));
}

TEST_F(ControllerTest, TooManyLinesOrEmptyInputsStartNothing)
{
    QString lines;
    for (int i = 0; i < 101; ++i)
        lines += u("北京市\n");
    request.tickedCities = {{u("直辖市"), u("上海市")}};
    request.source = kSourceTianditu;
    const auto refusal = [&](const QString &cities, const QString &keywords) {
        request.cityText = cities;
        request.keywordText = keywords;
        const StartResult result = controller->start(request);
        EXPECT_EQ(result.outcome, StartResult::Refused);
        EXPECT_FALSE(controller->isRunning());
        return result.message;
    };
    EXPECT_EQ(refusal(lines, u("酒店")), u("输入太多城市"));
    EXPECT_EQ(status.status(), "");
    EXPECT_EQ(refusal(u("北京市"), lines), u("输入太多关键词，超过了100个"));
    EXPECT_EQ(refusal(u("北京市"), u(" \n ")), u("请输入关键词"));
    request.tickedCities.clear();
    EXPECT_EQ(refusal(u(""), u("酒店")), u("请选择城市或者输入城市"));

    // Exactly 100 lines (a final line break starts no line) is fine.
    QString hundred;
    for (int i = 0; i < 100; ++i)
        hundred += u("北京市\r\n");
    request.cityText = hundred;
    EXPECT_TRUE(controller->start(request).started());
    EXPECT_TRUE(controller->isRunning());
    // Pressed again, a running run stays as it is.
    request.cityText = u("广州市");
    EXPECT_EQ(controller->start(request).outcome, StartResult::AlreadyRunning);
    EXPECT_EQ(input().cities.size(), 100);
}

struct RefusedInputCase {
    const char *name;
    int source;
    const char *cities;
    const char *keywords;
    const char *message;
};
void PrintTo(const RefusedInputCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedInputTest : public ControllerTest,
                         public ::testing::WithParamInterface<RefusedInputCase> {};

// A task key splits at "@@@": a city or keyword holding it would end the run at its task.
TEST_P(RefusedInputTest, IsNamedAndNothingIsQueued)
{
    const RefusedInputCase &c = GetParam();
    store.enqueue(kSourceTianditu, {u("旧任务@@@@@@酒店")});
    const StartResult result = start(c.source, c.cities, c.keywords);
    EXPECT_EQ(result.outcome, StartResult::Refused);
    EXPECT_EQ(result.message, u(c.message));
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(queuedKeys(), QStringList{u("旧任务@@@@@@酒店")}); // the queue was not touched
    EXPECT_EQ(driver.runsStarted, 0);
    EXPECT_EQ(status.status(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInputTest,
    ::testing::Values(RefusedInputCase{"KeywordWithTheSeparator", kSourceTianditu, "北京市",
                                       "餐饮\nx@@@y", "城市和关键词中不能有“@@@”：x@@@y"},
                      RefusedInputCase{"CityWithTheSeparator", kSourceAmap, "北京@@@市", "酒店",
                                       "城市和关键词中不能有“@@@”：北京@@@市"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AnUnreadableDivisionListRefusesRunsThatSearchDistricts)
{
    QFile::remove(divisionFile());
    const StartResult result = start(kSourceBaidu, "韶关市", "酒店");
    EXPECT_EQ(result.outcome, StartResult::Refused);
    EXPECT_TRUE(result.message.startsWith(u("无法读取行政区划列表")))
        << result.message.toStdString();
    EXPECT_FALSE(controller->isRunning());
    // A source that searches whole cities only needs no list.
    EXPECT_TRUE(start(kSourceTianditu, "韶关市", "酒店").started());
}

TEST_F(ControllerTest, AQueueTheStoreRefusesLeavesTheProgramIdleWithTheReason)
{
    // The store's file turns into a folder: queuing fails.
    QFile::remove(dir.file("ziv.db"));
    QDir(dir.path()).mkdir("ziv.db");
    bool wentRunning = false;
    QObject::connect(controller.get(), &RunController::runningChanged,
                     [&](bool running) { wentRunning = wentRunning || running; });
    const StartResult result = start(kSourceTianditu, "北京市\n上海市", "酒店");
    EXPECT_EQ(result.outcome, StartResult::Refused);
    EXPECT_TRUE(result.message.startsWith(u("无法写入任务队列："))) << result.message.toStdString();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(wentRunning);
    EXPECT_FALSE(controller->timer().isActive());
    EXPECT_EQ(driver.runsStarted, 0);
}

TEST_F(ControllerTest, AFailedRunStopsAtOnceAndKeepsItsReason)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    controller->fail(u("磁盘已满"));
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->timer().isActive());
    EXPECT_EQ(controller->progress().failure, u("磁盘已满"));
    EXPECT_EQ(status.status(), u("采集已停止：磁盘已满"));
    // The next run starts without it.
    start(kSourceTianditu, "北京市", "酒店");
    EXPECT_TRUE(controller->progress().failure.isEmpty());
}

// The store's connections, the record writer's included, go through a file layer that fails
// on demand.
struct StoreFaultsFirst {
    FaultVfs faults;
};
class ControllerStoreFaultTest : public StoreFaultsFirst, public ControllerTest {};

TEST_F(ControllerStoreFaultTest, AStopWhoseLastCommitFailsEndsIdleAndTheRunFailed)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    QStringList problems;
    QObject::connect(controller.get(), &RunController::problem,
                     [&](const QString &message) { problems.append(message); });
    bool idleBeforeTheProblem = false;
    QObject::connect(controller.get(), &RunController::problem,
                     [&] { idleBeforeTheProblem = !controller->isRunning(); });
    intake->offer({u("店"), "13800138000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    faults.failWritesAfter(0);
    controller->stop();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->timer().isActive());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(idleBeforeTheProblem);
    EXPECT_TRUE(problems.front().contains(u("磁盘已满"))) << problems.front().toStdString();
    // No "done": the run did not keep its last records.
    EXPECT_EQ(controller->progress().failure, problems.front());
    EXPECT_EQ(status.status(), u("采集已停止：") + problems.front());
    EXPECT_EQ(intake->successCount(), 0);
    faults.stopFailing();
    // The next run starts.
    EXPECT_TRUE(start(kSourceTianditu, "北京市", "酒店").started());
}

TEST_F(ControllerTest, AnUnknownSourceStartsNothing)
{
    const StartResult result = start(42, "北京市", "酒店");
    EXPECT_EQ(result.outcome, StartResult::Refused);
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(ControllerTest, StartResetsTheRunStateAndReadsExclusionWords)
{
    progressA().deadCount = 5;
    progressA().idleTicks = 3;
    progressB().task.city = "x";
    progressB().deadCount = 2;
    request.excludedTitleWords = u(" 酒店 宾馆,\"快 捷\" ");
    request.excludedAddressWords = u("  ");
    request.filters.noLandline = true;
    request.tencentKey = "KEY-0123456789";
    start(kSourceAmap, "北京市", "酒店");
    EXPECT_EQ(input().titleExclusions, (QStringList{u("酒店"), u("宾馆"), u("快 捷")}));
    EXPECT_TRUE(input().addressExclusions.isEmpty());
    EXPECT_EQ(progressA().deadCount, 0);
    EXPECT_EQ(progressA().idleTicks, 0);
    EXPECT_EQ(progressB().task.city, "");
    EXPECT_EQ(progressB().deadCount, 0);
    EXPECT_EQ(progressA().step, -2);
    EXPECT_EQ(progressB().step, -2);
    EXPECT_TRUE(intake->filters().noLandline);
    EXPECT_EQ(controller->tencentKey(), "KEY-0123456789");
    EXPECT_EQ(controller->timer().interval(), 1500);
    EXPECT_EQ(driver.runsStarted, 1);
}

TEST_F(ControllerTest, OneCityOneKeywordAmapStopsWhenTheFirstTaskEnds)
{
    start(kSourceAmap, "北京市", "酒店");
    EXPECT_TRUE(queuedKeys().isEmpty());
    controller->advanceToNextTask();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(progressA().step, 999);
    EXPECT_EQ(status.status(), u("已完成"));
    EXPECT_FALSE(controller->timer().isActive());
    EXPECT_TRUE(logLines.contains(u("----完成-----")));
    EXPECT_EQ(laneA.calls, (QStringList{"url about:blank"}));
    EXPECT_EQ(laneB.calls, (QStringList{"url about:blank"}));
}

TEST_F(ControllerTest, TaskChangeTakesTheNextKeyAndRestartsTheWatchdog)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    progressA().step = 5;
    progressA().deadCount = 3;
    progressA().idleTicks = 4;
    controller->advanceToNextTask();
    EXPECT_EQ(progressA().task.city, u("上海市"));
    EXPECT_EQ(progressA().task.area, "");
    EXPECT_EQ(progressA().task.keyword, u("酒店"));
    EXPECT_EQ(progressA().step, 1);
    EXPECT_EQ(driver.tasksTaken, 1);
    EXPECT_EQ(progressA().deadCount, 0);
    EXPECT_EQ(progressA().idleTicks, 0);
    EXPECT_EQ(status.status(), u("正在采集：上海市 酒店"));
    EXPECT_TRUE(logLines.contains(u("getKeyword= 上海市@@@@@@酒店")));
    EXPECT_TRUE(logLines.contains(u("1changed to 上海市  酒店")));
    EXPECT_EQ(controller->progress().tasksStarted, 2);
}

TEST_F(ControllerTest, AReloadBlanksLaneAThenLoadsThePageAfterThePause)
{
    const QString page = "https://map.example/";
    driver.onTaskTaken = [&] { controller->reloadLaneA(kStepLoading, page); };
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    laneA.calls.clear();
    driver.ticksA = 0;
    controller->advanceToNextTask();
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_EQ(progressA().step, 1);
    EXPECT_TRUE(logLines.contains(u("-2changed to 上海市  酒店")));
    controller->tick(); // lane A waits for its page
    EXPECT_EQ(driver.ticksA, 0);
    EXPECT_EQ(driver.ticksB, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return laneA.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneA.calls[1], "url " + page);
    EXPECT_EQ(progressA().step, -2);
    // ... and then for that page: a late load end of the blank page is not it.
    controller->tick();
    Q_EMIT laneA.loadFinished(true, QUrl("about:blank"));
    controller->tick();
    EXPECT_EQ(driver.ticksA, 0);
    Q_EMIT laneA.loadFinished(true, QUrl(page));
    controller->tick();
    EXPECT_EQ(driver.ticksA, 1);
}

TEST_F(ControllerTest, AReloadWithoutAPageOnlyBlanksLaneAAndSetsTheStep)
{
    driver.onTaskTaken = [&] { controller->reloadLaneA(-4, QString()); };
    start(kSourceMapbar, "杭州市", "酒店");
    laneA.calls.clear();
    controller->advanceToNextTask();
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return progressA().step == -4; }, 2000));
    EXPECT_EQ(laneA.calls.size(), 1);
}

TEST_F(ControllerTest, StopDuringThePauseLoadsNothingMore)
{
    driver.onTaskTaken = [&] { controller->reloadLaneA(kStepLoading, "https://map.example/"); };
    start(kSourceSogou, "北京市\n上海市", "酒店");
    controller->advanceToNextTask();
    controller->stop();
    const QStringList calls = laneA.calls;
    QTest::qWait(250);
    EXPECT_EQ(laneA.calls, calls);
    EXPECT_NE(progressA().step, -2);
}

TEST_F(ControllerTest, KeyWithoutThreeFieldsEndsLaneA)
{
    start(kSourceTianditu, "北京市", "酒店");
    store.enqueue(7, {"broken@@@key"});
    controller->advanceToNextTask();
    EXPECT_EQ(progressA().step, 999);
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(ControllerTest, Map360WaitsForLaneBBeforeStopping)
{
    start(kSource360, "北京市", "酒店");
    store.clearQueue();
    progressB().step = 5;
    controller->advanceToNextTask();
    EXPECT_EQ(progressA().step, 999);
    EXPECT_TRUE(controller->isRunning());
    progressB().step = 999;
    controller->advanceToNextTask();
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
    progressB().step = c.stepB;
    controller->advanceToNextTask();
    EXPECT_EQ(progressA().step, 999);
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
    progressA().step = c.stepA;
    for (int i = 1; i < c.checksUntilDead; ++i)
        ASSERT_FALSE(controller->checkStall(c.limit)) << "check " << i;
    progressA().step = c.stepA; // the count must not depend on the task change
    EXPECT_TRUE(controller->checkStall(c.limit));
    EXPECT_EQ(progressA().task.city, u("上海市"));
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
    progressA().step = 3;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(controller->checkStall(4));
    progressA().lastTitle = u("新店");
    EXPECT_FALSE(controller->checkStall(4));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(controller->checkStall(4));
    EXPECT_TRUE(controller->checkStall(4));
}

TEST_F(ControllerTest, AFreshTaskIsNotCutShortByTheLastTasksCount)
{
    start(kSourceTianditu, "北京市\n上海市\n广州市", "酒店");
    progressA().step = 3;
    for (int i = 0; i < 4; ++i)
        controller->checkStall(10);
    controller->advanceToNextTask(); // the driver finished the task on its own
    progressA().step = 3;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(controller->checkStall(10)) << i;
    EXPECT_TRUE(controller->checkStall(10));
}

TEST_F(ControllerTest, AWatchdogCanLeaveTheTaskChangeToItsDriver)
{
    start(kSourceSogou, "北京市\n上海市", "酒店");
    progressA().step = 3;
    const auto leave = RunController::OnStall::LeaveToDriver;
    for (int i = 0; i < 9; ++i)
        controller->checkStall(9, leave);
    EXPECT_TRUE(controller->checkStall(9, leave));
    EXPECT_EQ(progressA().task.city, u("北京市"));
}

TEST_F(ControllerTest, TicksCallTheDriverOnlyWhileRunning)
{
    controller->tick();
    EXPECT_EQ(driver.ticksA, 0);
    start(kSourceTianditu, "北京市", "酒店");
    controller->tick();
    EXPECT_EQ(driver.ticksA, 1);
    controller->stop();
    controller->tick();
    EXPECT_EQ(driver.ticksA, 1);
}

TEST_F(ControllerTest, ErrorsEscapingATickAreReportedAndTheRunGoesOn)
{
    start(kSourceTianditu, "北京市", "酒店");
    driver.onTickA = [] { throw std::runtime_error("boom"); };
    QStringList errors;
    QObject::connect(controller.get(), &RunController::problem,
                     [&](const QString &m) { errors.append(m); });
    controller->timer().setInterval(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 2000));
    EXPECT_EQ(errors.first(), "boom");
    EXPECT_TRUE(controller->isRunning());
}

TEST_F(ControllerTest, StopAndStartAgainRebuildsTheQueueAndKeepsTheRows)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    intake->offer({u("店"), "13800138000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    controller->stop();
    EXPECT_EQ(status.status(), u("已完成"));
    EXPECT_EQ(status.detail(), "");
    const quint64 firstRun = controller->runId();
    start(kSourceTianditu, "广州市", "餐饮\n酒店");
    EXPECT_EQ(queuedKeys(), QStringList{u("广州市@@@@@@酒店")});
    EXPECT_GT(controller->runId(), firstRun);
    EXPECT_EQ(grid.rowCount(), 1);
    // A worker of the first run can no longer add rows.
    intake->offerFromRun(firstRun,
                         {u("迟到"), "13900139000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    EXPECT_EQ(grid.rowCount(), 1);
}

TEST_F(ControllerTest, AWholeRunWalksTheQueueUnderTheWatchdogAndEnds)
{
    // A driver that hands in two records for every task, then lets the watchdog end it.
    int fed = 0;
    driver.onTickA = [&] {
        if (progressA().step == 1 || progressA().step == -2) {
            progressA().step = 2;
            for (int i = 0; i < 2; ++i) {
                const QString title =
                    progressA().task.city + progressA().task.area + QString::number(i);
                intake->offer({title, QString("1380013%1").arg(fed++, 4, 10, QChar('0')), u("路"),
                               progressA().task.city, progressA().task.keyword + u' ', "", "", ""},
                              progressA().task);
                progressA().lastTitle = title;
            }
            return;
        }
        controller->checkStall(4);
    };
    // Every task reloads lane A's page, which loads at once.
    driver.onTaskTaken = [&] { controller->reloadLaneA(kStepLoading, "https://map.example/"); };
    laneA.loadsAtOnce = true;
    request.countyLevel = false;
    start(kSourceBaidu, "韶关市", "酒店\n餐饮");
    controller->timer().setInterval(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isRunning(); }, 20000));
    EXPECT_EQ(status.status(), u("已完成"));
    // The whole city and three districts, for each of the two keywords.
    EXPECT_EQ(controller->progress().tasksStarted, 8);
    EXPECT_EQ(grid.rowCount(), 16);
    EXPECT_EQ(intake->successCount(), 16);
    EXPECT_EQ(progressA().step, 999);
}

// ---- pauses: by hand, and for a page that asks who is there ----

TEST(VerificationPatterns, TheDefaultsCoverChineseAndEnglishWordingsAndNoMapText)
{
    const QStringList &patterns = AppSettings::defaultVerificationPatterns();
    for (const char *text : {"安全验证", "请输入验证码", "向右拖动滑块完成拼图", "请完成人机验证",
                             "Please complete the CAPTCHA", "Verify you are human",
                             "Our systems have detected unusual traffic"})
        EXPECT_FALSE(verificationPatternIn(QString::fromUtf8(text), patterns).isEmpty()) << text;
    // What a map page says to its users is no such page.
    for (const char *text : {"拖动地图查看周边", "酒店 东莞市中路1号 13800000000", "搜索结果"})
        EXPECT_TRUE(verificationPatternIn(QString::fromUtf8(text), patterns).isEmpty()) << text;
}

TEST(VerificationPatterns, MatchIgnoringCaseAndTellTheFirstPatternFound)
{
    const QStringList patterns{u("滑块"), "captcha"};
    EXPECT_EQ(verificationPatternIn("Please solve the CAPTCHA", patterns), "captcha");
    EXPECT_EQ(verificationPatternIn(u("拖动滑块 captcha"), patterns), u("滑块"));
    EXPECT_EQ(verificationPatternIn("anything", {}), QString());
}

class PauseTest : public ControllerTest {
protected:
    PauseTest()
    {
        QObject::connect(controller.get(), &RunController::verificationRequested,
                         [this] { ++requests; });
    }
    // Lane A's task ends by the watchdog, with the records given.
    void endLaneATask(int records)
    {
        for (int i = 0; i < records; ++i)
            controller->report().recordOffered(progressA().task, std::nullopt);
        if (records == 0)
            controller->noteLaneAStalled();
        controller->advanceToNextTask();
    }
    TaskState stateOf(int position) const { return controller->report().tasks()[position].state; }
    int requests = 0;
};

TEST_F(PauseTest, APageThatAsksPausesTheRunAndContinuingDoesLaneAsTaskAgainFromItsStart)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市\n广州市", "酒店").started());
    endLaneATask(2);
    const Task second{u("上海市"), "", u("酒店")};
    ASSERT_EQ(progressA().task, second);
    progressA().step = 7;
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 1);
    EXPECT_FALSE(controller->isPaused()) << "taken once the lane's call has returned";
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_FALSE(controller->timer().isActive()) << "no tick, so no watchdog counts";
    EXPECT_EQ(controller->verification().task, second);
    EXPECT_FALSE(controller->verification().laneB);
    EXPECT_EQ(controller->verification().pattern, u("安全验证"));
    // Told once the signal's caller is done.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(status.status().startsWith(input().sourceLabel + u("要求验证")))
        << status.status().toStdString();
    // A second page while paused asks nothing more; the task is kept.
    Q_EMIT laneA.verificationSuspected(u("验证码"), 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(stateOf(1), TaskState::InProgress);

    controller->continueRun();
    EXPECT_FALSE(controller->isPaused());
    EXPECT_TRUE(controller->timer().isActive());
    EXPECT_EQ(progressA().task, second);
    EXPECT_EQ(progressA().step, kStepLoading) << "done again as a run's first task";
    EXPECT_EQ(driver.runsStarted, 2);
    EXPECT_EQ(stateOf(1), TaskState::InProgress);
    EXPECT_EQ(status.status(), u("正在采集：上海市 酒店"));
    // The rest of the run is untouched: the queue still holds the third task alone.
    endLaneATask(1);
    EXPECT_EQ(progressA().task.city, u("广州市"));
    endLaneATask(1);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->report().tasksDone(), 3);
}

TEST_F(PauseTest, APageSeenAtATaskTheLaneHasLeftSincePutsThatTaskBackFirst)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市\n广州市", "酒店").started());
    // The page was read as the first task ended (with the records of its first page); its
    // answer comes when lane A has moved on.
    endLaneATask(2);
    ASSERT_EQ(progressA().task.city, u("上海市"));
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(controller->verification().task, (Task{u("北京市"), "", u("酒店")}))
        << "the task whose page asked";
    EXPECT_EQ(stateOf(0), TaskState::NotReached);
    EXPECT_EQ(stateOf(1), TaskState::InProgress);

    controller->continueRun();
    EXPECT_EQ(progressA().task.city, u("上海市")) << "lane A's own task from its start";
    endLaneATask(1);
    EXPECT_EQ(progressA().task.city, u("北京市")) << "then the one that met the page";
    endLaneATask(3);
    EXPECT_EQ(progressA().task.city, u("广州市"));
    endLaneATask(1);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->report().tasksDone(), 3);
    EXPECT_EQ(controller->report().tasks()[0].recordsSeen, 3) << "counted afresh when done again";
}

TEST_F(PauseTest, ATaskEndingOnAPageThatAsksIsKeptAndTheOldPageIsNotTakenForTheNewOne)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市", "酒店").started());
    laneA.title = u("百度安全验证");
    endLaneATask(0);
    ASSERT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(progressA().task.city, u("北京市")) << "kept, with its page to answer";
    EXPECT_EQ(stateOf(0), TaskState::InProgress);
    EXPECT_EQ(stateOf(1), TaskState::NotReached);
    EXPECT_EQ(controller->verification().task.city, u("北京市"));

    // Answered; until lane A's page loads afresh, a finding is about the page answered.
    laneA.title = u("搜索");
    controller->continueRun();
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isPaused());
    Q_EMIT laneA.loadFinished(true, QUrl("http://127.0.0.1/"));
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isPaused()) << "the fresh page asks again";
    controller->continueRun();
    Q_EMIT laneA.loadFinished(true, QUrl("http://127.0.0.1/"));
    endLaneATask(2);
    EXPECT_EQ(progressA().task.city, u("上海市"));
    endLaneATask(2);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->report().tasksDone(), 2);
}

TEST_F(PauseTest, TasksThatEndEmptyInARowPauseAndAreDoneAgainFirstButOnlyOnce)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市\n广州市\n深圳市\n东莞市", "酒店").started());
    endLaneATask(0);
    endLaneATask(3); // a task with records breaks the row
    endLaneATask(0);
    endLaneATask(0);
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(progressA().task.city, u("东莞市"));
    endLaneATask(0); // the third empty task in a row
    ASSERT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(controller->verification().emptyTasks, 3);
    EXPECT_EQ(controller->verification().pattern, QString());
    EXPECT_EQ(controller->verification().task.city, u("东莞市"));
    // The row is not reached again, its first task is lane A's, the others wait first in line.
    EXPECT_EQ(progressA().task.city, u("广州市"));
    EXPECT_EQ(stateOf(0), TaskState::Watchdog) << "before the row";
    EXPECT_EQ(stateOf(1), TaskState::Finished);
    EXPECT_EQ(stateOf(2), TaskState::InProgress);
    EXPECT_EQ(stateOf(3), TaskState::NotReached);
    EXPECT_EQ(stateOf(4), TaskState::NotReached);
    EXPECT_EQ(controller->report().tasksDone(), 2);

    controller->continueRun();
    EXPECT_EQ(progressA().task.city, u("广州市"));
    // Done again and empty again: they really have nothing, and the run ends.
    endLaneATask(0);
    EXPECT_EQ(progressA().task.city, u("深圳市"));
    endLaneATask(0);
    endLaneATask(0);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(requests, 0) << "no event loop ran";
    EXPECT_EQ(controller->report().tasksDone(), 5);
}

TEST_F(PauseTest, ASourceWithoutPagesNeverPausesForAVerification)
{
    ASSERT_TRUE(start(kSourceTianditu, "北京市\n上海市\n广州市\n深圳市", "酒店").started());
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 0);
    QCoreApplication::processEvents();
    endLaneATask(0);
    endLaneATask(0);
    endLaneATask(0);
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(progressA().task.city, u("深圳市"));
}

TEST_F(PauseTest, AHandPauseKeepsEverythingAndContinuesWhereItWas)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市", "酒店").started());
    progressA().step = 7;
    controller->pause();
    EXPECT_EQ(controller->pauseReason(), RunPause::ByUser);
    EXPECT_FALSE(controller->timer().isActive());
    EXPECT_EQ(status.status(), u("采集已暂停：点击“继续采集”接着采集"));
    // A page that asks while paused by hand waits for the continue.
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->pauseReason(), RunPause::ByUser);
    controller->continueRun();
    EXPECT_TRUE(controller->timer().isActive());
    EXPECT_EQ(progressA().step, 7);
    EXPECT_EQ(driver.runsStarted, 1);
}

TEST_F(PauseTest, AStopWhilePausedKeepsTheTasksToDoAgainLeftToDo)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市\n广州市\n深圳市", "酒店").started());
    endLaneATask(0);
    endLaneATask(0);
    endLaneATask(0);
    ASSERT_TRUE(controller->isPaused());
    controller->stop();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->isPaused());
    for (int position : {0, 1, 2})
        EXPECT_TRUE(taskLeftToDo(stateOf(position))) << position;
    EXPECT_EQ(stateOf(3), TaskState::NotReached);
}

} // namespace
