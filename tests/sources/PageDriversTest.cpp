// The 360, Sogou and Mapbar drivers and lane B's task cycle, against recording lanes: the steps,
// the exact scripts and addresses they send, lane B's watchdog and task taking, and the joint
// end of the two-lane runs (the browser itself is exercised by the browser tests).
#include "sources/browser/LaneBCycle.h"
#include "sources/browser/Map360Source.h"
#include "sources/browser/MapbarSource.h"
#include "sources/browser/SogouSource.h"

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
const char *const kSogouTakeLibrary = R"js(if(!$j){var $j=$.noConflict();    $=aaa;})js";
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
    return script(u("$j(\"#query\").val(\"") + city +
                  u("\"); $j(\"#map_submit\").click();app.updateStep(\"21\");"));
}

QString sogouCityCheck(const QString &city, const QString &area, const QString &keyword)
{
    return script(u("var city=$j(\"#cityBox\").text(); if(\"") + city +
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
        tobj360 = std::make_unique<TOBJ360>(context(), laneA, laneB, &status);
        sogou = std::make_unique<TOBJSogou>(context(), laneA, laneB, [this] {
            if (libraryMissing)
                throw std::runtime_error("cannot read libs/jqlite");
            return u(kLibrary);
        });
        tuba = std::make_unique<TOBJTuba>(context(), laneA);
        controller->registerDriver(kSource360, tobj360.get());
        controller->registerDriver(kSourceSogou, sogou.get());
        controller->registerDriver(kSourceMapbar, tuba.get());
    }

    // Starts a run; the test ticks by hand, and the lane calls of the start are forgotten.
    void start(int source, const char *cities, const char *keywords = kKeyword)
    {
        host.form.source = source;
        host.form.cityText = u(cities);
        host.form.keywordText = u(keywords);
        controller->caijiClick();
        ASSERT_TRUE(controller->isRunning());
        controller->timer1().stop();
        laneA.calls.clear();
        laneB.calls.clear();
    }

    // The queue holds exactly these task keys.
    void queue(const QStringList &keys)
    {
        store->clearQueue();
        store->enqueue(state.currentSource, keys);
    }

    // Lane B works on a task of its own.
    void giveLaneBTask(int step)
    {
        state.laneBCity = u(kLaneBCity);
        state.laneBArea = u("浦东新区");
        state.laneBKeyword = u(kKeyword);
        state.stepB = step;
    }

    bool detectDead(int source, int limit)
    {
        return source == kSource360 ? tobj360->detectDead(limit) : sogou->detectDead(limit);
    }
    void completedQuery(int source)
    {
        if (source == kSource360)
            tobj360->completedQuery();
        else
            sogou->completedQuery();
    }
    const LaneBCycle &cycle(int source) const
    {
        return source == kSource360 ? tobj360->laneBCycle() : sogou->laneBCycle();
    }
    // Lane B's main frame finished loading `url`.
    void laneBLoaded(int source, const QString &url)
    {
        if (source == kSource360)
            tobj360->laneBLoadFinished(true, QUrl(url));
        else
            sogou->laneBLoadFinished(true, QUrl(url));
    }
    static int deadLimit(int source)
    {
        return source == kSource360 ? TOBJ360::kDeadLimit : TOBJSogou::kDeadLimit;
    }
    static QString startPage(int source)
    {
        return source == kSource360 ? u(k360) + u("/old") : u(kSogou) + u("/");
    }

    std::unique_ptr<TOBJ360> tobj360;
    std::unique_ptr<TOBJSogou> sogou;
    std::unique_ptr<TOBJTuba> tuba;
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
        state.stepB = -2; // no task taken yet
    else
        giveLaneBTask(c.stepB);
    const QString cityBefore = state.laneBCity;
    const int limit = deadLimit(c.source);
    for (int i = 1; i < c.checksUntilFired; ++i)
        ASSERT_FALSE(detectDead(c.source, limit)) << "check " << i;
    EXPECT_TRUE(detectDead(c.source, limit));
    EXPECT_EQ(state.deadCountB, 0);
    EXPECT_EQ(state.idleTicksB, 0);
    if (c.source == kSource360) {
        EXPECT_EQ(state.laneBCity, u("广州市"));
        EXPECT_EQ(state.stepB, 1);
    } else {
        EXPECT_EQ(state.laneBCity, cityBefore); // its driver moves on
        EXPECT_EQ(state.stepB, c.stepB);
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
        EXPECT_FALSE(tobj360->detectDead(4));
    state.lastTitleB = u("新店");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(tobj360->detectDead(4)) << i;
    EXPECT_TRUE(tobj360->detectDead(4));
}

TEST_F(PageDriversTest, AFreshLaneBTaskIsNotCutShortByTheLastTasksCount)
{
    start(kSourceSogou, "北京市");
    queue({u("广州市@@@@@@酒店")});
    giveLaneBTask(3);
    for (int i = 0; i < 6; ++i)
        sogou->detectDead(TOBJSogou::kDeadLimit);
    state.idleTicksB = 5;
    sogou->completedQuery(); // the last page ended the task, the watchdog did not
    EXPECT_EQ(state.deadCountB, 0);
    EXPECT_EQ(state.idleTicksB, 0);
    state.stepB = 3;
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(sogou->detectDead(TOBJSogou::kDeadLimit)) << i;
    EXPECT_TRUE(sogou->detectDead(TOBJSogou::kDeadLimit));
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
    state.stepA = c.stepA;
    status.setStatus("x");
    const int tasksBefore = controller->tasksStarted();

    completedQuery(c.source);

    EXPECT_EQ(controller->isRunning(), c.stillRunning);
    if (c.task.empty()) {
        EXPECT_EQ(state.laneBCity, "");
        EXPECT_EQ(state.laneBArea, "");
        EXPECT_EQ(state.laneBKeyword, "");
        EXPECT_EQ(state.stepB, 999);
        EXPECT_EQ(controller->tasksStarted(), tasksBefore);
        if (c.stillRunning) {
            EXPECT_TRUE(laneB.calls.isEmpty());
        }
        return;
    }
    EXPECT_EQ(state.laneBCity, u(c.task[0]));
    EXPECT_EQ(state.laneBArea, u(c.task[1]));
    EXPECT_EQ(state.laneBKeyword, u(c.task[2]));
    EXPECT_EQ(state.stepB, 1);
    EXPECT_EQ(controller->tasksStarted(), tasksBefore + 1);
    EXPECT_EQ(controller->lastTaskTaken().city, u(c.task[0]));
    // 360 shows lane A's task, which goes on; Sogou leaves the status alone.
    EXPECT_EQ(status.status(),
              c.source == kSource360 ? u("正在采集：北京市 ") + u(kKeyword) : u("x"));
    // Lane B's own page, after a blank page and the pause; its ticks wait meanwhile.
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    EXPECT_TRUE(cycle(c.source).waiting());
    controller->Timer1Timer();
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + startPage(c.source));
    // ... and then for that page: a late load end of the blank page is not it.
    EXPECT_TRUE(cycle(c.source).waiting());
    laneBLoaded(c.source, "about:blank");
    EXPECT_TRUE(cycle(c.source).waiting());
    laneBLoaded(c.source, startPage(c.source));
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
    tobj360->completedQuery();
    controller->stopBtnClick();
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
    controller->commonCompletedQuery(); // lane A's task ends and the queue is empty
    EXPECT_EQ(state.stepA, 999);
    EXPECT_TRUE(controller->isRunning());
    for (int tick = 1; tick < c.ticksUntilEnded; ++tick) {
        controller->Timer1Timer();
        ASSERT_TRUE(controller->isRunning()) << "tick " << tick;
        ASSERT_EQ(state.stepB, c.stepB) << "tick " << tick;
    }
    controller->Timer1Timer();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(state.stepB, 999);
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
    state.stepA = 9; // the last page of the only task
    controller->Timer1Timer();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(state.stepB, -2);
}

TEST_F(PageDriversTest, LaneAStopsTheRunWhenLaneBRanOutFirst)
{
    for (int source : {kSource360, kSourceSogou}) {
        start(source, "北京市\n上海市");
        queue({});
        completedQuery(source);
        EXPECT_EQ(state.stepB, 999) << sourceName(source);
        EXPECT_TRUE(controller->isRunning()) << sourceName(source);
        controller->commonCompletedQuery();
        EXPECT_FALSE(controller->isRunning()) << sourceName(source);
    }
}

TEST_F(PageDriversTest, BothLanesTakeEveryTaskOnceFromTheOneQueue)
{
    start(kSource360, "北京市\n上海市\n广州市\n深圳市", "酒店");
    QStringList laneATasks{state.currentCity}, laneBTasks;
    controller->Timer1Timer(); // lane B's first tick takes a task
    laneBTasks.append(state.laneBCity);
    controller->commonCompletedQuery();
    laneATasks.append(state.currentCity);
    tobj360->completedQuery();
    laneBTasks.append(state.laneBCity);
    controller->commonCompletedQuery(); // nothing left for lane A; lane B still works
    EXPECT_EQ(state.stepA, 999);
    EXPECT_TRUE(controller->isRunning());
    tobj360->completedQuery();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(laneATasks, uList({"北京市", "广州市"}));
    EXPECT_EQ(laneBTasks, uList({"上海市", "深圳市"}));
    EXPECT_EQ(controller->tasksStarted(), 4);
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
        state.stepA = c.step;
    if (c.source == kSource360)
        c.laneB ? tobj360->processDitu360BBB() : tobj360->processDitu360();
    else
        c.laneB ? sogou->processDituSogouBBB() : sogou->processDituSogou();
    const RecordingLane &used = c.laneB ? laneB : laneA;
    const RecordingLane &other = c.laneB ? laneA : laneB;
    EXPECT_EQ(used.calls, QStringList(c.scripts.begin(), c.scripts.end()));
    EXPECT_TRUE(other.calls.isEmpty());
    EXPECT_EQ(c.laneB ? state.stepB : state.stepA, c.stepAfter);
}

const QString kLaneASearch360 = search360(u("北京市"), "", u(kKeywordInScript));
const QString kLaneBSearch360 =
    search360(u(kLaneBCityInScript), u("浦东新区"), u(kKeywordInScript));

INSTANTIATE_TEST_SUITE_P(
    Map360, DriverStepTest,
    ::testing::Values(
        StepCase{"LaneALoading", kSource360, false, -2, {}, -2},
        StepCase{"LaneAHalfLoaded", kSource360, false, -1, {}, -1},
        StepCase{"LaneALoadedWholeCity", kSource360, false, 0, {kLaneASearch360}, 0},
        StepCase{"LaneANewTask", kSource360, false, 1, {kLaneASearch360}, 1},
        StepCase{
            "LaneAScrape", kSource360, false, 3, {script(k360Scrape), script(k360PageTurn)}, 3},
        StepCase{"LaneANoTaskLeft", kSource360, false, 999, {}, 999},
        StepCase{"LaneBNewTask", kSource360, true, 1, {kLaneBSearch360}, 1},
        StepCase{"LaneBLoaded", kSource360, true, 0, {kLaneBSearch360}, 0},
        StepCase{
            "LaneBScrape", kSource360, true, 3, {script(k360Scrape), script(k360PageTurn)}, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, Map360LaneBTakesItsFirstTaskOnTheFirstTick)
{
    start(kSource360, "北京市\n上海市");
    controller->Timer1Timer();
    EXPECT_EQ(state.laneBCity, u("上海市"));
    EXPECT_EQ(state.stepB, 1);
    EXPECT_TRUE(laneA.calls.isEmpty()); // lane A's page is still loading
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + u(k360) + "/old");
    controller->Timer1Timer(); // the page has not loaded yet
    EXPECT_EQ(laneB.calls.size(), 2);
    laneBLoaded(kSource360, u(k360) + "/old");
    controller->Timer1Timer();
    EXPECT_EQ(laneB.calls.mid(2), QStringList{search360(u("上海市"), "", u(kKeywordInScript))});
}

TEST_F(PageDriversTest, Map360WatchdogsEndATaskWithoutAnotherScrapeOfTheOldPage)
{
    start(kSource360, "北京市\n上海市\n广州市");
    giveLaneBTask(3);
    state.stepA = 3;
    for (int tick = 1; tick <= 4; ++tick) {
        tobj360->processDitu360();
        tobj360->processDitu360BBB();
    }
    EXPECT_EQ(laneA.calls.size(), 8);
    EXPECT_EQ(laneB.calls.size(), 8);
    laneA.calls.clear();
    laneB.calls.clear();
    tobj360->processDitu360(); // the fifth check without a new title
    tobj360->processDitu360BBB();
    EXPECT_EQ(state.currentCity, u("上海市"));
    EXPECT_EQ(state.laneBCity, u("广州市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

// ---- Sogou ----

const std::vector<QString> kLaneACityScripts{script(kSogouTakeLibrary), script(kSogouAskForLibrary),
                                             sogouCity(u("北京市"))};
const std::vector<QString> kLaneBCityScripts{script(kSogouTakeLibrary), script(kSogouAskForLibrary),
                                             sogouCity(u(kLaneBCityInScript))};

INSTANTIATE_TEST_SUITE_P(
    Sogou, DriverStepTest,
    ::testing::Values(
        StepCase{"LaneALoading", kSourceSogou, false, -2, {}, -2},
        StepCase{"LaneAAfterOneLoadEnd", kSourceSogou, false, -1, kLaneACityScripts, -1},
        StepCase{"LaneALoaded", kSourceSogou, false, 0, kLaneACityScripts, 0},
        StepCase{"LaneANewTask", kSourceSogou, false, 1, kLaneACityScripts, 1},
        StepCase{"LaneAInjectsTheLibrary", kSourceSogou, false, 20, {script(kLibrary)}, 1},
        // A whole-city task searches for a blank, the keyword and a blank.
        StepCase{"LaneACityCheck",
                 kSourceSogou,
                 false,
                 21,
                 {sogouCityCheck(u("北京市"), "", u(kKeywordInScript))},
                 21},
        StepCase{"LaneAScrape", kSourceSogou, false, 3, {script(kSogouScrape)}, 3},
        StepCase{"LaneANextPage", kSourceSogou, false, 4, {script(kSogouNextPage)}, 4},
        StepCase{"LaneANoTaskLeft", kSourceSogou, false, 999, {}, 999},
        StepCase{"LaneBNewTask", kSourceSogou, true, 1, kLaneBCityScripts, 1},
        StepCase{"LaneBInjectsTheLibrary", kSourceSogou, true, 20, {script(kLibrary)}, 1},
        StepCase{"LaneBCityCheck",
                 kSourceSogou,
                 true,
                 21,
                 {sogouCityCheck(u(kLaneBCityInScript), u("浦东新区"), u(kKeywordInScript))},
                 21},
        StepCase{"LaneBScrape", kSourceSogou, true, 3, {script(kSogouScrape)}, 3},
        StepCase{"LaneBNextPage", kSourceSogou, true, 4, {script(kSogouNextPage)}, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, SogouEndStepTakesTheNextTaskOnEitherLane)
{
    start(kSourceSogou, "北京市\n上海市\n广州市");
    state.stepA = 9;
    sogou->processDituSogou();
    EXPECT_EQ(state.currentCity, u("上海市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    giveLaneBTask(9);
    sogou->processDituSogouBBB();
    EXPECT_EQ(state.laneBCity, u("广州市"));
    EXPECT_EQ(state.stepB, 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, SogouLaneBAtTheCityCheckWithoutACityTakesTheNextTask)
{
    start(kSourceSogou, "北京市\n上海市");
    giveLaneBTask(21);
    state.laneBCity.clear();
    sogou->processDituSogouBBB();
    EXPECT_EQ(state.laneBCity, u("上海市"));
    EXPECT_EQ(state.stepB, 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, SogouLaneBTakesItsFirstTaskAfterTwelveIdleTicks)
{
    start(kSourceSogou, "北京市\n上海市");
    for (int tick = 1; tick <= 11; ++tick)
        sogou->processDituSogouBBB();
    EXPECT_EQ(state.stepB, -2);
    EXPECT_TRUE(laneB.calls.isEmpty());
    sogou->processDituSogouBBB();
    EXPECT_EQ(state.laneBCity, u("上海市"));
    EXPECT_EQ(state.stepB, 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + u(kSogou) + "/");
    laneBLoaded(kSourceSogou, u(kSogou) + "/");
    sogou->processDituSogouBBB();
    EXPECT_EQ(laneB.calls.mid(2),
              (QStringList{script(kSogouTakeLibrary), script(kSogouAskForLibrary),
                           sogouCity(u("上海市"))}));
}

TEST_F(PageDriversTest, SogouLaneAWatchdogEndsTheTaskInTheTickItFires)
{
    start(kSourceSogou, "北京市\n上海市");
    state.stepA = 3;
    for (int tick = 1; tick <= 9; ++tick)
        sogou->processDituSogou();
    EXPECT_EQ(laneA.calls.size(), 9);
    laneA.calls.clear();
    sogou->processDituSogou();
    EXPECT_EQ(state.currentCity, u("上海市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, SogouWithoutTheLibraryWaitsAtItsStep)
{
    start(kSourceSogou, "北京市");
    libraryMissing = true;
    state.stepA = 20;
    giveLaneBTask(20);
    controller->Timer1Timer();
    EXPECT_EQ(state.stepA, 20);
    EXPECT_EQ(state.stepB, 20);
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
    state.currentCity = u(c.city);
    state.currentArea = u(c.area);
    state.currentKeyword = u(c.keyword);
    EXPECT_EQ(tuba->searchAddress(), u(kMapbar) + u("/search/") + u(c.fragment));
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
    state.stepA = c.stepA;
    controller->Timer1Timer();
    if (c.opensTheSearch) {
        EXPECT_EQ(laneA.calls, QStringList{"url " + u(kMapbar) +
                                           u("/search/#c=杭州市&k=酒店&pn=1&rn=10&wf=ls")});
        EXPECT_EQ(state.stepA, -1);
    } else if (c.sendsNothing) {
        EXPECT_TRUE(laneA.calls.isEmpty());
        EXPECT_EQ(state.stepA, c.stepA);
    } else {
        EXPECT_EQ(laneA.calls, (QStringList{script(kMapbarScrape), script(kMapbarPageTurn)}));
        EXPECT_EQ(state.stepA, c.stepA);
    }
    EXPECT_TRUE(laneB.calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Steps, MapbarStepTest,
                         ::testing::Values(MapbarStepCase{"RunStart", -2, true, false},
                                           MapbarStepCase{"TaskChange", -4, true, false},
                                           MapbarStepCase{"BlankPageLoaded", -3, true, false},
                                           MapbarStepCase{"Opened", -1, false, false},
                                           MapbarStepCase{"Loaded", 0, false, false},
                                           MapbarStepCase{"NextPageAsked", 1, false, false},
                                           MapbarStepCase{"Unused", 2, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, MapbarWatchdogEndsATaskAndTheNextTickOpensTheNextSearch)
{
    start(kSourceMapbar, "杭州市\n宁波市", "酒店");
    state.stepA = 1;
    for (int tick = 1; tick <= 5; ++tick)
        tuba->processDitu();
    EXPECT_EQ(laneA.calls.size(), 10);
    laneA.calls.clear();
    tuba->processDitu(); // the sixth check without a new title
    EXPECT_EQ(state.currentCity, u("宁波市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.stepA == -4; }, 2000));
    controller->Timer1Timer();
    EXPECT_EQ(laneA.calls.mid(1),
              QStringList{"url " + u(kMapbar) + u("/search/#c=宁波市&k=酒店&pn=1&rn=10&wf=ls")});
    EXPECT_EQ(state.stepA, -1);
}

} // namespace
