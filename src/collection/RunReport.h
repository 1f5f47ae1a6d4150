// The report of the current (or last) run: one entry for every task, its id its place in the
// run's queue, with how the task ended and what it found. The run tells it when lanes take and
// end tasks, the intake what became of each record, the drivers the pages, totals and limits
// they meet. Every change of a task that matters after a crash is handed to the save hook, which
// the session points at the record writer.
#pragma once

#include "collection/Task.h"
#include "store/TaskReport.h"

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

    // A run starts (or is continued) with these entries, each at the index of its id.
    void begin(QList<TaskReport> tasks);
    const QList<TaskReport> &tasks() const { return tasks_; }
    bool contains(TaskId id) const { return id >= 0 && id < tasks_.size(); }
    // The task of the entry; an empty one for an id the run has not.
    Task task(TaskId id) const;
    // Only for an id the run has (contains()).
    const TaskReport &entry(TaskId id) const { return tasks_.at(id); }

    // A lane took the task: it starts again from nothing. False when it cannot be taken (no
    // such entry, or one that is not waiting).
    bool taskTaken(TaskId id, const QDateTime &now);
    // The lane has left the task: it ends as an error when one was met, else as `state` says
    // (Finished or Watchdog).
    void taskLeft(TaskId id, TaskState state, const QDateTime &now);
    // The task is to be done again from its start (a page that asked who is there kept it from
    // its results): it is not reached again, and what it counted is kept until a lane takes it.
    // False when there is no such entry or it is not reached already.
    bool putBack(TaskId id);
    // The task met an error answer of its service.
    void errorMet(TaskId id, const QString &message);
    // What became of a record the task found: accepted (no reason) or turned away for the
    // reason of that number (the intake's Rejection).
    void recordOffered(TaskId id, std::optional<int> rejection);
    void pageSeen(TaskId id);
    void totalReported(TaskId id, qint64 total);
    // The task's results were cut off by a limit of its source (see ResultLimits.h).
    void limitReached(TaskId id, const QString &limit);

    // Work for the task is on its way (a page being fetched in the background): its end is not
    // kept in the store before that work is in, so that an interruption has it done again
    // rather than lose what that work would have brought.
    void hold(TaskId id);
    void release(TaskId id);
    bool isHeld(TaskId id) const { return holds_.contains(id); }

    int tasksDone() const { return tasksDone_; }
    qint64 acceptedInDoneTasks() const;
    // The entries that reached a limit or did not finish.
    int tasksNeedingAttention() const;

private:
    // The entry of a task a lane took (only those count findings); null for any other.
    TaskReport *reached(TaskId id);
    void save(const TaskReport &task) const
    {
        if (save_)
            save_(task);
    }
    // An ended task is saved once nothing holds it.
    void saveEnded(const TaskReport &task) const
    {
        if (!holds_.contains(task.id))
            save(task);
    }

    QList<TaskReport> tasks_;
    QHash<TaskId, int> holds_;
    int tasksDone_ = 0;
    std::function<void(const TaskReport &)> save_;
};

} // namespace torvane
