// A collection session and its store: stores that cannot be used at start (and the ways out),
// one program a folder, a store that refuses writes during a run, and "清空数据" that fails.
#include "session/CollectionSession.h"
#include "session/SessionTestSeam.h"

#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "sources/SourceTable.h"
#include "store/RecordWriter.h"
#include "store/SqliteDb.h"
#include "store/StoreFile.h"
#include "store/TaskStore.h"
#include "support/FakeMapServices.h"
#include "support/FaultVfs.h"
#include "support/StoreQueries.h"
#include "support/TempDir.h"
#include "support/WriteProtection.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Runs collection sessions against fake map services and a store in a temporary folder, and spoils
// that store in different ways: a bad file, a protected folder, a second session, injected write
// errors or a small disk that fills up. Each test compares what the session reports with what the
// folder or the database really holds, and most then remove the obstacle and check that work goes
// on. Where a FaultVfs is used, it must exist before the session opens its store and must outlive
// that session.
constexpr int kTickMs = 20;

class StoreFaultsTest : public ::testing::Test {
protected:
    StoreFaultsTest()
    {
        services.start();
        // The services are running before the settings are pointed at them. The settings go into
        // the folder that makeSession() hands to each session, so the runs fetch from the fakes.
        services.pointSettingsAt(dir.path());
        QDir(dir.path()).mkpath("data");
        // Kept apart from the data folder, so that a test can protect or fill up the store's
        // folder alone.
        QDir(dir.path()).mkpath("program");
    }
    ~StoreFaultsTest() override
    {
        session.reset();
        second.reset();
    }

    // The store lives in a folder of its own, as the program's folder holds it.
    QString storePath() const { return dir.file("program/ziv.db"); }
    std::unique_ptr<CollectionSession> makeSession(const QString &store = QString()) const
    {
        return std::make_unique<CollectionSession>(
            SessionPaths{store.isEmpty() ? storePath() : store, dir.path(), dir.file("data")});
    }
    StoreProblem open()
    {
        session = makeSession();
        const StoreProblem problem = session->open();
        if (!problem)
            session->setIntervalForTests(kTickMs);
        return problem;
    }
    StartResult start(int source, const char *cities, const char *keywords)
    {
        RunRequest request;
        request.sources = {source};
        request.cityText = u(cities);
        request.keywordText = u(keywords);
        request.tencentKey = "TESTKEY-0123456789";
        return session->start(request);
    }
    void run(int source, const char *cities, const char *keywords)
    {
        const StartResult started = start(source, cities, keywords);
        ASSERT_TRUE(started.started()) << started.message.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
    }
    Record record(int i) const
    {
        return {QStringLiteral("店%1").arg(i),
                "13800138000",
                u("路"),
                u("东莞市"),
                u("酒店 "),
                "",
                "",
                ""};
    }

    // Members are destroyed in reverse order, so the folder outlives the services and the sessions
    // that use it.
    TempDir dir;
    FakeMapServices services;
    std::unique_ptr<CollectionSession> session;
    std::unique_ptr<CollectionSession> second;
};

// ---- a store that cannot be used at start ----

struct UnusableCase {
    const char *name;
    // Puts the unusable store at the given path before any session exists. It returns nothing
    // because the fatal assertions used inside require that.
    std::function<void(const QString &path)> make;
    StoreProblem::Kind kind;
    bool untouched; // not ours: never written to
};
void PrintTo(const UnusableCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnusableStoreTest : public StoreFaultsTest,
                          public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableStoreTest, LeavesTheSessionClosedUntilTheStoreIsMovedAside)
{
    GetParam().make(storePath());
    // Taken after the store was spoiled and before the session sees it, so any later difference is
    // the session's doing.
    const QByteArray before = dir.read("program/ziv.db");

    EXPECT_EQ(open().kind, GetParam().kind);
    EXPECT_FALSE(session->isOpen());
    const StartResult refused = start(kSourceTianditu, "东莞市", "酒店");
    EXPECT_EQ(refused.outcome, StartResult::Refused);
    EXPECT_TRUE(refused.message.contains(u("数据文件无法使用"))) << refused.message.toStdString();
    // On a closed session clearing is an error, while stop() and flush() below must simply do
    // nothing.
    EXPECT_THROW(session->clearRecords(), Error);
    session->stop();
    session->flush();
    EXPECT_EQ(session->acceptedCount(), 0);
    EXPECT_TRUE(services.requests().isEmpty()) << "nothing is fetched";
    if (GetParam().untouched) {
        EXPECT_EQ(dir.read("program/ziv.db"), before);
    }

    // Moves the bad file to another name in the same folder and opens a new store in its place; no
    // problem is returned when both worked.
    EXPECT_FALSE(session->resetStore());
    ASSERT_TRUE(session->isOpen());
    EXPECT_EQ(QFileInfo(session->storeMovedTo()).dir(), QFileInfo(storePath()).dir());
    const QByteArray moved = dir.read("program/" + QFileInfo(session->storeMovedTo()).fileName());
    if (GetParam().untouched) {
        EXPECT_EQ(moved, before);
    } else {
        // This case does not promise an unchanged file, so only the size is compared.
        EXPECT_EQ(moved.size(), before.size());
    }
    EXPECT_TRUE(session->status().detail().contains(QFileInfo(session->storeMovedTo()).fileName()));
    services.setDefaultCount(4);
    // The first open() failed and left the interval alone, so it is set here for the session that
    // resetStore() opened.
    session->setIntervalForTests(kTickMs);
    run(kSourceTianditu, "东莞市", "酒店");
    EXPECT_EQ(session->acceptedCount(), 4);
    // Four results for one city and one keyword; nothing from the file moved aside is counted.
    EXPECT_EQ(storedCount(storePath()), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, UnusableStoreTest,
    ::testing::Values(
        UnusableCase{"Garbage",
                     [](const QString &p) {
                         QFile f(p);
                         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                         f.write(QByteArray(9000, '#'));
                     },
                     StoreProblem::NotADatabase, true},
        UnusableCase{"NewerProgram",
                     [](const QString &p) {
                         // A proper store is made first, so that the version number is the only
                         // thing wrong with it.
                         ASSERT_FALSE(prepareStore(p));
                         SqliteDb(p).exec("PRAGMA user_version = 7");
                     },
                     StoreProblem::NewerProgram, true},
        UnusableCase{"AnotherProgramsDatabase",
                     [](const QString &p) { SqliteDb(p).exec("CREATE TABLE notes (text TEXT)"); },
                     StoreProblem::OtherShape, true},
        // Its tables are there, but the records cannot be read.
        UnusableCase{"DamagedRecords",
                     [](const QString &p) {
                         ASSERT_FALSE(prepareStore(p));
                         {
                             // The block ends the writer before the file is overwritten below, so
                             // that none of its writes can land on top of the damage.
                             RecordWriter writer(p);
                             // Many records with long names, so that the file grows well past the
                             // pages that are kept.
                             for (int i = 0; i < 400; ++i)
                                 writer.append({"2026-12-13 10:15:00",
                                                QStringLiteral("很长的店名%1").arg(i).repeated(8),
                                                "13800138000", "", "", "", "", "", "", "", "", ""});
                         }
                         // Every page after the schema's: the records' pages among them.
                         QFile f(p);
                         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                         // Makes sure there is something to damage after the six pages skipped
                         // below.
                         ASSERT_GT(f.size(), 10 * 4096);
                         f.seek(6 * 4096);
                         // Fills exactly to the end, so the file keeps its length. With 11 pages,
                         // 45056 bytes, the first 24576 stay and the other 20480 are overwritten.
                         f.write(QByteArray(int(f.size()) - 6 * 4096, '\xA5'));
                     },
                     StoreProblem::NotADatabase, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreFaultsTest, AFolderInThePlaceOfTheStoreWaitsForTheUser)
{
    QDir(dir.path()).mkpath("program/ziv.db");
    EXPECT_EQ(open().kind, StoreProblem::FolderInPlace);
    EXPECT_EQ(session->resetStore().kind, StoreProblem::FolderInPlace)
        << "not moved: a folder is the user's";
    EXPECT_TRUE(QFileInfo(storePath()).isDir());
    // The same session object is then opened again; a failed open() must not prevent a later one.
    QDir(dir.path()).rmdir("program/ziv.db");
    EXPECT_FALSE(session->open()) << "the next try";
    EXPECT_TRUE(session->isOpen());
}

TEST_F(StoreFaultsTest, AFolderWithoutWriteAccessWaitsForTheUser)
{
    WriteProtection protection;
    // Without real protection the open would succeed and the test would prove nothing, so it is
    // skipped.
    if (!protection.protect(dir.file("program")))
        GTEST_SKIP() << "this system does not let the test protect a folder";
    EXPECT_EQ(open().kind, StoreProblem::FolderNotWritable);
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    protection.release();
    EXPECT_FALSE(session->open());
    EXPECT_TRUE(session->isOpen());
}

TEST_F(StoreFaultsTest, AStoreThatRefusesWritesIsFoundBeforeAnyTask)
{
    ASSERT_FALSE(open());
    // The first session made a good store and is closed before the VFS is installed. The refusal
    // therefore concerns an existing store and not one that could not be created.
    session.reset();
    FaultVfs faults;
    faults.setReadOnly(true);
    EXPECT_EQ(open().kind, StoreProblem::ReadOnlyFile);
    EXPECT_EQ(start(kSourceTianditu, "东莞市", "酒店").outcome, StartResult::Refused);
    EXPECT_TRUE(services.requests().isEmpty());
    faults.setReadOnly(false);
    EXPECT_FALSE(session->open());
    // The session is a member of the fixture and would outlive the local VFS that its store was
    // opened through, so it is closed here.
    session.reset();
}

// ---- one program a folder ----

TEST_F(StoreFaultsTest, ASecondProgramOnTheFolderIsTurnedAwayBeforeItTouchesTheStore)
{
    ASSERT_FALSE(open());
    services.setDefaultCount(3);
    run(kSourceTianditu, "东莞市", "酒店");
    // The first session stays open, so this is the file as the second one finds it.
    const QByteArray stored = dir.read("program/ziv.db");

    second = makeSession();
    const StoreProblem problem = second->open();
    EXPECT_EQ(problem.kind, StoreProblem::InUse);
    // The problem names the folder and not the store file, since the rule is one program a folder.
    EXPECT_EQ(problem.path, dir.file("program"));
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(dir.read("program/ziv.db"), stored);
    run(kSourceTianditu, "中山市", "酒店"); // the first goes on as before
    // Three records from each of the two runs; the count goes on across the runs of one session.
    EXPECT_EQ(session->acceptedCount(), 6);

    session.reset();
    EXPECT_FALSE(second->open()) << "free once the first is gone";
}

TEST_F(StoreFaultsTest, TheLockOfAProgramThatIsGoneDoesNotStopTheNext)
{
    // The lock as a program leaves it when it is killed, naming a process that is gone.
    const QString lockFile = storePath() + ".lock";
    QByteArray content;
    {
        QLockFile probe(lockFile);
        ASSERT_TRUE(probe.tryLock(0));
        // Read while the lock is held, because QLockFile removes the file when it unlocks.
        content = dir.read("program/ziv.db.lock");
    }
    // A short process that is started and waited for gives a process number that was real and is
    // no longer running.
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    // The first line of a QLockFile is the process number. Only that is replaced; the rest, from
    // the first line break on, stays as Qt wrote it, so the lock still looks like one made on this
    // machine.
    dir.write("program/ziv.db.lock", QByteArray::number(pid) + content.mid(content.indexOf('\n')));
    EXPECT_FALSE(open());
}

// ---- writes that fail during a run ----

TEST_F(StoreFaultsTest, AFullDiskStopsTheRunAndTheCountIsWhatTheStoreHolds)
{
    FaultVfs faults;
    ASSERT_FALSE(open());
    QStringList problems;
    QObject::connect(session.get(), &CollectionSession::problem,
                     [&](const QString &message) { problems.append(message); });
    // One long task: its pages come one after the other, each a little late.
    services.setDefaultCount(3000);
    // The delay keeps the run going long enough for the writes to fail in the middle of it.
    services.setSlowMs(200);
    services.setFailure(FakeMapServices::Failure::Slow);
    ASSERT_TRUE(start(kSourceTianditu, "东莞市", "酒店").started());
    // Waits until some records are in the database, so that the failure hits a run that has
    // already stored part of its results.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedCount(storePath()) > 0; }, 30000));
    faults.failWritesAfter(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));

    const RunProgress progress = session->progress();
    EXPECT_TRUE(progress.failure.contains(u("磁盘已满"))) << progress.failure.toStdString();
    EXPECT_TRUE(session->status().status().startsWith(u("采集已停止：")))
        << session->status().status().toStdString();
    faults.stopFailing();
    const qint64 stored = storedCount(storePath());
    // Records that were fetched but could not be stored must not be counted.
    EXPECT_EQ(session->acceptedCount(), stored);
    EXPECT_LT(stored, 3000);
    EXPECT_EQ(queryText(storePath(), "PRAGMA integrity_check"), "ok");

    // The next start works and finds every kept record.
    session.reset();
    ASSERT_FALSE(open());
    EXPECT_TRUE(session->status().detail().contains(QString::number(stored)));
    services.setFailure(FakeMapServices::Failure::None);
    services.setDefaultCount(5);
    run(kSourceTianditu, "中山市", "酒店");
    // The count belongs to the new session and starts at zero, while the store below still holds
    // the earlier records too.
    EXPECT_EQ(session->acceptedCount(), 5);
    EXPECT_EQ(storedCount(storePath()), stored + 5);
    // Closed before the VFS goes out of scope.
    session.reset();
}

TEST_F(StoreFaultsTest, TasksWhoseRecordsAFailedWriteLostAreNotReportedFinished)
{
    FaultVfs faults;
    ASSERT_FALSE(open());
    // Short tasks: several end between two commits, their records and their ends in the same
    // transaction.
    services.setDefaultCount(5);
    QStringList keywords;
    for (int i = 0; i < 40; ++i)
        keywords.append(QStringLiteral("行业%1").arg(i));
    RunRequest request;
    request.sources = {kSourceTianditu};
    request.cityText = u("东莞市");
    request.keywordText = keywords.join(u'\n');
    ASSERT_TRUE(session->start(request).started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedCount(storePath()) >= 10; }, 30000));
    faults.failWritesAfter(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
    faults.stopFailing();

    const qint64 stored = storedCount(storePath());
    qint64 reported = 0;
    int finished = 0;
    for (const TaskReport &task : session->runReport()) {
        reported += task.accepted;
        if (task.state == TaskState::Finished) {
            ++finished;
            EXPECT_EQ(task.accepted, 5) << task.keyword.toStdString();
        }
        EXPECT_NE(task.state, TaskState::InProgress) << task.keyword.toStdString();
    }
    // What the report says was accepted is what the store holds: the lost tasks are left to do.
    EXPECT_EQ(reported, stored);
    EXPECT_EQ(qint64(finished) * 5, stored);
    EXPECT_LT(finished, 40);
    EXPECT_EQ(session->progress().tasksDone, finished);
}

TEST_F(StoreFaultsTest, ASmallDiskThatFillsUpStopsTheRunAndKeepsTheStoreIntact)
{
    SmallDisk disk(dir.file("program"), 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "this system does not let the test mount a small disk";
    ASSERT_FALSE(open());
    // Room for the run's start (the run and its tasks are kept too) and a few commits of its
    // records, not for all of them.
    dir.write("program/filler", QByteArray(int(disk.freeBytes() - 64 * 1024), '\0'));
    services.setDefaultCount(3000);
    services.setSlowMs(50);
    services.setFailure(FakeMapServices::Failure::Slow);
    // No moment is chosen for the failure here: the run goes on until the disk itself is full.
    ASSERT_TRUE(start(kSourceTianditu, "东莞市", "酒店").started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 60000));

    EXPECT_TRUE(session->progress().failure.contains(u("磁盘已满")))
        << session->progress().failure.toStdString();
    const qint64 stored = storedCount(storePath());
    // As with the injected error, the session may count only what reached the disk.
    EXPECT_EQ(session->acceptedCount(), stored);
    EXPECT_LT(stored, 3000);
    EXPECT_EQ(queryText(storePath(), "PRAGMA integrity_check"), "ok");

    // With room again, the next start works and finds them all.
    session.reset();
    QFile::remove(dir.file("program/filler"));
    ASSERT_FALSE(open());
    EXPECT_EQ(storedCount(storePath()), stored);
    // The store is on the small disk, so the session has to let go of it before the disk goes.
    session.reset();
}

// ---- "清空数据" ----

TEST_F(StoreFaultsTest, ClearingThatFailsChangesNothingAndSaysWhy)
{
    FaultVfs faults;
    ASSERT_FALSE(open());
    // The records go straight into the intake, so no run or service is needed.
    for (int i = 0; i < 5; ++i)
        SessionTestSeam::intake(*session).offer(record(i));
    // Puts all five into the store while writes still work; otherwise the failure could come from
    // them and not from the clearing.
    session->flush();
    faults.failWritesAfter(0);
    try {
        session->clearRecords();
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().startsWith(u("清空数据失败，数据没有改动：磁盘已满"))) << e.what();
    }
    faults.stopFailing();
    // The visible rows, the session's count and the store must all still agree after the failure.
    EXPECT_EQ(session->resultModel().rowCount(), 5);
    EXPECT_EQ(session->acceptedCount(), 5);
    EXPECT_EQ(storedCount(storePath()), 5);
    // Record 1 was among the five, so the count stays at 5 only if the memory of known records
    // survived the failed clearing.
    SessionTestSeam::intake(*session).offer(record(1));
    EXPECT_EQ(session->acceptedCount(), 5) << "still remembered: a duplicate";

    EXPECT_TRUE(session->clearRecords());
    EXPECT_EQ(session->resultModel().rowCount(), 0);
    EXPECT_EQ(session->acceptedCount(), 0);
    EXPECT_EQ(storedCount(storePath()), 0);
    // The record that was refused as a duplicate above is accepted now, because a successful
    // clearing also empties that memory.
    SessionTestSeam::intake(*session).offer(record(1));
    EXPECT_EQ(session->acceptedCount(), 1) << "forgotten with the store";
    session.reset();
}

} // namespace
