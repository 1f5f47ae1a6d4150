// The script bridge and the page preparation of both lanes, through real pages served locally:
// what the pages report reaches the run's lanes.
#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "collection/RunController.h"
#include "collection/RunRequest.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "common/Gbk.h"
#include "sources/SourceTable.h"
#include "sources/browser/BrowserLane.h"
#include "sources/browser/ScriptText.h"
#include "store/TaskStore.h"

#include "../collection/CollectionFakes.h"
#include "LaneTestSupport.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include "support/EventWait.h"
#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <thread>

using namespace torvane;
using namespace torvane::test;

namespace {

// The library as the program folder would hold it: several lines, GBK text. It counts its runs
// and takes the page's `$` over, giving it back with noConflict().
const char *const kLibraryUtf8 =
    "(function () {\r\n"
    "  var previous = window.$;\r\n"
    "  window.libRuns = (window.libRuns || 0) + 1;\r\n"
    "  window.libText = \"中文库\";\r\n"
    "  var lib = function () { return 'lib'; };\r\n"
    "  lib.noConflict = function () { window.$ = previous; return lib; "
    "};\r\n"
    "  window.$ = lib;\r\n"
    "})();\r\n";

// A page whose `$` is its own, with the given number of same-origin frames.
std::string framedPage(int frames)
{
    std::string html = "<html><head><script>var $ = 'page dollar';</script></head><body>";
    for (int i = 0; i < frames; ++i)
        html += "<iframe src=\"/frame?i=" + std::to_string(i) + "\"></iframe>";
    return html + "</body></html>";
}

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest()
    {
        server.routes().Get("/page", [](const httplib::Request &req, httplib::Response &res) {
            const int frames = std::stoi("0" + req.get_param_value("frames"));
            res.set_content(framedPage(frames), "text/html");
        });
        server.routes().Get("/frame", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><head><script>var $ = 'frame dollar';</script></head>"
                            "<body><img src=\"/pixel.png\">frame</body></html>",
                            "text/html");
        });
        server.routes().Get("/dialogs", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body><script>"
                            "alert('x'); var c = confirm('y'); var p = prompt('z', 'd');"
                            "document.title = 'done:' + c + ':' + p;"
                            "</script></body></html>",
                            "text/html");
        });
        // The lanes' first page, "about:blank", ends loading once events are processed.
        QSignalSpy blankA(&laneA, &Lane::loadFinished), blankB(&laneB, &Lane::loadFinished);
        EXPECT_TRUE(test::waitUntil([&] { return !blankA.isEmpty() && !blankB.isEmpty(); }, 20000));
        base = server.start();
        QDir(dir.path()).mkpath("libs");
        dir.write("libs/jqlite", toGbk(QString::fromUtf8(kLibraryUtf8)));
        dir.write("cityarea.txt", QByteArray());
        store.createTables();
        controller = std::make_unique<RunController>(RunTasks::Parts{store, intake, status, laneA,
                                                                     laneB, settings, clock,
                                                                     [] { return QString(); }},
                                                     dir.file("cityarea.txt"));
        // Every source, driven by a driver that does nothing on its own.
        for (const SourceProfile &source : sourceTable())
            controller->addSource(source, driver);
        for (BrowserLane *lane : {&laneA, &laneB}) {
            lane->setLibraryFile(dir.file("libs/jqlite"));
            lane->setLog([this](const QString &line) { logs.append(line); });
        }
        QObject::connect(&laneA, &Lane::searchAreaOffered,
                         [this](const QString &area) { areas.append(area); });
        QObject::connect(&laneB, &Lane::searchAreaOffered,
                         [this](const QString &area) { areas.append(area); });
        // No run: the lanes prepare nothing, and what the pages report moves nothing.
    }

    // A run of the source goes on (one of Mapbar unless said otherwise, whose lane A prepares
    // nothing): its lanes prepare that source's pages, and what they report moves the run's
    // lanes. Lane A's task is 北京市 酒店, lane B's 上海市 酒店.
    void useSource(int number)
    {
        if (controller->isRunning()) {
            // The stop blanks both lanes: their blank pages end loading first.
            const int endsA = laneA.mainFrameLoadEnds(), endsB = laneB.mainFrameLoadEnds();
            controller->stop();
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    return laneA.mainFrameLoadEnds() > endsA && laneB.mainFrameLoadEnds() > endsB;
                },
                20000));
        }
        RunRequest request;
        request.sources = {number};
        request.cityText = u("北京市\n上海市");
        request.keywordText = u("酒店");
        ASSERT_TRUE(controller->start(request).started());
        // The tasks are made off the main thread; the lanes begin once they are queued.
        ASSERT_TRUE(test::waitUntil([&] { return !controller->isPreparing(); }, 20000));
        controller->timerForTests().stop();
        source = number;
        host().takeNextTask(LaneId::B);
    }
    DriverHost &host() { return controller->driverHost(source); }
    void run() { useSource(kSourceMapbar); }
    int stepA() const { return controller->lane(LaneId::A).step; }
    int stepB() const { return controller->lane(LaneId::B).step; }
    void setStep(LaneId lane, int step) { host().setStep(lane, step); }
    Watchdog &watchdogA() { return host().watchdog(LaneId::A); }

    // Loads a page into the lane and waits until its main frame's load end was handled.
    void load(BrowserLane &lane, const QString &path)
    {
        LoadWaiter waiter(lane);
        lane.loadUrl(base + path);
        ASSERT_TRUE(waiter.waitMainFrame());
    }
    // Runs a bridge call in the lane's main frame; waits until the lane handled it.
    void call(BrowserLane &lane, const QString &script)
    {
        CallLog calls(lane);
        EXPECT_EQ(evaluate(lane, script).toString(), "success");
        ASSERT_TRUE(calls.waitFor(1)) << script.toStdString();
    }

    TempDir dir;
    LocalHttpServer server;
    QString base;
    QStringList logs;
    QStringList areas; // the search areas the pages offered
    ResultModel grid;
    StatusBoard status;
    FakeClock clock;
    AppSettings settings{dir.path()};
    TaskStore store{dir.file("ziv.db")};
    RecordIntake intake{grid, status, clock, nullptr};
    ScriptedDriver driver;
    int source = kSourceMapbar; // the run's
    QWebEngineProfile profile;  // off the record
    BrowserLane laneA{&profile, BrowserLane::Role::A};
    BrowserLane laneB{&profile, BrowserLane::Role::B};
    std::unique_ptr<RunController> controller;
};

// ---- updateStep ----

struct StepCase {
    const char *name;
    char lane;
    int start;
    const char *text;
    int expected;
};
void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpdateStepTest : public BridgeTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(UpdateStepTest, SetsTheLanesStepAsItsTableSays)
{
    const StepCase &c = GetParam();
    BrowserLane &lane = c.lane == 'A' ? static_cast<BrowserLane &>(laneA) : laneB;
    const LaneId id = c.lane == 'A' ? LaneId::A : LaneId::B;
    run();
    load(lane, "/page");
    setStep(id, c.start);
    call(lane, "app.updateStep(" + jsString(u(c.text)) + ")");
    EXPECT_EQ(controller->lane(id).step, c.expected);
    EXPECT_TRUE(logs.isEmpty()) << logs.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateStepTest,
                         ::testing::Values(StepCase{"IgnoredWhileLaneALoads", 'A', -2, "3", -2},
                                           StepCase{"IgnoredWhileLaneBLoads", 'B', -2, "3", -2},
                                           StepCase{"TrimmedOnLaneA", 'A', 7, " 15 ", 15},
                                           StepCase{"NotTrimmedOnLaneB", 'B', 7, " 15 ", 7},
                                           StepCase{"PlainOnLaneB", 'B', 7, "15", 15},
                                           StepCase{"NegativeOnLaneA", 'A', 7, "-3", -3},
                                           StepCase{"NotANumberOnLaneA", 'A', 7, "abc", 7},
                                           StepCase{"NotANumberOnLaneB", 'B', 7, "abc", 7},
                                           StepCase{"FractionOnLaneA", 'A', 7, "2.5", 7},
                                           StepCase{"EmptyOnLaneA", 'A', 7, "", 7},
                                           StepCase{"EmptyOnLaneB", 'B', 7, "", 7},
                                           StepCase{"TooLargeOnLaneA", 'A', 7, "99999999999", 7}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the other messages ----

TEST_F(BridgeTest, LaneAQueuesSearchAreasListIdsAndPageEndHints)
{
    run();
    load(laneA, "/page");
    call(laneA, u("app.setSearchArea('北京市', 'NA', '东城区', 'NaN', '39.9')"));
    EXPECT_TRUE(areas.isEmpty());
    call(laneA, u("app.setSearchArea('北京市', 'NA', '东城区', '116.3', '39.9')"));
    call(laneA, u("app.setSearchArea('北京市', '朝阳区', '望京', 116.47, 40)"));
    EXPECT_EQ(areas, uList({"北京市@NA@东城区@116.3@39.9", "北京市@朝阳区@望京@116.47@40"}));

    setStep(LaneId::A, 3);
    call(laneA, "app.setListId('')");
    EXPECT_EQ(stepA(), 3);
    call(laneA, "app.setListId('a@@@b')");
    EXPECT_EQ(stepA(), kStepListIdsReceived);
    setStep(LaneId::A, kStepKeepsListIds);
    call(laneA, "app.setListId('a')");
    EXPECT_EQ(stepA(), kStepKeepsListIds);

    // A pager without a next page brings the watchdog's verdict ten ticks nearer.
    const qint64 tick = findSource(kSourceMapbar)->tickInterval.count();
    const qint64 before = watchdogA().stalledMs();
    call(laneA, u("app.checkPageEnd('上一页')"));
    EXPECT_EQ(watchdogA().stalledMs(), before + 10 * tick);
    call(laneA, u("app.checkPageEnd('上一页 下一页')"));
    call(laneA, "app.checkPageEnd('')");
    EXPECT_EQ(watchdogA().stalledMs(), before + 10 * tick);
}

TEST_F(BridgeTest, LaneBIgnoresAllButStepsAndRows)
{
    run();
    load(laneB, "/page");
    setStep(LaneId::A, 3);
    setStep(LaneId::B, 3);
    const qint64 stalled = watchdogA().stalledMs();
    call(laneB, u("app.setSearchArea('北京市', 'NA', '东城区', '116.3', '39.9')"));
    call(laneB, "app.setListId('a')");
    call(laneB, u("app.checkPageEnd('上一页')"));
    EXPECT_TRUE(areas.isEmpty());
    EXPECT_EQ(stepA(), 3);
    EXPECT_EQ(stepB(), 3);
    EXPECT_EQ(watchdogA().stalledMs(), stalled);
}

TEST_F(BridgeTest, RowsCarryTheTaskOfTheirLane)
{
    run();
    load(laneA, "/page");
    load(laneB, "/page");

    call(laneA, u("app.setDataRow('甲店', '13800000001', '东城区一号', 'http://m/p/1', "
                  "116.3 + '', 39.9 + '')"));
    call(laneB, u("app.setDataRow('乙店', '13800000002', '浦东二号', '', '', '')"));
    ASSERT_EQ(grid.rowCount(), 2);
    const ResultModel::Row &a = grid.row(0);
    EXPECT_EQ(a[2], u("甲店"));
    EXPECT_EQ(a[3], "13800000001");
    EXPECT_EQ(a[5], u("东城区一号"));
    EXPECT_EQ(a[6], u("北京市"));
    EXPECT_EQ(a[7], u("酒店 "));
    EXPECT_EQ(a[9], "116.3,39.9");
    EXPECT_EQ(a[10], "http://m/p/1");
    EXPECT_EQ(grid.row(1)[6], u("上海市"));
    EXPECT_EQ(grid.row(1)[7], u("酒店 "));
    EXPECT_EQ(controller->lane(LaneId::A).lastTitle, u("甲店"));
    EXPECT_EQ(controller->lane(LaneId::B).lastTitle, u("乙店"));
    EXPECT_EQ(controller->report().entry(0).accepted, 1);
    EXPECT_EQ(controller->report().entry(1).accepted, 1);

    // A record the intake turns away (no contact data) still counts as the lane's last title;
    // missing arguments arrive as empty texts.
    call(laneA, u("app.setDataRow('丙店')"));
    call(laneB, u("app.setDataRow('丁店', null, undefined)"));
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(controller->lane(LaneId::A).lastTitle, u("丙店"));
    EXPECT_EQ(controller->lane(LaneId::B).lastTitle, u("丁店"));
    EXPECT_EQ(controller->report().entry(0).recordsSeen, 2);
}

TEST_F(BridgeTest, CallsArriveInOrderWithTheirTextsIntact)
{
    const QStringList texts =
        uList({"it's", "say \"hi\"", "back\\slash", "</script><b>", "two\nlines", "tab\there",
               "\u2028sep", "😀中文", "", "${x}", "'); app.updateStep('9"});
    QString script = "var texts = [";
    for (const QString &t : texts)
        script += jsString(t) + ',';
    script += "]; for (var i = 0; i < 200; ++i) app.setDataRow(texts[i % texts.length], "
              "String(i)); 'done'";
    run();
    load(laneA, "/page?frames=1");
    setStep(LaneId::A, 7);
    CallLog calls(laneA);
    EXPECT_EQ(evaluate(laneA, script).toString(), "done");
    // The frame's `app` is its own and reaches the same lane.
    EXPECT_EQ(evaluate(laneA, "frames[0].app.updateStep('8')").toString(), "success");
    ASSERT_TRUE(calls.waitFor(201));
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(calls.name(i), "setDataRow");
        EXPECT_EQ(calls.args(i).value(0), texts[i % texts.size()]) << i;
        EXPECT_EQ(calls.args(i).value(1), QString::number(i));
    }
    EXPECT_EQ(calls.name(200), "updateStep");
    EXPECT_EQ(stepA(), 8);
    // The records one script handed over are one list: one result page.
    EXPECT_EQ(controller->report().entry(0).pages, 1);
    EXPECT_EQ(controller->report().entry(0).recordsSeen, 200);
}

TEST_F(BridgeTest, ConsoleLinesWithoutTheTokenAreNoCalls)
{
    run();
    load(laneA, "/page");
    setStep(LaneId::A, 7);
    CallLog calls(laneA);
    evaluate(laneA, "console.log('[\"updateStep\",\"9\"]'); console.log('x' + "
                    "JSON.stringify(['updateStep', '9'])); app.updateStep('3')");
    ASSERT_TRUE(calls.waitFor(1));
    test::runEventsFor(100);
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(stepA(), 3);
}

// ---- load ends ----

TEST_F(BridgeTest, EveryFrameLoadEndRaisesStepAWhileBelowOne)
{
    run();
    setStep(LaneId::A, -2);
    LoadWaiter waiter(laneA);
    laneA.loadUrl(base + "/page?frames=3");
    ASSERT_TRUE(waiter.waitMainFrame());
    EXPECT_EQ(waiter.count(false), 3);
    EXPECT_EQ(stepA(), 1);

    // Lane B's load ends raise lane A's counter, never its own.
    setStep(LaneId::A, -2);
    setStep(LaneId::B, -2);
    load(laneB, "/page?frames=1");
    EXPECT_EQ(stepA(), 0);
    EXPECT_EQ(stepB(), -2);

    // A failed load of the main frame is a load end too; the site could not be reached, so
    // the lane's task ends at once as an error that says so.
    setStep(LaneId::A, -1);
    const TaskId task = controller->lane(LaneId::A).task.id;
    QTcpServer closed; // a port nothing listens on
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QSignalSpy finished(&laneA, &Lane::loadFinished);
    LoadWaiter failed(laneA);
    laneA.loadUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    ASSERT_TRUE(failed.waitMainFrame());
    EXPECT_FALSE(finished.last().at(0).toBool());
    EXPECT_EQ(controller->report().entry(task).state, TaskState::Error);
    EXPECT_EQ(controller->report().entry(task).message, u("图吧：无法打开网页（连接被拒绝）"));

    // Without a run, load ends move nothing.
    controller->stop();
    setStep(LaneId::A, -2);
    load(laneA, "/page?frames=1");
    EXPECT_EQ(stepA(), -2);
}

TEST_F(BridgeTest, LaneAKeepsThePageDollarInEveryFrameForBaidu)
{
    useSource(kSourceBaidu);
    load(laneA, "/page?frames=2");
    EXPECT_EQ(evaluate(laneA, "aaa").toString(), "page dollar");
    EXPECT_TRUE(test::waitUntil(
        [&] { return evaluate(laneA, "frames[1].aaa").toString() == "frame dollar"; }, 5000));
    EXPECT_EQ(evaluate(laneA, "typeof libRuns").toString(), "undefined");
}

TEST_F(BridgeTest, LaneARunsTheLibraryInItsMainFrameForAmap)
{
    useSource(kSourceAmap);
    load(laneA, "/page?frames=2");
    // Once for the main frame and once for each sub-frame, always in the main frame.
    EXPECT_TRUE(test::waitUntil([&] { return evaluate(laneA, "libRuns").toInt() == 3; }, 5000));
    EXPECT_EQ(evaluate(laneA, "libText").toString(), u("中文库"));
    EXPECT_EQ(evaluate(laneA, "typeof frames[0].libRuns").toString(), "undefined");
    EXPECT_EQ(evaluate(laneA, "typeof aaa").toString(), "undefined");
    EXPECT_EQ(evaluate(laneA, "$()").toString(), "lib");
}

TEST_F(BridgeTest, LaneBRunsTheLibraryAndSilencesAlertsInEveryFrame)
{
    useSource(kSource360);
    load(laneB, "/page?frames=1");
    EXPECT_EQ(evaluate(laneB, "libRuns").toInt(), 1);
    EXPECT_TRUE(evaluate(laneB, "String(window.alert)").toString().contains("msn"));
    EXPECT_TRUE(
        test::waitUntil([&] { return evaluate(laneB, "frames[0].libRuns").toInt() == 1; }, 5000));
    EXPECT_TRUE(evaluate(laneB, "String(frames[0].alert)").toString().contains("msn"));
    EXPECT_EQ(evaluate(laneB, "typeof aaa").toString(), "undefined");

    // With Sogou the page's `$` is kept first, then the library takes it over.
    useSource(kSourceSogou);
    load(laneB, "/page?frames=1");
    EXPECT_EQ(evaluate(laneB, "aaa").toString(), "page dollar");
    EXPECT_EQ(evaluate(laneB, "$()").toString(), "lib");
    EXPECT_TRUE(test::waitUntil(
        [&] { return evaluate(laneB, "frames[0].aaa").toString() == "frame dollar"; }, 5000));
}

TEST_F(BridgeTest, AMissingLibrarySkipsTheRestOfTheLoadEnd)
{
    QFile::remove(dir.file("libs/jqlite"));
    useSource(kSource360);
    setStep(LaneId::A, -2);
    load(laneB, "/page?frames=1");
    EXPECT_EQ(stepA(), 0);
    EXPECT_FALSE(logs.isEmpty());
    EXPECT_EQ(evaluate(laneB, "typeof libRuns").toString(), "undefined");
    EXPECT_FALSE(evaluate(laneB, "String(window.alert)").toString().contains("msn"));

    // The file is read afresh: once it is back, the next page has it.
    dir.write("libs/jqlite", toGbk(QString::fromUtf8(kLibraryUtf8)));
    load(laneB, "/page");
    EXPECT_EQ(evaluate(laneB, "libRuns").toInt(), 1);

    QFile::remove(dir.file("libs/jqlite"));
    logs.clear();
    useSource(kSourceAmap);
    setStep(LaneId::A, -1);
    load(laneA, "/page");
    EXPECT_EQ(stepA(), 0);
    EXPECT_FALSE(logs.isEmpty());
}

class BlankPageTest : public BridgeTest, public ::testing::WithParamInterface<int> {};

TEST_P(BlankPageTest, IsNotPreparedAndShowsNoScriptError)
{
    // The blank page every lane starts with, and shows between tasks and after a run.
    useSource(GetParam());
    LaneConsole console;
    for (BrowserLane *lane : {&laneA, &laneB}) {
        LoadWaiter waiter(*lane);
        lane->loadUrl("about:blank");
        ASSERT_TRUE(waiter.waitMainFrame());
        EXPECT_EQ(evaluate(*lane, "typeof libRuns").toString(), "undefined");
    }
    // Whatever the page was given would have reported by now; the evaluations above ran after.
    EXPECT_TRUE(console.lines.filter("Uncaught").isEmpty())
        << console.lines.join('|').toStdString();
    EXPECT_TRUE(logs.isEmpty()) << logs.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, BlankPageTest,
                         ::testing::Values(int(kSourceAmap), int(kSource360), int(kSourceBaidu),
                                           int(kSourceSogou), int(kSourceTencent),
                                           int(kSourceMapbar), int(kSourceTianditu)),
                         [](const auto &info) {
                             return findSource(info.param)->name == std::string("360")
                                        ? std::string("map360")
                                        : std::string(findSource(info.param)->name);
                         });

TEST_F(BridgeTest, APageGivenAsTextIsPreparedWhateverItsAddress)
{
    // The AMap host page is shown under "about:blank": it is no blank page.
    useSource(kSourceAmap);
    LoadWaiter waiter(laneA);
    laneA.loadHtml("<html><body>host</body></html>", "about:blank");
    ASSERT_TRUE(waiter.waitMainFrame());
    EXPECT_EQ(evaluate(laneA, "libRuns").toInt(), 1);
}

TEST_F(BridgeTest, APageTextAskedForWhileTheBlankPageLoadsIsPreparedOnceItIsThere)
{
    // A run that starts as the stopped run's blank page loads: the blank page's end may come
    // after the page text was asked for, under the same address. Only the text's own end
    // counts, and the text is prepared.
    useSource(kSourceAmap);
    setStep(LaneId::A, kStepLoading);
    QSignalSpy ends(&laneA, &Lane::loadFinished);
    bool asked = false;
    QObject::connect(laneA.page(), &QWebEnginePage::loadingChanged, &laneA,
                     [&](const QWebEngineLoadingInfo &info) {
                         if (!asked && info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                             asked = true;
                             laneA.loadHtml("<html><body>host</body></html>", "about:blank");
                         }
                     });
    laneA.loadUrl("about:blank");
    ASSERT_TRUE(test::waitUntil([&] { return !ends.isEmpty(); }, 20000));
    // At the load end the lane reports, the page text is there.
    EXPECT_EQ(evaluate(laneA, "document.body ? document.body.textContent : ''").toString(), "host");
    EXPECT_EQ(evaluate(laneA, "libRuns").toInt(), 1);
    EXPECT_EQ(stepA(), kStepLoading + 1);
    EXPECT_EQ(ends.size(), 1);
}

TEST_F(BridgeTest, ALaneWithoutASourceReadsNoLibrary)
{
    // A folder without libs/: a lane that reads the library there says it cannot.
    TempDir empty;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(empty.path()));
    LaneConsole console;
    for (const BrowserLane::Role role : {BrowserLane::Role::A, BrowserLane::Role::B}) {
        BrowserLane lane(&profile, role);
        EXPECT_TRUE(test::waitUntil([&] { return lane.mainFrameLoadEnds() == 1; }, 20000));
        lane.loadUrl(base + "/page?frames=1");
        EXPECT_TRUE(test::waitUntil([&] { return lane.mainFrameLoadEnds() == 2; }, 20000));
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(console.lines.filter("library").isEmpty()) << console.lines.join('|').toStdString();
}

// ---- what the page may not do ----

TEST_F(BridgeTest, DialogsShowNothingAndAnswerAtOnce)
{
    for (BrowserLane *lane : {&laneA, &laneB}) {
        load(*lane, "/dialogs");
        EXPECT_EQ(lane->page()->title(), "done:false:null");
    }
}

TEST_F(BridgeTest, InvalidCertificatesFailThePage)
{
    // A self-signed certificate, made for this test.
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                   "/CN=127.0.0.1", "-keyout", dir.file("key.pem"), "-out", dir.file("cert.pem")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "no openssl to make a certificate";
    httplib::SSLServer https(dir.file("cert.pem").toLocal8Bit().constData(),
                             dir.file("key.pem").toLocal8Bit().constData());
    bool served = false;
    https.Get("/", [&](const httplib::Request &, httplib::Response &res) {
        served = true;
        res.set_content("<html><body>secret</body></html>", "text/html");
    });
    const int port = https.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { https.listen_after_bind(); });

    run();
    setStep(LaneId::A, -1);
    const TaskId task = controller->lane(LaneId::A).task.id;
    QSignalSpy finished(&laneA, &Lane::loadFinished);
    LoadWaiter waiter(laneA);
    laneA.loadUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    const bool ended = waiter.waitMainFrame();
    https.stop();
    thread.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(finished.last().at(0).toBool());
    EXPECT_FALSE(served);
    // The site cannot be trusted: its task ends as an error that says why.
    EXPECT_EQ(controller->report().entry(task).state, TaskState::Error);
    EXPECT_EQ(controller->report().entry(task).message, u("图吧：无法打开网页（证书无效）"));
}

TEST_F(BridgeTest, PagesCountAsVisible)
{
    for (BrowserLane *lane : {&laneA, &laneB}) {
        load(*lane, "/page");
        EXPECT_EQ(evaluate(*lane, "document.visibilityState").toString(), "visible");
    }
}

TEST_F(BridgeTest, LaneAResourceRequestsReachTheHook)
{
    QStringList requested;
    laneA.setResourceRequestHook([&](const QUrl &url) { requested.append(url.path()); });
    load(laneA, "/page?frames=1");
    EXPECT_TRUE(requested.contains("/page"));
    EXPECT_TRUE(requested.contains("/frame"));
    EXPECT_TRUE(requested.contains("/pixel.png"));
    laneA.setResourceRequestHook({});
}

} // namespace
