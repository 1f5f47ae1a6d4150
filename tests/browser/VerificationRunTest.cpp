// A map site that asks who is there, end to end with the real browser: the stand-ins of the
// five page sources answer their searches with a verification page after a number of
// searches, until its button is clicked. The run pauses at the asking task, the browser window
// shows the lane's own page with its bar, the test clicks the page's button in that view and
// "继续采集", and the run ends with every record an undisturbed run collects. torvane-cli ends
// such a run with exit 4, and a resume finishes it.
#include "collection/RunController.h"
#include "session/SessionTestSeam.h"
#include "store/RunHistory.h"
#include "ui/BrowserWindow.h"

#include "BrowserRun.h"
#include "support/CliProcess.h"

#include "support/EventWait.h"
#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <iostream>

using namespace torvane;
using namespace torvane::test;

namespace {

// As the other page sources' runs: a page loads in a second or two here.
constexpr int kTickMs = 600;

class VerificationRunTest : public BrowserRunTest {
protected:
    VerificationRunTest() : BrowserRunTest(kTickMs, jqueryLibrary())
    {
        // The window's wiring: a page that asks opens the browser window on it.
        QObject::connect(session.get(), &CollectionSession::verificationRequested, &window,
                         &BrowserWindow::showVerification);
        QObject::connect(session.get(), &CollectionSession::verificationRequested,
                         [this] { ++requests; });
    }
    ~VerificationRunTest() override
    {
        session->stop();
        // A run that went wrong tells its story: the end of its run log.
        if (HasFailure()) {
            session->flush();
            QFile log(dir.file("data/logs/torvane.log"));
            if (log.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> lines = log.readAll().split('\n');
                for (qsizetype i = std::max<qsizetype>(0, lines.size() - 200); i < lines.size();
                     ++i)
                    std::cerr << lines[i].toStdString() << '\n';
            }
        }
    }

    // Waits until the run pauses for a page that asks, or ends.
    bool waitForRequest()
    {
        return test::waitUntil([&] { return requests > 0 || !session->isRunning(); }, 240000) &&
               requests > 0;
    }
    // Every task of the run ended, each having seen records; their number.
    int checkEveryTaskFound(int perTask)
    {
        const QList<TaskReport> tasks = session->runReport();
        for (const TaskReport &task : tasks) {
            EXPECT_FALSE(taskLeftToDo(task.state)) << task.city.toStdString();
            EXPECT_GE(task.recordsSeen, perTask > 0 ? 1 : 0) << task.city.toStdString();
        }
        return int(tasks.size());
    }

    BrowserWindow window{*session};
    int requests = 0;
};

struct SourceCase {
    const char *name;
    int source;
    const char *cities;
    int tickMs = kTickMs; // AMap ends its tasks by its watchdog: a quicker tick, a shorter run
};
void PrintTo(const SourceCase &c, std::ostream *os)
{
    *os << c.name;
}

class VerificationSourceTest : public VerificationRunTest,
                               public ::testing::WithParamInterface<SourceCase> {};

TEST_P(VerificationSourceTest, PausesAtTheAskingTaskAndCollectsEverythingAfterTheClick)
{
    constexpr int kPerCity = 12;
    services.setDefaultCount(kPerCity);
    services.setVerificationAfter(3);
    session->setIntervalForTests(GetParam().tickMs);
    start(GetParam().source, GetParam().cities, "酒店\n餐饮");
    ASSERT_TRUE(waitForRequest()) << session->status().status().toStdString();

    // Paused at a task whose search met the verification page: nothing ticks.
    ASSERT_TRUE(session->isPaused());
    EXPECT_FALSE(SessionTestSeam::controller(*session).timerForTests().isActive());
    const VerificationRequest asked = SessionTestSeam::controller(*session).verification();
    const QStringList refused = services.refusedSearches(); // as "city keyword"
    ASSERT_FALSE(refused.isEmpty());
    const QString askedTask = asked.task.city + u' ' + asked.task.keyword;
    EXPECT_TRUE(refused.contains(askedTask))
        << askedTask.toStdString() << " not in " << refused.join(',').toStdString();
    if (!findSource(GetParam().source)->twoLanes) {
        EXPECT_EQ(askedTask, u("中山市 餐饮")) << "the fourth search's task";
    }
    EXPECT_FALSE(asked.pattern.isEmpty());
    EXPECT_EQ(asked.sourceLabel, SessionTestSeam::controller(*session).input().sourceLabel);
    EXPECT_TRUE(session->status().status().startsWith(asked.sourceLabel + u("要求验证")))
        << session->status().status().toStdString();

    // The browser window shows the asking lane's own page, with the bar and its button.
    ASSERT_TRUE(window.isVisible());
    auto *bar = window.findChild<QFrame *>("verificationBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(window.findChild<QLabel *>("verificationText")->text(),
              u("地图网站要求验证。请在下面的页面中完成验证，然后点击“继续采集”。"));
    BrowserLane &askingLane = asked.lane == LaneId::B ? laneB() : laneA();
    auto *view = window.findChild<QWebEngineView *>(askingLane.objectName() + "View");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->page(), askingLane.page()) << "the lane's page, with its cookies";
    EXPECT_EQ(window.findChildren<QWebEngineView *>().size(),
              findSource(GetParam().source)->twoLanes ? 2 : 1);

    // The user answers the page in the shown view, then continues.
    view->page()->runJavaScript(QStringLiteral("document.getElementById('verifyButton').click()"));
    ASSERT_TRUE(test::waitUntil([&] { return services.verificationPassed(); }, 20000));
    auto *continueButton = window.findChild<QPushButton *>("continueButton");
    ASSERT_TRUE(continueButton);
    continueButton->click();
    EXPECT_FALSE(session->isPaused());
    EXPECT_FALSE(bar->isVisible());
    finish(240000);

    // Everything an undisturbed run collects, the asking task's records among them.
    const int tasks = checkEveryTaskFound(kPerCity);
    EXPECT_EQ(accepted(), tasks * kPerCity);
    EXPECT_EQ(requests, 1);
    // The run's end takes the views off the lanes' pages, which stay the lanes'.
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.findChildren<QWebEngineView *>().isEmpty());
    EXPECT_EQ(laneA().page()->parent(), &laneA());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, VerificationSourceTest,
    // Cities without districts: one task per city and keyword.
    ::testing::Values(SourceCase{"Mapbar", kSourceMapbar, "东莞市\n中山市\n儋州市"},
                      SourceCase{"Sogou", kSourceSogou, "东莞市\n中山市\n儋州市"},
                      SourceCase{"Map360", kSource360, "东莞市\n中山市\n儋州市"},
                      SourceCase{"Baidu", kSourceBaidu, "东莞市\n中山市\n儋州市"},
                      SourceCase{"Amap", kSourceAmap, "东莞市\n中山市\n儋州市", 400}),
    [](const auto &info) { return std::string(info.param.name); });

// A run's own words hold a pattern: the keyword in the page address and in the titles of the
// list ask nothing, and the run collects everything without a pause.
struct OwnWordsCase {
    const char *name;
    int source;
    const char *keyword;
};
void PrintTo(const OwnWordsCase &c, std::ostream *os)
{
    *os << c.name;
}

class OwnWordsTest : public VerificationRunTest,
                     public ::testing::WithParamInterface<OwnWordsCase> {};

TEST_P(OwnWordsTest, AKeywordThatHoldsAPatternAsksNothing)
{
    services.setDefaultCount(12);
    start(GetParam().source, "东莞市\n中山市", GetParam().keyword);
    finish(240000);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(accepted(), 2 * 12);
    checkEveryTaskFound(12);
}

INSTANTIATE_TEST_SUITE_P(Sources, OwnWordsTest,
                         ::testing::Values(OwnWordsCase{"Mapbar", kSourceMapbar, "导轨滑块"},
                                           OwnWordsCase{"Map360", kSource360, "短信验证码"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A site that cannot be reached is a service error: every task ends at once as an error that
// says so, none counts as empty or as a page that asks, and the run ends.
struct UnreachableCase {
    const char *name;
    int source;
    const char *hostKey; // the [Hosts] key that points at a closed port
    const char *message; // how every task ends
};
void PrintTo(const UnreachableCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnreachableTest : public VerificationRunTest,
                        public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableTest, EveryTaskEndsAsAnErrorThatSaysWhy)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    {
        QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Hosts/") + GetParam().hostKey, address);
    }
    start(GetParam().source, "东莞市\n中山市\n儋州市", "酒店");
    ASSERT_TRUE(test::waitUntil([&] { return !session->isRunning(); }, 120000));
    EXPECT_EQ(requests, 0);
    const QList<TaskReport> tasks = session->runReport();
    ASSERT_EQ(tasks.size(), 3);
    QString message = u(GetParam().message);
    if (message.contains("%1"))
        message = message.arg(address);
    for (const TaskReport &task : tasks) {
        EXPECT_EQ(task.state, TaskState::Error) << task.city.toStdString();
        EXPECT_EQ(task.message, message) << task.message.toStdString();
    }
    EXPECT_EQ(session->progress().problemCount, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, UnreachableTest,
    ::testing::Values(
        UnreachableCase{"Mapbar", kSourceMapbar, "mapbar", "图吧：无法打开网页（连接被拒绝）"},
        UnreachableCase{"Map360", kSource360, "map360", "360：无法打开网页（连接被拒绝）"},
        UnreachableCase{"Sogou", kSourceSogou, "sogou", "搜狗：无法打开网页（连接被拒绝）"},
        UnreachableCase{"Baidu", kSourceBaidu, "baidu", "百度：无法打开网页（连接被拒绝）"},
        UnreachableCase{"Amap", kSourceAmap, "amapApi", "高德地图：无法载入地图接口（%1）"}),
    [](const auto &info) { return std::string(info.param.name); });

// Searches that the site leaves without an answer look like a verification page that shows no
// words; only enough of them in a row (three by default) count as one.
struct EmptyCase {
    const char *name;
    int emptyCities; // the first cities, each searched for two keywords
    bool pauses;
    int searches;
};
void PrintTo(const EmptyCase &c, std::ostream *os)
{
    *os << c.name;
}

class EmptyRowTest : public VerificationRunTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyRowTest, PausesOnlyAtTheLimitAndDoesTheRowAgainOnce)
{
    const QStringList cities =
        u("东莞市\n中山市\n儋州市").split('\n').mid(0, GetParam().emptyCities + 1);
    for (int i = 0; i < GetParam().emptyCities; ++i)
        services.setCount(cities[i], 0);
    services.setEmptyAnswersSilent(true);
    services.setCount(cities.last(), 5);
    start(kSourceMapbar, cities.join('\n').toUtf8().constData(), "酒店\n餐饮");
    if (GetParam().pauses) {
        ASSERT_TRUE(waitForRequest());
        const VerificationRequest asked = SessionTestSeam::controller(*session).verification();
        EXPECT_EQ(asked.emptyTasks, 3);
        EXPECT_EQ(asked.pattern, QString());
        EXPECT_EQ(asked.task.city, u("中山市"));
        EXPECT_EQ(asked.task.district, QString());
        EXPECT_EQ(asked.task.keyword, u("酒店"));
        EXPECT_TRUE(window.isVisible());
        // Nothing to answer here: the three are done again once and find nothing again; the
        // fourth empty search after them starts a row of its own.
        session->continueRun();
    }
    finish(240000);
    EXPECT_EQ(requests, GetParam().pauses ? 1 : 0);
    EXPECT_EQ(accepted(), 2 * 5);
    EXPECT_EQ(services.requests("/pages/search").size(), GetParam().searches);
    checkEveryTaskFound(0);
}

INSTANTIATE_TEST_SUITE_P(Rows, EmptyRowTest,
                         ::testing::Values(EmptyCase{"BelowTheLimit", 1, false, 4},
                                           EmptyCase{"AtTheLimit", 2, true, 6 + 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(VerificationRunTest, TheBrowserWindowShowsTheLanesAndClosingItLeavesThemWorking)
{
    services.setDefaultCount(8);
    start(kSource360, "东莞市\n中山市", "酒店");
    window.showPages();
    ASSERT_TRUE(window.isVisible());
    const auto views = window.findChildren<QWebEngineView *>();
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(window.findChild<QWebEngineView *>("laneAView")->page(), laneA().page());
    EXPECT_EQ(window.findChild<QWebEngineView *>("laneBView")->page(), laneB().page());
    EXPECT_FALSE(window.findChild<QFrame *>("verificationBar")->isVisible());
    // A pause by hand shows no bar: nothing asked.
    session->pause();
    EXPECT_FALSE(window.findChild<QFrame *>("verificationBar")->isVisible());
    session->continueRun();
    window.close();
    EXPECT_TRUE(window.findChildren<QWebEngineView *>().isEmpty());
    finish(240000);
    EXPECT_EQ(accepted(), 2 * 8);
    EXPECT_EQ(requests, 0);
}

// ---- torvane-cli ----

TEST(VerificationCliTest, EndsWithExitFourAndAResumeFinishesTheRun)
{
    TempDir dir;
    FakeMapServices services;
    services.start();
    services.pointSettingsAt(dir.path());
    services.setDefaultCount(6);
    services.setVerificationAfter(2);
    QDir(dir.path()).mkpath("libs");
    dir.write("libs/jqlite", jqueryLibrary());

    CliProcess cli(dir, kTickMs);
    const CliOutcome asked = cli.run({"collect", "--source", "mapbar", "--city",
                                      u("东莞市\n中山市\n儋州市"), "--keyword", u("酒店\n餐饮")},
                                     240000);
    EXPECT_EQ(asked.exitCode, 4) << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains(u("Mapbar asks for a verification at the task 中山市 酒店")))
        << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains("torvane-cli resume")) << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains("12 records accepted")) << asked.err.toStdString();

    // The site lets searches through again (answered in the window, or some time later).
    services.setVerificationAfter(-1);
    const CliOutcome resumed = cli.run({"resume", "--out", dir.file("out.csv")}, 240000);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    // The asking task comes first.
    const qsizetype firstTask = resumed.err.indexOf("task ");
    ASSERT_GE(firstTask, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.err.mid(firstTask, 40).contains(u("中山市  酒店")))
        << resumed.err.toStdString();
    // The file covers the whole run: every record of the six tasks, each once.
    const QStringList lines =
        QString::fromUtf8(dir.read("out.csv").mid(3)).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1 + 6 * 6);
}

} // namespace
