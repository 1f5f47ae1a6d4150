// The report of a run.
#include "collection/RunReport.h"

namespace torvane {

void RunReport::begin(QList<TaskReport> tasks)
{
    tasks_ = std::move(tasks);
    holds_.clear();
    tasksDone_ = 0;
    for (qsizetype i = 0; i < tasks_.size(); ++i) {
        TaskReport &task = tasks_[i];
        task.id = TaskId(i);
        // A task left in progress by an interrupted run is done again from its start.
        if (task.state == TaskState::InProgress)
            task.state = TaskState::NotReached;
        if (!taskLeftToDo(task.state))
            ++tasksDone_;
    }
}

Task RunReport::task(TaskId id) const
{
    if (!contains(id))
        return {};
    const TaskReport &entry = tasks_.at(id);
    return {id, entry.city, entry.district, entry.keyword};
}

TaskReport *RunReport::reached(TaskId id)
{
    if (!contains(id) || !tasks_[id].startedAt.isValid())
        return nullptr;
    return &tasks_[id];
}

bool RunReport::taskTaken(TaskId id, const QDateTime &now)
{
    if (!contains(id) || tasks_[id].state != TaskState::NotReached)
        return false;
    TaskReport &entry = tasks_[id];
    // Done again from its start: what an interrupted attempt counted is gone with it.
    TaskReport fresh;
    fresh.id = entry.id;
    fresh.city = entry.city;
    fresh.district = entry.district;
    fresh.keyword = entry.keyword;
    fresh.source = entry.source;
    fresh.state = TaskState::InProgress;
    fresh.startedAt = now;
    entry = fresh;
    save(entry);
    return true;
}

void RunReport::taskLeft(TaskId id, TaskState state, const QDateTime &now)
{
    if (!contains(id) || tasks_[id].state != TaskState::InProgress)
        return;
    TaskReport &entry = tasks_[id];
    entry.state = !entry.message.isEmpty() ? TaskState::Error : state;
    entry.endedAt = now;
    ++tasksDone_;
    saveEnded(entry);
}

bool RunReport::putBack(TaskId id)
{
    if (!contains(id) || tasks_[id].state == TaskState::NotReached)
        return false;
    TaskReport &entry = tasks_[id];
    if (!taskLeftToDo(entry.state))
        --tasksDone_;
    entry.state = TaskState::NotReached;
    entry.endedAt = QDateTime();
    save(entry);
    return true;
}

void RunReport::hold(TaskId id)
{
    if (contains(id))
        ++holds_[id];
}

void RunReport::release(TaskId id)
{
    const auto found = holds_.find(id);
    if (found == holds_.end())
        return;
    if (--*found > 0)
        return;
    holds_.erase(found);
    if (tasks_[id].state != TaskState::InProgress)
        save(tasks_[id]);
}

void RunReport::errorMet(TaskId id, const QString &message)
{
    TaskReport *entry = reached(id);
    if (!entry || !entry->message.isEmpty())
        return; // the first error is the one that tells
    entry->message = message;
    if (entry->state != TaskState::InProgress && entry->state != TaskState::NotReached) {
        entry->state = TaskState::Error;
        saveEnded(*entry);
    }
}

void RunReport::recordOffered(TaskId id, std::optional<int> rejection)
{
    TaskReport *entry = reached(id);
    if (!entry)
        return;
    ++entry->recordsSeen;
    if (!rejection)
        ++entry->accepted;
    else if (*rejection >= 0 && *rejection < kRejectionReasons)
        ++entry->rejected[size_t(*rejection)];
    // A record that comes after its task ended (a page still on its way) is kept with it.
    if (entry->state != TaskState::InProgress)
        saveEnded(*entry);
}

void RunReport::pageSeen(TaskId id)
{
    if (TaskReport *entry = reached(id))
        ++entry->pages;
}

void RunReport::totalReported(TaskId id, qint64 total)
{
    if (TaskReport *entry = reached(id))
        entry->reportedTotal = total;
}

void RunReport::limitReached(TaskId id, const QString &limit)
{
    TaskReport *entry = reached(id);
    if (!entry || entry->limit == limit)
        return;
    entry->limit = limit;
    if (entry->state != TaskState::InProgress)
        saveEnded(*entry);
}

qint64 RunReport::acceptedInDoneTasks() const
{
    qint64 sum = 0;
    for (const TaskReport &task : tasks_) {
        if (!taskLeftToDo(task.state))
            sum += task.accepted;
    }
    return sum;
}

int RunReport::tasksNeedingAttention() const
{
    int count = 0;
    for (const TaskReport &task : tasks_) {
        if (task.needsAttention())
            ++count;
    }
    return count;
}

} // namespace torvane
