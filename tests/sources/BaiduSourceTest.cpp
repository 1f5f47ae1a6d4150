// The Baidu driver's step machine, capture and workers, with a recording lane and a local
// search endpoint (the browser itself is exercised by the browser tests).
#include "sources/browser/BaiduDriver.h"

#include "../collection/DriverRig.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"
#include "support/BrokenAnswers.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace torvane;
using namespace torvane::test;

namespace {

const QString kPrefix = QStringLiteral("/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=x");

class BaiduSourceTest : public ::testing::Test, protected DriverRig {
protected:
    BaiduSourceTest()
    {
        server.routes().Get("/", [this](const httplib::Request &req, httplib::Response &res) {
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            if (answer == Answer::Nothing) {
                answerNothing(leaving);
                return;
            }
            if (answer == Answer::Status500) {
                res.status = 500;
                return;
            }
            const int pn = std::stoi("0" + req.get_param_value("pn"));
            const std::string name = pn >= 3 ? "last" : "p" + std::to_string(pn);
            res.set_content("{\"content\":[{\"name\":\"" + name +
                                "\",\"tel\":\"13800138000\",\"addr\":\"a\",\"x\":\"1295816400\","
                                "\"y\":\"483687600\"}]}",
                            "application/json");
        });
        base = server.start();
        open({{"baidu", base}});
        readLibrary = [] { return QStringLiteral("/*library*/"); };
        driver = std::make_unique<BaiduDriver>(host(kSourceBaidu));
        add(kSourceBaidu, *driver);
        request.countyLevel = false;
        EXPECT_TRUE(start(kSourceBaidu, u("东莞市\n中山市"), u("酒店\"")).started());
        laneA.calls.clear();
    }
    ~BaiduSourceTest() override { leaving = true; }

    // The task's search was sent and the page made its first search request, `query`.
    void searchSent(const QString &query)
    {
        searchAsked();
        setStepA(BaiduDriver::kStepSearching);
        driver->captureRequest(search(query));
    }

    // The page has loaded and the lane's turn has come: the task's search goes to the page.
    void searchAsked()
    {
        setStepA(kStepNewTask);
        passTick();
        driver->tickLaneA();
    }

    QString search(const QString &query) const { return base + kPrefix + query; }
    QStringList titles() const
    {
        QStringList t;
        for (int r = 0; r < grid.rowCount(); ++r)
            t.append(grid.cell(r, 2));
        return t;
    }

    QString base;
    std::atomic<int> requests{0};
    std::atomic<int> delayMs{0};
    enum class Answer { Places, Nothing, Status500 };
    std::atomic<Answer> answer{Answer::Places};
    std::atomic<bool> leaving{false};
    std::unique_ptr<BaiduDriver> driver;
    // Last, so that it stops, and its handlers end, before the data they use goes.
    LocalHttpServer server;
};

TEST_F(BaiduSourceTest, SubmitsTheSearchWithEscapedTextAndInjectsAMissingLibrary)
{
    setStepA(kStepNewTask);
    driver->tickLaneA();
    EXPECT_TRUE(laneA.calls.isEmpty()) << "the run's first page was asked for a moment ago";
    passTick();
    driver->tickLaneA();
    ASSERT_EQ(laneA.calls.size(), 2);
    // A page without the library is left as it is, and the search waits for the library.
    EXPECT_EQ(laneA.calls[0],
              "script if(!$j&&window.$&&$.noConflict){var $j=$.noConflict();    $=aaa;}");
    EXPECT_EQ(laneA.calls[1],
              u("script if(typeof $j===\"function\"){$j(\"#sole-input\").val(\"东莞市  酒店\\\" "
                "\"); $j(\"#search-button\").click(); app.updateStep(\"15\");}"
                "else{app.updateStep(\"20\");}"));
    EXPECT_EQ(stepA(), BaiduDriver::kStepSearchSent);
    laneA.calls.clear();
    setStepA(BaiduDriver::kStepNeedsLibrary);
    driver->tickLaneA();
    EXPECT_EQ(laneA.calls, QStringList{"script /*library*/"});
    EXPECT_EQ(stepA(), kStepNewTask);
}

TEST_F(BaiduSourceTest, CapturesOnlyTheFirstSearchRequestOfARunningSearch)
{
    driver->captureRequest(search("&qt=s&searchBox=1&nn=0&"));
    EXPECT_TRUE(driver->capturedSearchUrls().isEmpty()); // no search submitted yet
    searchAsked();
    driver->captureRequest("http://elsewhere/?qt=s&searchBox=1&nn=0&");
    driver->captureRequest(search("&qt=s&searchBox=1&nn=0&"));
    driver->captureRequest(search("&qt=s&pn=1&nn=10&"));
    EXPECT_EQ(driver->capturedSearchUrls(), QStringList{search("&qt=s&searchBox=1&nn=0&")});
}

TEST_F(BaiduSourceTest, WalksFirstPageNextPageAndPagingForTheTaskThatStartedThem)
{
    searchAsked();
    setStepA(BaiduDriver::kStepSearching); // the page reported its search
    driver->captureRequest(search("&qt=s&searchBox=1&nn=0&pn=0&"));
    driver->tickLaneA();
    EXPECT_TRUE(driver->capturedSearchUrls().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.rowCount() == 1; }, 5000));
    EXPECT_EQ(grid.cell(0, 2), "p0");
    EXPECT_EQ(grid.cell(0, 6), u("东莞市"));
    EXPECT_EQ(grid.cell(0, 7), u("酒店\" "));
    EXPECT_EQ(grid.cell(0, 9), "116.403901,39.990721");
    EXPECT_EQ(requests, 1);

    laneA.calls.clear();
    passTick();
    driver->tickLaneA(); // nothing captured: ask for the next page
    EXPECT_EQ(laneState(LaneId::A).watchdog.stalledMs(), 0) << "the capture was progress";
    EXPECT_EQ(stepA(), BaiduDriver::kStepTurnSent);
    ASSERT_EQ(laneA.calls.size(), 1);
    EXPECT_TRUE(laneA.calls[0].contains("a[tid=toNextPage]"));

    // The paging request shows before the turn's script has said it clicked: it is taken once
    // it has.
    driver->captureRequest(search("&qt=s&pn=1&nn=10&t=5&"));
    driver->tickLaneA();
    EXPECT_EQ(stepA(), BaiduDriver::kStepTurnSent);
    setStepA(BaiduDriver::kStepTurningPage);
    driver->tickLaneA();
    EXPECT_EQ(stepA(), BaiduDriver::kStepPaging);
    // Pages 0, 1, 2 and four times "last": the paging ends on the fourth equal first name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 1 + 7; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(requests, 8);
    EXPECT_EQ(titles(), (QStringList{"p0", "p1", "p2", "last"})); // duplicates are dropped
}

TEST_F(BaiduSourceTest, APagedTaskEndsAsSoonAsItsPagingIsDone)
{
    searchSent("&qt=s&pn=1&nn=10&t=5&");
    driver->tickLaneA();
    ASSERT_EQ(stepA(), BaiduDriver::kStepPaging);
    // Pages 0, 1, 2 and "last" four times; then the fetch hands its end over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 7 && grid.rowCount() == 4; }, 10000));
    QTest::qWait(200);
    driver->tickLaneA(); // not the watchdog's eleven ticks later
    EXPECT_EQ(taskA().city, u("中山市"));
    EXPECT_EQ(controller->progress().problemCount, 0);
}

TEST_F(BaiduSourceTest, ATaskWaitsForItsFetchesAtMostTheTaskLimit)
{
    answer = Answer::Nothing;
    searchSent("&qt=s&searchBox=1&nn=0&");
    driver->tickLaneA();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 1; }, 5000));
    setStepA(BaiduDriver::kStepLastPage); // the page has no next page
    clock.ticks += 90000;
    for (int i = 0; i < 20; ++i)
        driver->tickLaneA(); // the fetch still runs: the watchdog leaves the task alone
    EXPECT_EQ(taskA().city, u("东莞市"));
    clock.ticks += 1;
    driver->tickLaneA();
    EXPECT_EQ(taskA().city, u("中山市"));
    EXPECT_EQ(controller->progress().problemCount, 1);
    EXPECT_EQ(controller->progress().lastProblem, u("百度地图：翻页超过 90 秒没有结束，已停止"));
}

TEST_F(BaiduSourceTest, AFetchThatFailsIsReportedAndEndsItsTask)
{
    answer = Answer::Status500;
    searchSent("&qt=s&searchBox=1&nn=0&");
    driver->tickLaneA();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->progress().problemCount == 1; }, 10000));
    EXPECT_EQ(controller->progress().lastProblem, u("百度地图：请求失败（HTTP 500）"));
    EXPECT_EQ(requests, 2);
    setStepA(BaiduDriver::kStepLastPage);
    driver->tickLaneA();
    EXPECT_EQ(taskA().city, u("中山市"));
}

TEST_F(BaiduSourceTest, NoNextPageEndsTheTask)
{
    setStepA(BaiduDriver::kStepLastPage);
    driver->tickLaneA();
    EXPECT_EQ(taskA().city, u("中山市"));
    EXPECT_EQ(stepA(), kStepNewTask);
}

TEST_F(BaiduSourceTest, ANewTaskNeverPagesThePreviousTasksCapture)
{
    searchAsked();
    setStepA(5); // the search is under way; its request was seen but not taken yet
    driver->captureRequest(search("&qt=s&pn=1&nn=10&"));
    ASSERT_FALSE(driver->capturedSearchUrls().isEmpty());
    host().endTask(LaneId::A, TaskEnding::finished()); // the watchdog gave the task up
    setStepA(BaiduDriver::kStepSearching);
    driver->tickLaneA();
    EXPECT_TRUE(driver->capturedSearchUrls().isEmpty());
    EXPECT_NE(stepA(), BaiduDriver::kStepPaging);
    QTest::qWait(200);
    EXPECT_EQ(requests, 0);
}

TEST_F(BaiduSourceTest, LateRecordsKeepTheirTaskAndAStoppedRunGetsNone)
{
    delayMs = 400;
    searchAsked();
    setStepA(BaiduDriver::kStepSearching);
    driver->captureRequest(search("&qt=s&searchBox=1&nn=0&"));
    driver->tickLaneA();
    host().endTask(LaneId::A,
                   TaskEnding::finished()); // the next task becomes current before the answer
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.rowCount() == 1; }, 5000));
    EXPECT_EQ(grid.cell(0, 6), u("东莞市"));

    // The second task's answer arrives after the run was stopped.
    searchAsked();
    setStepA(BaiduDriver::kStepSearching);
    driver->captureRequest(search("&qt=s&searchBox=1&nn=0&zz=1&"));
    driver->tickLaneA();
    controller->stop();
    QTest::qWait(800);
    EXPECT_EQ(grid.rowCount(), 1);
}

} // namespace
