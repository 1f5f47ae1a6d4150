// The report of a run.
#include "collection/RunReport.h"

namespace torvane {

void RunReport::begin(QList<TaskReport> tasks)
{
    tasks_ = std::move(tasks);
    positionsOfKey_.clear();
    watchdog_.clear();
    holds_.clear();
    tasksDone_ = 0;
    for (qsizetype i = 0; i < tasks_.size(); ++i) {
        TaskReport &task = tasks_[i];
        // A task left in progress by an interrupted run is done again from its start.
        if (task.state == TaskState::InProgress)
            task.state = TaskState::NotReached;
        positionsOfKey_[taskKey({task.city, task.district, task.keyword})].append(int(i));
        if (!taskLeftToDo(task.state))
            ++tasksDone_;
    }
}

int RunReport::taskTaken(const Task &task, const QDateTime &now)
{
    const auto found = positionsOfKey_.constFind(taskKey(task));
    if (found == positionsOfKey_.constEnd())
        return -1;
    for (const int position : *found) {
        TaskReport &entry = tasks_[position];
        if (entry.state != TaskState::NotReached)
            continue;
        // Done again from its start: what an interrupted attempt counted is gone with it.
        TaskReport fresh;
        fresh.position = entry.position;
        fresh.city = entry.city;
        fresh.district = entry.district;
        fresh.keyword = entry.keyword;
        fresh.source = entry.source;
        fresh.state = TaskState::InProgress;
        fresh.startedAt = now;
        entry = fresh;
        watchdog_.remove(position);
        save(entry);
        return position;
    }
    return -1;
}

void RunReport::taskLeft(int position, const QDateTime &now)
{
    if (position < 0 || position >= tasks_.size())
        return;
    TaskReport &entry = tasks_[position];
    if (entry.state != TaskState::InProgress)
        return;
    if (!entry.message.isEmpty())
        entry.state = TaskState::Error;
    else if (watchdog_.value(position))
        entry.state = TaskState::Watchdog;
    else
        entry.state = TaskState::Finished;
    entry.endedAt = now;
    watchdog_.remove(position);
    ++tasksDone_;
    saveEnded(entry);
}

bool RunReport::putBack(int position)
{
    if (position < 0 || position >= tasks_.size())
        return false;
    TaskReport &entry = tasks_[position];
    if (entry.state == TaskState::NotReached)
        return false;
    if (!taskLeftToDo(entry.state))
        --tasksDone_;
    entry.state = TaskState::NotReached;
    entry.endedAt = QDateTime();
    watchdog_.remove(position);
    save(entry);
    return true;
}

int RunReport::hold(const Task &task)
{
    TaskReport *entry = entryOf(task);
    if (!entry)
        return -1;
    ++holds_[entry->position];
    return entry->position;
}

void RunReport::release(int position)
{
    const auto found = holds_.find(position);
    if (found == holds_.end())
        return;
    if (--*found > 0)
        return;
    holds_.erase(found);
    if (position < tasks_.size() && tasks_[position].state != TaskState::InProgress)
        save(tasks_[position]);
}

void RunReport::watchdogFired(int position)
{
    if (position >= 0)
        watchdog_[position] = true;
}

TaskReport *RunReport::entryOf(const Task &task)
{
    const auto found = positionsOfKey_.constFind(taskKey(task));
    if (found == positionsOfKey_.constEnd())
        return nullptr;
    TaskReport *last = nullptr;
    for (const int position : *found) {
        if (tasks_[position].startedAt.isValid())
            last = &tasks_[position];
    }
    return last;
}

void RunReport::errorMet(const Task &task, const QString &message)
{
    TaskReport *entry = entryOf(task);
    if (!entry || !entry->message.isEmpty())
        return; // the first error is the one that tells
    entry->message = message;
    if (entry->state != TaskState::InProgress) {
        entry->state = TaskState::Error;
        saveEnded(*entry);
    }
}

void RunReport::recordOffered(const Task &task, std::optional<int> rejection)
{
    TaskReport *entry = entryOf(task);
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

void RunReport::pageSeen(const Task &task)
{
    if (TaskReport *entry = entryOf(task))
        ++entry->pages;
}

void RunReport::totalReported(const Task &task, qint64 total)
{
    if (TaskReport *entry = entryOf(task))
        entry->reportedTotal = total;
}

void RunReport::limitReached(const Task &task, const QString &limit)
{
    TaskReport *entry = entryOf(task);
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
