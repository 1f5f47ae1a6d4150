// The run controller and the tasks of a run: task building, ticks, task changes through the
// driver's host, the watchdog, the pauses and the stop.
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
#include "sources/browser/BaiduDriver.h"
#include "store/RecordWriter.h"
#include "store/SqliteDb.h"
#include "store/TaskStore.h"
#include "support/FaultVfs.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QSettings>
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
        controller = std::make_unique<RunController>(
            RunTasks::Parts{store, *intake, status, laneA, laneB, settings, clock,
                            [] { return QString(); },
                            [this](int slot, bool) -> std::pair<Lane *, Lane *> {
                                while (int(moreLanes.size()) < slot * 2)
                                    moreLanes.push_back(std::make_unique<RecordingLane>());
                                return {moreLanes[size_t(slot * 2 - 2)].get(),
                                        moreLanes[size_t(slot * 2 - 1)].get()};
                            }},
            divisionFile());
        controller->setLog([this](const QString &line) { logLines.append(line); });
        // Every source with its own rules, all driven by the scripted driver.
        for (const SourceProfile &source : sourceTable())
            controller->addSource(source, driver);
    }

    QString divisionFile() const { return dir.file("cityarea.txt"); }

    // The queue as the store holds it, in order.
    QStringList queuedKeys() const
    {
        // Reads through a connection of its own, so the answer is what has been committed to the
        // file and not what the store object may remember.
        SqliteDb db(dir.file("ziv.db"));
        // The keyword column holds a whole task key in GBK bytes: city, district and keyword with
        // "@@@" between them. A task for a whole city has an empty district, which gives six @ in
        // a row.
        SqliteStatement q = db.prepare("SELECT keyword FROM keywordMeta ORDER BY id");
        QStringList keys;
        while (q.step())
            keys.append(fromGbk(q.columnBytes(0)));
        return keys;
    }

    StartResult start(int source, const char *cities, const char *keywords)
    {
        request.sources = {source};
        request.cityText = u(cities);
        request.keywordText = u(keywords);
        if (const SourceProfile *profile = findSource(source))
            intervalMs = quint32(profile->tickInterval.count());
        const StartResult result = controller->start(request);
        waitForTasks(*controller);
        return result;
    }

    DriverHost &host() { return controller->driverHost(request.sources.value(0, kSourceTencent)); }
    const LaneState &laneStateA() const { return controller->lane(LaneId::A); }
    const LaneState &laneStateB() const { return controller->lane(LaneId::B); }
    const Task &taskA() const { return laneStateA().task; }
    const RunInput &input() const { return controller->input(); }
    // Lane A's task ends as the driver says.
    void endTaskA(const TaskEnding &ending = TaskEnding::finished())
    {
        host().endTask(LaneId::A, ending);
    }
    // One check of lane A's watchdog, a tick of the run later.
    bool stalledA()
    {
        clock.ticks += intervalMs;
        return host().stalled(LaneId::A);
    }
    // The page hands over a record with that title for lane A's task.
    void handOverA(const QString &title) { laneA.handOver({listing(title, "13800138000")}); }

    TempDir dir;
    AppSettings settings;
    TaskStore store;
    ResultModel grid;
    StatusBoard status;
    FakeClock clock;
    RecordingLane laneA, laneB;
    // The lanes of a run's second, third, ... browser source: slot 1's A and B, then slot 2's.
    std::vector<std::unique_ptr<RecordingLane>> moreLanes;
    // Shared by all the sources, so its counters add up over the runs of a test.
    ScriptedDriver driver;
    // Lives as long as the test: a field set for one run, such as tickedCities, holds for the next
    // one until it is changed.
    RunRequest request;
    quint32 intervalMs = 1000;
    // These three are destroyed in reverse order: the controller before the intake it works with,
    // the intake before the writer it points to, and all of them before the store, the clock and
    // the lanes above.
    std::unique_ptr<RecordWriter> writer;
    std::unique_ptr<RecordIntake> intake;
    std::unique_ptr<RunController> controller;
    QStringList logLines;
};

TEST_F(ControllerTest, TwoCitiesTwoKeywordsQueueThreeWholeCityTasksInOrder)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店\n 餐饮 ");
    ASSERT_TRUE(controller->isRunning());
    EXPECT_EQ(taskA(), (Task{0, u("北京市"), "", u("酒店")}));
    EXPECT_EQ(queuedKeys(),
              (QStringList{u("北京市@@@@@@餐饮"), u("上海市@@@@@@酒店"), u("上海市@@@@@@餐饮")}));
    // The lanes' steps are looked at often; the service is asked at its own gap.
    EXPECT_EQ(controller->timerForTests().interval(), RunController::kPollInterval.count());
    EXPECT_EQ(host().requestGap(), std::chrono::milliseconds(1000));
    EXPECT_EQ(input().sourceLabel, u("天地图"));
    EXPECT_EQ(status.status(), u("正在采集：北京市 酒店"));
    EXPECT_EQ(controller->progress().tasksTotal, 4);
    // Loading a page, if any, is the driver's part of the start.
    EXPECT_TRUE(laneA.calls.isEmpty());
    EXPECT_EQ(driver.runsStarted, 1);
}

TEST_F(ControllerTest, TheRunsTimeStandsStillWhilePaused)
{
    // The time left and the rate are reckoned on the run's time: a pause stops it.
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    controller->pause();
    const qint64 paused = controller->progress().elapsedMs;
    QTest::qWait(300);
    EXPECT_NEAR(double(controller->progress().elapsedMs), double(paused), 5.0);
    controller->continueRun();
    QTest::qWait(100);
    // 90 and not 100, which leaves room for a timer that fires a little early.
    EXPECT_GE(controller->progress().elapsedMs, paused + 90);
    controller->stop();
    const qint64 stopped = controller->progress().elapsedMs;
    // Had the pause counted, its 300 ms alone would break this limit; the second wait adds about
    // 100 ms.
    EXPECT_LT(stopped, paused + 300) << "the pause counts for nothing";
}

TEST_F(ControllerTest, BaiduQueuesTheDistrictsOfTheFirstCityToo)
{
    request.countyLevel = false;
    start(kSourceBaidu, "韶关市", "酒店");
    // The task for the whole city comes first and is already with lane A, so the queue shows the
    // three districts alone.
    EXPECT_EQ(queuedKeys(), (QStringList{u("韶关市@@@武江区@@@酒店"), u("韶关市@@@浈江区@@@酒店"),
                                         u("韶关市@@@曲江区@@@酒店")}));
}

TEST_F(ControllerTest, TickedCitiesComeFirstWithProvinceForTheSourcesThatWantIt)
{
    request.tickedCities = {{u("广东省"), u("东莞市")}, {u("直辖市"), u("上海市")}};
    start(kSourceBaidu, "佛山", "酒店");
    // 广东省 is put before its city, but 直辖市 is the heading for the cities without a province, so 上海市
    // stands alone. The typed city follows the ticked ones.
    EXPECT_EQ(input().cities, (QStringList{u("广东省 东莞市"), u("上海市"), u("佛山")}));
    // A start during a run is turned down as AlreadyRunning, so each run here has to be stopped
    // before the next.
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
// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of the raw bytes of the struct.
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

// The rules differ by source. Amap and Tencent lose the blanks inside a name, while Baidu keeps
// the one between province and city. Mapbar wants the city alone: 广东广州市, five characters, becomes
// 广州市, but the eight characters of 黑龙江省哈尔滨市 are skipped as a whole. Empty entries, such as those
// between the last breaks and the comma in the Baidu case, drop out.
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
    // One usable city is enough for a run, and the skipped one is named in the detail line. With
    // no city left, the start is refused with the message for an empty box.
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
    request.sources = {kSourceTianditu};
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
    // A leftover task in the queue shows the order of the steps: a run that starts replaces the
    // queue, so the input has to be checked before anything is cleared.
    store.enqueue({{1, u("旧任务@@@@@@酒店"), kSourceTianditu}});
    const StartResult result = start(c.source, c.cities, c.keywords);
    EXPECT_EQ(result.outcome, StartResult::Refused);
    EXPECT_EQ(result.message, u(c.message));
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(queuedKeys(), QStringList{u("旧任务@@@@@@酒店")}); // the queue was not touched
    EXPECT_EQ(driver.runsStarted, 0);
    EXPECT_EQ(status.status(), "");
}

// The message names the offending line alone: 餐饮 is fine, and x@@@y is what the user gets to see.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInputTest,
    ::testing::Values(RefusedInputCase{"KeywordWithTheSeparator", kSourceTianditu, "北京市",
                                       "餐饮\nx@@@y", "城市和关键词中不能有“@@@”：x@@@y"},
                      RefusedInputCase{"CityWithTheSeparator", kSourceAmap, "北京@@@市", "酒店",
                                       "城市和关键词中不能有“@@@”：北京@@@市"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AnUnreadableDivisionListRefusesRunsThatSearchDistricts)
{
    // The controller exists already, and the removal still counts: the list is read when a run
    // that needs it starts.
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
    // A folder cannot be opened as a database, so the start itself is refused. The trigger used in
    // a later test lets the start succeed and fails the inserts that follow it.
    QDir(dir.path()).mkdir("ziv.db");
    bool wentRunning = false;
    // Looking at isRunning() afterwards would miss a run that went on and straight off again, so
    // the signal is watched as well.
    QObject::connect(controller.get(), &RunController::runningChanged,
                     [&](bool running) { wentRunning = wentRunning || running; });
    const StartResult result = start(kSourceTianditu, "北京市\n上海市", "酒店");
    EXPECT_EQ(result.outcome, StartResult::Refused);
    EXPECT_TRUE(result.message.startsWith(u("无法写入任务队列："))) << result.message.toStdString();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(wentRunning);
    EXPECT_FALSE(controller->timerForTests().isActive());
    EXPECT_EQ(driver.runsStarted, 0);
}

TEST_F(ControllerTest, AFailedRunStopsAtOnceAndKeepsItsReason)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    // Ends the run from outside the driver, with a task in lane A and another in the queue. The
    // reason goes to the status line and stays in progress() until the next start clears it.
    controller->fail(u("磁盘已满"));
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->timerForTests().isActive());
    EXPECT_EQ(controller->progress().failure, u("磁盘已满"));
    EXPECT_EQ(status.status(), u("采集已停止：磁盘已满"));
    // The next run starts without it.
    start(kSourceTianditu, "北京市", "酒店");
    EXPECT_TRUE(controller->progress().failure.isEmpty());
}

// A run's tasks are made and queued off the main thread after its start: until they are, the
// run is running without a task, and a stop or a pause still works.
class ControllerPreparationTest : public ControllerTest {
protected:
    // Starts a Tianditu run (whole cities only: a task a city and keyword) without waiting for
    // its tasks.
    StartResult startOnly(const char *cities, const char *keywords)
    {
        request.sources = {kSourceTianditu};
        request.cityText = u(cities);
        request.keywordText = u(keywords);
        return controller->start(request);
    }
};

TEST_F(ControllerPreparationTest, ARunPausedBeforeItsTasksAreQueuedBeginsPausedWithThem)
{
    ASSERT_TRUE(startOnly("北京市\n上海市", "酒店").started());
    EXPECT_TRUE(controller->isPreparing());
    // The run counts as started before it has tasks: the total is 0 here and 2 once waitForTasks()
    // returns. A total of 0 is therefore no sign of a finished run.
    EXPECT_EQ(controller->progress().tasksTotal, 0);
    controller->pause();
    EXPECT_TRUE(controller->isPaused());
    waitForTasks(*controller);
    EXPECT_EQ(controller->progress().tasksTotal, 2);
    EXPECT_EQ(taskA().city, u("北京市"));
    EXPECT_EQ(queuedKeys(), QStringList{u("上海市@@@@@@酒店")});
    // The pause outlasts the arrival of the tasks: lane A has its first one, yet the tick timer
    // waits for continueRun().
    EXPECT_FALSE(controller->timerForTests().isActive());
    EXPECT_EQ(status.status(), u("采集已暂停：点击“继续采集”接着采集"));
    controller->continueRun();
    EXPECT_TRUE(controller->timerForTests().isActive());
    EXPECT_EQ(status.status(), u("正在采集：北京市 酒店"));
}

TEST_F(ControllerPreparationTest, ARunStoppedBeforeItsTasksAreQueuedEndsAtOnce)
{
    ASSERT_TRUE(startOnly("北京市\n上海市", "酒店\n餐饮").started());
    controller->stop();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->isPreparing());
    EXPECT_EQ(status.status(), u("已停止"));
    // The driver hears runStarted() once a run has its tasks, so a run stopped before that leaves
    // no trace in the driver.
    EXPECT_EQ(driver.runsStarted, 0);
    // The next run, started at once, queues its own tasks only, whenever the stopped one's
    // thread ends.
    ASSERT_TRUE(startOnly("广州市", "酒店\n餐饮").started());
    waitForTasks(*controller);
    // Gives the stopped run's thread time to end late. Tasks it still handed over would show in
    // the total, in lane A or in the queue checked below.
    QTest::qWait(50);
    EXPECT_EQ(controller->progress().tasksTotal, 2);
    EXPECT_EQ(taskA().city, u("广州市"));
    EXPECT_EQ(queuedKeys(), QStringList{u("广州市@@@@@@餐饮")});
    EXPECT_EQ(driver.runsStarted, 1);
}

TEST_F(ControllerPreparationTest, TasksTheStoreRefusesToQueueEndTheRunWithTheReason)
{
    {
        SqliteDb db(dir.file("ziv.db"));
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON keywordMeta "
                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
    }
    ASSERT_TRUE(startOnly("北京市\n上海市", "酒店").started());
    waitForTasks(*controller);
    EXPECT_FALSE(controller->isRunning());
    const QString failure = controller->progress().failure;
    EXPECT_TRUE(failure.startsWith(u("无法写入任务队列："))) << failure.toStdString();
    // In the user's words; what SQLite said goes to the log.
    EXPECT_TRUE(failure.contains(u("数据文件读写出错"))) << failure.toStdString();
    EXPECT_FALSE(failure.contains("disk I/O error")) << failure.toStdString();
    EXPECT_EQ(status.status(), u("采集已停止：") + failure);
    EXPECT_EQ(driver.runsStarted, 0);
}

// The store's connections, the record writer's included, go through a file layer that fails
// on demand.
struct StoreFaultsFirst {
    FaultVfs faults;
};
// Base classes are constructed in the order listed and destroyed in reverse. StoreFaultsFirst has
// to come before ControllerTest, so that the faulty file layer is there before the first database
// connection opens and goes after the last one closes.
class ControllerStoreFaultTest : public StoreFaultsFirst, public ControllerTest {};

TEST_F(ControllerStoreFaultTest, AStopWhoseLastCommitFailsEndsIdleAndTheRunFailed)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    QStringList problems;
    QObject::connect(controller.get(), &RunController::problem,
                     [&](const QString &message) { problems.append(message); });
    // Recorded while the signal is being sent: a listener that reacts to the problem, say by
    // showing a message, has to find the run already idle.
    bool idleBeforeTheProblem = false;
    QObject::connect(controller.get(), &RunController::problem,
                     [&] { idleBeforeTheProblem = !controller->isRunning(); });
    // Leaves a record with the writer that is not committed yet, which gives the stop below
    // something to write.
    intake->offer({u("店"), "13800138000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    // With 0 the very next write fails.
    faults.failWritesAfter(0);
    controller->stop();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->timerForTests().isActive());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(idleBeforeTheProblem);
    EXPECT_TRUE(problems.front().contains(u("磁盘已满"))) << problems.front().toStdString();
    // No "done": the run did not keep its last records.
    EXPECT_EQ(controller->progress().failure, problems.front());
    EXPECT_EQ(status.status(), u("采集已停止：") + problems.front());
    // A record counts as a success once it is committed, so the one that was lost is not in the
    // count.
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
    request.excludedTitleWords = u(" 酒店 宾馆,\"快 捷\" ");
    request.excludedAddressWords = u("  ");
    request.filters.noLandline = true;
    request.tencentKey = "KEY-0123456789";
    start(kSource360, "北京市", "酒店");
    host().takeNextTask(LaneId::B);
    ASSERT_FALSE(laneStateB().task.isEmpty());
    controller->stop();

    start(kSourceAmap, "北京市", "酒店");
    EXPECT_EQ(input().titleExclusions, (QStringList{u("酒店"), u("宾馆"), u("快 捷")}));
    EXPECT_TRUE(input().addressExclusions.isEmpty());
    EXPECT_TRUE(laneStateB().task.isEmpty());
    EXPECT_EQ(laneStateA().watchdog.stalledMs(), 0);
    EXPECT_EQ(laneStateA().step, -2);
    EXPECT_EQ(laneStateB().step, -2);
    EXPECT_TRUE(intake->filters().noLandline);
    EXPECT_EQ(controller->tencentKey(), "KEY-0123456789");
    EXPECT_EQ(host().requestGap(), std::chrono::milliseconds(1500));
    EXPECT_EQ(driver.runsStarted, 2);
    EXPECT_EQ(driver.runsEnded, 1);
}

TEST_F(ControllerTest, OneCityOneKeywordAmapStopsWhenTheFirstTaskEnds)
{
    start(kSourceAmap, "北京市", "酒店");
    EXPECT_TRUE(queuedKeys().isEmpty());
    // The only task is with lane A and the queue is empty, so its end leaves nothing to take. Step
    // 999 marks a lane that is done, and with it the run ends.
    endTaskA();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(laneStateA().step, 999);
    EXPECT_EQ(status.status(), u("已完成"));
    EXPECT_FALSE(controller->timerForTests().isActive());
    EXPECT_TRUE(logLines.contains(u("run ended")));
    // The end of a run blanks both lanes. Nothing came before that, since loading a page is the
    // driver's part and this driver loads none.
    EXPECT_EQ(laneA.calls, (QStringList{"url about:blank"}));
    EXPECT_EQ(laneB.calls, (QStringList{"url about:blank"}));
}

TEST_F(ControllerTest, TaskChangeTakesTheNextTaskByItsIdAndRestartsTheWatchdog)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    // Moves the step and the watchdog away from their starting values; otherwise the checks for a
    // restart after the task change would hold even if nothing had been reset.
    host().setStep(LaneId::A, 5);
    ASSERT_FALSE(stalledA());
    ASSERT_GT(laneStateA().watchdog.stalledMs(), 0);
    endTaskA();
    EXPECT_EQ(taskA(), (Task{1, u("上海市"), "", u("酒店")}));
    EXPECT_EQ(laneStateA().step, 1);
    EXPECT_EQ(driver.tasksTaken, 1);
    EXPECT_EQ(laneStateA().watchdog.stalledMs(), 0);
    EXPECT_EQ(status.status(), u("正在采集：上海市 酒店"));
    // The two blanks between city and keyword surround the empty district of a whole-city task.
    EXPECT_TRUE(
        logLines.contains(u("lane A took task 1 (上海市  酒店), 0 records accepted so far")))
        << logLines.join('\n').toStdString();
    EXPECT_EQ(controller->progress().tasksStarted, 2);
    EXPECT_EQ(controller->report().entry(0).state, TaskState::Finished);
    EXPECT_EQ(controller->report().entry(1).state, TaskState::InProgress);
}

TEST_F(ControllerTest, AReloadBlanksLaneAThenLoadsThePageAfterThePause)
{
    const QString page = "https://map.example/";
    // Runs at the task change and not at the start: a run's first task is announced through
    // runStarted(), not through taskTaken().
    driver.onTaskTaken = [&] { host().reloadLane(LaneId::A, kStepLoading, LanePage{page, {}}); };
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    laneA.calls.clear();
    driver.ticksA = 0;
    endTaskA();
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_EQ(laneStateA().step, 1);
    // Lane B's half of the tick goes on while lane A's is held back.
    controller->tick(); // lane A waits for its page
    EXPECT_EQ(driver.ticksA, 0);
    EXPECT_EQ(driver.ticksB, 1);
    // The page follows after a pause kept by a timer, so the event loop has to run for it to be
    // loaded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return laneA.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneA.calls[1], "url " + page);
    EXPECT_EQ(laneStateA().step, -2);
    // ... and then for that page: a late load end of the blank page is not it.
    controller->tick();
    Q_EMIT laneA.loadFinished(true, QUrl("about:blank"));
    controller->tick();
    EXPECT_EQ(driver.ticksA, 0);
    // The load end with the address that was asked for is what lets lane A's ticks through again.
    Q_EMIT laneA.loadFinished(true, QUrl(page));
    controller->tick();
    EXPECT_EQ(driver.ticksA, 1);
}

TEST_F(ControllerTest, AReloadWithoutAPageOnlyBlanksLaneAAndSetsTheStep)
{
    driver.onTaskTaken = [&] { host().reloadLane(LaneId::A, -4, std::nullopt); };
    start(kSourceMapbar, "杭州市", "酒店");
    laneA.calls.clear();
    endTaskA();
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    // The step is set after the pause and not at the call, so it has to be waited for. No load
    // follows, and a lane left at a step other than kStepLoading has none to wait for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return laneStateA().step == -4; }, 2000));
    EXPECT_EQ(laneA.calls.size(), 1);
}

TEST_F(ControllerTest, StopDuringThePauseLoadsNothingMore)
{
    driver.onTaskTaken = [&] {
        host().reloadLane(LaneId::A, kStepLoading, LanePage{"https://map.example/", {}});
    };
    start(kSourceSogou, "北京市\n上海市", "酒店");
    endTaskA();
    controller->stop();
    // Taken after the stop, which blanks the lane itself; what must not follow is the page whose
    // load was still pending.
    const QStringList calls = laneA.calls;
    QTest::qWait(250);
    EXPECT_EQ(laneA.calls, calls);
    // The pending reload would have set -2, so another step shows that its second half was dropped
    // as a whole.
    EXPECT_NE(laneStateA().step, -2);
}

TEST_F(ControllerTest, AQueuedTaskTheRunHasNotEndsLaneA)
{
    start(kSourceTianditu, "北京市", "酒店");
    // The run has the single task 0. Lane A finds 99 in the queue, cannot match it to a task of
    // the run and is done, as if the queue were empty.
    store.enqueue({{99, u("别的@@@@@@任务"), kSourceTianditu}});
    endTaskA();
    EXPECT_EQ(laneStateA().step, 999);
    EXPECT_FALSE(controller->isRunning());
}

struct LaneAEndCase {
    const char *name;
    int source;
    bool laneBHoldsATask; // when lane A finds the queue empty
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
    start(c.source, "北京市\n上海市", "酒店");
    if (c.laneBHoldsATask)
        host().takeNextTask(LaneId::B);
    // Sources make different numbers of tasks from two cities. Clearing the queue lets lane A run
    // dry at the same point for each of them.
    store.clearQueue(); // no task is left for lane A
    endTaskA();
    EXPECT_EQ(laneStateA().step, 999);
    EXPECT_EQ(controller->isRunning(), !c.stops);
    if (!c.stops) {
        // Lane B ends the run once it finds the queue empty too.
        host().endTask(LaneId::B, TaskEnding::finished());
        EXPECT_EQ(laneStateB().step, 999);
        EXPECT_FALSE(controller->isRunning());
    }
}

// What decides is the task lane B holds and not the kind of source: a two-lane run whose lane B
// never took a task ends with lane A, just as a one-lane run does.
INSTANTIATE_TEST_SUITE_P(
    Sources, LaneAEndTest,
    ::testing::Values(LaneAEndCase{"Map360LaneBCollecting", kSource360, true, false},
                      LaneAEndCase{"SogouLaneBCollecting", kSourceSogou, true, false},
                      LaneAEndCase{"Map360LaneBNeverTookATask", kSource360, false, true},
                      LaneAEndCase{"SogouLaneBNeverTookATask", kSourceSogou, false, true},
                      LaneAEndCase{"OneLaneSource", kSourceBaidu, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The watchdog's limits are times, one row per source, worked out from the ticks they always
// took: a lane at its source's interval gives up at the same check as before.
struct WatchdogCase {
    const char *name;
    int source;
    int stepA;
    // Counted from 1 and including the check that fires: with 5, four checks pass and the fifth
    // gives up.
    int checksUntilDead;
};
void PrintTo(const WatchdogCase &c, std::ostream *os)
{
    *os << c.name;
}

class WatchdogTest : public ControllerTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(WatchdogTest, GivesUpAtTheCheckItAlwaysDid)
{
    const WatchdogCase &c = GetParam();
    start(c.source, "北京市\n上海市", "酒店");
    // The limit depends on the step as well as on the source: Map 360 gives up at the fifth check
    // at step 3 but at the twelfth at step 0.
    host().setStep(LaneId::A, c.stepA);
    for (int i = 1; i < c.checksUntilDead; ++i)
        ASSERT_FALSE(stalledA()) << "check " << i;
    EXPECT_TRUE(stalledA());
    EXPECT_TRUE(
        logLines.contains(QString("watchdog: lane A made no progress at step %1").arg(c.stepA)))
        << logLines.join('\n').toStdString();
    // Firing only tells: ending the task is the driver's part, and the counts start again.
    EXPECT_EQ(taskA().city, u("北京市"));
    EXPECT_FALSE(stalledA());
}

INSTANTIATE_TEST_SUITE_P(Sources, WatchdogTest,
                         ::testing::Values(WatchdogCase{"Map360", kSource360, 3, 5},
                                           WatchdogCase{"Map360Idle", kSource360, 0, 12},
                                           WatchdogCase{"Baidu", kSourceBaidu, 2, 11},
                                           WatchdogCase{"Sogou", kSourceSogou, 4, 10},
                                           WatchdogCase{"SogouLoading", kSourceSogou, -2, 12},
                                           WatchdogCase{"Tencent", kSourceTencent, 2, 11},
                                           WatchdogCase{"Mapbar", kSourceMapbar, 1, 6},
                                           WatchdogCase{"AmapAtAnyStep", kSourceAmap, -1, 31}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ANewTitleStartsTheCountAgainAndWaitingCountsForNothing)
{
    start(kSource360, "北京市\n上海市", "酒店");
    host().setStep(LaneId::A, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(stalledA());
    // The check that meets the new title sets the count to 0 and does not count itself. Five more
    // are needed after it: the three in the loop, one after the skip, and the last, which fires.
    handOverA(u("新店"));
    EXPECT_FALSE(stalledA());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(stalledA());
    // A minute spent waiting (a paused run, a page on its way) is no stall.
    clock.ticks += 60000;
    // Moves the watchdog's starting point up to now. Without it the next check would take the
    // whole minute for a stall.
    host().watchdog(LaneId::A).skip(clock.ticks);
    EXPECT_FALSE(stalledA());
    EXPECT_TRUE(stalledA());
}

TEST_F(ControllerTest, APageThatHasNoFurtherPageBringsTheEndTenTicksNearer)
{
    start(kSourceBaidu, "北京市\n上海市", "酒店");
    host().setStep(LaneId::A, 17);
    // The text still offers 下一页, the next page, so it adds nothing to the count.
    Q_EMIT laneA.pageEndReported(u("上一页 下一页"));
    EXPECT_FALSE(stalledA());
    // Only 上一页, the previous page, is left, so this is the last page of the list. The ten extra
    // ticks make the second check fire, where a Baidu lane at step 2 needs eleven checks.
    Q_EMIT laneA.pageEndReported(u("上一页"));
    EXPECT_TRUE(stalledA()) << "10 ticks added to one";
}

TEST_F(ControllerTest, AFreshTaskIsNotCutShortByTheLastTasksCount)
{
    start(kSourceMapbar, "北京市\n上海市\n广州市", "酒店");
    host().setStep(LaneId::A, 1);
    for (int i = 0; i < 4; ++i)
        stalledA();
    endTaskA(); // the driver finished the task on its own
    host().setStep(LaneId::A, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(stalledA()) << "check " << i;
    EXPECT_TRUE(stalledA());
}

TEST_F(ControllerTest, TheBridgesReportsMoveTheLanesOnlyWhileARunGoesOn)
{
    Q_EMIT laneA.stepPosted(7);
    EXPECT_EQ(laneStateA().step, kStepLoading);
    start(kSourceBaidu, "北京市", "酒店");
    // While a lane's page loads, a step reported is one of the page that went.
    Q_EMIT laneA.stepPosted(7);
    EXPECT_EQ(laneStateA().step, kStepLoading);
    // The load ends of either lane's frames raise lane A's step to 1 at most.
    for (int i = 0; i < 2; ++i)
        Q_EMIT laneA.frameLoaded(false);
    Q_EMIT laneB.frameLoaded(true);
    EXPECT_EQ(laneStateA().step, 1);
    // The fourth load end in all. The step stood at 1 after the third and goes no higher, so late
    // frames cannot push the lane past the start of its page's work.
    Q_EMIT laneA.frameLoaded(true);
    EXPECT_EQ(laneStateA().step, 1);
    Q_EMIT laneA.stepPosted(15);
    EXPECT_EQ(laneStateA().step, 15);
    // The ids of a result list set their step, unless the lane is at the one they leave.
    Q_EMIT laneA.listIdsPosted();
    EXPECT_EQ(laneStateA().step, kStepListIdsReceived);
    host().setStep(LaneId::A, kStepKeepsListIds);
    Q_EMIT laneA.listIdsPosted();
    EXPECT_EQ(laneStateA().step, kStepKeepsListIds);
    controller->stop();
    // The stop leaves the step as it was, and a report arriving afterwards no longer changes it.
    Q_EMIT laneA.stepPosted(3);
    EXPECT_EQ(laneStateA().step, kStepKeepsListIds);
}

TEST_F(ControllerTest, ARecordCountsForTheTaskOfItsLaneAndEachNewListIsAPage)
{
    start(kSource360, "北京市\n上海市", "酒店");
    host().takeNextTask(LaneId::B);
    // A copy, looked up by its id below: which task lane B gets depends on how many the source
    // makes for the first city.
    const Task laneBTask = laneStateB().task;
    laneA.handOver({listing(u("甲店"), "13800000001"), listing(u("乙店"), "13800000002")});
    // The same list again (the page was scraped before it turned) is no new page.
    laneA.handOver({listing(u("甲店"), "13800000001")});
    laneB.handOver({listing(u("丙店"), "13800000003")});
    // Lane A's task has seen 2 + 1 records. The repeated 甲店 is not accepted a second time, which
    // leaves 2, and it brings no new list, which leaves 1 page.
    const TaskReport &a = controller->report().entry(0);
    const TaskReport &b = controller->report().entry(laneBTask.id);
    EXPECT_EQ(a.pages, 1);
    EXPECT_EQ(a.recordsSeen, 3);
    EXPECT_EQ(a.accepted, 2);
    EXPECT_EQ(b.pages, 1);
    EXPECT_EQ(b.accepted, 1);
    // A record carries its own task's city and keyword.
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.data(grid.index(2, 6)).toString(), laneBTask.city);
    // The keyword column holds the keyword with one blank after it, the form in which records
    // offered straight to the intake carry it too.
    EXPECT_EQ(grid.data(grid.index(2, 7)).toString(), laneBTask.keyword + u' ');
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
    // Lets the controller's own timer tick, and soon, so that the error leaves the driver on the
    // way it takes in a real run.
    controller->timerForTests().setInterval(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 2000));
    // The driver throws at each tick, so further messages may have arrived by now; the first one
    // is compared.
    EXPECT_EQ(errors.first(), "boom");
    EXPECT_TRUE(controller->isRunning());
}

TEST_F(ControllerTest, StopAndStartAgainRebuildsTheQueueAndKeepsTheRows)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    intake->offer({u("店"), "13800138000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    controller->stop();
    EXPECT_EQ(status.status(), u("已停止"));
    EXPECT_EQ(status.detail(), "");
    start(kSourceTianditu, "广州市", "餐饮\n酒店");
    // The new run has two tasks and lane A holds the first. The task for 上海市 which the first run
    // left behind is gone from the queue, while the row in the grid stays.
    EXPECT_EQ(queuedKeys(), QStringList{u("广州市@@@@@@酒店")});
    EXPECT_EQ(grid.rowCount(), 1);
}

TEST_F(ControllerTest, WorkInTheBackgroundDeliversOnlyToTheRunThatStartedIt)
{
    start(kSourceTianditu, "北京市\n上海市", "酒店");
    // Holds the background work back until the test releases it. Atomic, because the test sets it
    // while a worker thread reads it; captured by reference, so the work has to be over before the
    // test returns.
    std::atomic<bool> go{false};
    const auto fetchOne = [&](const QString &title) {
        host().fetch(0, [&go, title, this](const DriverHost::Deliver &deliver, std::stop_token) {
            // Pays no heed to the stop token, so the first fetch is still under way when its run
            // has ended and delivers into the time of the second run.
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The record is offered inside the delivered function and not on the worker thread. If
            // the run that asked for it is gone, that function is not carried out and no row
            // appears.
            deliver([this, title] { host().offerRecord(0, listing(title, "13900139000")); });
        });
    };
    fetchOne(u("迟到"));
    controller->stop();
    start(kSourceTianditu, "广州市\n深圳市", "酒店");
    go = true;
    QTest::qWait(200);
    EXPECT_EQ(grid.rowCount(), 0) << "a page of the first run adds no row to the second";
    // The task a fetch works for is held: its end is kept only once the fetch has ended.
    go = false;
    fetchOne(u("准时"));
    // The driver is done with task 0, but the fetch is not. The report holds the task until then,
    // so that the last page's record still counts for it.
    endTaskA();
    EXPECT_TRUE(controller->report().isHeld(0));
    go = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->report().isHeld(0); }, 2000));
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(controller->report().entry(0).accepted, 1);
}

TEST_F(ControllerTest, TheRunEndsWithTheWorkOfItsLastFinishedTaskNotBeforeIt)
{
    start(kSourceTianditu, "北京市", "酒店");
    std::atomic<bool> go{false};
    host().fetch(0, [&go, this](const DriverHost::Deliver &deliver, std::stop_token) {
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        deliver([this] { host().offerRecord(0, listing(u("最后一页"), "13900139000")); });
    });
    // Lane A has no task left to take, yet the fetch started for task 0 keeps the run alive. The
    // run ends when the work has delivered, and the event loop has to run for that.
    endTaskA();
    EXPECT_TRUE(controller->isRunning()) << "the last page is still on its way";
    go = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isRunning(); }, 5000));
    EXPECT_EQ(controller->report().entry(0).state, TaskState::Finished);
    EXPECT_EQ(controller->report().entry(0).accepted, 1);
    EXPECT_EQ(status.status(), u("已完成"));
}

TEST_F(ControllerTest, TheWorkOfATaskGivenUpIsStoppedWhenTheLanesAreDone)
{
    start(kSourceTianditu, "北京市", "酒店");
    // Ends on a stop request and on nothing else. Work for a finished task is waited for, but work
    // for a task the watchdog gave up is told to stop; without that request the run would not end
    // and the wait below would time out.
    host().fetch(0, [](const DriverHost::Deliver &, std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    endTaskA(TaskEnding::watchdog());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isRunning(); }, 5000));
    EXPECT_EQ(controller->report().entry(0).state, TaskState::Watchdog);
}

TEST_F(ControllerTest, AWholeRunWalksTheQueueUnderTheWatchdogAndEnds)
{
    // A driver that hands in two records for every task, then lets the watchdog end it.
    int fed = 0;
    driver.onTickA = [&] {
        clock.ticks += 1000; // the run's interval, at whatever pace the test ticks
        const Task task = taskA();
        // Both steps mean that the task has not been fed yet. Setting step 2 sends the following
        // ticks on to the watchdog, until it fires and the next task begins.
        if (laneStateA().step == 1 || laneStateA().step == -2) {
            host().setStep(LaneId::A, 2);
            QList<Record> records;
            for (int i = 0; i < 2; ++i)
                records.append(listing(task.city + task.district + QString::number(i),
                                       QString("1380013%1").arg(fed++, 4, 10, QChar('0'))));
            laneA.handOver(records);
            return;
        }
        if (host().stalled(LaneId::A))
            host().endTask(LaneId::A, TaskEnding::watchdog());
    };
    // Every task reloads lane A's page, which loads at once.
    driver.onTaskTaken = [&] {
        host().reloadLane(LaneId::A, kStepLoading, LanePage{"https://map.example/", {}});
    };
    // Without a load end the controller would go on holding back lane A's ticks after the first
    // reload, and the run would stand still.
    laneA.loadsAtOnce = true;
    request.countyLevel = false;
    start(kSourceBaidu, "韶关市", "酒店\n餐饮");
    // Speeds up the real timer and nothing else. The watchdog goes by the fake clock, which moves
    // 1000 ms with each of lane A's ticks, so its limits are reached after as many ticks as in a
    // real run.
    controller->timerForTests().setInterval(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isRunning(); }, 20000));
    EXPECT_EQ(status.status(), u("已完成"));
    // The whole city and three districts, for each of the two keywords.
    EXPECT_EQ(controller->progress().tasksStarted, 8);
    // One city and three districts make four tasks for a keyword and eight for both; two records
    // from each give sixteen.
    EXPECT_EQ(grid.rowCount(), 16);
    EXPECT_EQ(intake->successCount(), 16);
    EXPECT_EQ(laneStateA().step, 999);
    for (const TaskReport &task : controller->report().tasks()) {
        EXPECT_EQ(task.state, TaskState::Watchdog) << task.id;
        EXPECT_EQ(task.accepted, 2) << task.id;
        EXPECT_EQ(task.pages, 1) << task.id;
    }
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
    // The answer is the pattern as the list spells it, not the text as the page has it.
    EXPECT_EQ(verificationPatternIn("Please solve the CAPTCHA", patterns), "captcha");
    EXPECT_EQ(verificationPatternIn(u("拖动滑块 captcha"), patterns), u("滑块"));
    EXPECT_EQ(verificationPatternIn("anything", {}), QString());
}

// The run asks its service at its request gap: the source's own, or [Pace] at the speed chosen,
// or the run's own (--pace); never under 200 ms. Its lanes are looked at every 150 ms at most;
// with [Pace] steps=ticks they take one step a gap.
struct PaceCase {
    const char *name;
    int source;
    const char *pace; // the [Pace] lines of app/app.ini
    std::optional<int> runGapMs;
    int tickMs;
};
void PrintTo(const PaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class PaceTest : public ControllerTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PaceTest, TheRunTicksAtItsRequestGap)
{
    {
        QSettings ini(settings.filePath(), QSettings::IniFormat);
        for (const QString &line :
             QString::fromLatin1(GetParam().pace).split(u';', Qt::SkipEmptyParts))
            ini.setValue("Pace/" + line.section(u'=', 0, 0), line.section(u'=', 1));
        ini.sync();
    }
    request.requestGapMs = GetParam().runGapMs;
    ASSERT_TRUE(start(GetParam().source, "北京市", "酒店").started());
    const bool oneStepAGap = QString::fromLatin1(GetParam().pace).contains("steps=ticks");
    EXPECT_EQ(controller->timerForTests().interval(),
              oneStepAGap ? GetParam().tickMs
                          : std::min<int>(GetParam().tickMs, RunController::kPollInterval.count()));
    EXPECT_EQ(host().requestGap(), std::chrono::milliseconds(GetParam().tickMs));
    // The watchdog's times stay the source's: the time a lane waits for its turn counts for no
    // watchdog. One step a slower gap stretches them alike instead.
    const SourceProfile *source = findSource(GetParam().source);
    const auto tick = std::chrono::milliseconds(GetParam().tickMs);
    EXPECT_EQ(laneStateA().watchdog.limits().stalled,
              oneStepAGap && tick > source->tickInterval
                  ? source->watchdog.stalled * tick.count() / source->tickInterval.count()
                  : source->watchdog.stalled);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, PaceTest,
    ::testing::Values(PaceCase{"AmapByDefault", kSourceAmap, "", {}, 1500},
                      PaceCase{"TencentByDefault", kSourceTencent, "", {}, 500},
                      PaceCase{"TencentSet", kSourceTencent, "tencent=800", {}, 800},
                      PaceCase{"SafeDoubles", kSourceTencent, "speed=safe", {}, 1000},
                      PaceCase{"FastHalves", kSourceTianditu, "speed=fast", {}, 500},
                      PaceCase{"NeverUnder200", kSourceTencent, "speed=fast;tencent=300", {}, 200},
                      PaceCase{"ABadValueIsTheDefault", kSourceTencent, "tencent=abc", {}, 500},
                      PaceCase{"TooShortIs200", kSourceTianditu, "tianditu=50", {}, 200},
                      PaceCase{"TheRunsOwnReplacesTheSettings", kSourceTencent,
                               "speed=safe;tencent=900", 300, 300},
                      PaceCase{"TheRunsOwnIsNeverUnder200", kSourceTianditu, "", 10, 200},
                      PaceCase{
                          "ABrowserSourceFaster", kSourceSogou, "speed=fast;sogou=400", {}, 200},
                      PaceCase{"ABrowserSourceSlower", kSourceSogou, "speed=safe", {}, 2000},
                      PaceCase{"OneStepAGap", kSourceTencent, "steps=ticks", {}, 500},
                      PaceCase{"OneStepASlowerGapStretchesTheWatchdog",
                               kSourceSogou,
                               "steps=ticks;speed=safe",
                               {},
                               2000}),
    [](const auto &info) { return std::string(info.param.name); });

// A lane that asks again and again without progress (a page that never shows what its step
// looks for) is given up after as many requests at a slower pace as at the source's own: its
// wait for each turn counts up to the source's own gap, the rest of it for nothing.
class TurnWaitTest : public ControllerTest, public ::testing::WithParamInterface<int> {};

TEST_P(TurnWaitTest, ALaneAskingWithoutProgressIsGivenUpAfterAsManyRequests)
{
    {
        QSettings ini(settings.filePath(), QSettings::IniFormat);
        ini.setValue("Pace/sogou", GetParam());
    }
    start(kSourceSogou, "北京市\n上海市", "酒店");
    host().setStep(LaneId::A, 21);
    int requests = 0;
    // Each look of the lane, as the run's timer has it on events.
    for (int look = 0; look < 2000; ++look) {
        clock.ticks += quint32(RunController::kPollInterval.count());
        if (host().stalled(LaneId::A))
            break;
        if (host().turnDue(LaneId::A)) {
            host().requestSent(LaneId::A, host().now());
            ++requests;
        }
    }
    // Sogou's 10 s without progress: ten requests at its own 1 s gap.
    EXPECT_EQ(requests, 10);
}

INSTANTIATE_TEST_SUITE_P(Gaps, TurnWaitTest, ::testing::Values(1000, 4000));

class PauseTest : public ControllerTest {
protected:
    PauseTest()
    {
        // The signal is sent from the event loop, after the pause itself. A test that processes no
        // events sees the pause but counts no request.
        QObject::connect(controller.get(), &RunController::verificationRequested,
                         [this] { ++requests; });
    }
    // Lane A's task ends with that many records: by the watchdog when it found none.
    void endLaneATask(int records)
    {
        QList<Record> found;
        // fed is not reset between tasks, so no title or phone repeats and no record is turned
        // away as a duplicate.
        for (int i = 0; i < records; ++i, ++fed)
            found.append(
                listing(taskA().city + QString::number(fed), QString::number(13800000000 + fed)));
        // Handed over before the task ends, because records count for the task lane A holds at
        // that moment.
        if (!found.isEmpty())
            laneA.handOver(found);
        endTaskA(records == 0 ? TaskEnding::watchdog() : TaskEnding::finished());
    }
    TaskState stateOf(TaskId task) const { return controller->report().entry(task).state; }
    int requests = 0;
    int fed = 0;
};

TEST_F(PauseTest, APageThatAsksPausesTheRunAndContinuingDoesLaneAsTaskAgainFromItsStart)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市\n广州市", "酒店").started());
    endLaneATask(2);
    const Task second{1, u("上海市"), "", u("酒店")};
    ASSERT_EQ(taskA(), second);
    host().setStep(LaneId::A, 7);
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 1);
    EXPECT_FALSE(controller->isPaused()) << "taken once the lane's call has returned";
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_FALSE(controller->timerForTests().isActive()) << "no tick, so no watchdog counts";
    EXPECT_EQ(controller->verification().task, second);
    EXPECT_EQ(controller->verification().lane, LaneId::A);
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

    const WatchdogLimits limitsBefore = laneStateA().watchdog.limits();
    EXPECT_EQ(host().requestGap(), std::chrono::milliseconds(1500));
    controller->continueRun();
    EXPECT_FALSE(controller->isPaused());
    EXPECT_TRUE(controller->timerForTests().isActive());
    // The service that asked is asked half as often for the rest of the run, and the log says
    // so. The time a lane waits for the slower pace counts for no watchdog: its limits stay.
    EXPECT_EQ(host().requestGap(), std::chrono::milliseconds(3000));
    EXPECT_EQ(controller->timerForTests().interval(), RunController::kPollInterval.count());
    EXPECT_TRUE(logLines.filter("3000 ms").size() == 1) << logLines.join('\n').toStdString();
    EXPECT_EQ(laneStateA().watchdog.limits().stalled, limitsBefore.stalled);
    EXPECT_EQ(laneStateA().watchdog.limits().pageEndStall, limitsBefore.pageEndStall);
    EXPECT_EQ(taskA(), second);
    EXPECT_EQ(laneStateA().step, kStepLoading) << "done again as a run's first task";
    EXPECT_EQ(driver.runsStarted, 2);
    EXPECT_EQ(stateOf(1), TaskState::InProgress);
    EXPECT_EQ(status.status(), u("正在采集：上海市 酒店"));
    // The rest of the run is untouched: the queue still holds the third task alone.
    endLaneATask(1);
    EXPECT_EQ(taskA().city, u("广州市"));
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
    ASSERT_EQ(taskA().city, u("上海市"));
    // The finding carries the id of the task it was made for, here 0, while lane A already holds
    // task 1. The id, and not the lane's present task, decides what has to be done again.
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(controller->verification().task, (Task{0, u("北京市"), "", u("酒店")}))
        << "the task whose page asked";
    // The task had ended as finished; the finding takes that back, so that it counts as left to
    // do.
    EXPECT_EQ(stateOf(0), TaskState::NotReached);
    EXPECT_EQ(stateOf(1), TaskState::InProgress);

    controller->continueRun();
    EXPECT_EQ(taskA().city, u("上海市")) << "lane A's own task from its start";
    endLaneATask(1);
    EXPECT_EQ(taskA().city, u("北京市")) << "then the one that met the page";
    endLaneATask(3);
    EXPECT_EQ(taskA().city, u("广州市"));
    endLaneATask(1);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->report().tasksDone(), 3);
    // The two records of the first attempt are out of the count: 3, not 5.
    EXPECT_EQ(controller->report().entry(0).recordsSeen, 3) << "counted afresh when done again";
}

TEST_F(PauseTest, ATaskEndingOnAPageThatAsksIsKeptAndTheOldPageIsNotTakenForTheNewOne)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市", "酒店").started());
    // The end of an empty task looks at the page on show before lane A moves on. The pause is
    // therefore taken inside the call below, without a round of the event loop, and the task is
    // still lane A's.
    laneA.title = u("百度安全验证");
    endLaneATask(0);
    ASSERT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(taskA().city, u("北京市")) << "kept, with its page to answer";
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
    // After each continue a fresh load end has to come before findings about lane A's page are
    // believed again.
    Q_EMIT laneA.loadFinished(true, QUrl("http://127.0.0.1/"));
    endLaneATask(2);
    EXPECT_EQ(taskA().city, u("上海市"));
    endLaneATask(2);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->report().tasksDone(), 2);
}

TEST_F(PauseTest, TasksThatEndEmptyInARowPauseAndAreDoneAgainFirstButOnlyOnce)
{
    // The tasks end empty, with 3 records, empty, empty, empty. The row is tasks 2 to 4, since the
    // records of task 1 set the count of empty tasks back to none.
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市\n广州市\n深圳市\n东莞市", "酒店").started());
    endLaneATask(0);
    endLaneATask(3); // a task with records breaks the row
    endLaneATask(0);
    endLaneATask(0);
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(taskA().city, u("东莞市"));
    endLaneATask(0); // the third empty task in a row
    ASSERT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(controller->verification().emptyTasks, 3);
    EXPECT_EQ(controller->verification().pattern, QString());
    EXPECT_EQ(controller->verification().task.city, u("东莞市"));
    // The row is not reached again, its first task is lane A's, the others wait first in line.
    EXPECT_EQ(taskA().city, u("广州市"));
    EXPECT_EQ(stateOf(0), TaskState::Watchdog) << "before the row";
    EXPECT_EQ(stateOf(1), TaskState::Finished);
    EXPECT_EQ(stateOf(2), TaskState::InProgress);
    EXPECT_EQ(stateOf(3), TaskState::NotReached);
    EXPECT_EQ(stateOf(4), TaskState::NotReached);
    // All five tasks had ended by then; the row's three are taken back, which leaves tasks 0 and 1
    // as done.
    EXPECT_EQ(controller->report().tasksDone(), 2);

    controller->continueRun();
    EXPECT_EQ(taskA().city, u("广州市"));
    // Done again and empty again: they really have nothing, and the run ends.
    endLaneATask(0);
    EXPECT_EQ(taskA().city, u("深圳市"));
    endLaneATask(0);
    // The third empty end in a row once more, but these tasks have had their second try. Pausing
    // again would ask the user the same thing without end.
    endLaneATask(0);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(requests, 0) << "no event loop ran";
    EXPECT_EQ(controller->report().tasksDone(), 5);
}

TEST_F(PauseTest, TheRunsOwnWordsOnItsPagesAskNothingButAPatternBesideThemDoes)
{
    ASSERT_TRUE(start(kSourceMapbar, "东莞市\n中山市\n儋州市", "导轨滑块").started());
    // The keyword holds the pattern 滑块: its result page is no page that asks.
    laneA.title = u("东莞市导轨滑块 - 图吧搜索");
    // The records go in and the task ends like any other: the pattern occurs in the title only as
    // part of the run's own keyword.
    endLaneATask(2);
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(taskA().city, u("中山市"));
    // Without the run's own words 中山市 and 导轨滑块, the title still says 请拖动滑块完成验证, and the 滑块 in that
    // counts.
    laneA.title = u("请拖动滑块完成验证 - 中山市导轨滑块");
    endLaneATask(0);
    ASSERT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(controller->verification().pattern, u("滑块"));
    EXPECT_EQ(controller->verification().task.city, u("中山市"));
}

TEST_F(PauseTest, NoRowOfEmptyTasksPausesWhenTheSettingIsZero)
{
    // Written after the fixture made its AppSettings and before the start, which still finds the
    // new value. sync() puts it on disk by then.
    QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
    ini.setValue("Verify/emptyTasksInARow", 0);
    ini.sync();
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市\n广州市\n深圳市\n东莞市", "酒店").started());
    // More empty tasks in a row than the three that pause a run in the test above.
    for (int i = 0; i < 5; ++i)
        endLaneATask(0);
    EXPECT_FALSE(controller->isRunning()) << "every task ended, none paused the run";
    EXPECT_EQ(controller->report().tasksDone(), 5);
}

TEST_F(PauseTest, ASourceWithoutPagesNeverPausesForAVerification)
{
    ASSERT_TRUE(start(kSourceTianditu, "北京市\n上海市\n广州市\n深圳市", "酒店").started());
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 0);
    QCoreApplication::processEvents();
    // Together with the next two this makes three empty tasks in a row, which would pause an Amap
    // run. Here lane A simply moves on to its fourth task.
    endLaneATask(0);
    endLaneATask(0);
    endLaneATask(0);
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(taskA().city, u("深圳市"));
}

TEST_F(PauseTest, AHandPauseKeepsEverythingAndContinuesWhereItWas)
{
    ASSERT_TRUE(start(kSourceAmap, "北京市\n上海市", "酒店").started());
    host().setStep(LaneId::A, 7);
    controller->pause();
    EXPECT_EQ(controller->pauseReason(), RunPause::ByUser);
    EXPECT_FALSE(controller->timerForTests().isActive());
    EXPECT_EQ(status.status(), u("采集已暂停：点击“继续采集”接着采集"));
    // A page that asks while paused by hand waits for the continue.
    Q_EMIT laneA.verificationSuspected(u("安全验证"), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->pauseReason(), RunPause::ByUser);
    // The time paused counts for no watchdog.
    clock.ticks += 600000;
    controller->continueRun();
    EXPECT_TRUE(controller->timerForTests().isActive());
    EXPECT_EQ(laneStateA().step, 7);
    // Unlike the continue after a verification, this one does not start the task over, so the
    // driver hears no second runStarted().
    EXPECT_EQ(driver.runsStarted, 1);
    EXPECT_FALSE(stalledA());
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
    // Task 0 is back with lane A and the other two wait in the queue. The stop must not bring back
    // the watchdog ends they had before the pause, or they would count as done.
    for (TaskId task : {0, 1, 2})
        EXPECT_TRUE(taskLeftToDo(stateOf(task))) << task;
    EXPECT_EQ(stateOf(3), TaskState::NotReached);
}

TEST_F(PauseTest, LaneBsTaskGoesBackFirstWhenARunGoesOnAfterAVerification)
{
    ASSERT_TRUE(start(kSource360, "北京市\n上海市", "酒店").started());
    host().takeNextTask(LaneId::B);
    const Task laneBTask = laneStateB().task;
    ASSERT_FALSE(laneBTask.isEmpty());
    Q_EMIT laneB.verificationSuspected(u("安全验证"), laneBTask.id);
    QCoreApplication::processEvents();
    ASSERT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(controller->verification().lane, LaneId::B);
    controller->continueRun();
    // Lane A starts its own task over, but lane B gives its task back and is left empty. The task
    // waits at the head of the queue until lane B asks for one again.
    EXPECT_TRUE(laneStateB().task.isEmpty());
    EXPECT_EQ(stateOf(laneBTask.id), TaskState::NotReached);
    host().takeNextTask(LaneId::B);
    EXPECT_EQ(laneStateB().task, laneBTask) << "taken again before any other";
}

} // namespace

// ---- several sources in one run ----

class SeveralSourcesTest : public PauseTest {
protected:
    StartResult startSources(QList<int> sources, const char *cities)
    {
        request.sources = std::move(sources);
        request.cityText = u(cities);
        request.keywordText = u("酒店");
        const StartResult result = controller->start(request);
        waitForTasks(*controller);
        return result;
    }
    const Task &taskOf(int source, LaneId lane = LaneId::A) const
    {
        return controller->lane(source, lane).task;
    }
    void endTaskOf(int source) { controller->driverHost(source).endTask(LaneId::A, {}); }
    const SourceProgress &progressOf(int index) const
    {
        progress_ = controller->progress();
        return progress_.sources[index];
    }
    mutable RunProgress progress_;
};

TEST_F(SeveralSourcesTest, EachSourceWorksItsOwnTasksInItsOwnOrderBesideTheOthers)
{
    ASSERT_TRUE(startSources({kSourceAmap, kSourceTianditu, kSourceAmap}, "北京市\n上海市\n广州市")
                    .started());
    // Each source's tasks in the order of its single run, the ids counting the whole run.
    EXPECT_EQ(controller->progress().tasksTotal, 6);
    EXPECT_EQ(controller->runSources().size(), 2) << "a source named twice runs once";
    EXPECT_EQ(taskOf(kSourceAmap), (Task{0, u("北京市"), "", u("酒店")}));
    EXPECT_EQ(taskOf(kSourceTianditu), (Task{3, u("北京市"), "", u("酒店")}));
    EXPECT_EQ(controller->report().entry(4).source, kSourceTianditu);

    // A source takes its own next task, whichever source ends first.
    endTaskOf(kSourceTianditu);
    EXPECT_EQ(taskOf(kSourceTianditu).id, 4);
    EXPECT_EQ(taskOf(kSourceAmap).id, 0);
    endTaskOf(kSourceAmap);
    EXPECT_EQ(taskOf(kSourceAmap).id, 1);
    endTaskOf(kSourceTianditu);
    endTaskOf(kSourceTianditu);
    // A source that is done leaves the others running.
    EXPECT_TRUE(taskOf(kSourceTianditu).isEmpty());
    EXPECT_TRUE(controller->isRunning());
    EXPECT_TRUE(progressOf(1).done);
    EXPECT_EQ(progressOf(1).tasksDone, 3);
    EXPECT_EQ(progressOf(0).tasksDone, 1);
    EXPECT_EQ(progressOf(0).label, u("高德"));
    endTaskOf(kSourceAmap);
    endTaskOf(kSourceAmap);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->report().tasksDone(), 6);
}

TEST_F(SeveralSourcesTest, ASourceThatAsksForAVerificationPausesAloneAndTheOthersGoOn)
{
    int pausedSignals = 0;
    QObject::connect(controller.get(), &RunController::pausedChanged,
                     [&](bool paused) { pausedSignals += paused ? 1 : 0; });
    ASSERT_TRUE(startSources({kSourceAmap, kSourceMapbar}, "北京市\n上海市").started());
    // Each browser source works on pages of its own.
    ASSERT_EQ(moreLanes.size(), 2u);
    EXPECT_EQ(&controller->driverHost(kSourceMapbar).page(LaneId::A), moreLanes[0].get());
    EXPECT_EQ(&controller->driverHost(kSourceAmap).page(LaneId::A), &laneA);
    EXPECT_EQ(controller->shownLanes(), (QList<Lane *>{&laneA, moreLanes[0].get()}));

    controller->driverHost(kSourceMapbar).setStep(LaneId::A, 7);
    Q_EMIT moreLanes[0]->verificationSuspected(u("安全验证"), 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(controller->isPaused()) << "AMap goes on";
    EXPECT_TRUE(controller->timerForTests().isActive());
    EXPECT_EQ(pausedSignals, 0);
    EXPECT_EQ(progressOf(1).pause, RunPause::Verification);
    EXPECT_EQ(controller->verification().sourceLabel, u("图吧"));
    EXPECT_EQ(controller->askingLane(), moreLanes[0].get());
    EXPECT_TRUE(status.status().startsWith(u("图吧要求验证"))) << status.status().toStdString();

    // AMap finishes; with no source going on, the run is paused.
    endTaskOf(kSourceAmap);
    endTaskOf(kSourceAmap);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->pauseReason(), RunPause::Verification);
    EXPECT_EQ(pausedSignals, 1);
    EXPECT_FALSE(controller->timerForTests().isActive());

    // Continuing does the waiting source's task again; it then finishes the run.
    controller->continueRun();
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(taskOf(kSourceMapbar).id, 2);
    EXPECT_EQ(controller->driverHost(kSourceMapbar).requestGap(), std::chrono::milliseconds(2000));
    EXPECT_EQ(controller->driverHost(kSourceAmap).requestGap(), std::chrono::milliseconds(1500));
    // Mapbar searches every district too.
    for (int i = 0; i < 100 && !taskOf(kSourceMapbar).isEmpty(); ++i)
        endTaskOf(kSourceMapbar);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->report().tasksDone(), controller->progress().tasksTotal);
}

TEST_F(SeveralSourcesTest, MoreBrowserPagesThanTheSettingAllowsStartNothing)
{
    const QList<int> all = {kSourceAmap,    kSource360,    kSourceBaidu,   kSourceSogou,
                            kSourceTencent, kSourceMapbar, kSourceTianditu};
    request.tencentKey = u("KEY-0123456789");
    ASSERT_TRUE(startSources(all, "北京市").started()) << "seven pages by default";
    controller->stop();
    {
        QSettings ini(settings.filePath(), QSettings::IniFormat);
        ini.setValue("Run/maxBrowserLanes", 3);
        ini.sync();
    }
    ASSERT_EQ(settings.maxBrowserLanes(), 3);
    const StartResult refused = startSources({kSourceAmap, kSource360, kSourceMapbar}, "北京市");
    EXPECT_EQ(refused.outcome, StartResult::Refused);
    EXPECT_TRUE(refused.message.contains("[Run] maxBrowserLanes")) << refused.message.toStdString();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_TRUE(startSources({kSourceAmap, kSourceTencent, kSourceTianditu}, "北京市").started())
        << "the web sources need no page";
}

// The store keeps a run's request: its sources, and its first as older builds kept the one.
TEST(RunRequestJson, KeepsTheSourcesAndReadsARunOfAnOlderBuild)
{
    RunRequest request;
    request.sources = {kSourceBaidu, kSourceTencent};
    request.cityText = u("广州市");
    const QByteArray json = runRequestToJson(request);
    EXPECT_TRUE(json.contains(QByteArray("\"source\":" + QByteArray::number(kSourceBaidu))))
        << json.data();
    const std::optional<RunRequest> read = runRequestFromJson(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sources, request.sources);
    EXPECT_TRUE(sameRunInputs(*read, request));

    const std::optional<RunRequest> older =
        runRequestFromJson("{\"source\":5,\"cities\":\"广州市\",\"keywords\":\"酒店\"}");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->sources, QList<int>{5});
}

// A driver that works with its lane's page itself (Baidu's capture of the page's requests)
// follows the page a run of several sources gives the lane, and leaves the one it had.
TEST_F(SeveralSourcesTest, ADriversHoldOnItsPageFollowsThePageOfTheRun)
{
    BaiduDriver baidu(controller->driverHost(kSourceBaidu));
    controller->addSource(*findSource(kSourceBaidu), baidu);
    EXPECT_TRUE(laneA.resourceHook) << "the session's page until a run says otherwise";
    ASSERT_TRUE(startSources({kSourceAmap, kSourceBaidu}, "北京市").started());
    ASSERT_EQ(moreLanes.size(), 2u);
    EXPECT_TRUE(moreLanes[0]->resourceHook);
    EXPECT_FALSE(laneA.resourceHook) << "AMap's page now";
    controller->stop();
    ASSERT_TRUE(startSources({kSourceBaidu}, "北京市").started());
    EXPECT_TRUE(laneA.resourceHook);
    EXPECT_FALSE(moreLanes[0]->resourceHook);
    controller->stop();
}
