// What a run tells its clients: how a start request ended, how far the run has come, and why a
// running run waits. Plain values.
#pragma once

#include "collection/Task.h"
#include "collection/VerificationGuard.h"
#include "store/TaskReport.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace torvane {

// How a start request ended.
struct StartResult {
    enum Outcome {
        Started,
        Refused,         // the message says why
        NeedsTencentKey, // no usable key: the settings are where one is entered
        AlreadyRunning,
    };
    Outcome outcome = Refused;
    QString message;
    // The Tencent key the run uses (or would use) when the source completed the one it was
    // given (trimmed, or the settings' default for a missing one); empty otherwise.
    QString completedTencentKey;
    bool started() const { return outcome == Started; }
};

// A task that met an error answer from its service, or none at all.
struct TaskProblem {
    Task task;
    QString message;
};

// Why a running run waits.
enum class RunPause {
    None,
    ByUser,       // paused by hand
    Verification, // a lane's page asks who is there
    KeysRest,     // every key of the run has used up its daily quota (Tencent)
};

// How far one source of the run has come.
struct SourceProgress {
    int source = 0;
    QString label; // its records' source column
    int tasksTotal = 0;
    int tasksDone = 0;
    std::optional<double> recordsPerMinute;
    RunPause pause = RunPause::None; // a verification, or its keys resting
    bool done = false;               // out of tasks
};

// Progress of the current (or last) run.
struct RunProgress {
    // The problems kept one by one; the count goes on beyond them.
    static constexpr int kKeptProblems = 100;

    int tasksTotal = 0;
    int tasksStarted = 0;
    int tasksDone = 0; // ended, before an interruption too
    // Over the recent tasks; nothing before the first task has ended.
    std::optional<double> recordsPerMinute;
    std::optional<qint64> msLeft;
    int tasksNeedingAttention = 0; // reached a limit, ended by the watchdog or an error
    Task lastTaskTaken;            // by either lane
    QString lastTaskSource;        // the label of the source that took it
    // Each source of the run, in the run's order.
    QList<SourceProgress> sources;
    qint64 elapsedMs = 0;
    int problemCount = 0;
    QString lastProblem;
    QList<TaskProblem> problems; // the first kKeptProblems
    // The records of the run turned away, by the intake's reasons (RecordIntake::Rejection).
    std::array<qint64, kRejectionReasons> rejections{};
    // Why the run stopped before its tasks were done (a store that refused a write, ...);
    // empty for a run that completed or that the user stopped.
    QString failure;
};

} // namespace torvane
