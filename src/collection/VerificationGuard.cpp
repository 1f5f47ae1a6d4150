// The guard against pages that ask who is there.
#include "collection/VerificationGuard.h"

#include "collection/Lane.h"
#include "collection/RunReport.h"
#include "collection/SourceProfile.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace torvane {

namespace {

// The keywords, cities and districts of the tasks that hold a pattern, the longest first (so
// that a word is taken out before a shorter one inside it).
QStringList runWordsHolding(const QList<TaskReport> &tasks, const QStringList &patterns)
{
    QSet<QString> seen;
    QStringList words;
    const auto check = [&](const QString &word, const QString *&last) {
        // The tasks come city by city, district by district: most words are the last one's.
        if (last && *last == word)
            return;
        last = &word;
        if (word.isEmpty() || seen.contains(word))
            return;
        seen.insert(word);
        if (!verificationPatternIn(word, patterns).isEmpty())
            words.append(word);
    };
    const QString *city = nullptr, *district = nullptr, *keyword = nullptr;
    for (const TaskReport &task : tasks) {
        check(task.city, city);
        check(task.district, district);
        check(task.keyword, keyword);
    }
    std::sort(words.begin(), words.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return words;
}

} // namespace

VerificationGuard::VerificationGuard(Lane &laneA, Lane &laneB, const RunReport &report, Run run,
                                     QObject *parent)
    : QObject(parent), laneA_(laneA), laneB_(laneB), report_(report), run_(std::move(run))
{
    for (const LaneId lane : {LaneId::A, LaneId::B}) {
        connect(&page(lane), &Lane::loadFinished, this, [this, lane] {
            awaitsFreshPage_[index(lane)] = false;
            look(lane);
        });
        // A finding is taken once the call that looked has returned: a lane may be in the
        // middle of leaving its task then. The look says which task the finding is about.
        connect(
            &page(lane), &Lane::verificationSuspected, this,
            [this, lane](const QString &pattern, int look) { suspected(lane, pattern, look); },
            Qt::QueuedConnection);
    }
}

void VerificationGuard::begin(const SourceProfile &source, const QString &sourceLabel,
                              VerificationLook look, int emptyTasksInARow)
{
    showsPages_ = source.showsPages;
    twoLanes_ = source.twoLanes;
    sourceLabel_ = sourceLabel;
    look.runWords = runWordsHolding(*report_.begun(), look.patterns);
    look_ = std::move(look);
    emptyTasksLimit_ = emptyTasksInARow;
    emptyRow_.clear();
    ticksSinceLook_ = 0;
    awaitsFreshPage_[0] = awaitsFreshPage_[1] = false;
    doneAgain_.clear();
    // The tasks an interruption left in progress are done again.
    for (const TaskReport &task : *report_.begun()) {
        if (taskLeftToDo(task.state) && task.startedAt.isValid())
            doneAgain_.insert(task.id);
    }
}

bool VerificationGuard::watches(LaneId lane) const
{
    // A page of a lane that is not the run's (lane B of a one-lane source), one that answers
    // after the run paused or ended, or the page a lane showed before it was continued, asks
    // nothing of this run.
    return run_.goesOn() && showsPages_ && (lane == LaneId::A || twoLanes_) &&
           !awaitsFreshPage_[index(lane)];
}

void VerificationGuard::look(LaneId lane)
{
    if (watches(lane))
        page(lane).lookForVerification(look_, run_.laneTask(lane).id);
}

void VerificationGuard::tick()
{
    if (!run_.goesOn() || ++ticksSinceLook_ < kTicksBetweenLooks)
        return;
    ticksSinceLook_ = 0;
    look(LaneId::A);
    look(LaneId::B);
}

bool VerificationGuard::pausesOnLeaving(LaneId lane)
{
    if (!watches(lane))
        return false;
    const QString pattern = page(lane).verificationPatternOnShow(look_);
    if (pattern.isEmpty()) {
        // The text may say what the title does not; the finding comes once the lane has left.
        look(lane);
        return false;
    }
    pauseFor(lane, pattern, run_.laneTask(lane), 0);
    return true;
}

void VerificationGuard::suspected(LaneId lane, const QString &pattern, TaskId look)
{
    if (!watches(lane))
        return;
    Task task = run_.laneTask(lane);
    // The page was seen at a task the lane has left since (it ended on the page that asked,
    // finding nothing or less than there is): that task is done again too, first.
    if (report_.contains(look) && look != task.id && !taskLeftToDo(report_.entry(look).state)) {
        task = report_.task(look);
        if (!emptyRow_.contains(look))
            emptyRow_.append(look);
    }
    pauseFor(lane, pattern, task, 0);
}

bool VerificationGuard::taskEnded(TaskId task)
{
    if (!report_.contains(task))
        return false;
    const TaskReport &entry = report_.entry(task);
    // A task whose pages are still being fetched has not shown yet what it found.
    if (entry.state != TaskState::Watchdog || entry.recordsSeen > 0 || report_.isHeld(task) ||
        doneAgain_.contains(task)) {
        emptyRow_.clear();
        return false;
    }
    emptyRow_.append(task);
    return run_.goesOn() && showsPages_ && emptyTasksLimit_ > 0 &&
           emptyRow_.size() >= emptyTasksLimit_;
}

void VerificationGuard::pauseForEmptyRow(LaneId lane, const Task &lastTask)
{
    pauseFor(lane, QString(), lastTask, int(emptyRow_.size()));
}

void VerificationGuard::pauseFor(LaneId lane, const QString &pattern, const Task &task,
                                 int emptyTasks)
{
    // The tasks that found nothing just before were most likely kept from their results too.
    const QList<TaskId> row = std::exchange(emptyRow_, {});
    for (const TaskId id : row)
        doneAgain_.insert(id);
    run_.putBackFirst(row);
    run_.pause({lane, sourceLabel_, task, pattern, emptyTasks});
}

} // namespace torvane
