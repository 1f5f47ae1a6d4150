// What the store keeps of a run and of each of its tasks, as plain values: how a run stands,
// how each task ended and what it found. RunHistory (store/RunHistory.h) reads and writes them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>

namespace torvane {

// How a run stands. A run stays Running in the store while it goes on, so that one found Running
// at the next start was left by a program that ended without stopping it.
enum class RunState { Running = 1, Completed = 2, Stopped = 3, Failed = 4, Abandoned = 5 };

// How a task of a run ended, or where it stands.
enum class TaskState {
    NotReached = 0, // still waiting in the queue
    InProgress = 1, // taken by a lane and not ended yet
    Finished = 2,   // the source walked its result pages to the end
    Watchdog = 3,   // ended by the watchdog: the page stopped handing over records
    Error = 4,      // ended by an error answer of the service (the message says which)
};
// The state as the report names it: "finished", "watchdog", "error", "not reached", "in progress".
QString taskStateName(TaskState state);
// A task that still has to be done when its run is continued.
inline bool taskLeftToDo(TaskState state)
{
    return state == TaskState::NotReached || state == TaskState::InProgress;
}

// The reasons records are turned away, in the order of the intake's counts.
inline constexpr int kRejectionReasons = 7;
// The reasons' names in reports: "no contact", "Chinese in phone", ...
const std::array<const char *, kRejectionReasons> &rejectionReasonNames();

// What one task of a run found.
struct TaskReport {
    int id = 0; // the task's id: its place in its run's queue, from 0
    QString city;
    QString district; // empty for a whole city
    QString keyword;
    int source = 0;
    TaskState state = TaskState::NotReached;
    QString message; // the service's message of an error end
    int pages = 0;   // result pages seen
    qint64 recordsSeen = 0;
    qint64 accepted = 0;
    std::array<qint64, kRejectionReasons> rejected{};
    qint64 reportedTotal = -1; // the total the service reported, -1 when it reports none
    QString limit;             // the limit that cut the results off; empty when none
    QDateTime startedAt;
    QDateTime endedAt;
    // The last four characters of the key that answered the task's pages (Tencent); never the
    // whole key. Empty for a source without keys.
    QString answeredBy;
    // The key quotas the task's pages met: "daily", "per second", or both; empty for none.
    QString quotaMet;

    qint64 rejectedCount() const;
    // Reached a limit or ended other than by finishing.
    bool needsAttention() const
    {
        return !limit.isEmpty() || state == TaskState::Watchdog || state == TaskState::Error;
    }
};

// A run as the store keeps it.
struct StoredRun {
    qint64 id = 0;
    int source = 0;
    QByteArray request; // the run's request, as runRequestToJson writes it
    RunState state = RunState::Running;
    QDateTime startedAt;
    QDateTime endedAt;
    qint64 lastRecordBefore = 0; // the newest record's id when the run started
    int tasksTotal = 0;
    int tasksLeft = 0; // not reached or in progress
};

} // namespace torvane
