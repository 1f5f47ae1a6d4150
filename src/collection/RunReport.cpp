// The report of a run.
#include "collection/RunReport.h"

namespace torvane {

// Keeps a run's tasks in two layers: the shared list in begun_, which is never changed, and
// changed_, which receives a copy of an entry when update first touches it. Reads of the current
// state prefer that copy. A task is taken, gathers findings and is left, or is put back to be
// taken again; these steps all go through update, which keeps the two counters right. The end of a
// held task is saved only when its last hold is released.
RunReport::Entries RunReport::entriesOf(QList<TaskReport> tasks)
{
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        TaskReport &task = tasks[i];
        // Lookups by id index straight into this list, so id and position must agree.
        task.id = TaskId(i);
        if (task.state == TaskState::InProgress)
            task.state = TaskState::NotReached;
    }
    return std::make_shared<const QList<TaskReport>>(std::move(tasks));
}

void RunReport::begin(Entries tasks)
{
    holds_.clear();
    changed_.clear();
    tasksDone_ = 0;
    needingAttention_ = 0;
    tallies_.clear();
    begun_ = std::move(tasks);
    for (const TaskReport &task : *begun_) {
        SourceTally &tally = tallies_[task.source];
        ++tally.tasks;
        tally.accepted += task.accepted;
        if (!taskLeftToDo(task.state)) {
            ++tasksDone_;
            ++tally.done;
        }
        if (task.needsAttention())
            ++needingAttention_;
    }
}

QList<TaskReport> RunReport::tasks() const
{
    if (!begun_)
        return {};
    // The list shares its data with begun_ until the first write below, which copies it and leaves
    // the shared entries untouched.
    QList<TaskReport> all = *begun_;
    for (const auto &[id, entry] : changed_)
        all[id] = entry;
    return all;
}

const TaskReport &RunReport::entry(TaskId id) const
{
    const auto found = changed_.find(id);
    return found != changed_.end() ? found->second : begun_->at(id);
}

Task RunReport::task(TaskId id) const
{
    if (!contains(id))
        return {};
    const TaskReport &entry = begun_->at(id);
    return {id, entry.city, entry.district, entry.keyword};
}

template <typename Change> void RunReport::update(TaskId id, Change change)
{
    auto found = changed_.find(id);
    if (found == changed_.end())
        found = changed_.emplace(id, begun_->at(id)).first;
    TaskReport &entry = found->second;
    const bool wasDone = !taskLeftToDo(entry.state);
    const bool neededAttention = entry.needsAttention();
    const qint64 accepted = entry.accepted;
    change(entry);
    const int doneChange = int(!taskLeftToDo(entry.state)) - int(wasDone);
    tasksDone_ += doneChange;
    SourceTally &tally = tallies_[entry.source];
    tally.done += doneChange;
    tally.accepted += entry.accepted - accepted;
    needingAttention_ += int(entry.needsAttention()) - int(neededAttention);
}

const TaskReport *RunReport::reached(TaskId id) const
{
    if (!contains(id))
        return nullptr;
    const TaskReport &found = entry(id);
    // The start time decides, not the state, so findings that arrive after a task ended or was put
    // back still count.
    return found.startedAt.isValid() ? &found : nullptr;
}

bool RunReport::taskTaken(TaskId id, const QDateTime &now)
{
    if (!contains(id) || entry(id).state != TaskState::NotReached)
        return false;
    update(id, [&](TaskReport &entry) {
        // Done again from its start: what an interrupted attempt counted is gone with it.
        TaskReport fresh;
        fresh.id = entry.id;
        fresh.city = entry.city;
        fresh.district = entry.district;
        fresh.keyword = entry.keyword;
        fresh.source = entry.source;
        fresh.state = TaskState::InProgress;
        fresh.startedAt = now;
        // Replacing the whole entry also drops an old error message, which would otherwise make
        // taskLeft end the new attempt as an error.
        entry = fresh;
    });
    save(entry(id));
    return true;
}

void RunReport::taskLeft(TaskId id, TaskState state, const QDateTime &now)
{
    if (!contains(id) || entry(id).state != TaskState::InProgress)
        return;
    update(id, [&](TaskReport &entry) {
        entry.state = !entry.message.isEmpty() ? TaskState::Error : state;
        entry.endedAt = now;
    });
    saveEnded(entry(id));
}

// Saves at once even when the task is held, because a waiting task claims no finished work.
bool RunReport::putBack(TaskId id)
{
    if (!contains(id) || entry(id).state == TaskState::NotReached)
        return false;
    update(id, [](TaskReport &entry) {
        entry.state = TaskState::NotReached;
        entry.endedAt = QDateTime();
    });
    save(entry(id));
    return true;
}

void RunReport::hold(TaskId id)
{
    if (contains(id))
        ++holds_[id];
}

bool RunReport::holdsAny(std::optional<int> source) const
{
    for (auto it = holds_.begin(); it != holds_.end(); ++it) {
        if (!source || entry(it.key()).source == *source)
            return true;
    }
    return false;
}

bool RunReport::holdsFinishedTask(std::optional<int> source) const
{
    for (auto it = holds_.begin(); it != holds_.end(); ++it) {
        const TaskReport &held = entry(it.key());
        if (held.state == TaskState::Finished && (!source || held.source == *source))
            return true;
    }
    return false;
}

void RunReport::release(TaskId id)
{
    const auto found = holds_.find(id);
    if (found == holds_.end())
        return;
    // Holds are counted: after two calls of hold, the first release only lowers the count and the
    // second one saves.
    if (--*found > 0)
        return;
    holds_.erase(found);
    // A task still in progress is saved by taskLeft when it ends.
    if (entry(id).state != TaskState::InProgress)
        save(entry(id));
}

void RunReport::errorMet(TaskId id, const QString &message)
{
    const TaskReport *found = reached(id);
    if (!found || !found->message.isEmpty())
        return; // the first error is the one that tells
    update(id, [&](TaskReport &entry) {
        entry.message = message;
        // An error that arrives late turns an ended task into a failed one; a waiting task stays
        // waiting, so it can still be taken.
        if (entry.state != TaskState::InProgress && entry.state != TaskState::NotReached)
            entry.state = TaskState::Error;
    });
    if (entry(id).state == TaskState::Error)
        saveEnded(entry(id));
}

void RunReport::recordOffered(TaskId id, std::optional<int> rejection)
{
    if (!reached(id))
        return;
    update(id, [&](TaskReport &entry) {
        ++entry.recordsSeen;
        // A reason outside the array's range counts as seen only.
        if (!rejection)
            ++entry.accepted;
        else if (*rejection >= 0 && *rejection < kRejectionReasons)
            ++entry.rejected[size_t(*rejection)];
    });
    // A record that comes after its task ended (a page still on its way) is kept with it.
    if (entry(id).state != TaskState::InProgress)
        saveEnded(entry(id));
}

void RunReport::pageSeen(TaskId id)
{
    if (reached(id))
        update(id, [](TaskReport &entry) { ++entry.pages; });
}

void RunReport::totalReported(TaskId id, qint64 total)
{
    if (reached(id))
        update(id, [&](TaskReport &entry) { entry.reportedTotal = total; });
}

void RunReport::limitReached(TaskId id, const QString &limit)
{
    setText(id, &TaskReport::limit, limit);
}

void RunReport::keyAnswered(TaskId id, const QString &keyTail)
{
    setText(id, &TaskReport::answeredBy, keyTail);
}

void RunReport::quotaMet(TaskId id, const QString &quota)
{
    const TaskReport *found = reached(id);
    if (!found || found->quotaMet.split(QStringLiteral(", ")).contains(quota))
        return;
    setText(id, &TaskReport::quotaMet,
            found->quotaMet.isEmpty() ? quota : found->quotaMet + QStringLiteral(", ") + quota);
}

void RunReport::setText(TaskId id, QString TaskReport::*field, const QString &text)
{
    const TaskReport *found = reached(id);
    if (!found || found->*field == text)
        return;
    update(id, [&](TaskReport &entry) { entry.*field = text; });
    if (entry(id).state != TaskState::InProgress)
        saveEnded(entry(id));
}

qint64 RunReport::acceptedInDoneTasks() const
{
    qint64 sum = 0;
    if (!begun_)
        return sum;
    for (const TaskReport &task : *begun_) {
        // Walks the full list but reads current entries: done tasks with 12 and 5 accepted and a
        // running one with 7 give 17.
        const TaskReport &now = entry(task.id);
        if (!taskLeftToDo(now.state))
            sum += now.accepted;
    }
    return sum;
}

} // namespace torvane
