// The 360, Sogou and Mapbar drivers and lane B's task cycle, against recording lanes: the steps,
// the exact scripts and addresses they send, lane B's watchdog and task taking, and the joint
// end of the two-lane runs (the browser itself is exercised by the browser tests).
#include "sources/browser/LaneBCycle.h"
#include "sources/browser/Map360Driver.h"
#include "sources/browser/MapbarDriver.h"
#include "sources/browser/SogouDriver.h"

#include "../collection/DriverRig.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace torvane;
using namespace torvane::test;

namespace {

const char *const k360 = "http://127.0.0.1:9360";
const char *const kSogou = "http://127.0.0.1:9400";
const char *const kMapbar = "http://127.0.0.1:9600";

// A keyword that would end a string and run code if it were put into a script as it is.
const char *const kKeyword = "酒\"店');alert(1);//\\";
// The same, as the scripts must carry it inside a string.
const char *const kKeywordInScript = R"js(酒\"店\');alert(1);//\\)js";
// Lane B's task, with quotes in the city too.
const char *const kLaneBCity = "上'海\"市";
const char *const kLaneBCityInScript = R"js(上\'海\"市)js";

const char *const kLibrary = "/*library*/";

// The scripts as the pages must get them.
const char *const k360Scrape =
    R"js($("div.list_item_details").each( function(){ var t=$(this).find("h4[class='list_item_title']")[0];var a=$(this).find("p[class^='list_item_address']")[0];var p=$(this).find("p[class^='poi_address']")[0];var title="";var addr="";var phone="";if(t){title=t.innerText};  if(p){phone=p.innerText};  if(a){addr=a.innerText}; app.setDataRow(title,phone,addr,"","","");});  )js";
const char *const k360PageTurn =
    R"js($("div.show-all-poi").click(); $("div[class='list_page'] a").each(function(){if(this.innerText=="下一页"){ this.click(); return false;}});)js";
// A page without the library is left as it is, and the search waits for the library.
const char *const kSogouTakeLibrary =
    R"js(if(!$j&&window.$&&$.noConflict){var $j=$.noConflict();    $=aaa;})js";
const char *const kSogouAskForLibrary = R"js(if(!$j){app.updateStep("20");};)js";
const char *const kSogouScrape =
    R"js(if($j("#searchResult div.morebtn").length>0){$j("#searchResult div.morebtn").click();}else {$j("#searchResult div.rstOne").each( function(){ var t=$j(this).find("div[class='title']")[0];var a=$j(this).find(".address.apfloat.apright")[0];var p=$j(this).find(".phone.apfloat.apright")[0];var title="";var addr="";var phone="";if(t){title=t.firstChild.innerText;}if(p){phone=p.innerText};if(a){addr=a.innerText}; app.setDataRow(title,phone,addr,"","","");}); app.updateStep("4");  })js";
const char *const kSogouNextPage =
    R"js(if($j("#nextpage").length>0){   $j("#nextpage").click();app.updateStep("3");   }else if($j("#prepage").length>0){app.updateStep("9");})js";
const char *const kMapbarScrape =
    R"js($("#olResult li").each( function(){ var t=$(this).find("h2 a")[0];var a=$(this).find("p").last().prev().prev();var p=$(this).find("p").last().prev(); var s=$(this).find("h2 a")[1];var title="";var addr="";var phone="";var src="";if(t){title=t.innerText;};  if(p){phone=p.text()};  if(a){addr=a.text()}; if(s){src=s.href};app.setDataRow(title,phone,addr,src,"","");}); )js";
const char *const kMapbarPageTurn =
    R"js( $("div#pnBar a").each(function(){if(this.innerText==">"){ this.click(); app.updateStep("1"); return false;}}); )js";

QString script(const QString &text)
{
    return QStringLiteral("script ") + text;
}
QString script(const char *text)
{
    return script(u(text));
}

// The 360 search for a task whose texts are already escaped.
QString search360(const QString &city, const QString &area, const QString &keyword)
{
    return script(u("$(\"#keywordTxt\").val(\"") + city + u' ' + area + u' ' + keyword +
                  u(" \"); $(\"#searchButton\").click(); app.updateStep(\"3\");"));
}

QString sogouCity(const QString &city)
{
    return script(u("if(typeof $j===\"function\"){$j(\"#query\").val(\"") + city +
                  u("\"); $j(\"#map_submit\").click();app.updateStep(\"21\");}"));
}

QString sogouCityCheck(const QString &city, const QString &area, const QString &keyword)
{
    // An empty or missing city box is no city: the real search waits for a named one.
    return script(u("var city=$j(\"#cityBox\").text(); if(city&&\"") + city +
                  u("\".lastIndexOf(city)>=0){ $j(\"#query\").val(\"") + area + u' ' + keyword +
                  u(" \"); $j(\"#map_submit\").click(); app.updateStep(\"3\");    }else{  "
                    "$j(\"#query\").val(\"") +
                  city + u' ' + area + u' ' + keyword +
                  u(" \"); $j(\"#map_submit\").click();  };"));
}

class PageDriversTest : public ::testing::Test, protected DriverRig {
protected:
    PageDriversTest()
    {
        open({{"map360", k360}, {"sogou", kSogou}, {"mapbar", kMapbar}});
        controller->setLog([this](const QString &line) { logLines.append(line); });
        readLibrary = [this] {
            if (libraryMissing)
                throw std::runtime_error("cannot read libs/jqlite");
            return u(kLibrary);
        };
        tobj360 = std::make_unique<Map360Driver>(context());
        sogou = std::make_unique<SogouDriver>(context());
        mapbar = std::make_unique<MapbarDriver>(context());
        add(kSource360, *tobj360);
        add(kSourceSogou, *sogou);
        add(kSourceMapbar, *mapbar);
    }

    // Starts a run; the test ticks by hand, and the lane calls of the start are forgotten.
    void start(int source, const char *cities, const char *keywords = kKeyword)
    {
        const StartResult result = DriverRig::start(source, u(cities), u(keywords));
        ASSERT_TRUE(result.started()) << result.message.toStdString();
        controller->timer().stop();
        laneA.calls.clear();
        laneB.calls.clear();
    }

    // The queue holds exactly these task keys.
    void queue(const QStringList &keys)
    {
        store->clearQueue();
        store->enqueue(controller->input().source->number, keys);
    }

    // Lane B works on a task of its own.
    void giveLaneBTask(int step)
    {
        progressB().task.city = u(kLaneBCity);
        progressB().task.area = u("浦东新区");
        progressB().task.keyword = u(kKeyword);
        progressB().step = step;
    }

    bool detectDead(int source, int limit) { return cycleOf(source).checkStall(limit); }
    void completedQuery(int source) { cycleOf(source).completedQuery(); }
    LaneBCycle &cycleOf(int source)
    {
        return source == kSource360 ? tobj360->laneBCycle() : sogou->laneBCycle();
    }
    const LaneBCycle &cycle(int source) { return cycleOf(source); }
    // Lane B's main frame finished loading `url`.
    void laneBLoaded(const QString &url) { Q_EMIT laneB.loadFinished(true, QUrl(url)); }
    static int deadLimit(int source)
    {
        return source == kSource360 ? Map360Driver::kDeadLimit : SogouDriver::kDeadLimit;
    }
    static QString startPage(int source)
    {
        return source == kSource360 ? u(k360) + u("/old") : u(kSogou) + u("/");
    }

    std::unique_ptr<Map360Driver> tobj360;
    std::unique_ptr<SogouDriver> sogou;
    std::unique_ptr<MapbarDriver> mapbar;
    bool libraryMissing = false;
    QStringList logLines;
};

const char *sourceName(int source)
{
    return source == kSource360 ? "360" : "Sogou";
}

// ---- lane B's watchdog ----

struct LaneBWatchdogCase {
    const char *name;
    int source;
    int stepB;
    int checksUntilFired;
};
void PrintTo(const LaneBWatchdogCase &c, std::ostream *os)
{
    *os << c.name;
}

class LaneBWatchdogTest : public PageDriversTest,
                          public ::testing::WithParamInterface<LaneBWatchdogCase> {};

TEST_P(LaneBWatchdogTest, FiresAtTheRightCheckAndOnly360TakesTheNextTaskItself)
{
    const LaneBWatchdogCase &c = GetParam();
    start(c.source, "北京市");
    queue({u("广州市@@@@@@酒店")});
    if (c.stepB == -2)
        progressB().step = -2; // no task taken yet
    else
        giveLaneBTask(c.stepB);
    const QString cityBefore = progressB().task.city;
    const int limit = deadLimit(c.source);
    for (int i = 1; i < c.checksUntilFired; ++i)
        ASSERT_FALSE(detectDead(c.source, limit)) << "check " << i;
    EXPECT_TRUE(detectDead(c.source, limit));
    EXPECT_EQ(progressB().deadCount, 0);
    EXPECT_EQ(progressB().idleTicks, 0);
    if (c.source == kSource360) {
        EXPECT_EQ(progressB().task.city, u("广州市"));
        EXPECT_EQ(progressB().step, 1);
    } else {
        EXPECT_EQ(progressB().task.city, cityBefore); // its driver moves on
        EXPECT_EQ(progressB().step, c.stepB);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, LaneBWatchdogTest,
    ::testing::Values(LaneBWatchdogCase{"Limit4OnTheFifthUnchangedCheck", kSource360, 3, 5},
                      LaneBWatchdogCase{"Limit9OnTheTenthUnchangedCheck", kSourceSogou, 3, 10},
                      LaneBWatchdogCase{"IdleLaneOnTheTwelfth360", kSource360, 0, 12},
                      LaneBWatchdogCase{"NotStartedLaneOnTheTwelfthSogou", kSourceSogou, -2, 12}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, ANewLaneBTitleStartsTheCountAgain)
{
    start(kSource360, "北京市");
    giveLaneBTask(3);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(tobj360->laneBCycle().checkStall(4));
    progressB().lastTitle = u("新店");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(tobj360->laneBCycle().checkStall(4)) << i;
    EXPECT_TRUE(tobj360->laneBCycle().checkStall(4));
}

TEST_F(PageDriversTest, AFreshLaneBTaskIsNotCutShortByTheLastTasksCount)
{
    start(kSourceSogou, "北京市");
    queue({u("广州市@@@@@@酒店")});
    giveLaneBTask(3);
    for (int i = 0; i < 6; ++i)
        sogou->laneBCycle().checkStall(SogouDriver::kDeadLimit);
    progressB().idleTicks = 5;
    sogou->laneBCycle().completedQuery(); // the last page ended the task, the watchdog did not
    EXPECT_EQ(progressB().deadCount, 0);
    EXPECT_EQ(progressB().idleTicks, 0);
    progressB().step = 3;
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(sogou->laneBCycle().checkStall(SogouDriver::kDeadLimit)) << i;
    EXPECT_TRUE(sogou->laneBCycle().checkStall(SogouDriver::kDeadLimit));
}

// ---- taking lane B's next task ----

struct TakeTaskCase {
    const char *name;
    int source;
    const char *key; // nullptr: the queue is empty
    int stepA;
    std::vector<const char *> task; // city, area, keyword; empty: none taken
    bool stillRunning;
};
void PrintTo(const TakeTaskCase &c, std::ostream *os)
{
    *os << c.name;
}

class TakeTaskTest : public PageDriversTest, public ::testing::WithParamInterface<TakeTaskCase> {};

TEST_P(TakeTaskTest, TakesTheNextKeyOrEndsLaneB)
{
    const TakeTaskCase &c = GetParam();
    start(c.source, "北京市");
    queue(c.key ? QStringList{u(c.key)} : QStringList{});
    giveLaneBTask(3);
    progressA().step = c.stepA;
    status.setStatus("x");
    const int tasksBefore = controller->progress().tasksStarted;

    completedQuery(c.source);

    EXPECT_EQ(controller->isRunning(), c.stillRunning);
    if (c.task.empty()) {
        EXPECT_EQ(progressB().task.city, "");
        EXPECT_EQ(progressB().task.area, "");
        EXPECT_EQ(progressB().task.keyword, "");
        EXPECT_EQ(progressB().step, 999);
        EXPECT_EQ(controller->progress().tasksStarted, tasksBefore);
        if (c.stillRunning) {
            EXPECT_TRUE(laneB.calls.isEmpty());
        }
        return;
    }
    EXPECT_EQ(progressB().task.city, u(c.task[0]));
    EXPECT_EQ(progressB().task.area, u(c.task[1]));
    EXPECT_EQ(progressB().task.keyword, u(c.task[2]));
    EXPECT_EQ(progressB().step, 1);
    EXPECT_EQ(controller->progress().tasksStarted, tasksBefore + 1);
    EXPECT_EQ(controller->progress().lastTaskTaken.city, u(c.task[0]));
    // 360 shows lane A's task, which goes on; Sogou leaves the status alone.
    EXPECT_EQ(status.status(),
              c.source == kSource360 ? u("正在采集：北京市 ") + u(kKeyword) : u("x"));
    // Lane B's own page, after a blank page and the pause; its ticks wait meanwhile.
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    EXPECT_TRUE(cycle(c.source).waiting());
    controller->tick();
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + startPage(c.source));
    // ... and then for that page: a late load end of the blank page is not it.
    EXPECT_TRUE(cycle(c.source).waiting());
    laneBLoaded("about:blank");
    EXPECT_TRUE(cycle(c.source).waiting());
    laneBLoaded(startPage(c.source));
    EXPECT_FALSE(cycle(c.source).waiting());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakeTaskTest,
    ::testing::Values(
        TakeTaskCase{"Map360District",
                     kSource360,
                     "广州市@@@天河区@@@餐饮",
                     3,
                     {"广州市", "天河区", "餐饮"},
                     true},
        TakeTaskCase{
            "SogouWholeCity", kSourceSogou, "广州市@@@@@@餐饮", 3, {"广州市", "", "餐饮"}, true},
        TakeTaskCase{"Map360EmptyQueueWhileLaneAWorks", kSource360, nullptr, 3, {}, true},
        TakeTaskCase{"SogouEmptyQueueWhileLaneAWorks", kSourceSogou, nullptr, 3, {}, true},
        TakeTaskCase{"Map360EmptyQueueAfterLaneA", kSource360, nullptr, 999, {}, false},
        TakeTaskCase{"SogouEmptyQueueAfterLaneA", kSourceSogou, nullptr, 999, {}, false},
        TakeTaskCase{"Map360MalformedKey", kSource360, "broken@@@key", 3, {}, true},
        TakeTaskCase{"SogouMalformedKeyAfterLaneA", kSourceSogou, "a@@@b@@@c@@@d", 999, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, AStopDuringLaneBsPauseLoadsNoPage)
{
    start(kSource360, "北京市");
    queue({u("广州市@@@@@@酒店")});
    tobj360->laneBCycle().completedQuery();
    controller->stop();
    QTest::qWait(250);
    EXPECT_EQ(laneB.calls, (QStringList{"url about:blank", "url about:blank"}));
    EXPECT_FALSE(tobj360->laneBCycle().waiting());
}

// ---- the joint end of a two-lane run ----

struct JointEndCase {
    const char *name;
    int source;
    int stepB;           // lane B's step when lane A finds the queue empty
    int ticksUntilEnded; // until lane B's task ends
};
void PrintTo(const JointEndCase &c, std::ostream *os)
{
    *os << c.name;
}

class JointEndTest : public PageDriversTest, public ::testing::WithParamInterface<JointEndCase> {};

TEST_P(JointEndTest, TheRunGoesOnUntilLaneBsTaskEnds)
{
    const JointEndCase &c = GetParam();
    start(c.source, "北京市");
    giveLaneBTask(c.stepB);
    controller->advanceToNextTask(); // lane A's task ends and the queue is empty
    EXPECT_EQ(progressA().step, 999);
    EXPECT_TRUE(controller->isRunning());
    for (int tick = 1; tick < c.ticksUntilEnded; ++tick) {
        controller->tick();
        ASSERT_TRUE(controller->isRunning()) << "tick " << tick;
        ASSERT_EQ(progressB().step, c.stepB) << "tick " << tick;
    }
    controller->tick();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(progressB().step, 999);
    EXPECT_EQ(status.status(), u("已完成"));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, JointEndTest,
    ::testing::Values(JointEndCase{"Map360WatchdogEndsLaneBsTask", kSource360, 3, 5},
                      JointEndCase{"SogouWatchdogEndsLaneBsTask", kSourceSogou, 3, 10},
                      JointEndCase{"SogouLaneBOnItsLastPage", kSourceSogou, 9, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, SogouRunWhoseLaneBNeverStartedEndsWithLaneA)
{
    start(kSourceSogou, "北京市");
    progressA().step = 9; // the last page of the only task
    controller->tick();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(progressB().step, -2);
}

TEST_F(PageDriversTest, LaneAStopsTheRunWhenLaneBRanOutFirst)
{
    for (int source : {kSource360, kSourceSogou}) {
        start(source, "北京市\n上海市");
        queue({});
        completedQuery(source);
        EXPECT_EQ(progressB().step, 999) << sourceName(source);
        EXPECT_TRUE(controller->isRunning()) << sourceName(source);
        controller->advanceToNextTask();
        EXPECT_FALSE(controller->isRunning()) << sourceName(source);
    }
}

TEST_F(PageDriversTest, BothLanesTakeEveryTaskOnceFromTheOneQueue)
{
    start(kSource360, "北京市\n上海市\n广州市\n深圳市", "酒店");
    QStringList laneATasks{progressA().task.city}, laneBTasks;
    controller->tick(); // lane B's first tick takes a task
    laneBTasks.append(progressB().task.city);
    controller->advanceToNextTask();
    laneATasks.append(progressA().task.city);
    tobj360->laneBCycle().completedQuery();
    laneBTasks.append(progressB().task.city);
    controller->advanceToNextTask(); // nothing left for lane A; lane B still works
    EXPECT_EQ(progressA().step, 999);
    EXPECT_TRUE(controller->isRunning());
    tobj360->laneBCycle().completedQuery();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(laneATasks, uList({"北京市", "广州市"}));
    EXPECT_EQ(laneBTasks, uList({"上海市", "深圳市"}));
    EXPECT_EQ(controller->progress().tasksStarted, 4);
}

// ---- 360 ----

struct StepCase {
    const char *name;
    int source;
    bool laneB;
    int step;
    std::vector<QString> scripts; // the calls on the lane, in order
    int stepAfter;
};
void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

class DriverStepTest : public PageDriversTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(DriverStepTest, SendsTheStepsScripts)
{
    const StepCase &c = GetParam();
    start(c.source, "北京市");
    giveLaneBTask(c.laneB ? c.step : 3);
    if (!c.laneB)
        progressA().step = c.step;
    if (c.source == kSource360)
        c.laneB ? tobj360->tickLaneB() : tobj360->tickLaneA();
    else
        c.laneB ? sogou->tickLaneB() : sogou->tickLaneA();
    const RecordingLane &used = c.laneB ? laneB : laneA;
    const RecordingLane &other = c.laneB ? laneA : laneB;
    EXPECT_EQ(used.calls, QStringList(c.scripts.begin(), c.scripts.end()));
    EXPECT_TRUE(other.calls.isEmpty());
    EXPECT_EQ(c.laneB ? progressB().step : progressA().step, c.stepAfter);
}

const QString kLaneASearch360 = search360(u("北京市"), "", u(kKeywordInScript));
const QString kLaneBSearch360 =
    search360(u(kLaneBCityInScript), u("浦东新区"), u(kKeywordInScript));

INSTANTIATE_TEST_SUITE_P(
    Map360, DriverStepTest,
    ::testing::Values(
        StepCase{"LaneALoading", kSource360, false, kStepLoading, {}, kStepLoading},
        StepCase{"LaneAHalfLoaded", kSource360, false, -1, {}, -1},
        StepCase{"LaneALoadedWholeCity", kSource360, false, 0, {kLaneASearch360}, 0},
        StepCase{"LaneANewTask", kSource360, false, kStepNewTask, {kLaneASearch360}, kStepNewTask},
        StepCase{"LaneAScrape",
                 kSource360,
                 false,
                 Map360Driver::kStepScrape,
                 {script(k360Scrape), script(k360PageTurn)},
                 Map360Driver::kStepScrape},
        StepCase{"LaneANoTaskLeft", kSource360, false, kStepNoTaskLeft, {}, kStepNoTaskLeft},
        StepCase{"LaneBNewTask", kSource360, true, kStepNewTask, {kLaneBSearch360}, kStepNewTask},
        StepCase{"LaneBLoaded", kSource360, true, 0, {kLaneBSearch360}, 0},
        StepCase{"LaneBScrape",
                 kSource360,
                 true,
                 Map360Driver::kStepScrape,
                 {script(k360Scrape), script(k360PageTurn)},
                 Map360Driver::kStepScrape}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, Map360LaneBTakesItsFirstTaskOnTheFirstTick)
{
    start(kSource360, "北京市\n上海市");
    controller->tick();
    EXPECT_EQ(progressB().task.city, u("上海市"));
    EXPECT_EQ(progressB().step, 1);
    EXPECT_TRUE(laneA.calls.isEmpty()); // lane A's page is still loading
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + u(k360) + "/old");
    controller->tick(); // the page has not loaded yet
    EXPECT_EQ(laneB.calls.size(), 2);
    laneBLoaded(u(k360) + "/old");
    controller->tick();
    EXPECT_EQ(laneB.calls.mid(2), QStringList{search360(u("上海市"), "", u(kKeywordInScript))});
}

TEST_F(PageDriversTest, Map360WatchdogsEndATaskWithoutAnotherScrapeOfTheOldPage)
{
    start(kSource360, "北京市\n上海市\n广州市");
    giveLaneBTask(3);
    progressA().step = 3;
    for (int tick = 1; tick <= 4; ++tick) {
        tobj360->tickLaneA();
        tobj360->tickLaneB();
    }
    EXPECT_EQ(laneA.calls.size(), 8);
    EXPECT_EQ(laneB.calls.size(), 8);
    laneA.calls.clear();
    laneB.calls.clear();
    tobj360->tickLaneA(); // the fifth check without a new title
    tobj360->tickLaneB();
    EXPECT_EQ(progressA().task.city, u("上海市"));
    EXPECT_EQ(progressB().task.city, u("广州市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, Map360RecordsLoseTheListsDecorations)
{
    start(kSource360, "北京市");
    intake->offer(Record{u("好运酒店 - 详情>>"), "13800138000", u("地址：天河路1号"), u("北京市"),
                         u("酒店 "), "", "", ""});
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.cell(0, 2), u("好运酒店"));
    EXPECT_EQ(grid.cell(0, 5), u("天河路1号"));
}

// ---- Sogou ----

const std::vector<QString> kLaneACityScripts{script(kSogouTakeLibrary), script(kSogouAskForLibrary),
                                             sogouCity(u("北京市"))};
const std::vector<QString> kLaneBCityScripts{script(kSogouTakeLibrary), script(kSogouAskForLibrary),
                                             sogouCity(u(kLaneBCityInScript))};

INSTANTIATE_TEST_SUITE_P(
    Sogou, DriverStepTest,
    ::testing::Values(
        StepCase{"LaneALoading", kSourceSogou, false, kStepLoading, {}, kStepLoading},
        StepCase{"LaneAAfterOneLoadEnd", kSourceSogou, false, -1, kLaneACityScripts, -1},
        StepCase{"LaneALoaded", kSourceSogou, false, 0, kLaneACityScripts, 0},
        StepCase{"LaneANewTask", kSourceSogou, false, kStepNewTask, kLaneACityScripts,
                 kStepNewTask},
        StepCase{"LaneAInjectsTheLibrary",
                 kSourceSogou,
                 false,
                 SogouDriver::kStepNeedsLibrary,
                 {script(kLibrary)},
                 kStepNewTask},
        // A whole-city task searches for a blank, the keyword and a blank.
        StepCase{"LaneACityCheck",
                 kSourceSogou,
                 false,
                 SogouDriver::kStepCityCheck,
                 {sogouCityCheck(u("北京市"), "", u(kKeywordInScript))},
                 SogouDriver::kStepCityCheck},
        StepCase{"LaneAScrape",
                 kSourceSogou,
                 false,
                 SogouDriver::kStepScrape,
                 {script(kSogouScrape)},
                 SogouDriver::kStepScrape},
        StepCase{"LaneANextPage",
                 kSourceSogou,
                 false,
                 SogouDriver::kStepNextPage,
                 {script(kSogouNextPage)},
                 SogouDriver::kStepNextPage},
        StepCase{"LaneANoTaskLeft", kSourceSogou, false, kStepNoTaskLeft, {}, kStepNoTaskLeft},
        StepCase{"LaneBNewTask", kSourceSogou, true, kStepNewTask, kLaneBCityScripts, kStepNewTask},
        StepCase{"LaneBInjectsTheLibrary",
                 kSourceSogou,
                 true,
                 SogouDriver::kStepNeedsLibrary,
                 {script(kLibrary)},
                 kStepNewTask},
        StepCase{"LaneBCityCheck",
                 kSourceSogou,
                 true,
                 SogouDriver::kStepCityCheck,
                 {sogouCityCheck(u(kLaneBCityInScript), u("浦东新区"), u(kKeywordInScript))},
                 SogouDriver::kStepCityCheck},
        StepCase{"LaneBScrape",
                 kSourceSogou,
                 true,
                 SogouDriver::kStepScrape,
                 {script(kSogouScrape)},
                 SogouDriver::kStepScrape},
        StepCase{"LaneBNextPage",
                 kSourceSogou,
                 true,
                 SogouDriver::kStepNextPage,
                 {script(kSogouNextPage)},
                 SogouDriver::kStepNextPage}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, SogouEndStepTakesTheNextTaskOnEitherLane)
{
    start(kSourceSogou, "北京市\n上海市\n广州市");
    progressA().step = 9;
    sogou->tickLaneA();
    EXPECT_EQ(progressA().task.city, u("上海市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    giveLaneBTask(9);
    sogou->tickLaneB();
    EXPECT_EQ(progressB().task.city, u("广州市"));
    EXPECT_EQ(progressB().step, 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, SogouLaneBAtTheCityCheckWithoutACityTakesTheNextTask)
{
    start(kSourceSogou, "北京市\n上海市");
    giveLaneBTask(21);
    progressB().task.city.clear();
    sogou->tickLaneB();
    EXPECT_EQ(progressB().task.city, u("上海市"));
    EXPECT_EQ(progressB().step, 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, SogouLaneBTakesItsFirstTaskAfterTwelveIdleTicks)
{
    start(kSourceSogou, "北京市\n上海市");
    for (int tick = 1; tick <= 11; ++tick)
        sogou->tickLaneB();
    EXPECT_EQ(progressB().step, -2);
    EXPECT_TRUE(laneB.calls.isEmpty());
    sogou->tickLaneB();
    EXPECT_EQ(progressB().task.city, u("上海市"));
    EXPECT_EQ(progressB().step, 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + u(kSogou) + "/");
    laneBLoaded(u(kSogou) + "/");
    sogou->tickLaneB();
    EXPECT_EQ(laneB.calls.mid(2),
              (QStringList{script(kSogouTakeLibrary), script(kSogouAskForLibrary),
                           sogouCity(u("上海市"))}));
}

TEST_F(PageDriversTest, SogouLaneAWatchdogEndsTheTaskInTheTickItFires)
{
    start(kSourceSogou, "北京市\n上海市");
    progressA().step = 3;
    for (int tick = 1; tick <= 9; ++tick)
        sogou->tickLaneA();
    EXPECT_EQ(laneA.calls.size(), 9);
    laneA.calls.clear();
    sogou->tickLaneA();
    EXPECT_EQ(progressA().task.city, u("上海市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, SogouTaskGivenUpAtTheCityCheckSaysTheMapNeverShowedItsCity)
{
    start(kSourceSogou, "北京市\n上海市\n广州市");
    giveLaneBTask(SogouDriver::kStepCityCheck);
    progressA().step = SogouDriver::kStepCityCheck;
    for (int tick = 1; tick <= SogouDriver::kDeadLimit + 1; ++tick)
        controller->tick();
    EXPECT_EQ(progressA().task.city, u("上海市"));
    EXPECT_EQ(progressB().task.city, u("广州市"));
    EXPECT_EQ(controller->progress().problemCount, 2);
    EXPECT_EQ(controller->progress().lastProblem,
              u("搜狗地图：地图没有显示任务的城市（") + u(kLaneBCity) + u("）"));

    // A task given up while it scraped searched in its city: nothing to say.
    progressA().step = SogouDriver::kStepScrape;
    for (int tick = 1; tick <= SogouDriver::kDeadLimit + 1; ++tick)
        sogou->tickLaneA();
    EXPECT_EQ(progressA().step, 999);
    EXPECT_EQ(controller->progress().problemCount, 2);
}

TEST_F(PageDriversTest, SogouWithoutTheLibraryWaitsAtItsStep)
{
    start(kSourceSogou, "北京市");
    libraryMissing = true;
    progressA().step = 20;
    giveLaneBTask(20);
    controller->tick();
    EXPECT_EQ(progressA().step, 20);
    EXPECT_EQ(progressB().step, 20);
    EXPECT_TRUE(laneA.calls.isEmpty());
    EXPECT_TRUE(laneB.calls.isEmpty());
    EXPECT_TRUE(logLines.contains(u("library: cannot read libs/jqlite")));
    EXPECT_TRUE(controller->isRunning());
}

// ---- Mapbar ----

struct FragmentCase {
    const char *name;
    const char *city;
    const char *area;
    const char *keyword;
    const char *fragment;
};
void PrintTo(const FragmentCase &c, std::ostream *os)
{
    *os << c.name;
}

class MapbarAddressTest : public PageDriversTest,
                          public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(MapbarAddressTest, PutsTheQueryIntoTheFragment)
{
    const FragmentCase &c = GetParam();
    progressA().task.city = u(c.city);
    progressA().task.area = u(c.area);
    progressA().task.keyword = u(c.keyword);
    EXPECT_EQ(mapbar->searchAddress(), u(kMapbar) + u("/search/") + u(c.fragment));
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, MapbarAddressTest,
    ::testing::Values(
        FragmentCase{"WholeCity", "杭州市", "", "酒店", "#c=杭州市&k=酒店&pn=1&rn=10&wf=ls"},
        FragmentCase{"District", "杭州市", "西湖区", "酒店",
                     "#c=杭州市&k=西湖区酒店&pn=1&rn=10&wf=ls"},
        // Quotes, & = # % and blanks cannot add, split or end a pair.
        FragmentCase{"TextsThatWouldBreakThePairs", "杭州市&k=x", "西湖区", "B&B \"酒店'#=%",
                     "#c=杭州市%26k%3Dx&k=西湖区B%26B%20%22酒店%27%23%3D%25&pn=1&rn=10&wf=ls"}),
    [](const auto &info) { return std::string(info.param.name); });

struct MapbarStepCase {
    const char *name;
    int stepA;
    bool opensTheSearch; // else scrapes and turns the page
    bool sendsNothing;
};
void PrintTo(const MapbarStepCase &c, std::ostream *os)
{
    *os << c.name;
}

class MapbarStepTest : public PageDriversTest,
                       public ::testing::WithParamInterface<MapbarStepCase> {};

TEST_P(MapbarStepTest, OpensTheSearchOrScrapes)
{
    const MapbarStepCase &c = GetParam();
    start(kSourceMapbar, "杭州市", "酒店");
    progressA().step = c.stepA;
    controller->tick();
    if (c.opensTheSearch) {
        EXPECT_EQ(laneA.calls, QStringList{"url " + u(kMapbar) +
                                           u("/search/#c=杭州市&k=酒店&pn=1&rn=10&wf=ls")});
        EXPECT_EQ(progressA().step, -1);
    } else if (c.sendsNothing) {
        EXPECT_TRUE(laneA.calls.isEmpty());
        EXPECT_EQ(progressA().step, c.stepA);
    } else {
        EXPECT_EQ(laneA.calls, (QStringList{script(kMapbarScrape), script(kMapbarPageTurn)}));
        EXPECT_EQ(progressA().step, c.stepA);
    }
    EXPECT_TRUE(laneB.calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MapbarStepTest,
    ::testing::Values(MapbarStepCase{"RunStart", kStepLoading, true, false},
                      MapbarStepCase{"TaskChange", MapbarDriver::kStepBlank, true, false},
                      MapbarStepCase{"BlankPageLoaded", -3, true, false},
                      MapbarStepCase{"Opened", MapbarDriver::kStepOpened, false, false},
                      MapbarStepCase{"Loaded", 0, false, false},
                      MapbarStepCase{"NextPageAsked", kStepNewTask, false, false},
                      MapbarStepCase{"Unused", 2, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, MapbarWatchdogEndsATaskAndTheNextTickOpensTheNextSearch)
{
    start(kSourceMapbar, "杭州市\n宁波市", "酒店");
    progressA().step = 1;
    for (int tick = 1; tick <= 5; ++tick)
        mapbar->tickLaneA();
    EXPECT_EQ(laneA.calls.size(), 10);
    laneA.calls.clear();
    mapbar->tickLaneA(); // the sixth check without a new title
    EXPECT_EQ(progressA().task.city, u("宁波市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return progressA().step == -4; }, 2000));
    controller->tick();
    EXPECT_EQ(laneA.calls.mid(1),
              QStringList{"url " + u(kMapbar) + u("/search/#c=宁波市&k=酒店&pn=1&rn=10&wf=ls")});
    EXPECT_EQ(progressA().step, -1);
}

} // namespace
