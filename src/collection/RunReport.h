// The report of the current (or last) run: one entry for every task, its id its place in the
// run's queue, with how the task ended and what it found. The run tells it when lanes take and
// end tasks, the intake what became of each record, the drivers the pages, totals and limits
// they meet. Every change of a task that matters after a crash is handed to the save hook, which
// the session points at the record writer.
//
// A run may have hundreds of thousands of tasks, most of them waiting: the entries as the run
// began with them are kept once, shared and never changed (the store's writes of a new run read
// them too), and only the entries of the tasks reached since are kept apart.
#pragma once

#include "collection/Task.h"
#include "store/TaskReport.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace torvane {

class RunReport {
public:
    using Entries = std::shared_ptr<const QList<TaskReport>>;

    void setSave(std::function<void(const TaskReport &)> save) { save_ = std::move(save); }

    // The entries a run starts (or is continued) with, each at the index of its id; a task an
    // interrupted run left in progress is to be done again from its start.
    static Entries entriesOf(QList<TaskReport> tasks);
    void begin(Entries tasks);
    // The entries as the run began with them, shared.
    const Entries &begun() const { return begun_; }
    // Every entry as it stands now, in id order.
    QList<TaskReport> tasks() const;
    int size() const { return begun_ ? int(begun_->size()) : 0; }
    bool contains(TaskId id) const { return id >= 0 && id < size(); }
    // The task of the entry; an empty one for an id the run has not.
    Task task(TaskId id) const;
    // Only for an id the run has (contains()).
    const TaskReport &entry(TaskId id) const;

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
    // The key that answered the task's last page, by its last characters (never the whole key).
    void keyAnswered(TaskId id, const QString &keyTail);
    // A page of the task met a quota of its key ("daily", "per second").
    void quotaMet(TaskId id, const QString &quota);

    // Work for the task is on its way (a page being fetched in the background): its end is not
    // kept in the store before that work is in, so that an interruption has it done again
    // rather than lose what that work would have brought.
    void hold(TaskId id);
    void release(TaskId id);
    bool isHeld(TaskId id) const { return holds_.contains(id); }
    // Work is on its way for a task (of the source); for a task that ended as finished.
    bool holdsAny(std::optional<int> source = {}) const;
    bool holdsFinishedTask(std::optional<int> source = {}) const;

    int tasksDone() const { return tasksDone_; }
    // The tasks of one source of the run: how many, how many ended, and the records accepted.
    struct SourceTally {
        int tasks = 0;
        int done = 0;
        qint64 accepted = 0;
    };
    SourceTally tally(int source) const { return tallies_.value(source); }
    qint64 acceptedInDoneTasks() const;
    // The entries that reached a limit or did not finish.
    int tasksNeedingAttention() const { return needingAttention_; }

private:
    // The entry of the task, to change; the counts follow the change once `change` returns.
    template <typename Change> void update(TaskId id, Change change);
    // The entry of a task a lane took (only those count findings); null for any other.
    const TaskReport *reached(TaskId id) const;
    // Sets a text of a reached task's entry, saving an ended one.
    void setText(TaskId id, QString TaskReport::*field, const QString &text);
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

    Entries begun_;
    std::unordered_map<TaskId, TaskReport> changed_; // the entries changed since the begin
    QHash<TaskId, int> holds_;
    int tasksDone_ = 0;
    int needingAttention_ = 0;
    QHash<int, SourceTally> tallies_;
    std::function<void(const TaskReport &)> save_;
};

} // namespace torvane
