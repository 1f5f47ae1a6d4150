// The shared queue against a real PostgreSQL server: the test script runs this program inside a
// throw-away cluster (pg_virtualenv sets PGHOST, PGPORT, PGUSER, PGDATABASE and PGPASSWORD).
#include "queue/SharedQueue.h"
#include "QueueFixture.h"
#include "sources/SourceTable.h"

#include "support/FakeMapServices.h"
#include "support/TempDir.h"
#include "support/Utf8.h"
#ifdef TORVANE_QUEUE_CLI_TESTS
#include "support/CliProcess.h"
#endif

#include <QDir>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace torvane {
namespace {

using namespace std::chrono_literals;
using test::u;

class SharedQueueTest : public test::QueueFixture {
protected:
    QList<PlannedTask> tasks(int count, int source = 5)
    {
        QList<PlannedTask> list;
        for (int i = 0; i < count; ++i)
            list.append({source, u("东莞市"), QString(), u("酒店") + QString::number(i)});
        return list;
    }
    static StoredRecord place(const char *title, const char *mobile)
    {
        StoredRecord r;
        r.createTime = QStringLiteral("2027-01-05 10:00:00");
        r.title = u(title);
        r.mobile = mobile;
        r.city = u("东莞市");
        r.datasource = u("腾讯");
        return r;
    }
};

TEST_F(SharedQueueTest, TasksAreTakenOldestFirstByTheirSourceOnly)
{
    QList<PlannedTask> planned = tasks(3);
    planned.insert(1, {7, u("中山市"), QString(), u("酒店")});
    const qint64 run = queue->plan("{\"sources\":[5,7]}", planned);
    EXPECT_GT(run, 0);
    std::vector<int> positions;
    while (const std::optional<HeldTask> held = queue->claim(u("w1"), {5}))
        positions.push_back(held->position);
    EXPECT_EQ(positions, (std::vector<int>{0, 2, 3}));
    const std::optional<HeldTask> tianditu = queue->claim(u("w2"), {7});
    ASSERT_TRUE(tianditu);
    EXPECT_EQ(tianditu->task.city, u("中山市"));
    EXPECT_EQ(tianditu->attempts, 1);
    EXPECT_FALSE(queue->claim(u("w2"), {5, 7}));
}

TEST_F(SharedQueueTest, WorkersTakingTogetherNeverTakeATaskTwice)
{
    queue->plan("{}", tasks(400));
    std::mutex mutex;
    std::multiset<qint64> taken;
    std::atomic<int> failures = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            QThread::msleep(unsigned(w) * 20); // some open the queue while others write
            try {
                SharedQueue own(address); // one connection a thread
                while (const std::optional<HeldTask> held =
                           own.claim(QStringLiteral("w%1").arg(w), {5})) {
                    // Records go in while later workers open the queue: its tables are made
                    // once, not locked again by each one.
                    const StoredRecord found = place("店", "13800000000");
                    own.addRecords(*held, {found}, {QString::number(held->id)});
                    std::lock_guard lock(mutex);
                    taken.insert(held->id);
                }
            } catch (const std::exception &) {
                ++failures;
            }
        });
    }
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(taken.size(), 400u);
    EXPECT_EQ(std::set<qint64>(taken.begin(), taken.end()).size(), 400u);
    EXPECT_EQ(queue->status().records, 400);
}

TEST_F(SharedQueueTest, AnExpiredLeaseIsTakenOverAndTheStaleWorkerCannotWrite)
{
    queue->plan("{}", tasks(1));
    const std::optional<HeldTask> stale = queue->claim(u("slow"), {5}, 300ms);
    ASSERT_TRUE(stale);
    EXPECT_TRUE(queue->renew(*stale, 300ms));
    EXPECT_FALSE(queue->claim(u("other"), {5})); // held
    QThread::msleep(500);
    const std::optional<HeldTask> taken = queue->claim(u("other"), {5});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, stale->id);
    EXPECT_EQ(taken->attempts, 2);

    EXPECT_FALSE(queue->renew(*stale));
    EXPECT_FALSE(queue->addRecords(*stale, {place("迟到的店", "13800000000")}, {u("late")}));
    EXPECT_FALSE(queue->finish(*stale, TaskReport{}));
    EXPECT_FALSE(queue->giveBack(*stale));
    EXPECT_EQ(queue->status().records, 0);

    const auto counts =
        queue->addRecords(*taken, {place("准时的店", "13900000000")}, {u("on time")});
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->added, 1);
    TaskReport report;
    report.pages = 2;
    EXPECT_TRUE(queue->finish(*taken, report));
    const QueueStatus status = queue->status();
    ASSERT_EQ(status.tasks.size(), 1);
    EXPECT_EQ(status.tasks[0].done, 1);
    EXPECT_EQ(status.records, 1);
}

TEST_F(SharedQueueTest, StatusTellsTheRateOfTheLastTenMinutesAndTheTimeLeft)
{
    queue->plan("{}", tasks(4));
    EXPECT_FALSE(queue->status().minutesLeft());
    for (int i = 0; i < 2; ++i) {
        const std::optional<HeldTask> held = queue->claim(u("w"), {5});
        ASSERT_TRUE(held);
        EXPECT_TRUE(queue->finish(*held, TaskReport{}));
    }
    // One of them ended long ago: it counts for nothing.
    queue->connection().exec("UPDATE torvane_queue_tasks SET ended = now() - interval '11 "
                             "minutes' WHERE position = 0");
    const QueueStatus status = queue->status();
    EXPECT_EQ(status.endedLastTenMinutes, 1);
    EXPECT_EQ(status.open(), 2);
    EXPECT_DOUBLE_EQ(status.tasksPerMinute(), 0.1);
    ASSERT_TRUE(status.minutesLeft());
    EXPECT_DOUBLE_EQ(*status.minutesLeft(), 20.0);
    EXPECT_EQ(queue->newestRun(), std::optional<qint64>(1));
}

TEST_F(SharedQueueTest, OnePlaceFoundByTwoWorkersIsStoredOnce)
{
    queue->plan("{}", tasks(2));
    SharedQueue second(address);
    const std::optional<HeldTask> a = queue->claim(u("a"), {5});
    const std::optional<HeldTask> b = second.claim(u("b"), {5});
    ASSERT_TRUE(a && b);
    const StoredRecord shop = place("好运酒店", "13812345678");
    const QString key = sharedDedupKey(shop, false, std::nullopt);
    EXPECT_EQ(queue->addRecords(*a, {shop}, {key})->added, 1);
    const auto again =
        second.addRecords(*b, {shop, place("新店", "13700000000")},
                          {key, sharedDedupKey(place("新店", "13700000000"), false, std::nullopt)});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->added, 1);
    EXPECT_EQ(again->present, 1);
    std::vector<QString> titles;
    queue->forEachRecord(std::nullopt, [&](const StoredRecord &r) { titles.push_back(r.title); });
    EXPECT_EQ(titles, (std::vector<QString>{u("好运酒店"), u("新店")}));
    // In a run of several sources the same place of another source is its own record.
    EXPECT_NE(sharedDedupKey(shop, false, 5), sharedDedupKey(shop, false, 7));
    // By phone, a place whose title is spelt otherwise is the same.
    StoredRecord respelt = shop;
    respelt.title = u("好运大酒店");
    EXPECT_EQ(sharedDedupKey(shop, true, std::nullopt),
              sharedDedupKey(respelt, true, std::nullopt));
    EXPECT_NE(sharedDedupKey(shop, false, std::nullopt),
              sharedDedupKey(respelt, false, std::nullopt));
}

TEST_F(SharedQueueTest, EveryRecordIsReadInTheOrderStoredWhateverTheirNumber)
{
    queue->plan("{}", tasks(1));
    const std::optional<HeldTask> held = queue->claim(u("w"), {5});
    ASSERT_TRUE(held);
    std::vector<StoredRecord> records;
    QStringList keys;
    for (int i = 0; i < 12000; ++i) {
        records.push_back(place("店", "13800000000"));
        records.back().title = QString::number(i);
        keys.append(QString::number(i));
    }
    ASSERT_EQ(queue->addRecords(*held, records, keys)->added, 12000);
    int next = 0;
    bool inOrder = true;
    queue->forEachRecord(held->run, [&](const StoredRecord &r) {
        inOrder = inOrder && r.title == QString::number(next);
        ++next;
    });
    EXPECT_EQ(next, 12000);
    EXPECT_TRUE(inOrder);
}

TEST_F(SharedQueueTest, AttemptsAreCountedAndTheLastOneEndsAsFailed)
{
    queue->plan("{}", tasks(1));
    std::optional<HeldTask> held = queue->claim(u("w"), {5}, 120s, 2);
    ASSERT_TRUE(held);
    // Handed back by a worker that stops: no attempt spent.
    EXPECT_TRUE(queue->giveBack(*held));
    held = queue->claim(u("w"), {5}, 120s, 2);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->attempts, 1);
    EXPECT_TRUE(queue->fail(*held, u("HTTP 500"), 2));
    held = queue->claim(u("w"), {5}, 200ms, 2);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->attempts, 2);
    // Its worker goes away: once the lease is out, the task has had its attempts.
    QThread::msleep(400);
    EXPECT_FALSE(queue->claim(u("w"), {5}, 120s, 2));
    const QueueStatus status = queue->status();
    ASSERT_EQ(status.tasks.size(), 1);
    EXPECT_EQ(status.tasks[0].failed, 1);
    EXPECT_EQ(status.tasks[0].pending + status.tasks[0].held, 0);
}

TEST_F(SharedQueueTest, WorkersSayTheyAreThereAndStatusCountsByRun)
{
    const qint64 first = queue->plan("{}", tasks(2));
    const qint64 second = queue->plan("{}", tasks(3, 7));
    queue->heartbeat(u("机器一"), u("host-1"), {5, 7}, u("working"));
    queue->heartbeat(u("机器一"), u("host-1"), {5, 7}, u("idle"));
    EXPECT_EQ(queue->status(first).tasks.size(), 1);
    EXPECT_EQ(queue->status(second).tasks.value(0).pending, 3);
    const QueueStatus all = queue->status();
    EXPECT_EQ(all.tasks.size(), 2);
    ASSERT_EQ(all.workers.size(), 1);
    EXPECT_EQ(all.workers[0].state, u("idle"));
    EXPECT_LE(all.workers[0].secondsSinceHeartbeat, 5);
    // Text goes in as values, never as part of a statement.
    queue->heartbeat(u("x'); DROP TABLE torvane_queue_tasks; --"), u("h"), {5}, u("idle"));
    EXPECT_EQ(queue->status().tasks.size(), 2);
}

TEST(QueueAddressTest, ReadsAddressesAndNeverShowsTheirPassword)
{
    QString error;
    const auto full =
        QueueAddress::parse(u("postgresql://team:s3cret@db.example:5433/torvane"), &error);
    ASSERT_TRUE(full) << error.toStdString();
    EXPECT_EQ(full->host, u("db.example"));
    EXPECT_EQ(full->port, 5433);
    EXPECT_EQ(full->user, u("team"));
    EXPECT_EQ(full->password, u("s3cret"));
    EXPECT_EQ(full->database, u("torvane"));
    EXPECT_FALSE(full->shownText().contains(u("s3cret")));
    EXPECT_EQ(full->shownText(), u("postgresql://team@db.example:5433/torvane"));
    EXPECT_EQ(full->hostText(), u("db.example:5433"));
    EXPECT_TRUE(QueueAddress::parse(u("postgres://localhost/db"), &error));
    for (const char *bad : {"mysql://host/db", "host/db", "postgresql://host/a/b"}) {
        EXPECT_FALSE(QueueAddress::parse(u(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    // A server that is not there: the message names the host, not the password.
    const auto closed =
        QueueAddress::parse(u("postgresql://team:s3cret@127.0.0.1:1/torvane"), &error);
    ASSERT_TRUE(closed);
    try {
        PgConnection connection(*closed);
        FAIL() << "connected to a closed port";
    } catch (const QueueError &e) {
        EXPECT_TRUE(e.message().contains(u("127.0.0.1:1"))) << e.message().toStdString();
        EXPECT_FALSE(e.logText().contains(u("s3cret")));
    }
}

} // namespace
} // namespace torvane

// torvane-cli as a process: it starts the browser engine, which builds with sanitizers leave
// out (see tests/CMakeLists.txt).
#ifdef TORVANE_QUEUE_CLI_TESTS

namespace torvane {
namespace {

class SharedQueueCliTest : public SharedQueueTest {
protected:
    void SetUp() override
    {
        SharedQueueTest::SetUp();
        if (IsSkipped())
            return;
        services.start();
        services.pointSettingsAt(dir.path());
        url = QStringLiteral("postgresql://%1@%2:%3/%4")
                  .arg(address.user, address.host)
                  .arg(address.port)
                  .arg(address.database);
    }
    test::TempDir dir;
    test::FakeMapServices services;
    test::CliProcess cli{dir, 20};
    QString url;
};

TEST_F(SharedQueueCliTest, PlanWritesTheTasksOfALocalRunAndStatusAndExportReadThem)
{
    test::CliOutcome o = cli.run({"plan", "--queue", url, "--source", "tencent,tianditu", "--city",
                                  "东莞市\n中山市", "--keyword", "酒店", "--no-county"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const qint64 run = o.out.trimmed().toLongLong();
    ASSERT_GT(run, 0) << o.out.toStdString();
    // Every source's tasks, in the order a local run takes them.
    std::vector<std::pair<int, QString>> order;
    while (const std::optional<HeldTask> held = queue->claim(u("test"), {5, 7})) {
        order.emplace_back(held->task.source, held->task.city);
        if (held->position == 0)
            queue->addRecords(*held, {place("好运酒店", "13812345678")}, {u("k1")});
        EXPECT_TRUE(queue->finish(*held, TaskReport{}));
    }
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order.front(), (std::pair<int, QString>{5, u("东莞市")}));
    EXPECT_EQ(order.back().first, 7);

    o = cli.run({"status", "--queue", url, "--run", QString::number(run)});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains(u("tencent: "))) << o.out.toStdString();
    EXPECT_TRUE(o.out.contains(u("records: 1"))) << o.out.toStdString();

    o = cli.run(
        {"export", "--queue", url, "--run", QString::number(run), "--out", dir.file("shared.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(u("wrote 1 records"))) << o.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(dir.read("shared.csv")).contains(u("好运酒店")));
}

TEST_F(SharedQueueCliTest, AQueueThatRefusesTheLoginIsNamedWithoutThePassword)
{
    const QString wrong = QStringLiteral("postgresql://%1:not-the-password@%2:%3/%4")
                              .arg(address.user, address.host)
                              .arg(address.port)
                              .arg(address.database);
    cli.setEnvironment(QStringLiteral("PGPASSWORD"), QString());
    const test::CliOutcome o = cli.run({"status", "--queue", wrong});
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(address.host)) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains(u("not-the-password"))) << o.err.toStdString();
    EXPECT_EQ(cli.run({"status"}).exitCode, 2);
}

} // namespace
} // namespace torvane

namespace torvane {
namespace {

// The titles and mobiles of the records, sorted.
QStringList
placesOf(const std::function<void(const std::function<void(const StoredRecord &)> &)> &records)
{
    QStringList places;
    records([&](const StoredRecord &r) { places.append(r.title + u'|' + r.mobile); });
    places.sort();
    return places;
}

TEST_F(SharedQueueCliTest, ThreeWorkersShareARunAndStoreWhatOneMachineWould)
{
    services.setDefaultCount(6);
    const QStringList input{"--source",  "tianditu",  "--city", "东莞市\n中山市\n嘉峪关市",
                            "--keyword", "酒店\n餐饮"};
    test::CliOutcome o = cli.run(QStringList{"plan", "--queue", url} + input);
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();

    // Three machines: each a folder of its own, on the same services.
    std::vector<std::unique_ptr<test::TempDir>> folders;
    std::vector<std::unique_ptr<test::CliProcess>> workers;
    for (int w = 0; w < 3; ++w) {
        folders.push_back(std::make_unique<test::TempDir>());
        services.pointSettingsAt(folders.back()->path());
        workers.push_back(std::make_unique<test::CliProcess>(*folders.back(), 20));
        workers.back()->start({"worker", "--queue", url, "--source", "tianditu", "--name",
                               QStringLiteral("machine-%1").arg(w + 1)});
    }
    for (auto &worker : workers) {
        const test::CliOutcome done = worker->finish(120000);
        EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    }
    const QueueStatus status = queue->status();
    ASSERT_EQ(status.tasks.size(), 1);
    EXPECT_EQ(status.tasks[0].done, 6);
    EXPECT_EQ(status.workers.size(), 3);

    // One machine's run of the same input, in a folder of its own.
    o = cli.run(QStringList{"collect"} + input + QStringList{"--out", dir.file("alone.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QStringList shared =
        placesOf([&](const auto &visit) { queue->forEachRecord(std::nullopt, visit); });
    test::CliOutcome exported = cli.run({"export", "--out", dir.file("local.csv")});
    ASSERT_EQ(exported.exitCode, 0);
    QStringList alone;
    for (const QString &line :
         QString::fromUtf8(dir.read("local.csv").mid(3)).split("\r\n", Qt::SkipEmptyParts).mid(1)) {
        const QStringList fields = line.split(u',');
        alone.append(fields.value(1) + u'|' + fields.value(2));
    }
    alone.sort();
    EXPECT_EQ(shared.size(), 36);
    EXPECT_EQ(shared, alone);

    // The run's report, as a local run's: every task with what it found.
    o = cli.run({"export", "--queue", url, "--run", "1", "--out", dir.file("shared.xlsx"),
                 "--report", dir.file("report.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QStringList lines =
        QString::fromUtf8(dir.read("report.csv").mid(3)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 6);
    qint64 accepted = 0;
    for (const QString &line : lines.mid(1)) {
        EXPECT_TRUE(line.contains(u(",tianditu,finished,"))) << line.toStdString();
        accepted += line.split(u',').value(9).toLongLong();
    }
    EXPECT_EQ(accepted, 36);
}

} // namespace
} // namespace torvane

namespace torvane {
namespace {

TEST_F(SharedQueueCliTest, AKilledWorkersTaskIsTakenOverAfterItsLeaseAndDoneOnce)
{
    services.setDefaultCount(4);
    const QStringList input{"--source",       "tianditu",  "--city",
                            "东莞市\n中山市", "--keyword", "酒店"};
    ASSERT_EQ(cli.run(QStringList{"plan", "--queue", url} + input).exitCode, 0);
    const auto machine = [&](test::TempDir &folder) {
        services.pointSettingsAt(folder.path());
        QSettings settings(folder.file(QStringLiteral("app/app.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Queue/leaseSeconds"), 2);
        return std::make_unique<test::CliProcess>(folder, 20);
    };
    // The first answer takes long: the first worker is killed while it waits for it.
    services.setSlowMs(6000);
    services.setFailure(test::FakeMapServices::Failure::Slow, 1);
    test::TempDir firstFolder, secondFolder;
    auto first = machine(firstFolder);
    first->start({"worker", "--queue", url, "--name", "first"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return queue->status().tasks.value(0).held == 1 && !services.requests().isEmpty(); },
        30000));
    first->process.kill();
    first->finish();

    auto second = machine(secondFolder);
    const test::CliOutcome done =
        second->run({"worker", "--queue", url, "--name", "second"}, 120000);
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_TRUE(done.err.contains(u("(attempt 2)"))) << done.err.toStdString();
    const QueueStatus status = queue->status();
    EXPECT_EQ(status.tasks.value(0).done, 2);
    EXPECT_EQ(status.tasks.value(0).failed, 0);
    EXPECT_EQ(status.records, 8);
    // Each task was ended once, by the second worker.
    const PgRows ends = queue->connection().exec(
        "SELECT worker, attempts FROM torvane_queue_tasks ORDER BY position");
    ASSERT_EQ(ends.count(), 2);
    EXPECT_EQ(ends.text(0, 0), u("second"));
    EXPECT_EQ(ends.number(0, 1), 2);
    EXPECT_EQ(ends.number(1, 1), 1);
}

} // namespace
} // namespace torvane

namespace torvane {
namespace {

TEST_F(SharedQueueCliTest, AWorkerWhoseKeysAreUsedUpHandsItsTaskBackAndExits6)
{
    services.setDefaultCount(4);
    ASSERT_EQ(cli.run({"plan", "--queue", url, "--source", "tencent", "--city", "东莞市",
                       "--keyword", "酒店", "--no-county"})
                  .exitCode,
              0);
    services.setKeysOutOfDailyQuota({u("USEDUP-0123456789")});
    const test::CliOutcome o =
        cli.run({"worker", "--queue", url, "--key", "USEDUP-0123456789", "--name", "tired"});
    EXPECT_EQ(o.exitCode, 6) << o.err.toStdString();
    const QueueStatus status = queue->status();
    ASSERT_FALSE(status.tasks.isEmpty());
    EXPECT_EQ(status.tasks[0].held, 0);
    EXPECT_EQ(status.tasks[0].done, 0);
    EXPECT_EQ(status.records, 0);
    // Handed back without spending its attempt: the next machine starts it afresh.
    const std::optional<HeldTask> next = queue->claim(u("fresh"), {5});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->attempts, 1);
}

TEST_F(SharedQueueCliTest, AWorkerAskedForAVerificationHandsItsTaskBackAndExits4)
{
    // A map shown in the browser whose site asks who is there at the first search.
    services.setDefaultCount(4);
    QDir(dir.path()).mkpath("libs");
    dir.write("libs/jqlite", test::FakeMapServices::jqueryLibrary());
    ASSERT_EQ(cli.run({"plan", "--queue", url, "--source", "mapbar", "--city", "东莞市",
                       "--keyword", "酒店", "--no-county"})
                  .exitCode,
              0);
    services.setVerificationAfter(0);
    const test::CliOutcome o = cli.run({"worker", "--queue", url, "--name", "asked"});
    EXPECT_EQ(o.exitCode, 4) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(u("asks for a verification"))) << o.err.toStdString();
    const QueueStatus status = queue->status();
    ASSERT_FALSE(status.tasks.isEmpty());
    EXPECT_EQ(status.tasks[0].held, 0);
    EXPECT_EQ(status.tasks[0].done, 0);
    EXPECT_EQ(status.records, 0);
    const std::optional<HeldTask> next = queue->claim(u("fresh"), {kSourceMapbar});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->attempts, 1);
}

} // namespace
} // namespace torvane

#endif // TORVANE_QUEUE_CLI_TESTS
