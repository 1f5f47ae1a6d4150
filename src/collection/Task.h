// A task of a run: one search of a city, or of one of its districts, for one keyword. Its id
// names it from the queue through the lanes, the drivers and the intake to the report.
#pragma once

#include <QString>

namespace torvane {

// A task's place in its run, from 0: the queue's row of the task and the report's entry of it
// carry it.
using TaskId = int;
inline constexpr TaskId kNoTask = -1;

struct Task {
    TaskId id = kNoTask;
    QString city;
    QString district; // empty for the whole city
    QString keyword;

    // No task: a lane that has none holds this.
    bool isEmpty() const { return id == kNoTask; }
    bool operator==(const Task &) const = default;
};

// The text the queue keeps of a task: "city@@@district@@@keyword".
QString taskKey(const Task &task);

} // namespace torvane
