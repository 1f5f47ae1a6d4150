// Where a lane of a run stands: its task, its step counter and its stall watchdog. Lane A works
// on the run's first task and on every task after it; lane B, for the sources that search in
// two lanes at once, takes tasks from the same queue beside it.
#pragma once

#include "collection/Record.h"
#include "collection/Task.h"
#include "collection/Watchdog.h"

#include <QList>
#include <QString>

#include <optional>

namespace torvane {

enum class LaneId { A, B };

// Step values every lane knows. Each driver names its own steps besides these.
inline constexpr int kStepLoading = -2;     // the lane's page is (re)loading; load ends raise it
inline constexpr int kStepNewTask = 1;      // a task was just taken: start its search
inline constexpr int kStepNoTaskLeft = 999; // the queue was empty when the lane looked
// Steps the page's report of its result list's ids sets on lane A: it sets the first, unless
// the lane is at the second.
inline constexpr int kStepListIdsReceived = 5;
inline constexpr int kStepKeepsListIds = 22;

struct LaneState {
    Task task;
    int step = kStepLoading;
    Watchdog watchdog;
    // The title of the last record the lane's page handed over, and the one its watchdog saw
    // at its last check: a new title at a check is progress.
    QString lastTitle;
    QString lastSeenTitle;
    // The first title of the last list of records the page handed over at once: a list that
    // starts with another is a new result page.
    QString pageFirstTitle;
    // That list: the page hands it over again while it shows it, which says nothing new.
    QList<Record> lastList;
    // The lists handed over for the task, each unlike the one before.
    int listsShown = 0;
    // The step the page's posts are dropped until (DriverHost::awaitPost), and the lane's step
    // then.
    struct AwaitedPost {
        int post;
        int then;
    };
    std::optional<AwaitedPost> awaitedPost;

    // A new task starts with a clean watchdog.
    void takeTask(const Task &next, quint32 nowMs)
    {
        task = next;
        step = kStepNewTask;
        pageFirstTitle.clear();
        lastList.clear();
        listsShown = 0;
        awaitedPost.reset();
        watchdog.restart(nowMs);
    }
};

} // namespace torvane
