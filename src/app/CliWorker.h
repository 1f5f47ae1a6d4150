// torvane-cli worker: one machine's share of a run in a shared queue. It takes a task at a
// time, collects it as a run of this folder, and hands its records and its report to the queue
// under the task's lease, which a timer of its own renews. A task taken over meanwhile is
// dropped and nothing more is written for it; a stop hands the held task back at once.
#pragma once

#include "app/CliOptions.h"
#include "queue/SharedQueue.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace torvane {

class CollectionSession;

class CliWorker : public QObject {
    Q_OBJECT
public:
    // A worker that finds nothing to do looks again this often (one that follows, or one whose
    // sources' tasks others hold).
    static constexpr int kIdleLookMs = 1000;

    CliWorker(const CliOptions &options, CollectionSession &session, SharedQueue &queue);
    // Works until no task of its sources is pending or held (with --follow: until stopped);
    // the exit code, as collect's.
    int exec();

private:
    void takeNext();
    void startHeld();
    void taskEnded();
    // Writes the task's records and its end under its lease; false when it was taken over.
    bool handIn();
    void renew();
    void stop(int exitCode);
    void heartbeat(const QString &state);

    const CliOptions &options_;
    CollectionSession &session_;
    SharedQueue &queue_;
    QString name_;
    QString host_;
    QList<int> sources_;
    std::optional<HeldTask> held_;
    bool droppedHeld_ = false; // the held task was taken over: its run's end writes nothing
    QTimer renewal_;
    QTimer idle_;
    QTimer signalWatch_;
    int exitCode_ = 0;
    int tasksDone_ = 0;
    // Of the held task's run: how many sources it has, and whether it tells places by phone.
    std::chrono::milliseconds lease_ = SharedQueue::kDefaultLease;
    int attempts_ = SharedQueue::kDefaultAttempts;
    int runSources_ = 1;
    bool phoneMode_ = false;
};

} // namespace torvane
