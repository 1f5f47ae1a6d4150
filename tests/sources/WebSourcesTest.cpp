// Tencent and Tianditu end to end: real runs of a collection session (no window, no browser)
// against local fakes.
#include "session/CollectionSession.h"

#include "../collection/DriverRig.h"
#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "sources/web/TencentDriver.h"
#include "sources/web/TiandituDriver.h"
#include "store/RecordWriter.h"
#include "support/FakeMapServices.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;
using Failure = FakeMapServices::Failure;

namespace {

// Drives whole collection runs for two web sources and checks the requests that reached a fake
// service, the rows in the grid and the problems reported. The fixture starts the fakes, points
// the settings of a temporary folder at them and opens a session there; a test then sets counts or
// failures, starts a run and waits in the event loop for its end. Accepted counts add up over a
// session's runs until the records are cleared. Two tests need no session: one checks the key
// rules on a driver rig, one calls the coordinate splitter directly.
constexpr int kTickMs = 20;

class WebSourcesTest : public ::testing::Test {
protected:
    WebSourcesTest()
    {
        // The settings must point at the fakes before openSession(), because a session works with
        // the settings it finds when it is opened.
        services.start();
        services.pointSettingsAt(dir.path());
        QDir(dir.path()).mkpath("data");
        openSession();
        request.tencentKey = "TESTKEY-0123456789";
    }
    // A session on the folder's settings as they are now.
    void openSession()
    {
        // On a second call the new session is built before the assignment destroys the old one, so
        // both name the same ziv.db for a moment; open() runs only once the old one is gone.
        session = std::make_unique<CollectionSession>(
            SessionPaths{dir.file("ziv.db"), dir.path(), dir.file("data")});
        session->open();
        // Connected after open(), so problems holds only what is signalled from here on.
        QObject::connect(session.get(), &CollectionSession::problem,
                         [this](const QString &message) { problems.append(message); });
        session->setIntervalForTests(kTickMs);
    }

    void run(int source, const char *cities, const char *keywords, int timeoutMs = 30000)
    {
        start(source, cities, keywords);
        finish(timeoutMs);
    }
    void start(int source, const char *cities, const char *keywords)
    {
        request.sources = {source};
        request.cityText = u(cities);
        request.keywordText = u(keywords);
        const StartResult result = session->start(request);
        ASSERT_TRUE(result.started()) << result.message.toStdString();
    }
    void finish(int timeoutMs = 30000)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, timeoutMs));
        EXPECT_EQ(session->status().status(), u("已完成"));
    }

    QStringList pageIndexes(const QString &path = "/ws/place/v1/search") const
    {
        QStringList pages;
        // A path under /ws yields page numbers, while another path yields the whole postStr text
        // of each request, with the page still inside it.
        for (const auto &r : services.requests(path))
            pages.append(r.params.value(path.startsWith("/ws") ? "page_index" : "postStr"));
        return pages;
    }
    qint64 accepted() const { return session->acceptedCount(); }
    ResultModel &grid() { return session->resultModel(); }

    // Members are destroyed in reverse order, so the session goes first, while the fakes, the
    // folder and the list its signal appends to still exist. Keep session last.
    TempDir dir;
    FakeMapServices services;
    RunRequest request;
    QStringList problems;
    std::unique_ptr<CollectionSession> session;
};

// ---- Tencent ----

struct PagesCase {
    int count;
    int pages;
};
// GoogleTest finds this by its argument type and prints the case with it, instead of dumping the
// raw bytes of the struct.
void PrintTo(const PagesCase &c, std::ostream *os)
{
    *os << "count " << c.count;
}

class TencentPagesTest : public WebSourcesTest, public ::testing::WithParamInterface<PagesCase> {};

// The first page is asked for even when nothing will be found, since only its answer gives the
// count. After that one page is needed per 20 places: 45 gives 20 + 20 + 5, so three pages.
TEST_P(TencentPagesTest, RequestsThePagesTheCountNeedsAndNoMore)
{
    services.setDefaultCount(GetParam().count);
    run(kSourceTencent, "东莞市", "酒店"); // a city without districts: one task
    QStringList expected;
    for (int p = 1; p <= GetParam().pages; ++p)
        expected.append(QString::number(p));
    EXPECT_EQ(pageIndexes(), expected);
    // Ten pages of 20 are the ceiling, so a count of 1000 yields 200 accepted places and no
    // eleventh request.
    EXPECT_EQ(accepted(), std::min(GetParam().count, 200));
}

// 20 and 21 stand on either side of a page boundary, 0 and 1000 at the two ends. The count also
// serves as the test name, so it must stay unique in this list.
INSTANTIATE_TEST_SUITE_P(Counts, TencentPagesTest,
                         ::testing::Values(PagesCase{0, 1}, PagesCase{20, 1}, PagesCase{21, 2},
                                           PagesCase{45, 3}, PagesCase{1000, 10}),
                         [](const auto &info) { return std::to_string(info.param.count); });

TEST_F(WebSourcesTest, TencentQueryWaitsForItsSlowLastPagesBeforeTheRunEnds)
{
    // Every page is asked for a tick apart, before the first of the later ones answers; the
    // last task's pages must still be in when the run ends. The answers take two ticks: long
    // enough for page 3 to be asked before page 2 answers, short enough that the whole query
    // (about six ticks) stays well inside the watchdog's eleven even on a slow build.
    session->setIntervalForTests(100);
    // Has to stay longer than one tick of 100 ms, or page 2 could answer before page 3 is asked
    // for and the overlap would go untested.
    services.setAnswerDelayMs(200);
    services.setDefaultCount(45);
    run(kSourceTencent, "东莞市", "酒店");
    EXPECT_EQ(pageIndexes(), QStringList({"1", "2", "3"}));
    EXPECT_EQ(accepted(), 45);
}

// A plain TEST_F on the parameterised fixture: it runs once, outside the Counts cases, and must
// not call GetParam().
TEST_F(TencentPagesTest, RecordsCarryTheTaskAndLatitudeFirst)
{
    services.setDefaultCount(3);
    run(kSourceTencent, "东莞市", "酒店");
    ASSERT_EQ(grid().rowCount(), 3);
    const ResultModel::Row &row = grid().row(0);
    EXPECT_EQ(row[2], FakeMapServices::title(u("东莞市"), u("酒店"), 0));
    EXPECT_EQ(row[3], FakeMapServices::mobile(u("东莞市"), u("酒店"), 0));
    EXPECT_TRUE(row[4].startsWith("020-8"));
    EXPECT_EQ(row[6], u("东莞市"));
    // The keyword is stored with a trailing blank, although it was typed without one.
    EXPECT_EQ(row[7], u("酒店 "));
    EXPECT_EQ(row[8], u("腾讯"));
    // Latitude comes first for this source; the Tianditu rows hold the same point as longitude,
    // then latitude, with six decimals.
    EXPECT_EQ(row[9], "23.1,113.3");
}

TEST_F(WebSourcesTest, TencentLaterPagesAskForCityAndDistrictWithATrailingBlank)
{
    // 25 places are one more page than the 20 that fit on the first, so every task shows both a
    // first and a later request.
    services.setDefaultCount(25);
    request.countyLevel = false;
    run(kSourceTencent, "韶关市", "酒店");
    const auto requests = services.requests("/ws/place/v1/search");
    // The whole city, then its three districts: two pages each.
    ASSERT_EQ(requests.size(), 8);
    EXPECT_EQ(requests[0].params["keyword"], u("酒店"));
    EXPECT_EQ(requests[0].params["boundary"], u("region(韶关市,0)"));
    // The blank appears from the second page on; the first page sends the keyword bare. Both forms
    // must be kept apart here, as the fake records the parameter as it was sent.
    EXPECT_EQ(requests[1].params["keyword"], u("酒店 "));
    EXPECT_EQ(requests[1].params["boundary"], u("region(韶关市,0)"));
    // A district's first page searches the district as its later pages do.
    EXPECT_EQ(requests[2].params["keyword"], u("酒店"));
    EXPECT_EQ(requests[2].params["boundary"], u("region(韶关市武江区,0)"));
    EXPECT_EQ(requests[3].params["keyword"], u("酒店 "));
    EXPECT_EQ(requests[3].params["boundary"], u("region(韶关市武江区,0)"));
    EXPECT_EQ(requests[0].params["key"], "TESTKEY-0123456789");
    EXPECT_EQ(requests[0].params["page_size"], "20");
    EXPECT_EQ(requests[0].params["orderby"], "_distance");
}

TEST_F(WebSourcesTest, TencentDistrictsAreSearchedWhateverTheCityFoundAndPageByTheirOwnCount)
{
    // The whole city finds few places: its districts are still searched, each by its own first
    // page, and a district with more than a page goes on to its second page.
    services.setDefaultCount(5);
    // Only this district gets a count of its own, 30, which needs a second page. The others fall
    // back to the default of 5 and stop after one.
    services.setCount(u("韶关市武江区"), 30);
    request.countyLevel = false;
    run(kSourceTencent, "韶关市", "酒店");
    QStringList searched;
    for (const auto &r : services.requests("/ws/place/v1/search"))
        searched.append(r.params["boundary"] + u' ' + r.params["page_index"]);
    // One request for the whole city, two for 武江区 and one for each of the two remaining districts.
    ASSERT_EQ(searched.size(), 5) << searched.join(u'|').toStdString();
    EXPECT_EQ(searched[0], u("region(韶关市,0) 1"));
    EXPECT_EQ(searched[1], u("region(韶关市武江区,0) 1"));
    EXPECT_EQ(searched[2], u("region(韶关市武江区,0) 2"));
    // The remaining two districts are not named: it is enough that each is a part of the city, not
    // the whole of it, and asks for page 1 alone.
    for (int i = 3; i < 5; ++i) {
        EXPECT_TRUE(searched[i].startsWith(u("region(韶关市"))) << searched[i].toStdString();
        EXPECT_FALSE(searched[i].startsWith(u("region(韶关市,0)"))) << searched[i].toStdString();
        EXPECT_TRUE(searched[i].endsWith(" 1")) << searched[i].toStdString();
    }
    EXPECT_EQ(accepted(), 5 + 30 + 5 + 5);
}

TEST_F(WebSourcesTest, TencentKeywordIsSearchedAsTyped)
{
    services.setDefaultCount(1);
    // The line break separates two keywords, hence two tasks. Sent bare, & would end the parameter
    // and % or + would be read as encoding, so the keywords must arrive exactly as typed.
    run(kSourceTencent, "东莞市", "B&B酒店\n100%+");
    const auto requests = services.requests("/ws/place/v1/search");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].params["keyword"], u("B&B酒店"));
    EXPECT_EQ(requests[1].params["keyword"], u("100%+"));
    EXPECT_FALSE(requests[0].params.contains("B"));
}

TEST_F(WebSourcesTest, TencentPlacesWithoutLocationOrPhone)
{
    services.setDefaultCount(4);
    // The fake counts from one, the grid from zero: every second place means rows 1 and 3, and
    // every fourth place below means row 3.
    services.setNoLocationEvery(2);
    services.setNoPhoneEvery(4);
    request.filters.requireContact = false; // keep records without contact data
    run(kSourceTencent, "东莞市", "酒店");
    ASSERT_EQ(grid().rowCount(), 4);
    EXPECT_EQ(grid().cell(0, 9), "23.1,113.3");
    EXPECT_EQ(grid().cell(1, 9), "");
    EXPECT_EQ(grid().cell(3, 3), "");
    EXPECT_EQ(grid().cell(3, 4), "");
}

TEST_F(WebSourcesTest, TencentWrongKeyIsReportedAndTheRunStillEnds)
{
    services.setFailure(Failure::WrongKey);
    run(kSourceTencent, "东莞市", "酒店");
    EXPECT_EQ(accepted(), 0);
    EXPECT_GE(session->progress().problemCount, 1);
    // The service's own message has to survive into the progress, so that the user can tell a bad
    // key from an empty result.
    EXPECT_TRUE(session->progress().lastProblem.contains(u("key格式错误")));
    EXPECT_TRUE(problems.isEmpty()); // a service's complaint is progress, not a box
}

// Several keys: one whose daily quota is used up gives way to the next, which asks for the same
// page again; nothing is lost and nothing counts as the service's error. The report names the
// answering key by its end, and the quota met.
struct KeyRingCase {
    const char *name;
    const char *keys;         // the run's key text
    QStringList outOfQuota;   // the keys the service answers with status 121
    const char *answeringKey; // the key of the pages answered
    const char *quotaMet;     // the report's quota column
};
void PrintTo(const KeyRingCase &c, std::ostream *os)
{
    *os << c.name;
}

class TencentKeyRingTest : public WebSourcesTest,
                           public ::testing::WithParamInterface<KeyRingCase> {};

TEST_P(TencentKeyRingTest, AKeyOutOfItsDailyQuotaGivesWayToTheNext)
{
    const KeyRingCase &c = GetParam();
    services.setDefaultCount(45); // three pages
    services.setKeysOutOfDailyQuota(c.outOfQuota);
    request.tencentKey = c.keys;
    run(kSourceTencent, "东莞市", "酒店");
    QStringList answered;
    for (const auto &r : services.requests("/ws/place/v1/search")) {
        if (!c.outOfQuota.contains(r.params.value("key")))
            answered.append(r.params.value("key") + u'/' + r.params.value("page_index"));
    }
    const QString key = QString::fromUtf8(c.answeringKey);
    EXPECT_EQ(answered, (QStringList{key + "/1", key + "/2", key + "/3"}));
    EXPECT_EQ(accepted(), 45);
    EXPECT_EQ(session->progress().problemCount, 0) << session->progress().lastProblem.toStdString();
    const TaskReport task = session->runReport().value(0);
    EXPECT_EQ(task.state, TaskState::Finished);
    EXPECT_EQ(task.answeredBy, key.right(4));
    EXPECT_EQ(task.quotaMet, QString::fromUtf8(c.quotaMet));
    EXPECT_TRUE(task.limit.isEmpty()) << task.limit.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TencentKeyRingTest,
    ::testing::Values(
        KeyRingCase{"OneGoodKey", "KEY-AAAAAAAAAA", {}, "KEY-AAAAAAAAAA", ""},
        KeyRingCase{"FirstUsedUp",
                    "KEY-AAAAAAAAAA|KEY-BBBBBBBBBB",
                    {"KEY-AAAAAAAAAA"},
                    "KEY-BBBBBBBBBB",
                    "daily"},
        KeyRingCase{"TwoUsedUpAndBlanksAndARepeat",
                    " KEY-AAAAAAAAAA | KEY-BBBBBBBBBB|KEY-AAAAAAAAAA||KEY-CCCCCCCCCC ",
                    {"KEY-AAAAAAAAAA", "KEY-BBBBBBBBBB"},
                    "KEY-CCCCCCCCCC",
                    "daily"},
        KeyRingCase{"AShortPieceIsNoKey", "short|KEY-BBBBBBBBBB", {}, "KEY-BBBBBBBBBB", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Every key used up: the run pauses, with no service error, until a key is added; the task is
// then done again from its first page, and the keys that rest are not asked again.
TEST_F(WebSourcesTest, WhenEveryKeyIsUsedUpTheRunPausesUntilAKeyIsAdded)
{
    services.setDefaultCount(45);
    services.setKeysOutOfDailyQuota({"KEY-AAAAAAAAAA", "KEY-BBBBBBBBBB"});
    request.tencentKey = "KEY-AAAAAAAAAA|KEY-BBBBBBBBBB";
    start(kSourceTencent, "东莞市", "酒店");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->pauseReason() == RunPause::KeysRest; }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session->status().status() == u("腾讯地图的所有key今天都已用完"); }));
    QTest::qWait(200);
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(session->pauseReason(), RunPause::KeysRest);
    EXPECT_EQ(session->progress().problemCount, 0) << session->progress().lastProblem.toStdString();
    EXPECT_EQ(services.requests("/ws/place/v1/search").size(), 2);

    session->setTencentKey("KEY-AAAAAAAAAA|KEY-BBBBBBBBBB|KEY-CCCCCCCCCC");
    session->keysAdded();
    finish();
    QStringList asked;
    for (const auto &r : services.requests("/ws/place/v1/search"))
        asked.append(r.params.value("key").right(1) + r.params.value("page_index"));
    EXPECT_EQ(asked, (QStringList{"A1", "B1", "C1", "C2", "C3"}));
    EXPECT_EQ(accepted(), 45);
    EXPECT_EQ(session->progress().problemCount, 0);
    EXPECT_EQ(session->runReport().value(0).state, TaskState::Finished);
    EXPECT_EQ(session->runReport().value(0).answeredBy, "CCCC");
}

TEST_F(WebSourcesTest, AKeyUsedUpIsNotAskedAgainUntilTheChinaDayEndsAlsoByALaterSession)
{
    services.setDefaultCount(1);
    services.setKeysOutOfDailyQuota({"KEY-AAAAAAAAAA"});
    request.tencentKey = "KEY-AAAAAAAAAA|KEY-BBBBBBBBBB";
    run(kSourceTencent, "东莞市\n中山市", "酒店"); // two cities without districts: two tasks
    EXPECT_EQ(accepted(), 2);
    // The program starts again: the store still knows the key rests.
    session.reset();
    openSession();
    run(kSourceTencent, "东莞市", "宾馆");
    EXPECT_EQ(session->storedRecordCount(), 3);
    int askedWithTheUsedUpKey = 0;
    for (const auto &r : services.requests("/ws/place/v1/search"))
        askedWithTheUsedUpKey += r.params.value("key") == "KEY-AAAAAAAAAA";
    EXPECT_EQ(askedWithTheUsedUpKey, 1);
}

// A key that asks too often (status 120) is not set aside: the same page is asked again after a
// wait, which is no stall of the lane, and nothing counts as the service's error.
TEST_F(WebSourcesTest, APageRefusedForAskingTooOftenIsAskedAgainAfterAWait)
{
    services.setDefaultCount(45);
    services.setPerSecondRefusals(2); // the first page, twice: waits of 1 s and 2 s
    run(kSourceTencent, "东莞市", "酒店");
    EXPECT_EQ(pageIndexes(), (QStringList{"1", "1", "1", "2", "3"}));
    EXPECT_EQ(accepted(), 45);
    EXPECT_EQ(session->progress().problemCount, 0) << session->progress().lastProblem.toStdString();
    EXPECT_EQ(session->runReport().value(0).state, TaskState::Finished);
    EXPECT_EQ(session->runReport().value(0).quotaMet, "per second");
    EXPECT_EQ(session->runReport().value(0).answeredBy, "6789");
    // Each refusal added one request gap (a tick here) to the key's: its later pages, which the
    // lane asks for a tick apart, went three gaps apart.
    const auto requests = services.requests("/ws/place/v1/search");
    ASSERT_EQ(requests.size(), 5);
    EXPECT_GE(requests[4].atMs - requests[3].atMs, 3 * kTickMs - 5);
}

TEST_F(WebSourcesTest, APageRefusedForAskingTooOftenForLongerThanATaskWaitsIsTheServicesError)
{
    session.reset();
    {
        QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
        ini.setValue("Requests/taskLimitSeconds", 2);
    }
    openSession();
    services.setDefaultCount(5);
    services.setPerSecondRefusals(-1);
    run(kSourceTencent, "东莞市", "酒店");
    // Asked, then again after 1 s; the next wait (2 s) would pass the task's 2 s.
    EXPECT_EQ(pageIndexes(), (QStringList{"1", "1"}));
    EXPECT_EQ(accepted(), 0);
    EXPECT_TRUE(session->progress().lastProblem.contains(u("此key每秒请求量已达到上限")))
        << session->progress().lastProblem.toStdString();
}

struct FailureCase {
    const char *name;
    Failure failure;
};
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailureTest : public WebSourcesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, BothSourcesSurviveABrokenServiceAndKeepWhatTheyHave)
{
    // The first task is served, the second meets the failure.
    // Cities without districts: one task a run.
    services.setDefaultCount(5);
    // Both sources store their five places first, which gives the ten that the broken runs below
    // must neither lose nor add to.
    run(kSourceTencent, "东莞市", "酒店");
    run(kSourceTianditu, "东莞市", "酒店");
    ASSERT_EQ(accepted(), 10);
    services.setFailure(GetParam().failure);
    run(kSourceTencent, "中山市", "酒店");
    run(kSourceTianditu, "中山市", "酒店");
    EXPECT_EQ(accepted(), 10);
    // The session may still hold records in memory; flush() puts them into the file before a
    // separate writer counts what is stored there.
    session->flush();
    EXPECT_EQ(RecordWriter(dir.file("ziv.db")).storedCount(), 10);
}

INSTANTIATE_TEST_SUITE_P(Switches, FailureTest,
                         ::testing::Values(FailureCase{"Http500", Failure::Http500},
                                           FailureCase{"ClosedConnection",
                                                       Failure::CloseConnection},
                                           FailureCase{"MalformedJson", Failure::MalformedJson},
                                           FailureCase{"WrongKey", Failure::WrongKey},
                                           FailureCase{"Empty", Failure::Empty}),
                         [](const auto &info) { return std::string(info.param.name); });

// A service that answers badly: the task it fails ends with the reason shown, and the run goes
// on with the next task. Requests are limited to one second and one megabyte.
struct BadAnswerCase {
    const char *name;
    Failure failure;
    int failedRequests; // what the first task's first page costs: two attempts, or one answer
    // The two reasons are kept apart because the services word a refused key differently; for the
    // other failures they are the same text.
    const char *tencentReason;
    const char *tiandituReason;
};
void PrintTo(const BadAnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

// Combine pairs each source with each bad answer, so two sources and eight cases make sixteen
// tests, and the parameter is a tuple of both.
class BadAnswerTest : public WebSourcesTest,
                      public ::testing::WithParamInterface<std::tuple<int, BadAnswerCase>> {
protected:
    BadAnswerTest()
    {
        {
            // The inner block matters: QSettings writes its pending values out when it is
            // destroyed, and that must happen before the session is opened again.
            QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
            ini.setValue("Requests/timeLimitSeconds", 1);
            ini.setValue("Requests/sizeLimitMegabytes", 1);
        }
        // The base constructor has already opened a session without these limits, so a second one
        // is needed to work under them.
        openSession();
        // Three megabytes are well over the limit of one set above, so the LargeBody case must be
        // cut off.
        services.setLargeBodyBytes(3 * 1024 * 1024);
        // The sources' own pace: Tencent's watchdog leaves a page more than five seconds.
        session->setIntervalForTests(500);
    }
};

TEST_P(BadAnswerTest, EndsTheTaskWithItsReasonAndTheRunGoesOn)
{
    const auto &[source, c] = GetParam();
    services.setDefaultCount(5);
    // The number must match what the first task uses up. Too small, and its retry would succeed
    // and store 东莞市; too large, and the second city would fail as well.
    services.setFailure(c.failure, c.failedRequests);
    run(source, "东莞市\n中山市", "酒店", 60000);
    EXPECT_EQ(accepted(), 5); // the second task's places
    ASSERT_GT(grid().rowCount(), 0);
    // The first row already belongs to the second city, so the failed task left nothing behind.
    EXPECT_EQ(grid().cell(0, 6), u("中山市"));
    const RunProgress progress = session->progress();
    // Two failed attempts at one page still make one problem, because it is the task's end that is
    // reported and not each attempt.
    EXPECT_EQ(progress.problemCount, 1);
    EXPECT_EQ(progress.lastProblem, source == kSourceTencent ? u("腾讯地图：") + u(c.tencentReason)
                                                             : u("天地图：") + u(c.tiandituReason));
    EXPECT_TRUE(problems.isEmpty()) << problems.join('|').toStdString(); // no box
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BadAnswerTest,
    ::testing::Combine(
        ::testing::Values(int(kSourceTencent), int(kSourceTianditu)),
        ::testing::Values(
            BadAnswerCase{"EndlessBody", Failure::EndlessBody, 2, "回答过大", "回答过大"},
            BadAnswerCase{"LargeBody", Failure::LargeBody, 2, "回答过大", "回答过大"},
            BadAnswerCase{"Trickle", Failure::Trickle, 2, "请求超时", "请求超时"},
            BadAnswerCase{"NoAnswer", Failure::NoAnswer, 2, "请求超时", "请求超时"},
            BadAnswerCase{"Http500", Failure::Http500, 2, "请求失败（HTTP 500）",
                          "请求失败（HTTP 500）"},
            BadAnswerCase{"ClosedConnection", Failure::CloseConnection, 2, "请求失败", "请求失败"},
            // Cut short after "query ok": no answer, and said so.
            BadAnswerCase{"MalformedJson", Failure::MalformedJson, 1, "无法识别的回答",
                          "无法识别的回答"},
            BadAnswerCase{"WrongKey", Failure::WrongKey, 1, "key格式错误（状态 311）",
                          "权限验证失败"})),
    [](const auto &info) {
        // Joins both halves of the tuple, for example TencentTrickle. Case names must be letters,
        // digits or underscores, as GoogleTest accepts no others.
        return std::string(std::get<0>(info.param) == kSourceTencent ? "Tencent" : "Tianditu") +
               std::get<1>(info.param).name;
    });

TEST_F(WebSourcesTest, AByteThatIsNotUtf8CostsOneCharacterAndNoPlace)
{
    services.setDefaultCount(5);
    services.setFailure(Failure::InvalidUtf8);
    for (int source : {int(kSourceTencent), int(kSourceTianditu)}) {
        // Sets the accepted count back, as it would otherwise go on from the first source and
        // reach 10 in the second pass.
        session->clearRecords();
        run(source, "东莞市", "酒店");
        EXPECT_EQ(accepted(), 5) << source;
        EXPECT_EQ(session->progress().problemCount, 0) << source;
        QStringList titles;
        for (int r = 0; r < grid().rowCount(); ++r)
            titles.append(grid().cell(r, 2));
        // The damaged byte follows the first title and is decoded to U+FFFD, the replacement
        // character. The rest of the answer must still be read, so all five places arrive.
        EXPECT_TRUE(titles.contains(FakeMapServices::title(u("东莞市"), u("酒店"), 0) + u"\uFFFD"))
            << titles.join('|').toStdString();
    }
}

TEST_F(WebSourcesTest, TencentLatePlacesOfAStoppedRunAreDropped)
{
    services.setDefaultCount(5);
    services.setSlowMs(800);
    services.setFailure(Failure::Slow);
    start(kSourceTencent, "北京市", "酒店");
    // Stopping before a request is out would prove nothing; this makes sure an answer is pending
    // when stop() is called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services.requests().isEmpty(); }, 5000));
    session->stop();
    // Longer than the 800 ms the fake holds its answer back, and the event loop keeps running, so
    // a late answer has its chance to add places.
    QTest::qWait(1500);
    EXPECT_EQ(accepted(), 0);
    EXPECT_EQ(grid().rowCount(), 0);
}

TEST_F(WebSourcesTest, TencentSlowServiceIsGivenUpByTheWatchdog)
{
    // The watchdog's eleven ticks of 20 ms are about 220 ms, so an answer after twelve seconds
    // comes far too late. The wait of 20 seconds below is for the run, not for the answer.
    services.setSlowMs(12000);
    services.setFailure(Failure::Slow);
    run(kSourceTencent, "东莞市", "酒店", 20000);
    EXPECT_EQ(accepted(), 0);
    // The task ended without an answer: that is said, once.
    EXPECT_EQ(session->progress().problemCount, 1);
    EXPECT_EQ(session->progress().lastProblem, u("腾讯地图：没有及时回答"));
}

TEST_F(WebSourcesTest, TencentShortKeyGetsTheDefaultKey)
{
    services.setDefaultCount(1);
    // The session takes the short key without complaint and puts the default from the settings
    // into the request.
    request.tencentKey = "short";
    run(kSourceTencent, "东莞市", "酒店");
    EXPECT_EQ(services.requests().first().params["key"], u("QM5XP-HJ2LN-C8WTE-RA6GD-V3KSU-9YZFQ"));
}

TEST(TencentKeyTest, AShortKeyGivesWayToTheDefaultAndWithoutAnyTheRunWaitsForOne)
{
    DriverRig rig;
    rig.open({});
    TencentDriver tencent(rig.host(kSourceTencent));
    rig.add(kSourceTencent, tencent);
    rig.request.tencentKey = u(" short ");
    StartResult result = rig.start(kSourceTencent, u("北京市"), u("酒店"));
    EXPECT_TRUE(result.started());
    EXPECT_EQ(result.completedTencentKey, rig.settings->defaultTencentKey());
    EXPECT_EQ(rig.controller->tencentKey(), rig.settings->defaultTencentKey());
    rig.controller->stop();
    rig.request.tencentKey = u("  KEY-0123456789 ");
    result = rig.start(kSourceTencent, u("北京市"), u("酒店"));
    EXPECT_EQ(result.completedTencentKey, "KEY-0123456789");
    rig.controller->stop();

    // A default key that is itself too short leaves the start to the settings.
    DriverRig shortDefault;
    QDir(shortDefault.dir.path()).mkpath("app");
    shortDefault.dir.write("app/app.ini", "[B]\r\nqqDefaultKey=abc\r\n");
    shortDefault.open({});
    TencentDriver other(shortDefault.host(kSourceTencent));
    shortDefault.add(kSourceTencent, other);
    shortDefault.request.tencentKey = "";
    result = shortDefault.start(kSourceTencent, u("北京市"), u("酒店"));
    EXPECT_EQ(result.outcome, StartResult::NeedsTencentKey);
    EXPECT_EQ(result.completedTencentKey, "abc");
    EXPECT_FALSE(shortDefault.controller->isRunning());
}

// ---- Tianditu ----

TEST_F(WebSourcesTest, TiandituPagesOf300UntilTheCountStopsGrowing)
{
    // 650 places fill pages of 300, 300 and 50. An answer that is only partly full does not end
    // the query; pages that add nothing do.
    services.setDefaultCount(650);
    run(kSourceTianditu, "北京市", "酒店");
    EXPECT_EQ(accepted(), 650);
    const auto requests = services.requests("/data/qpoi");
    QList<int> starts;
    for (const auto &r : requests) {
        const QJsonObject post = QJsonDocument::fromJson(r.params["postStr"].toUtf8()).object();
        starts.append(post["start"].toInt());
        EXPECT_EQ(post["count"].toInt(), 300);
        // The search text is the city, two blanks, the keyword and one blank more. The spacing is
        // part of what is sent, so it is compared exactly.
        EXPECT_EQ(post["keyWord"].toString(), u("北京市  酒店 "));
        EXPECT_EQ(post.keys().size(), 9);
    }
    // Pages 0 to 2 bring places; three more add nothing; the tick after them ends the query.
    EXPECT_EQ(starts, (QList<int>{0, 300, 600, 900, 1200, 1500}));
    EXPECT_EQ(grid().cell(0, 9), "113.300000,23.100000");
    EXPECT_EQ(grid().cell(0, 8), u("天地图"));
}

TEST_F(WebSourcesTest, TiandituSamePlacesOnEveryPageEndOnTheFourthTick)
{
    services.setDefaultCount(10);
    services.setSamePlacesEveryPage(true);
    run(kSourceTianditu, "北京市", "酒店");
    EXPECT_EQ(accepted(), 10);
    // The first page brings ten places and the next three only repeat them, so starts 0, 300, 600
    // and 900 are requested. Repeats must not count as growth, or the query would not end.
    EXPECT_EQ(services.requests("/data/qpoi").size(), 4);
}

TEST_F(WebSourcesTest, TiandituRequestTextMembersAreInTheirOrder)
{
    services.setDefaultCount(1);
    run(kSourceTianditu, "北京市", "\"引号\"酒店");
    const auto requests = services.requests("/data/qpoi");
    ASSERT_FALSE(requests.isEmpty());
    const QString post = requests[0].params["postStr"];
    // Compared as text on purpose: QJsonObject sorts its keys, so parsing the request would hide a
    // change in the order of its members. The quotes typed in the keyword must appear escaped.
    EXPECT_EQ(post,
              u("{\"yingjiType\":0,\"sourceType\":0,\"keyWord\":\"北京市  \\\"引号\\\"酒店 \","
                "\"level\":10,\"mapBound\":\"110.87265,21.82071,114.38828,22.27131\","
                "\"queryType\":1,\"start\":0,\"count\":300,\"queryTerminal\":10000}"));
    EXPECT_EQ(requests[0].params["type"], "query");
    EXPECT_EQ(accepted(), 1); // the quoted keyword still finds its place
}

struct LonLatCase {
    const char *separator;
    bool coordinates;
};
// The quotes make the number of blanks visible in a failure message.
void PrintTo(const LonLatCase &c, std::ostream *os)
{
    *os << '"' << c.separator << '"';
}

class LonLatTest : public ::testing::TestWithParam<LonLatCase> {};

TEST_P(LonLatTest, SplitsAsTheServiceWritesIt)
{
    QString x, y;
    const bool ok =
        TiandituDriver::splitLonLat(QString("113.1") + GetParam().separator + "23.2", x, y);
    EXPECT_EQ(ok, GetParam().coordinates);
    // The two outputs are looked at only after a successful split; this test promises nothing
    // about them otherwise.
    if (ok) {
        EXPECT_EQ(x, "113.1");
        EXPECT_EQ(y, "23.2");
    }
}

// One or two blanks split the pair, while none, three or four do not. No name generator is given,
// as blanks cannot be part of a test name.
INSTANTIATE_TEST_SUITE_P(Separators, LonLatTest,
                         ::testing::Values(LonLatCase{" ", true}, LonLatCase{"  ", true},
                                           LonLatCase{"   ", false}, LonLatCase{"", false},
                                           LonLatCase{"    ", false}));

TEST_F(WebSourcesTest, TiandituThreeBlanksGiveNoCoordinates)
{
    services.setDefaultCount(2);
    services.setLonLatSeparator("   ");
    run(kSourceTianditu, "北京市", "酒店");
    ASSERT_EQ(grid().rowCount(), 2);
    // A separator that cannot be split costs the place its coordinates only; both records are
    // kept.
    EXPECT_EQ(grid().cell(0, 9), "");
}

TEST_F(WebSourcesTest, TiandituEmptyTaskCostsThreeTicks)
{
    services.setCount(u("上海"), 0);
    services.setDefaultCount(3);
    run(kSourceTianditu, "北京市\n上海市", "酒店");
    int shanghai = 0;
    // Requests are told apart by the city inside postStr, since both tasks use the same path.
    for (const auto &r : services.requests("/data/qpoi"))
        shanghai += r.params["postStr"].contains(u("上海市")) ? 1 : 0;
    EXPECT_EQ(shanghai, 2); // pages 0 and 1; the third tick ends the task
    // All three come from 北京市: the empty task adds nothing and does not keep the other from being
    // collected.
    EXPECT_EQ(accepted(), 3);
}

TEST_F(WebSourcesTest, TiandituSlowFirstAnswerIsRetriedWithoutFreezingTheTicks)
{
    services.setDefaultCount(3);
    services.setSlowMs(11000);
    // The 1 limits the delay to a single request, so the next one is answered normally and its
    // three places are counted once.
    services.setFailure(Failure::Slow, 1);
    run(kSourceTianditu, "北京市", "酒店", 40000);
    EXPECT_EQ(accepted(), 3);
}

TEST_F(WebSourcesTest, TiandituLatePageOfAStoppedRunIsDropped)
{
    services.setDefaultCount(5);
    services.setSlowMs(800);
    services.setFailure(Failure::Slow);
    start(kSourceTianditu, "北京市", "酒店");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services.requests().isEmpty(); }, 5000));
    session->stop();
    // Outlasts the 800 ms delay, so the pending answer can arrive after the stop and must be
    // ignored.
    QTest::qWait(1500);
    EXPECT_EQ(accepted(), 0);
}

} // namespace
