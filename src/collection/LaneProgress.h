// Where a lane stands in its task: the task, its step counter and its stall watchdog's counts.
// Lane A works on the run's current task; lane B (two-lane sources) on one of its own.
#pragma once

#include <QString>

#include <optional>

namespace torvane {

// A queued task: a city, one of its districts (empty for the whole city) and a keyword.
struct Task {
    QString city;
    QString area;
    QString keyword;
    bool isEmpty() const { return city.isEmpty() && area.isEmpty(); }
    bool operator==(const Task &) const = default;
};

// The queue's key of a task: "city@@@district@@@keyword".
QString taskKey(const Task &task);
// The fields of a task key; nothing when the key does not split into exactly three.
std::optional<Task> splitTaskKey(const QString &key);

// Step values every lane knows. Each driver names its own steps besides these.
inline constexpr int kStepLoading = -2;     // the lane's page is (re)loading; load ends raise it
inline constexpr int kStepNewTask = 1;      // a task was just taken: start its search
inline constexpr int kStepNoTaskLeft = 999; // the queue was empty when the lane looked

struct LaneProgress {
    Task task;
    int step = kStepLoading;
    // The stall watchdog: its count of checks without progress, of ticks with the step at 0 or
    // below, the title of the last record the page handed over and the title it saw last.
    int deadCount = 0;
    int idleTicks = 0;
    QString lastTitle;
    QString lastSeenTitle;

    // A new task starts with a clean watchdog.
    void takeTask(const Task &next)
    {
        task = next;
        step = kStepNewTask;
        deadCount = 0;
        idleTicks = 0;
    }
};

} // namespace torvane
