// The report of a run's tasks and the pace of a run.
#include "collection/RunReport.h"
#include "collection/RunPace.h"
#include "collection/RunTasks.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace torvane;

namespace {

// Plays the life of tasks by hand against RunReport and feeds made-up times to RunPace. A report
// begins with a list of entries; a task is then taken, gathers findings and is left with an end
// state, and it may be put back to be done again. The tests watch the counts and what the save
// callback receives on the way. Times are passed in as arguments, so nothing waits for a real
// clock.
QList<TaskReport> entries(const QList<Task> &tasks)
{
    QList<TaskReport> list;
    for (const Task &task : tasks) {
        TaskReport entry;
        // The id is the position in the list, taken before the append, so the first entry gets 0.
        // Two equal searches therefore remain two tasks.
        entry.id = int(list.size());
        entry.city = task.city;
        entry.district = task.district;
        entry.keyword = task.keyword;
        list.append(entry);
    }
    return list;
}

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1'800'000'000);
const Task kA{0, "广州市", "", "酒店"};
const Task kB{1, "广州市", "天河区", "酒店"};
// These ids are positions, not copies of the ids in the tasks. They fit as long as kA is first and
// kB second in the list a report begins with.
constexpr TaskId a = 0;
constexpr TaskId b = 1;

// The two flags are independent: how the lane left the task, and whether an error was met before
// that.
struct EndCase {
    const char *name;
    bool watchdog;
    bool error;
    TaskState expected;
};
void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}
class RunReportEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunReportEndTest, ATaskEndsAsWhatHappenedToIt)
{
    RunReport report;
    QList<TaskReport> saved;
    report.setSave([&](const TaskReport &task) { saved.append(task); });
    report.begin(RunReport::entriesOf(entries({kA, kB})));
    ASSERT_TRUE(report.taskTaken(a, kStart));
    if (GetParam().error)
        report.errorMet(a, "腾讯地图：key 不对");
    // The lane says Finished or Watchdog and knows nothing of the error. The report turns either
    // into Error when errorMet() came first.
    report.taskLeft(a, GetParam().watchdog ? TaskState::Watchdog : TaskState::Finished,
                    kStart.addSecs(5));
    const TaskReport &entry = report.entry(0);
    EXPECT_EQ(entry.state, GetParam().expected);
    EXPECT_EQ(entry.endedAt, kStart.addSecs(5));
    EXPECT_EQ(report.tasksDone(), 1);
    EXPECT_EQ(report.tasksNeedingAttention(), GetParam().expected == TaskState::Finished ? 0 : 1);
    ASSERT_FALSE(saved.isEmpty());
    // Earlier steps may save too, so the last save is the one that counts.
    EXPECT_EQ(saved.last().state, GetParam().expected) << "the end is handed to the store";
    EXPECT_EQ(report.entry(1).state, TaskState::NotReached);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunReportEndTest,
                         ::testing::Values(EndCase{"Finished", false, false, TaskState::Finished},
                                           EndCase{"Watchdog", true, false, TaskState::Watchdog},
                                           EndCase{"Error", false, true, TaskState::Error},
                                           EndCase{"ErrorOutweighsWatchdog", true, true,
                                                   TaskState::Error}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RunReport, ATaskPutBackIsNotReachedAndTakenAgainFromNothing)
{
    RunReport report;
    QList<TaskReport> saved;
    report.setSave([&](const TaskReport &task) { saved.append(task); });
    report.begin(RunReport::entriesOf(entries({kA, kB})));
    report.taskTaken(a, kStart);
    report.taskLeft(a, TaskState::Watchdog, kStart.addSecs(5));
    report.taskTaken(b, kStart.addSecs(5));
    // No value means the record was accepted; a number is the reason it was rejected.
    report.recordOffered(b, std::nullopt);
    ASSERT_EQ(report.tasksDone(), 1);

    // An ended task and one in progress go back alike.
    EXPECT_TRUE(report.putBack(a));
    EXPECT_TRUE(report.putBack(b));
    // A task that is not reached has nothing to undo, and an id outside the list is refused in the
    // same way, below 0 as well as past the end.
    EXPECT_FALSE(report.putBack(b)) << "already not reached";
    EXPECT_FALSE(report.putBack(2));
    EXPECT_FALSE(report.putBack(-1));
    EXPECT_EQ(report.tasksDone(), 0);
    EXPECT_EQ(report.entry(a).state, TaskState::NotReached);
    // The end time is cleared along with the state, so the task does not look ended.
    EXPECT_FALSE(report.entry(a).endedAt.isValid());
    EXPECT_EQ(report.tasksNeedingAttention(), 0) << "the watchdog's end went with it";
    ASSERT_GE(saved.size(), 2);
    EXPECT_EQ(saved.last().state, TaskState::NotReached) << "kept so, for a continued run";
    // A record still on its way counts for the task it was found for.
    report.recordOffered(b, std::nullopt);
    // One record from before putBack() and one after it. Putting a task back leaves its counts
    // alone.
    EXPECT_EQ(report.entry(b).accepted, 2);

    EXPECT_TRUE(report.taskTaken(b, kStart.addSecs(9)));
    EXPECT_EQ(report.entry(b).state, TaskState::InProgress);
    // Taking the task again is what clears them; otherwise the second pass would add to the 2
    // records of the first.
    EXPECT_EQ(report.entry(b).accepted, 0);
    EXPECT_EQ(report.entry(b).startedAt, kStart.addSecs(9));
    report.taskLeft(b, TaskState::Finished, kStart.addSecs(10));
    EXPECT_EQ(report.tasksDone(), 1);
}

TEST(RunReport, RecordsCountForTheirTaskAlsoWhenTheyComeAfterItEnded)
{
    RunReport report;
    QList<TaskReport> saved;
    report.setSave([&](const TaskReport &task) { saved.append(task); });
    report.begin(RunReport::entriesOf(entries({kA, kB})));
    report.taskTaken(a, kStart);
    report.pageSeen(a);
    report.totalReported(a, 250);
    report.recordOffered(a, std::nullopt);
    // The number is also the index into rejected, where it is looked up below.
    report.recordOffered(a, 6); // a duplicate
    report.taskLeft(a, TaskState::Finished, kStart);
    report.taskTaken(b, kStart);
    const qsizetype savesBefore = saved.size();
    report.recordOffered(a, std::nullopt); // a page of A still on its way
    // 0 is a reason like the others and must not be mistaken for no reason, which would count the
    // record as accepted.
    report.recordOffered(b, 0);
    report.limitReached(a, "Tencent: 10 pages");

    const TaskReport &entryA = report.entry(0);
    EXPECT_EQ(entryA.pages, 1);
    EXPECT_EQ(entryA.reportedTotal, 250);
    // Two accepted and one rejected, the late one included.
    EXPECT_EQ(entryA.recordsSeen, 3);
    EXPECT_EQ(entryA.accepted, 2);
    EXPECT_EQ(entryA.rejected[6], 1);
    EXPECT_EQ(entryA.limit, "Tencent: 10 pages");
    EXPECT_EQ(report.entry(1).rejected[0], 1);
    // The ended task's late findings are saved again; the one in progress waits for its end.
    ASSERT_GT(saved.size(), savesBefore);
    // The last save is for task A, although a record for B came in between.
    EXPECT_EQ(saved.last().id, 0);
    EXPECT_EQ(saved.last().accepted, 2);
}

TEST(RunReport, AContinuedRunDoesAgainWhatWasInProgressAndCountsWhatWasDone)
{
    QList<TaskReport> stored = entries({kA, kB, Task{2, "广州市", "越秀区", "酒店"}});
    // The stored list stands for a run that was broken off: one task done, one under way, one
    // untouched.
    stored[0].state = TaskState::Finished;
    stored[0].accepted = 7;
    stored[1].state = TaskState::InProgress;
    stored[1].accepted = 3;
    stored[1].startedAt = kStart;
    RunReport report;
    report.begin(RunReport::entriesOf(stored));
    EXPECT_EQ(report.tasksDone(), 1);
    // A task under way cannot be resumed in the middle, so begin() sets it back to be taken again.
    EXPECT_EQ(report.entry(1).state, TaskState::NotReached);
    ASSERT_TRUE(report.taskTaken(b, kStart.addSecs(60)));
    EXPECT_EQ(report.entry(1).accepted, 0) << "done again from its start";
    EXPECT_EQ(report.entry(1).startedAt, kStart.addSecs(60));
    // Just the 7 of the finished task. The 3 records of the task broken off were dropped when it
    // was taken again.
    EXPECT_EQ(report.acceptedInDoneTasks(), 7);
    EXPECT_FALSE(report.taskTaken(a, kStart)) << "a finished task is not taken again";
    EXPECT_FALSE(report.taskTaken(3, kStart)) << "nor one the run has not";
}

TEST(RunReport, TheSameSearchTwiceInARunIsTwoTasksWithTheirOwnCounts)
{
    RunReport report;
    report.begin(RunReport::entriesOf(entries({kA, kA})));
    EXPECT_TRUE(report.taskTaken(0, kStart));
    report.recordOffered(0, std::nullopt);
    report.taskLeft(0, TaskState::Finished, kStart);
    EXPECT_TRUE(report.taskTaken(1, kStart));
    report.recordOffered(1, std::nullopt);
    report.recordOffered(1, std::nullopt);
    EXPECT_EQ(report.entry(0).accepted, 1);
    EXPECT_EQ(report.entry(1).accepted, 2);
    // A finding for a task no lane took counts nowhere.
    report.recordOffered(5, std::nullopt);
    report.recordOffered(kNoTask, std::nullopt);
    // The second task has two records but is still in progress, so the finished one alone counts
    // here.
    EXPECT_EQ(report.acceptedInDoneTasks(), 1);
}

TEST(RunReport, TheEntriesARunBeganWithStayAsTheyWereAndTheCountsFollowTheChanges)
{
    QList<TaskReport> stored = entries({kA, kB, Task{2, "广州市", "越秀区", "酒店"}});
    stored[0].state = TaskState::Finished;
    stored[0].limit = "Tencent: 10 pages";
    RunReport report;
    report.begin(RunReport::entriesOf(stored));
    const RunReport::Entries begun = report.begun();
    EXPECT_EQ(report.tasksDone(), 1);
    // The first task finished, but it ran into a limit, and that is enough to need attention.
    EXPECT_EQ(report.tasksNeedingAttention(), 1);

    report.taskTaken(b, kStart);
    report.taskLeft(b, TaskState::Watchdog, kStart);
    EXPECT_EQ(report.tasksDone(), 2);
    // The limited task and the one the watchdog ended; putting the latter back takes both counts
    // down by one again.
    EXPECT_EQ(report.tasksNeedingAttention(), 2);
    report.putBack(b);
    EXPECT_EQ(report.tasksDone(), 1);
    EXPECT_EQ(report.tasksNeedingAttention(), 1);
    report.taskTaken(2, kStart);
    report.errorMet(2, "百度地图：请求失败");
    report.taskLeft(2, TaskState::Finished, kStart);
    EXPECT_EQ(report.entry(2).state, TaskState::Error);
    // The limited task and the one that met an error.
    EXPECT_EQ(report.tasksNeedingAttention(), 2);

    // What the run began with is shared as it was (the store's write of the tasks reads it).
    EXPECT_EQ(begun->at(1).state, TaskState::NotReached);
    EXPECT_EQ(begun->at(2).state, TaskState::NotReached);
    const QList<TaskReport> now = report.tasks();
    EXPECT_EQ(now[0].limit, "Tencent: 10 pages");
    EXPECT_EQ(now[1].state, TaskState::NotReached);
    EXPECT_EQ(now[2].state, TaskState::Error);
}

TEST(RunPace, AFixedPaceGivesTheTimeLeftAndTheRate)
{
    RunPace pace;
    pace.start(0, 100);
    // No task has ended, so there is no time per task to multiply.
    EXPECT_FALSE(pace.msLeft(10, 0));
    EXPECT_FALSE(pace.recordsPerMinute(5'000, 103)) << "too early to tell";
    // A task every 30 s with 15 records each.
    for (int i = 1; i <= 40; ++i)
        pace.taskEnded(i * 30'000, 100 + i * 15);
    ASSERT_TRUE(pace.recordsPerMinute(40 * 30'000, 100 + 40 * 15));
    // 15 records in 30 s make 30 a minute. The 100 records from before the start are not counted.
    EXPECT_NEAR(*pace.recordsPerMinute(40 * 30'000, 100 + 40 * 15), 30.0, 0.01);
    ASSERT_TRUE(pace.msLeft(10, 40 * 30'000));
    // Ten tasks of 30,000 ms each.
    EXPECT_NEAR(double(*pace.msLeft(10, 40 * 30'000)), 300'000.0, 1.0);
    // Ten seconds later the estimate is ten seconds shorter.
    EXPECT_NEAR(double(*pace.msLeft(10, 40 * 30'000 + 10'000)), 290'000.0, 1.0);
    // With no task left the answer is 0, not an empty value.
    EXPECT_EQ(*pace.msLeft(0, 40 * 30'000), 0);
}

TEST(RunPace, TheRateFollowsTheRecentTasks)
{
    RunPace pace;
    pace.start(0, 0);
    for (int i = 1; i <= 30; ++i)
        pace.taskEnded(i * 1000, i * 100); // fast at first
    for (int i = 31; i <= 30 + int(RunPace::kRecentTasks); ++i)
        pace.taskEnded(30'000 + (i - 30) * 60'000, 3000 + (i - 30) * 10); // then slow
    // The figures are written for kRecentTasks being 20 and must change with it: 3000 + 20 * 10 =
    // 3200 records. The slow tasks bring 10 records a minute; an average over the whole run would
    // give about 156.
    EXPECT_NEAR(*pace.recordsPerMinute(30'000 + 20 * 60'000, 3200), 10.0, 0.01);
    // Five tasks of 60,000 ms. The quick tasks at the start no longer shorten the estimate.
    EXPECT_NEAR(double(*pace.msLeft(5, 30'000 + 20 * 60'000)), 300'000.0, 1.0);
}

TEST(RunPace, TheRateCountsTheRecordsOfATaskUnderWay)
{
    // One long task: no task has ended, and its records arrive all the same.
    RunPace pace;
    pace.start(0, 40);
    // 160 - 40 = 120 records in one minute, measured from the count given to start().
    EXPECT_NEAR(*pace.recordsPerMinute(60'000, 160), 120.0, 0.01);
    EXPECT_FALSE(pace.msLeft(3, 60'000)) << "the time a task takes is not known yet";
}

// A key used up for the day rests until the China day (UTC+8) ends, whatever the local zone.
struct ChinaDayCase {
    const char *at;  // UTC
    const char *end; // UTC
};

class ChinaDayTest : public ::testing::TestWithParam<ChinaDayCase> {};

TEST_P(ChinaDayTest, EndsAtMidnightInChina)
{
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(GetParam().at), Qt::ISODate);
    ASSERT_TRUE(at.isValid());
    const QDateTime inBerlin = at.toTimeZone(QTimeZone(3600));
    for (const QDateTime &given : {at, inBerlin})
        EXPECT_EQ(endOfChinaDay(given).toUTC().toString(Qt::ISODate),
                  QString::fromLatin1(GetParam().end));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ChinaDayTest,
    ::testing::Values(ChinaDayCase{"2026-12-15T01:00:00Z", "2026-12-15T16:00:00Z"},
                      ChinaDayCase{"2026-12-15T15:59:59Z", "2026-12-15T16:00:00Z"},
                      ChinaDayCase{"2026-12-15T16:00:00Z", "2026-12-16T16:00:00Z"},
                      ChinaDayCase{"2026-12-31T20:00:00Z", "2027-01-01T16:00:00Z"}));

} // namespace
