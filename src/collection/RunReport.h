// The report of the current (or last) run: one entry for every task in queue order, with how it
// ended and what it found. The controller tells it when lanes take and end tasks, the intake what
// became of each record, the drivers the pages, totals and limits they meet. Every change of a
// task that matters after a crash is handed to the save hook, which the session points at the
// record writer.
#pragma once

#include "collection/LaneProgress.h"
#include "store/RunHistory.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace torvane {

class RunReport {
public:
    void setSave(std::function<void(const TaskReport &)> save) { save_ = std::move(save); }

    // A run starts (or is continued) with these entries.
    void begin(QList<TaskReport> tasks);
    const QList<TaskReport> &tasks() const { return tasks_; }

    // A lane took the task: the first entry of it not yet taken starts again from nothing.
    // Its position; -1 when the run has no such entry.
    int taskTaken(const Task &task, const QDateTime &now);
    // The lane has left the task at that position: it ends as an error when one was met, by
    // the watchdog when that fired, and as finished otherwise.
    void taskLeft(int position, const QDateTime &now);
    void watchdogFired(int position);
    // The task at that position is to be done again from its start (a page that asked who is
    // there kept it from its results): it is not reached again, and what it counted is kept
    // until a lane takes it. False when there is no such entry or it is not reached already.
    bool putBack(int position);
    // The task met an error answer of its service.
    void errorMet(const Task &task, const QString &message);
    // What became of a record the task found: accepted (no reason) or turned away for the
    // reason of that number (the intake's Rejection).
    void recordOffered(const Task &task, std::optional<int> rejection);
    void pageSeen(const Task &task);
    void totalReported(const Task &task, qint64 total);
    // The task's results were cut off by a limit of its source (see ResultLimits.h).
    void limitReached(const Task &task, const QString &limit);

    // Work for the task is on its way (a page being fetched in the background): its end is not
    // kept in the store before that work is in, so that an interruption has it done again
    // rather than lose what that work would have brought. The position held; -1 for none.
    int hold(const Task &task);
    void release(int position);
    // Work for the task at that position is still on its way.
    bool isHeld(int position) const { return holds_.contains(position); }

    int tasksDone() const { return tasksDone_; }
    qint64 acceptedInDoneTasks() const;
    // The entries that reached a limit or did not finish.
    int tasksNeedingAttention() const;

private:
    // The entry the task's findings go to: the one of it a lane took last.
    TaskReport *entryOf(const Task &task);
    void save(const TaskReport &task) const
    {
        if (save_)
            save_(task);
    }
    // An ended task is saved once nothing holds it.
    void saveEnded(const TaskReport &task) const
    {
        if (!holds_.contains(task.position))
            save(task);
    }

    QList<TaskReport> tasks_;
    QHash<QString, QList<int>> positionsOfKey_; // in queue order
    QHash<int, bool> watchdog_;                 // by position, while the task goes on
    QHash<int, int> holds_;                     // by position
    int tasksDone_ = 0;
    std::function<void(const TaskReport &)> save_;
};

} // namespace torvane
