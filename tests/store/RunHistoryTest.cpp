// The runs a store keeps, their task reports, and the task reports written with the records.
#include "store/RunHistory.h"

#include "store/RecordWriter.h"
#include "store/SqliteDb.h"
#include "store/StoreFile.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempDir;

namespace {

// Tests the part of the store that remembers runs, their task reports and the export marks. The
// fixture prepares a store file in a temporary folder, and a run is built by startRun(), whose id
// addTasks() and later saves need. Task reports are written through a database handle of their own
// or inside a record writer's transaction, and then read back through RunHistory. The tests share
// no state, since each gets a new folder.
class RunHistoryTest : public ::testing::Test {
protected:
    RunHistoryTest() { EXPECT_FALSE(prepareStore(path())); }
    QString path() const { return dir_.file("ziv.db"); }

    // Ids equal the position in the list. Task 0 has no district, the later ones get 区1, 区2 and so
    // on, which lets a test check the order by name.
    static QList<TaskReport> tasks(int n)
    {
        QList<TaskReport> list;
        for (int i = 0; i < n; ++i) {
            TaskReport task;
            task.id = i;
            task.city = "广州市";
            task.district = i == 0 ? QString() : QStringLiteral("区%1").arg(i);
            task.keyword = "酒店";
            task.source = 5;
            list.append(task);
        }
        return list;
    }

    // A run kept with its tasks.
    qint64 addRun(const QList<TaskReport> &given, qint64 lastRecordBefore = 0)
    {
        const qint64 run = history_.startRun(1, "{}", start_, lastRecordBefore);
        history_.addTasks(run, given);
        return run;
    }
    void save(qint64 run, const TaskReport &task)
    {
        // saveTask() works on whatever handle it is given. Here that is a new one on the same
        // file; a later test passes the one a RecordWriter provides.
        SqliteDb db(path());
        RunHistory::saveTask(db, run, task);
    }

    // Must stay above history_, whose initialiser calls path() and so needs this folder to exist
    // already.
    TempDir dir_;
    RunHistory history_{path()};
    // A whole number of seconds, so that comparing a time after it was stored does not depend on
    // milliseconds.
    const QDateTime start_ = QDateTime::fromSecsSinceEpoch(1'800'000'000);
};

TEST_F(RunHistoryTest, ARunAndItsTasksAreKeptAndATasksReportAsGiven)
{
    const qint64 run = history_.startRun(5, "{\"source\":5}", start_, 17);
    history_.addTasks(run, tasks(3));
    TaskReport given = tasks(3)[1];
    given.state = TaskState::Error;
    given.message = "腾讯地图：\"key\" 不对, 状态 311";
    given.rejected[6] = 4;
    given.reportedTotal = 250;
    given.limit = "Tencent: 10 pages";
    given.startedAt = start_;
    given.endedAt = start_.addSecs(3);
    given.answeredBy = "6789";
    given.quotaMet = "daily, per second";
    save(run, given);
    const std::optional<StoredRun> kept = history_.run(run);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->source, 5);
    EXPECT_EQ(kept->request, "{\"source\":5}");
    EXPECT_EQ(kept->state, RunState::Running);
    EXPECT_EQ(kept->startedAt, start_);
    EXPECT_EQ(kept->lastRecordBefore, 17);
    EXPECT_EQ(kept->tasksTotal, 3);
    EXPECT_EQ(kept->tasksLeft, 2);
    const QList<TaskReport> read = history_.tasks(run);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[1].message, given.message);
    EXPECT_EQ(read[1].rejected, given.rejected);
    EXPECT_EQ(read[1].reportedTotal, 250);
    EXPECT_EQ(read[1].limit, given.limit);
    EXPECT_EQ(read[1].endedAt, given.endedAt);
    EXPECT_EQ(read[1].answeredBy, "6789");
    EXPECT_EQ(read[1].quotaMet, "daily, per second");
    // A task not reached yet: its search, nothing found.
    EXPECT_EQ(read[2].district, "区2");
    EXPECT_EQ(read[2].state, TaskState::NotReached);
    EXPECT_EQ(read[2].source, 5);
    EXPECT_EQ(read[2].reportedTotal, -1);
    EXPECT_EQ(read[2].rejectedCount(), 0);
    EXPECT_FALSE(read[2].startedAt.isValid());
}

// A store of the version before the key columns: its task reports keep what they said and
// take the new columns once the store is opened.
TEST(RunHistoryUpgradeTest, AnEarlierVersionsTaskReportsGetTheKeyColumns)
{
    TempDir dir;
    const QString path = dir.file("ziv.db");
    ASSERT_FALSE(prepareStore(path));
    {
        SqliteDb db(path);
        db.exec("DROP TABLE torvane_run_tasks");
        db.exec("CREATE TABLE torvane_run_tasks (run INTEGER NOT NULL, position INTEGER NOT "
                "NULL, city TEXT NOT NULL, district TEXT NOT NULL, keyword TEXT NOT NULL, source "
                "INTEGER NOT NULL, state INTEGER NOT NULL, message TEXT, pages INTEGER NOT NULL, "
                "records_seen INTEGER NOT NULL, accepted INTEGER NOT NULL, rejected TEXT, "
                "reported_total INTEGER NOT NULL, limit_reached TEXT, started_ms INTEGER, "
                "ended_ms INTEGER, PRIMARY KEY (run, position))");
        db.exec("DROP TABLE torvane_resting_keys");
        db.exec("INSERT INTO torvane_run_tasks VALUES (1, 0, '广州市', '', '酒店', 5, 2, '', 1, 3, "
                "3, '{}', 3, '', 0, 1)");
    }
    ASSERT_FALSE(prepareStore(path));
    RunHistory history(path);
    const QList<TaskReport> read = history.tasks(1);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].accepted, 3);
    EXPECT_EQ(read[0].answeredBy, QString());
    TaskReport task = read[0];
    task.answeredBy = "ABCD";
    {
        SqliteDb db(path);
        RunHistory::saveTask(db, 1, task);
    }
    EXPECT_EQ(history.tasks(1).value(0).answeredBy, "ABCD");
    EXPECT_TRUE(history.restingKeys(QDateTime::currentDateTimeUtc()).isEmpty());
}

// A key rests until its time; the store holds a digest, never the key.
TEST_F(RunHistoryTest, AKeyRestsUntilItsTime)
{
    const QDateTime until = start_.addSecs(3600);
    history_.setKeyResting("digest-of-a", until);
    EXPECT_EQ(history_.restingKeys(start_), QSet<QByteArray>{"digest-of-a"});
    EXPECT_TRUE(history_.restingKeys(until).isEmpty());
}

TEST_F(RunHistoryTest, ManyTasksAreKeptInOrderAndATaskSavedFirstKeepsItsReport)
{
    // A run's first task may be taken, and its report written, before its tasks are kept.
    const qint64 run = history_.startRun(1, "{}", start_, 0);
    TaskReport first = tasks(1)[0];
    first.state = TaskState::InProgress;
    first.startedAt = start_;
    // Written before the list exists. addTasks() must then leave this row alone, or the started
    // task would fall back to not reached.
    save(run, first);
    history_.addTasks(run, tasks(450)); // several statements, the last a shorter one
    const QList<TaskReport> read = history_.tasks(run);
    ASSERT_EQ(read.size(), 450);
    EXPECT_EQ(read[0].state, TaskState::InProgress);
    EXPECT_EQ(read[0].startedAt, start_);
    for (int i = 1; i < 450; ++i) {
        ASSERT_EQ(read[i].id, i);
        EXPECT_EQ(read[i].district, QStringLiteral("区%1").arg(i));
    }
    // A task in progress still counts as left, so the one saved first does not lower the number.
    EXPECT_EQ(history_.run(run)->tasksLeft, 450);
}

struct InterruptionCase {
    const char *name;
    RunState state;
    bool tasksLeft;
    bool continuable;
};
void PrintTo(const InterruptionCase &c, std::ostream *os)
{
    *os << c.name;
}
class RunInterruptionTest : public RunHistoryTest,
                            public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(RunInterruptionTest, OnlyTheLastRunWithTasksLeftCanBeContinued)
{
    QList<TaskReport> given = tasks(2);
    given[0].state = TaskState::Finished;
    // A task given up by the watchdog is over, so with this state nothing is left to continue;
    // otherwise the second task stays not reached.
    if (!GetParam().tasksLeft)
        given[1].state = TaskState::Watchdog;
    const qint64 run = addRun(given);
    history_.setRunState(run, GetParam().state, start_.addSecs(9));
    // Two conditions must hold together: the run did not complete, and at least one task is left.
    // A completed run is not offered even with a task left.
    EXPECT_EQ(history_.interruptedRun().has_value(), GetParam().continuable);
}

INSTANTIATE_TEST_SUITE_P(
    States, RunInterruptionTest,
    ::testing::Values(InterruptionCase{"LeftRunning", RunState::Running, true, true},
                      InterruptionCase{"Stopped", RunState::Stopped, true, true},
                      InterruptionCase{"Failed", RunState::Failed, true, true},
                      InterruptionCase{"Completed", RunState::Completed, true, false},
                      InterruptionCase{"StoppedWithNothingLeft", RunState::Stopped, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RunHistoryTest, ANewRunGivesUpTheInterruptedOne)
{
    const qint64 first = addRun(tasks(2));
    history_.setRunState(first, RunState::Stopped, start_);
    // Starting the second run is what marks the first as abandoned. Completing the second then
    // leaves no run to offer, though the first still has both tasks open.
    const qint64 second = addRun(tasks(2));
    history_.setRunState(second, RunState::Completed, start_);
    EXPECT_FALSE(history_.interruptedRun());
    EXPECT_EQ(history_.run(first)->state, RunState::Abandoned);
}

TEST_F(RunHistoryTest, EachFormatKeepsItsOwnExportMark)
{
    EXPECT_EQ(history_.exportMark("csv"), 0);
    history_.setExportMark("csv", 42);
    history_.setExportMark("csv", 57);
    history_.setExportMark("txt", 90);
    // New RunHistory objects are used so that the marks must come from the file and not from the
    // memory of history_. The second csv value has replaced the first.
    EXPECT_EQ(RunHistory(path()).exportMark("csv"), 57);
    EXPECT_EQ(RunHistory(path()).exportMark("txt"), 90);
    EXPECT_EQ(RunHistory(path()).exportMark("xlsx"), 0);
    // The one mark of an older build is where every format without its own starts.
    SqliteDb db(path());
    db.exec("INSERT INTO torvane_export_mark(id, last_record_id) VALUES (1, 30)");
    // The same format gave 0 before the shared mark was inserted; csv keeps 57 because its own
    // mark comes first.
    EXPECT_EQ(RunHistory(path()).exportMark("xlsx"), 30);
    EXPECT_EQ(RunHistory(path()).exportMark("csv"), 57);
}

TEST_F(RunHistoryTest, ATaskReportWrittenAfterRecordsCommitsWithThemOrNotAtAll)
{
    const qint64 run = addRun(tasks(1));
    TaskReport done = tasks(1)[0];
    done.state = TaskState::Finished;
    done.accepted = 1;
    {
        RecordWriter writer(path());
        writer.append({"2026-12-14 10:00:00", "甲", "13800000000", "", "", "路", "", "广州市",
                       "酒店 ", "腾讯", "", ""});
        // The write is queued behind the record and carried out later, by flush(), in the same
        // transaction. Run and report are captured by value, so the write does not depend on the
        // local variables.
        writer.appendWrite([run, done](SqliteDb &db) { RunHistory::saveTask(db, run, done); });
        writer.flush();
        EXPECT_EQ(writer.storedCount(), 1);
    }
    EXPECT_EQ(history_.tasks(run)[0].state, TaskState::Finished);

    // A report whose write fails takes the records of its transaction with it: the task is
    // not kept finished, and neither are they kept.
    RecordWriter writer(path());
    writer.append({"2026-12-14 10:00:01", "乙", "13800000001", "", "", "路", "", "广州市", "酒店 ",
                   "腾讯", "", ""});
    // The missing table makes this write fail after the record was queued, which forces the whole
    // transaction back.
    writer.appendWrite([](SqliteDb &db) { db.exec("INSERT INTO no_such_table VALUES (1)"); });
    EXPECT_THROW(writer.flush(), StoreError);
    EXPECT_EQ(writer.committedCount(), 0);
    // The one stored record is from the first writer; 乙 was rolled back, and this writer has
    // committed nothing of its own.
    EXPECT_EQ(writer.storedCount(), 1);
}

} // namespace
