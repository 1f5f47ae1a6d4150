// The 360, Sogou and Mapbar drivers and lane B's task cycle, against recording lanes: the steps,
// the exact scripts and addresses they send, lane B's watchdog and task taking, and the joint
// end of the two-lane runs (the browser itself is exercised by the browser tests).
#include "sources/browser/Map360Driver.h"
#include "sources/browser/MapbarDriver.h"
#include "sources/browser/SogouDriver.h"

#include "../collection/DriverRig.h"
#include "common/Gbk.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace torvane;
using namespace torvane::test;

namespace {

// Runs the 360, Sogou and Mapbar drivers tick by tick against lanes that record each script and
// address instead of executing it. A test starts a run, puts a lane at a step by hand, ticks, and
// compares the recorded calls, the lane's task and step, and the run's report. Since no page
// answers, a step that a script would post has to be set by the test, and a page load counts as
// done only when the test emits its end. Both lanes draw from one queue, which the tests refill to
// decide which task comes next.
const char *const k360 = "http://127.0.0.1:9360";
const char *const kSogou = "http://127.0.0.1:9400";
const char *const kMapbar = "http://127.0.0.1:9600";

// A keyword that would end a string and run code if it were put into a script as it is.
const char *const kKeyword = "酒\"店');alert(1);//\\";
// The same, as the scripts must carry it inside a string.
const char *const kKeywordInScript = R"js(酒\"店\');alert(1);//\\)js";
// Lane B's task, with quotes in the city too, and a district.
const char *const kLaneBCity = "上'海\"市";
// Both quote characters get a backslash, so the city can stand inside a single- or double-quoted
// script string without ending it.
const char *const kLaneBCityInScript = R"js(上\'海\"市)js";
const char *const kLaneBDistrict = "浦东新区";

// What readLibrary hands out. A script call with exactly this text shows that the driver injected
// the library and nothing else.
const char *const kLibrary = "/*library*/";

// The scripts as the pages must get them.
const char *const k360Scrape =
    R"js($("div.list_item_details").each( function(){ var t=$(this).find("h4[class='list_item_title']")[0];var a=$(this).find("p[class^='list_item_address']")[0];var p=$(this).find("p[class^='poi_address']")[0];var title="";var addr="";var phone="";if(t){title=t.innerText};  if(p){phone=p.innerText};  if(a){addr=a.innerText}; app.setDataRow(title,phone,addr,"","","");});  )js";
// The look at the page: step 9 once the site has answered and the page on show is the last, 5
// after clicking "show all", 4 after turning the page (only when the lane may ask the site), 3
// while it waits.
const char *const k360Look =
    R"js((function(){var b=document.body,t=b?String(b.innerText||''):'';if(/没有找到相关|未找到相关/.test(t)){app.updateStep("9");return;}if(!document.querySelector("div.list_item_details")){app.updateStep("3");return;}var more=document.querySelector("div.show-all-poi");if(more){more.click();app.updateStep("5");return;}var links=document.querySelectorAll("div[class=\'list_page\'] a");for(var i=0;i<links.length;++i){if(String(links[i].innerText||'').trim()=="下一页"){app.updateStep("3");return;}}app.updateStep("9");return;})();)js";
const char *const k360LookAndTurn =
    R"js((function(){var b=document.body,t=b?String(b.innerText||''):'';if(/没有找到相关|未找到相关/.test(t)){app.updateStep("9");return;}if(!document.querySelector("div.list_item_details")){app.updateStep("3");return;}var more=document.querySelector("div.show-all-poi");if(more){more.click();app.updateStep("5");return;}var links=document.querySelectorAll("div[class=\'list_page\'] a");for(var i=0;i<links.length;++i){if(String(links[i].innerText||'').trim()=="下一页"){links[i].click();app.updateStep("4");return;}}app.updateStep("9");return;})();)js";
// A page without the library is left as it is, and the search waits for the library.
const char *const kSogouTakeLibrary =
    R"js(if(!$j&&window.$&&$.noConflict){var $j=$.noConflict();    $=aaa;})js";
// Before the answer the look comes again; the site's no-result message ends the task.
const char *const kSogouScrape =
    R"js(if(/没有找到相关|未找到相关/.test(document.body?String(document.body.innerText||''):'')){app.updateStep("9");}else if($j("#searchResult div.rstOne").length==0){app.updateStep("3");}else if($j("#searchResult div.morebtn").length>0){$j("#searchResult div.morebtn").click();app.updateStep("3");}else {$j("#searchResult div.rstOne").each( function(){ var t=$j(this).find("div[class='title']")[0];var a=$j(this).find(".address.apfloat.apright")[0];var p=$j(this).find(".phone.apfloat.apright")[0];var title="";var addr="";var phone="";if(t){title=t.firstChild.innerText;}if(p){phone=p.innerText};if(a){addr=a.innerText}; app.setDataRow(title,phone,addr,"","","");}); app.updateStep("4");  })js";
// A page without a next one is the task's last; a lane whose turn has not come waits at 4.
const char *const kSogouNextPage =
    R"js(if($j("#nextpage").length>0){   $j("#nextpage").click();app.updateStep("3");   }else{app.updateStep("9");})js";
const char *const kSogouNextPageLater =
    R"js(if($j("#nextpage").length>0){   app.updateStep("4");   }else{app.updateStep("9");})js";
const char *const kMapbarScrape =
    R"js($("#olResult li").each( function(){ var t=$(this).find("h2 a")[0];var a=$(this).find("p").last().prev().prev();var p=$(this).find("p").last().prev(); var s=$(this).find("h2 a")[1];var title="";var addr="";var phone="";var src="";if(t){title=t.innerText;};  if(p){phone=p.text()};  if(a){addr=a.text()}; if(s){src=s.href};app.setDataRow(title,phone,addr,src,"","");}); )js";
const char *const kMapbarLookAndTurn =
    R"js((function(){var b=document.body,t=b?String(b.innerText||''):'';if(/没有找到相关|未找到相关/.test(t)){app.updateStep("9");return;}if(!document.querySelector("#olResult li")){app.updateStep("1");return;}var links=document.querySelectorAll("div#pnBar a");for(var i=0;i<links.length;++i){if(String(links[i].innerText||'').trim()==">"){links[i].click();app.updateStep("4");return;}}app.updateStep("9");return;})();)js";
const char *const kMapbarLook =
    R"js((function(){var b=document.body,t=b?String(b.innerText||''):'';if(/没有找到相关|未找到相关/.test(t)){app.updateStep("9");return;}if(!document.querySelector("#olResult li")){app.updateStep("1");return;}var links=document.querySelectorAll("div#pnBar a");for(var i=0;i<links.length;++i){if(String(links[i].innerText||'').trim()==">"){app.updateStep("1");return;}}app.updateStep("9");return;})();)js";

// The form in which a recording lane notes a script call; page loads are noted with "url " in
// front instead.
QString script(const QString &text)
{
    return QStringLiteral("script ") + text;
}
// Lets the constants above be passed directly. They hold Chinese text, so they go through u()
// rather than an implicit conversion.
QString script(const char *text)
{
    return script(u(text));
}

// The 360 search for a task whose texts are already escaped.
QString search360(const QString &city, const QString &area, const QString &keyword)
{
    // The blanks around the area are fixed, so a whole-city task has two blanks between city and
    // keyword. Callers pass texts that are already escaped.
    return script(u("$(\"#keywordTxt\").val(\"") + city + u' ' + area + u' ' + keyword +
                  u(" \"); $(\"#searchButton\").click(); app.updateStep(\"3\");"));
}

QString sogouCity(const QString &city)
{
    return script(u("if(typeof $j===\"function\"){$j(\"#query\").val(\"") + city +
                  u("\"); $j(\"#map_submit\").click();app.updateStep(\"21\");}"
                    "else{app.updateStep(\"20\");}"));
}

QString sogouCityCheck(const QString &city, const QString &area, const QString &keyword)
{
    // An empty or missing city box is no city: the real search waits for a named one.
    return script(u("var city=$j(\"#cityBox\").text(); if(city&&\"") + city +
                  u("\".lastIndexOf(city)>=0){ $j(\"#query\").val(\"") + area + u' ' + keyword +
                  u(" \"); $j(\"#map_submit\").click(); app.updateStep(\"3\");    }else{  "
                    "$j(\"#query\").val(\"") +
                  city + u' ' + area + u' ' + keyword +
                  u(" \"); $j(\"#map_submit\").click(); app.updateStep(\"21\");};"));
}

// Two cities: lane A's task is 北京市; the run's third task, lane B's, is 上'海"市 浦东新区.
const char *const kTwoCities = "北京市\n上'海\"市";

class PageDriversTest : public ::testing::Test, protected DriverRig {
protected:
    PageDriversTest()
    {
        open({{"map360", k360}, {"sogou", kSogou}, {"mapbar", kMapbar}});
        // Two cities of the division list have a district each.
        dir.write("cityarea.txt",
                  toGbk(u("310100 ") + u(kLaneBCity) + u("\r\n310115 ") + u(kLaneBDistrict) +
                        u("\r\n440100 广州市\r\n") + u("440106 天河区\r\n")));
        controller->setLog([this](const QString &line) { logLines.append(line); });
        readLibrary = [this] {
            if (libraryMissing)
                throw std::runtime_error("cannot read libs/jqlite");
            return u(kLibrary);
        };
        tobj360 = std::make_unique<Map360Driver>(host(kSource360));
        sogou = std::make_unique<SogouDriver>(host(kSourceSogou));
        mapbar = std::make_unique<MapbarDriver>(host(kSourceMapbar));
        add(kSource360, *tobj360);
        add(kSourceSogou, *sogou);
        add(kSourceMapbar, *mapbar);
    }

    // Starts a run; the test ticks by hand, and the lane calls of the start are forgotten.
    void start(int source, const char *cities, const char *keywords = kKeyword)
    {
        // The qualifier is needed: this start() hides the rig's function of the same name.
        const StartResult result = DriverRig::start(source, u(cities), u(keywords));
        ASSERT_TRUE(result.started()) << result.message.toStdString();
        // A source that opens lane A's page after a blank one (360) has it loaded.
        if (host().reloading(LaneId::A))
            settle(laneA, LaneId::A);
        laneA.calls.clear();
        laneB.calls.clear();
    }

    // The id of the run's task of that city and district.
    TaskId taskOf(const char *city, const char *district = "") const
    {
        for (const TaskReport &task : controller->report().tasks()) {
            if (task.city == u(city) && task.district == u(district))
                return task.id;
        }
        // ADD_FAILURE lets the function return a value, which the ASSERT macros do not allow. The
        // test is marked as failed but runs on with kNoTask.
        ADD_FAILURE() << "no task " << city << " " << district;
        return kNoTask;
    }
    // The queue holds exactly these tasks of the run.
    void queueOnly(const QList<TaskId> &tasks)
    {
        // Clearing comes first, so whatever the start of the run or an earlier call left in the
        // queue cannot be taken instead.
        store->clearQueue();
        QList<QueuedTask> rows;
        for (const TaskId task : tasks)
            rows.append({task, taskKey(controller->report().task(task)),
                         controller->input().source->number});
        store->enqueue(rows);
    }

    // Lane B takes a task (by default the run's 上'海"市 浦东新区) and its page has loaded; its
    // step is then `step`.
    void giveLaneBTask(int step, std::optional<TaskId> task = std::nullopt)
    {
        // The order matters: the task must be alone in the queue to be the one taken, and the step
        // is set last because taking a task and loading its page change it. Afterwards the queue
        // is empty, so a test that needs a follow-up task calls queueOnly() after this.
        queueOnly({task.value_or(taskOf(kLaneBCity, kLaneBDistrict))});
        host().takeNextTask(LaneId::B);
        settleLaneB();
        setStepB(step);
    }
    // Lane B's page, loaded after the blank page and the pause of its task change, has loaded.
    void settleLaneB()
    {
        settle(laneB, LaneId::B);
        laneB.calls.clear();
    }
    // The lane's page, asked for after the blank page and a pause, has loaded.
    void settle(RecordingLane &page, LaneId lane)
    {
        // The blank page is also recorded as a "url" call, so it is ruled out by name; otherwise
        // the wait would end before the real page was asked for.
        const auto pageAsked = [&] {
            return !page.calls.isEmpty() && page.calls.last().startsWith("url ") &&
                   page.calls.last() != "url about:blank";
        };
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor(pageAsked, 2000));
        // mid(4) cuts off "url ": the lane must report the very address it was asked to load,
        // since the end of another page does not finish the reload.
        Q_EMIT page.loadFinished(true, QUrl(page.calls.last().mid(4)));
        ASSERT_FALSE(host().reloading(lane));
    }
    // Lane B's main frame finished loading `url`.
    void laneBLoaded(const QString &url) { Q_EMIT laneB.loadFinished(true, QUrl(url)); }
    // Knows only two drivers: any source other than 360 yields Sogou. Mapbar tests therefore call
    // their driver directly instead of using tickA() or tickB().
    SourceDriver &driver(int source)
    {
        // The casts give both branches the common base type; the conditional operator could not
        // join two unrelated driver types.
        return source == kSource360 ? static_cast<SourceDriver &>(*tobj360)
                                    : static_cast<SourceDriver &>(*sogou);
    }
    // One tick of a lane alone, a tick of the run later.
    void tickA(int source)
    {
        passTick();
        driver(source).tickLaneA();
    }
    // Ticks lane B without lane A, unlike tick(), so lane A can neither take a queued task nor add
    // calls of its own.
    void tickB(int source)
    {
        passTick();
        driver(source).tickLaneB();
    }
    // The page a lane opens for a new task. 360 starts below /old, Sogou at the root.
    static QString startPage(int source)
    {
        return source == kSource360 ? u(k360) + u("/old") : u(kSogou) + u("/");
    }

    // As members of the derived fixture the drivers are destroyed before the rig whose host() they
    // were built on.
    std::unique_ptr<Map360Driver> tobj360;
    std::unique_ptr<SogouDriver> sogou;
    std::unique_ptr<MapbarDriver> mapbar;
    bool libraryMissing = false;
    // Filled by the log callback set in the constructor; holds the controller's lines for the
    // whole test.
    QStringList logLines;
};

// Labels failure messages in tests that loop over both sources.
const char *sourceName(int source)
{
    return source == kSource360 ? "360" : "Sogou";
}

// ---- lane B's watchdog ----

struct LaneBWatchdogCase {
    const char *name;
    int source;
    int stepB; // kStepLoading: lane B has taken no task yet
    // Counted from 1: the earlier ticks must leave the task alone, and this one must replace it.
    int ticksUntilFired;
};
// googletest calls this to show a parameter in its messages; without it a struct is printed as raw
// bytes.
void PrintTo(const LaneBWatchdogCase &c, std::ostream *os)
{
    *os << c.name;
}

class LaneBWatchdogTest : public PageDriversTest,
                          public ::testing::WithParamInterface<LaneBWatchdogCase> {};

// Three cities leave a task for each role: 北京市 for lane A, the district task for lane B, and 广州市
// as the one that follows.
TEST_P(LaneBWatchdogTest, GivesTheTaskUpAtTheRightTickAndTakesTheNext)
{
    const LaneBWatchdogCase &c = GetParam();
    start(c.source, "北京市\n上'海\"市\n广州市");
    if (c.stepB != kStepLoading)
        giveLaneBTask(c.stepB);
    const TaskId next = taskOf("广州市");
    // Must come after giveLaneBTask(), which empties the queue. With one task queued, the task
    // taken next is certain.
    queueOnly({next});
    const Task before = taskB();
    for (int i = 1; i < c.ticksUntilFired; ++i) {
        tickB(c.source);
        ASSERT_EQ(taskB(), before) << "tick " << i;
    }
    tickB(c.source);
    EXPECT_EQ(taskB().id, next);
    EXPECT_EQ(stepB(), 1);
    // In the case where lane B never started there is no earlier task whose end could be recorded.
    if (!before.isEmpty()) {
        EXPECT_EQ(controller->report().entry(before.id).state, TaskState::Watchdog);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, LaneBWatchdogTest,
    ::testing::Values(LaneBWatchdogCase{"Map360OnTheFifthTickWithoutATitle", kSource360, 3, 5},
                      LaneBWatchdogCase{"SogouOnTheTenthTickWithoutATitle", kSourceSogou, 3, 10},
                      // Its page has loaded: it searches, and the search never says it did.
                      LaneBWatchdogCase{"Map360SearchNotAnsweredOnTheSixth", kSource360, 0, 6},
                      LaneBWatchdogCase{"SogouNotStartedOnTheTwelfth", kSourceSogou, kStepLoading,
                                        12}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, ANewLaneBTitleStartsTheCountAgain)
{
    start(kSource360, kTwoCities);
    giveLaneBTask(3);
    queueOnly({});
    // Each tick looks at the page, which answers that it waits.
    const auto tickAndAnswer = [&] {
        tickB(kSource360);
        laneB.post(Map360Driver::kStepScrape);
    };
    for (int i = 0; i < 4; ++i)
        tickAndAnswer();
    laneB.handOver({listing(u("新店"), "13800138000")});
    for (int i = 0; i < 5; ++i) {
        tickAndAnswer();
        ASSERT_EQ(stepB(), 3) << i;
    }
    tickB(kSource360);
    EXPECT_EQ(stepB(), 999);
}

TEST_F(PageDriversTest, AFreshLaneBTaskIsNotCutShortByTheLastTasksCount)
{
    start(kSourceSogou, "北京市\n上'海\"市\n广州市");
    giveLaneBTask(3);
    queueOnly({taskOf("广州市")});
    for (int i = 0; i < 6; ++i)
        tickB(kSourceSogou);
    setStepB(SogouDriver::kStepTaskDone); // the last page ended the task, the watchdog did not
    tickB(kSourceSogou);
    ASSERT_EQ(taskB().city, u("广州市"));
    EXPECT_EQ(controller->report().entry(taskOf(kLaneBCity, kLaneBDistrict)).state,
              TaskState::Finished);
    settleLaneB();
    setStepB(3);
    for (int i = 0; i < 9; ++i) {
        tickB(kSourceSogou);
        ASSERT_EQ(stepB(), SogouDriver::kStepScraping) << i;
        laneB.post(SogouDriver::kStepScrape); // no list yet
    }
    tickB(kSourceSogou);
    EXPECT_EQ(stepB(), 999);
}

// ---- taking lane B's next task ----

struct TakeTaskCase {
    const char *name;
    int source;
    const char *city; // of the task queued; nullptr: the queue is empty
    const char *district;
    // Lane A has already run out of tasks, so the run depends on lane B alone.
    bool laneADone;
    // Whether the run goes on after lane B's task has ended.
    bool stillRunning;
};
void PrintTo(const TakeTaskCase &c, std::ostream *os)
{
    *os << c.name;
}

class TakeTaskTest : public PageDriversTest, public ::testing::WithParamInterface<TakeTaskCase> {};

TEST_P(TakeTaskTest, TakesTheNextTaskOrEndsLaneB)
{
    const TakeTaskCase &c = GetParam();
    start(c.source, "北京市\n上'海\"市\n广州市");
    giveLaneBTask(3);
    if (c.laneADone) {
        // The queue is emptied so that lane A finds nothing and reaches step 999; the task for
        // lane B is queued only afterwards.
        queueOnly({});
        host().endTask(LaneId::A, TaskEnding::finished());
        ASSERT_EQ(stepA(), 999);
    }
    if (!c.city)
        queueOnly({});
    else if (QByteArray(c.city) == "unknown")
        store->enqueue({{99, u("别处@@@@@@酒店"), c.source}});
    else
        queueOnly({taskOf(c.city, c.district)});
    // A marker text: if it is still there afterwards, the source did not touch the status.
    status.setStatus("x");
    const int tasksBefore = controller->progress().tasksStarted;

    host().endTask(LaneId::B, TaskEnding::finished());

    EXPECT_EQ(controller->isRunning(), c.stillRunning);
    if (!c.city || QByteArray(c.city) == "unknown") {
        EXPECT_TRUE(taskB().isEmpty());
        EXPECT_EQ(stepB(), 999);
        EXPECT_EQ(controller->progress().tasksStarted, tasksBefore);
        // Checked only while the run goes on, because the end of a run may itself send the lane a
        // blank page.
        if (c.stillRunning) {
            EXPECT_TRUE(laneB.calls.isEmpty());
        }
        return;
    }
    EXPECT_EQ(taskB(), (Task{taskOf(c.city, c.district), u(c.city), u(c.district), u(kKeyword)}));
    EXPECT_EQ(stepB(), 1);
    // The counter goes up when the task is taken, before its page has loaded.
    EXPECT_EQ(controller->progress().tasksStarted, tasksBefore + 1);
    EXPECT_EQ(controller->progress().lastTaskTaken.city, u(c.city));
    // 360 shows lane A's task, which goes on; Sogou leaves the status alone.
    EXPECT_EQ(status.status(),
              c.source == kSource360 ? u("正在采集：北京市 ") + u(kKeyword) : u("x"));
    // Lane B's own page, after a blank page and the pause; its ticks wait meanwhile.
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    EXPECT_TRUE(host().reloading(LaneId::B));
    tick();
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + startPage(c.source));
    // ... and then for that page: a late load end of the blank page is not it.
    EXPECT_TRUE(host().reloading(LaneId::B));
    laneBLoaded("about:blank");
    EXPECT_TRUE(host().reloading(LaneId::B));
    laneBLoaded(startPage(c.source));
    EXPECT_FALSE(host().reloading(LaneId::B));
}

// An empty queue and an unknown task have the same outcome: lane B is done, and the run ends only
// if lane A was done before. A queued task of the run is taken whether it is a district or a whole
// city.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeTaskTest,
    ::testing::Values(
        TakeTaskCase{"Map360District", kSource360, "广州市", "天河区", false, true},
        TakeTaskCase{"SogouWholeCity", kSourceSogou, "广州市", "", false, true},
        TakeTaskCase{"Map360EmptyQueueWhileLaneAWorks", kSource360, nullptr, "", false, true},
        TakeTaskCase{"SogouEmptyQueueWhileLaneAWorks", kSourceSogou, nullptr, "", false, true},
        TakeTaskCase{"Map360EmptyQueueAfterLaneA", kSource360, nullptr, "", true, false},
        TakeTaskCase{"SogouEmptyQueueAfterLaneA", kSourceSogou, nullptr, "", true, false},
        TakeTaskCase{"Map360TaskTheRunHasNot", kSource360, "unknown", "", false, true},
        TakeTaskCase{"SogouTaskTheRunHasNotAfterLaneA", kSourceSogou, "unknown", "", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, AStopDuringLaneBsPauseLoadsNoPage)
{
    start(kSource360, kTwoCities);
    host().takeNextTask(LaneId::B);
    controller->stop();
    QTest::qWait(250);
    // One blank page comes from the task change, the other from the stop. The start page that
    // would have followed the pause is missing even after 250 ms, and the lane no longer waits for
    // a load.
    EXPECT_EQ(laneB.calls, (QStringList{"url about:blank", "url about:blank"}));
    EXPECT_FALSE(host().reloading(LaneId::B));
}

// ---- the joint end of a two-lane run ----

struct JointEndCase {
    const char *name;
    int source;
    int stepB;           // lane B's step when lane A finds the queue empty
    // The tick on which lane B's task and with it the run must end; on each earlier tick the run
    // is still going and the step unchanged.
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
    start(c.source, kTwoCities);
    giveLaneBTask(c.stepB);
    queueOnly({});
    host().endTask(LaneId::A, TaskEnding::finished()); // the queue is empty
    EXPECT_EQ(stepA(), 999);
    EXPECT_TRUE(controller->isRunning());
    for (int i = 1; i < c.ticksUntilEnded; ++i) {
        tick();
        laneB.post(c.stepB); // the page's answer to a look
        ASSERT_TRUE(controller->isRunning()) << "tick " << i;
        ASSERT_EQ(stepB(), c.stepB) << "tick " << i;
    }
    tick();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(stepB(), 999);
    EXPECT_EQ(status.status(), u("已完成"));
}

// The first two cases reuse the watchdog limits of five and ten ticks, now with an empty queue
// behind them. At step 9 no watchdog is needed: the next tick ends the task and the run.
INSTANTIATE_TEST_SUITE_P(
    Sources, JointEndTest,
    ::testing::Values(JointEndCase{"Map360WatchdogEndsLaneBsTask", kSource360, 3, 5},
                      JointEndCase{"SogouWatchdogEndsLaneBsTask", kSourceSogou, 3, 10},
                      JointEndCase{"SogouLaneBOnItsLastPage", kSourceSogou, 9, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, SogouRunWhoseLaneBNeverStartedEndsWithLaneA)
{
    start(kSourceSogou, "北京市");
    setStepA(9); // the last page of the only task
    tick();
    EXPECT_FALSE(controller->isRunning());
    // Lane B keeps the step it had at the start. A lane that never took a task holds nothing the
    // run would have to wait for.
    EXPECT_EQ(stepB(), -2);
}

TEST_F(PageDriversTest, LaneAStopsTheRunWhenLaneBRanOutFirst)
{
    for (int source : {kSource360, kSourceSogou}) {
        start(source, "北京市\n杭州市");
        // Takes away the second city, so lane B asks an empty queue while lane A still works on
        // 北京市.
        queueOnly({});
        host().takeNextTask(LaneId::B);
        EXPECT_EQ(stepB(), 999) << sourceName(source);
        EXPECT_TRUE(controller->isRunning()) << sourceName(source);
        host().endTask(LaneId::A, TaskEnding::finished());
        EXPECT_FALSE(controller->isRunning()) << sourceName(source);
    }
}

// The lanes take turns by hand: A starts with 杭州市, B gets 宁波市, A then 温州市 and B 绍兴市. A task handed
// out twice or skipped would show in the two lists and in the counts of four.
TEST_F(PageDriversTest, BothLanesTakeEveryTaskOnceFromTheOneQueue)
{
    start(kSource360, "杭州市\n宁波市\n温州市\n绍兴市", "酒店");
    QStringList laneATasks{taskA().city}, laneBTasks;
    tick(); // lane B's first tick takes a task
    laneBTasks.append(taskB().city);
    host().endTask(LaneId::A, TaskEnding::finished());
    laneATasks.append(taskA().city);
    host().endTask(LaneId::B, TaskEnding::finished());
    laneBTasks.append(taskB().city);
    // The queue is empty now, so lane A is done, but the run has to last until lane B finishes
    // 绍兴市.
    host().endTask(LaneId::A, TaskEnding::finished()); // nothing left for lane A; B still works
    EXPECT_EQ(stepA(), 999);
    EXPECT_TRUE(controller->isRunning());
    host().endTask(LaneId::B, TaskEnding::finished());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(laneATasks, uList({"杭州市", "温州市"}));
    EXPECT_EQ(laneBTasks, uList({"宁波市", "绍兴市"}));
    EXPECT_EQ(controller->progress().tasksStarted, 4);
    EXPECT_EQ(controller->report().tasksDone(), 4);
}

// ---- 360 ----

struct StepCase {
    const char *name;
    int source;
    bool laneB;
    // The step the lane is put at before its single tick.
    int step;
    std::vector<QString> scripts; // the calls on the lane, in order
    // Mostly the same step again: the recorded scripts never run, so only a step that the driver
    // sets itself can differ.
    int stepAfter;
};
void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

// Used by both the 360 and the Sogou tables below; each case names its source.
class DriverStepTest : public PageDriversTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(DriverStepTest, SendsTheStepsScripts)
{
    const StepCase &c = GetParam();
    start(c.source, kTwoCities);
    // Lane B gets a task even in lane A's cases. That leaves it with a loaded page and an empty
    // call list, so any call recorded there would come from the tick under test.
    giveLaneBTask(c.laneB ? c.step : 3);
    if (!c.laneB)
        setStepA(c.step);
    c.laneB ? tickB(c.source) : tickA(c.source);
    const RecordingLane &used = c.laneB ? laneB : laneA;
    const RecordingLane &other = c.laneB ? laneA : laneB;
    EXPECT_EQ(used.calls, QStringList(c.scripts.begin(), c.scripts.end()));
    // A tick for one lane must not send anything to the other.
    EXPECT_TRUE(other.calls.isEmpty());
    EXPECT_EQ(c.laneB ? stepB() : stepA(), c.stepAfter);
}

// Built from the escaped texts: a driver that put the raw keyword or city into its script would
// not match.
const QString kLaneASearch360 = search360(u("北京市"), "", u(kKeywordInScript));
const QString kLaneBSearch360 =
    search360(u(kLaneBCityInScript), u(kLaneBDistrict), u(kKeywordInScript));

INSTANTIATE_TEST_SUITE_P(
    Map360, DriverStepTest,
    ::testing::Values(
        StepCase{"LaneALoading", kSource360, false, kStepLoading, {}, kStepLoading},
        StepCase{"LaneAHalfLoaded", kSource360, false, -1, {}, -1},
        StepCase{"LaneALoadedWholeCity",
                 kSource360,
                 false,
                 0,
                 {kLaneASearch360},
                 Map360Driver::kStepSearching},
        StepCase{"LaneANewTask",
                 kSource360,
                 false,
                 kStepNewTask,
                 {kLaneASearch360},
                 Map360Driver::kStepSearching},
        // The search on its way: nothing more until the page says it searched.
        StepCase{"LaneASearching",
                 kSource360,
                 false,
                 Map360Driver::kStepSearching,
                 {},
                 Map360Driver::kStepSearching},
        StepCase{"LaneAScrape",
                 kSource360,
                 false,
                 Map360Driver::kStepScrape,
                 {script(k360Scrape), script(k360Look)},
                 Map360Driver::kStepLooking},
        StepCase{"LaneANoTaskLeft", kSource360, false, kStepNoTaskLeft, {}, kStepNoTaskLeft},
        StepCase{"LaneBNewTask",
                 kSource360,
                 true,
                 kStepNewTask,
                 {kLaneBSearch360},
                 Map360Driver::kStepSearching},
        StepCase{
            "LaneBLoaded", kSource360, true, 0, {kLaneBSearch360}, Map360Driver::kStepSearching},
        StepCase{"LaneBScrape",
                 kSource360,
                 true,
                 Map360Driver::kStepScrape,
                 {script(k360Scrape), script(k360Look)},
                 Map360Driver::kStepLooking},
        // A look on its way: nothing more until the page answers it.
        StepCase{"LaneALooking",
                 kSource360,
                 false,
                 Map360Driver::kStepLooking,
                 {},
                 Map360Driver::kStepLooking}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, Map360LaneBTakesItsFirstTaskOnTheFirstTick)
{
    start(kSource360, "北京市\n杭州市");
    // Ticks both lanes, unlike tickA() and tickB(): lane A searches while lane B fetches its task.
    tick();
    EXPECT_EQ(taskB().city, u("杭州市"));
    EXPECT_EQ(stepB(), 1);
    // Lane A's page has loaded: it searches its own task, whatever lane B does.
    EXPECT_EQ(laneA.calls, QStringList{kLaneASearch360});
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + u(k360) + "/old");
    tick(); // the page has not loaded yet
    EXPECT_EQ(laneB.calls.size(), 2);
    laneBLoaded(u(k360) + "/old");
    tick();
    // mid(2) skips the blank page and the start page already checked above.
    EXPECT_EQ(laneB.calls.mid(2), QStringList{search360(u("杭州市"), "", u(kKeywordInScript))});
}

TEST_F(PageDriversTest, Map360WatchdogsEndATaskWithoutAnotherScrapeOfTheOldPage)
{
    start(kSource360, "北京市\n上'海\"市\n杭州市");
    giveLaneBTask(3);
    queueOnly({taskOf(kLaneBCity), taskOf("杭州市")});
    setStepA(3);
    for (int i = 1; i <= 4; ++i) {
        passTick();
        tobj360->tickLaneA();
        tobj360->tickLaneB();
        laneA.post(Map360Driver::kStepScrape); // the pages answer that they wait
        laneB.post(Map360Driver::kStepScrape);
    }
    EXPECT_EQ(laneA.calls.size(), 8);
    EXPECT_EQ(laneB.calls.size(), 8);
    laneA.calls.clear();
    laneB.calls.clear();
    passTick(); // the fifth tick without a new title
    tobj360->tickLaneA();
    tobj360->tickLaneB();
    EXPECT_EQ(taskA().city, u(kLaneBCity));
    EXPECT_EQ(taskB().city, u("杭州市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, Map360LanesEndTheirTasksFinishedAtTheLastPage)
{
    start(kSource360, "北京市\n上'海\"市\n杭州市");
    giveLaneBTask(Map360Driver::kStepLastPage);
    // The ids are noted before the ticks, because ending a task replaces it in the lane.
    const TaskId first = taskA().id, second = taskB().id;
    setStepA(Map360Driver::kStepLastPage);
    tickA(kSource360);
    EXPECT_EQ(controller->report().entry(first).state, TaskState::Finished);
    EXPECT_NE(taskA().id, first);
    tickB(kSource360);
    EXPECT_EQ(controller->report().entry(second).state, TaskState::Finished);
    EXPECT_NE(taskB().id, second);
}

TEST_F(PageDriversTest, Map360RecordsLoseTheListsDecorations)
{
    start(kSource360, "北京市");
    // Offered straight to the intake, without a lane. The suffix " - 详情>>" is cut from the title
    // and the label 地址： from the front of the address before the row reaches the grid.
    intake->offer(Record{u("好运酒店 - 详情>>"), "13800138000", u("地址：天河路1号"), u("北京市"),
                         u("酒店 "), "", "", ""});
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.cell(0, 2), u("好运酒店"));
    EXPECT_EQ(grid.cell(0, 5), u("天河路1号"));
}

// ---- Sogou ----

const std::vector<QString> kLaneACityScripts{script(kSogouTakeLibrary), sogouCity(u("北京市"))};
const std::vector<QString> kLaneBCityScripts{script(kSogouTakeLibrary),
                                             sogouCity(u(kLaneBCityInScript))};

INSTANTIATE_TEST_SUITE_P(
    Sogou, DriverStepTest,
    ::testing::Values(
        StepCase{"LaneALoading", kSourceSogou, false, kStepLoading, {}, kStepLoading},
        StepCase{"LaneAAfterOneLoadEnd", kSourceSogou, false, -1, kLaneACityScripts,
                 SogouDriver::kStepCitySearching},
        StepCase{"LaneALoaded", kSourceSogou, false, 0, kLaneACityScripts,
                 SogouDriver::kStepCitySearching},
        StepCase{"LaneANewTask", kSourceSogou, false, kStepNewTask, kLaneACityScripts,
                 SogouDriver::kStepCitySearching},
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
                 SogouDriver::kStepCityChecking},
        StepCase{"LaneAScrape",
                 kSourceSogou,
                 false,
                 SogouDriver::kStepScrape,
                 {script(kSogouScrape)},
                 SogouDriver::kStepScraping},
        // No list has shown since the lane's last request: it looks again.
        StepCase{"LaneANextPageBeforeItsList",
                 kSourceSogou,
                 false,
                 SogouDriver::kStepNextPage,
                 {script(kSogouScrape)},
                 SogouDriver::kStepScraping},
        StepCase{"LaneANoTaskLeft", kSourceSogou, false, kStepNoTaskLeft, {}, kStepNoTaskLeft},
        StepCase{"LaneBNewTask", kSourceSogou, true, kStepNewTask, kLaneBCityScripts,
                 SogouDriver::kStepCitySearching},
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
                 {sogouCityCheck(u(kLaneBCityInScript), u(kLaneBDistrict), u(kKeywordInScript))},
                 SogouDriver::kStepCityChecking},
        StepCase{"LaneBScrape",
                 kSourceSogou,
                 true,
                 SogouDriver::kStepScrape,
                 {script(kSogouScrape)},
                 SogouDriver::kStepScraping},
        StepCase{"LaneBNextPageBeforeItsList",
                 kSourceSogou,
                 true,
                 SogouDriver::kStepNextPage,
                 {script(kSogouScrape)},
                 SogouDriver::kStepScraping}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, SogouEndStepTakesTheNextTaskOnEitherLane)
{
    start(kSourceSogou, "北京市\n上'海\"市\n杭州市");
    // Queued one at a time, so that it is certain which lane takes which task.
    queueOnly({taskOf(kLaneBCity)});
    setStepA(9);
    tickA(kSourceSogou);
    EXPECT_EQ(taskA().city, u(kLaneBCity));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    giveLaneBTask(9);
    queueOnly({taskOf("杭州市")});
    tickB(kSourceSogou);
    EXPECT_EQ(taskB().city, u("杭州市"));
    EXPECT_EQ(stepB(), 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, SogouTurnsThePageOnceItsListCameAndItsTurnIsDue)
{
    start(kSourceSogou, kTwoCities);
    setStepA(SogouDriver::kStepNextPage);
    laneA.handOver({listing(u("好运酒店"), "13800138000")});
    // The run's first page was asked for a moment ago: the lane waits for its turn.
    driver(kSourceSogou).tickLaneA();
    EXPECT_EQ(laneA.calls, QStringList{script(kSogouNextPageLater)});
    EXPECT_EQ(stepA(), SogouDriver::kStepTurning);
    laneA.post(SogouDriver::kStepNextPage);
    laneA.calls.clear();
    tickA(kSourceSogou);
    EXPECT_EQ(laneA.calls, QStringList{script(kSogouNextPage)});
    laneA.post(SogouDriver::kStepScrape); // it turned: that was a request
    driver(kSourceSogou).tickLaneA();
    EXPECT_FALSE(host().turnDue(LaneId::A));
}

TEST_F(PageDriversTest, SogouLaneBAtTheCityCheckWithoutATaskTakesTheNextTask)
{
    start(kSourceSogou, "北京市\n杭州市");
    // The step is forced although lane B holds no task. The driver must fetch one instead of
    // checking the map for an empty city.
    setStepB(SogouDriver::kStepCityCheck);
    tickB(kSourceSogou);
    EXPECT_EQ(taskB().city, u("杭州市"));
    EXPECT_EQ(stepB(), 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, SogouLaneBTakesItsFirstTaskAfterTwelveIdleTicks)
{
    start(kSourceSogou, "北京市\n杭州市");
    for (int i = 1; i <= 11; ++i)
        tickB(kSourceSogou);
    EXPECT_EQ(stepB(), -2);
    EXPECT_TRUE(laneB.calls.isEmpty());
    tickB(kSourceSogou);
    EXPECT_EQ(taskB().city, u("杭州市"));
    EXPECT_EQ(stepB(), 1);
    EXPECT_EQ(laneB.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return laneB.calls.size() == 2; }, 2000));
    EXPECT_EQ(laneB.calls[1], "url " + u(kSogou) + "/");
    laneBLoaded(u(kSogou) + "/");
    tickB(kSourceSogou);
    EXPECT_EQ(laneB.calls.mid(2), (QStringList{script(kSogouTakeLibrary), sogouCity(u("杭州市"))}));
}

TEST_F(PageDriversTest, SogouLaneAWatchdogEndsTheTaskInTheTickItFires)
{
    start(kSourceSogou, "北京市\n杭州市");
    setStepA(3);
    // Each tick looks at the page, which answers that its list has not come.
    for (int i = 1; i <= 9; ++i) {
        tickA(kSourceSogou);
        laneA.post(SogouDriver::kStepScrape);
    }
    EXPECT_EQ(laneA.calls.size(), 9);
    laneA.calls.clear();
    tickA(kSourceSogou);
    EXPECT_EQ(taskA().city, u("杭州市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    EXPECT_EQ(controller->report().entry(0).state, TaskState::Watchdog);
}

TEST_F(PageDriversTest, SogouTaskGivenUpAtTheCityCheckSaysTheMapNeverShowedItsCity)
{
    start(kSourceSogou, "北京市\n上'海\"市\n杭州市");
    const TaskId laneBTask = taskOf(kLaneBCity, kLaneBDistrict);
    giveLaneBTask(SogouDriver::kStepCityCheck);
    // The whole-city task goes to lane A and 杭州市 to lane B, since lane A comes first in a tick.
    queueOnly({taskOf(kLaneBCity), taskOf("杭州市")});
    setStepA(SogouDriver::kStepCityCheck);
    // Both lanes reach Sogou's limit of ten in the same tick, so two problems arise together.
    tick(10);
    EXPECT_EQ(taskA().city, u(kLaneBCity));
    EXPECT_EQ(taskB().city, u("杭州市"));
    EXPECT_EQ(controller->progress().problemCount, 2);
    // Lane A's problem about 北京市 was reported just before, so the last one is that of lane B's
    // city.
    EXPECT_EQ(controller->progress().lastProblem,
              u("搜狗地图：地图没有显示任务的城市（") + u(kLaneBCity) + u("）"));
    // Each lane's task carries its own problem.
    EXPECT_EQ(controller->report().entry(0).state, TaskState::Error);
    EXPECT_EQ(controller->report().entry(0).message,
              u("搜狗地图：地图没有显示任务的城市（北京市）"));
    EXPECT_EQ(controller->report().entry(laneBTask).state, TaskState::Error);
    EXPECT_EQ(controller->report().entry(laneBTask).message,
              u("搜狗地图：地图没有显示任务的城市（") + u(kLaneBCity) + u("）"));

    // A task given up while it scraped searched in its city: nothing to say.
    setStepA(SogouDriver::kStepScrape);
    // Ten ticks trigger the watchdog once more, but at the scrape step. The queue is empty by now,
    // so the lane ends at 999 and the problem count stays at two.
    for (int i = 1; i <= 10; ++i)
        tickA(kSourceSogou);
    EXPECT_EQ(stepA(), 999);
    EXPECT_EQ(controller->progress().problemCount, 2);
}

TEST_F(PageDriversTest, SogouWithoutTheLibraryWaitsAtItsStep)
{
    start(kSourceSogou, kTwoCities);
    // Set after the start and before the tick, in which both lanes then try to read the library.
    libraryMissing = true;
    setStepA(20);
    giveLaneBTask(20);
    tick();
    // The step stays at 20, so the next tick tries to read the library again; a failed read is
    // logged and does not end the run.
    EXPECT_EQ(stepA(), 20);
    EXPECT_EQ(stepB(), 20);
    EXPECT_TRUE(laneA.calls.isEmpty());
    EXPECT_TRUE(laneB.calls.isEmpty());
    EXPECT_TRUE(logLines.contains(u("library: cannot read libs/jqlite")));
    EXPECT_TRUE(controller->isRunning());
}

// ---- Mapbar ----

struct FragmentCase {
    const char *name;
    const char *city;
    const char *district;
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
    // No run is started: the address follows from the task's texts and the configured site alone,
    // and the id 0 plays no part in it.
    EXPECT_EQ(mapbar->searchAddress(Task{0, u(c.city), u(c.district), u(c.keyword)}),
              u(kMapbar) + u("/search/") + u(c.fragment));
}

// A district is joined to the keyword without a blank, and Chinese characters stay readable. Only
// characters with a meaning in the fragment are encoded: the city 杭州市&k=x becomes 杭州市%26k%3Dx, so
// its &k= cannot pass for a second keyword.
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
    // Looked at only when opensTheSearch is false; with both false the tick is expected to scrape.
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
    setStepA(c.stepA);
    tick();
    if (c.opensTheSearch) {
        EXPECT_EQ(laneA.calls, QStringList{"url " + u(kMapbar) +
                                           u("/search/#c=杭州市&k=酒店&pn=1&rn=10&wf=ls")});
        EXPECT_EQ(stepA(), -1);
    } else if (c.sendsNothing) {
        EXPECT_TRUE(laneA.calls.isEmpty());
        EXPECT_EQ(stepA(), c.stepA);
    } else {
        EXPECT_EQ(laneA.calls, (QStringList{script(kMapbarScrape), script(kMapbarLook)}));
        EXPECT_EQ(stepA(), MapbarDriver::kStepLooking);
    }
    EXPECT_TRUE(laneB.calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MapbarStepTest,
    ::testing::Values(MapbarStepCase{"RunStart", kStepLoading, true, false},
                      MapbarStepCase{"TaskChange", MapbarDriver::kStepBlank, true, false},
                      MapbarStepCase{"BlankPageLoaded", -3, true, false},
                      // Its page still loads: a look would go to the page before.
                      MapbarStepCase{"Opened", MapbarDriver::kStepOpened, false, true},
                      MapbarStepCase{"Loaded", 0, false, false},
                      MapbarStepCase{"WaitsForTheNextPage", kStepNewTask, false, false},
                      MapbarStepCase{"Looking", MapbarDriver::kStepLooking, false, true},
                      MapbarStepCase{"Unused", 2, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageDriversTest, MapbarEndsItsTaskFinishedAtTheLastPage)
{
    start(kSourceMapbar, "杭州市\n宁波市", "酒店");
    const TaskId first = taskA().id;
    setStepA(MapbarDriver::kStepLastPage);
    passTick();
    // Called directly, since driver() does not know Mapbar.
    mapbar->tickLaneA();
    EXPECT_EQ(controller->report().entry(first).state, TaskState::Finished);
    EXPECT_EQ(taskA().city, u("宁波市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
}

TEST_F(PageDriversTest, MapbarWatchdogEndsATaskAndTheNextTickOpensTheNextSearch)
{
    start(kSourceMapbar, "杭州市\n宁波市", "酒店");
    setStepA(1);
    for (int i = 1; i <= 5; ++i) {
        passTick();
        mapbar->tickLaneA();
        laneA.post(kStepNewTask); // the page answers the look: it waits
    }
    EXPECT_EQ(laneA.calls.size(), 10);
    laneA.calls.clear();
    passTick();
    mapbar->tickLaneA(); // the sixth tick without a new title
    EXPECT_EQ(taskA().city, u("宁波市"));
    EXPECT_EQ(laneA.calls, QStringList{"url about:blank"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stepA() == -4; }, 2000));
    tick();
    EXPECT_EQ(laneA.calls.mid(1),
              QStringList{"url " + u(kMapbar) + u("/search/#c=宁波市&k=酒店&pn=1&rn=10&wf=ls")});
    EXPECT_EQ(stepA(), -1);
}

// ---- the pace of the page sources ----

// A lane asks its site (a page load, a search, a page turn) at most once a request gap: its look
// at the page turns to the next page only once the answer to its last request is there and its
// turn is due, and the turn counts from the moment the look went out. The time it waits for its
// turn counts for no watchdog.
struct PaceCase {
    const char *name;
    int source;
    const char *look;        // the look that waits
    const char *lookAndTurn; // the look that may turn the page
    int waiting;             // the step the page posts while it waits
    int turned;              // ... after turning the page
};
void PrintTo(const PaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class PaceTest : public PageDriversTest, public ::testing::WithParamInterface<PaceCase> {
protected:
    // The lane's tick `ms` after the last one; the scripts it sent.
    QStringList tickAfter(int ms)
    {
        laneA.calls.clear();
        clock.ticks += quint32(ms);
        GetParam().source == kSource360 ? tobj360->tickLaneA() : mapbar->tickLaneA();
        return laneA.calls;
    }
    QStringList look(bool mayTurn) const
    {
        const PaceCase &c = GetParam();
        return {script(c.source == kSource360 ? k360Scrape : kMapbarScrape),
                script(mayTurn ? c.lookAndTurn : c.look)};
    }
};

TEST_P(PaceTest, TurnsThePageOnceTheAnswerIsThereAndItsTurnIsDue)
{
    const PaceCase &c = GetParam();
    constexpr int kGap = 20000; // far longer than the watchdog's limits
    {
        QSettings ini(settings->filePath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Pace/") + QString::fromLatin1(findSource(c.source)->name),
                     kGap);
    }
    start(c.source, "杭州市\n宁波市", "酒店");
    int sinceRequest = 0;
    const auto tickAfter = [&](int ms) {
        sinceRequest += ms;
        return this->tickAfter(ms);
    };
    if (c.source == kSource360) {
        // Its page has loaded, which asked the site: the search waits a gap from then.
        setStepA(kStepNewTask);
        while (tickAfter(300).isEmpty())
            ASSERT_LT(sinceRequest, kGap) << "no search";
        EXPECT_GE(sinceRequest, kGap);
        EXPECT_EQ(laneA.calls, QStringList{search360(u("杭州市"), "", u("酒店"))});
        laneA.post(Map360Driver::kStepScrape);
    } else {
        // The search page, at once: the lane asked nothing before.
        EXPECT_EQ(tickAfter(0).size(), 1);
        setStepA(0); // it has loaded
    }
    // A gap after the lane's last request: no answer yet, and the look may not turn the page;
    // then the answer comes, and the lane waits for its turn, for longer than any watchdog
    // limit, before the look turns it.
    const auto pageComesAndTurnsAtTheGap = [&](const char *title, const char *phone) {
        sinceRequest = 0;
        EXPECT_EQ(tickAfter(150), look(false));
        laneA.post(c.waiting);
        laneA.handOver({listing(u(title), phone)});
        while (sinceRequest + 300 < kGap) {
            ASSERT_EQ(tickAfter(300), look(false)) << sinceRequest;
            laneA.post(c.waiting);
        }
        ASSERT_EQ(tickAfter(300), look(true)) << sinceRequest;
    };
    pageComesAndTurnsAtTheGap("第一页店", "13800138000");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(controller->report().entry(taskA().id).state, TaskState::InProgress);
    laneA.post(c.turned);
    // The turn asked the site when the look went out: the next one waits for the next page,
    // and a gap from then.
    pageComesAndTurnsAtTheGap("第二页店", "13800138001");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PaceTest,
    ::testing::Values(PaceCase{"Map360", kSource360, k360Look, k360LookAndTurn,
                               Map360Driver::kStepScrape, Map360Driver::kStepTurned},
                      PaceCase{"Mapbar", kSourceMapbar, kMapbarLook, kMapbarLookAndTurn,
                               kStepNewTask, MapbarDriver::kStepTurned}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
