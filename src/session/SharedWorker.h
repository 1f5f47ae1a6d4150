// One machine's share of the runs in a shared queue: it takes a task at a time, collects it as
// a run of its session (whose store is the worker's own and never the user's), and hands the
// task's records and its report to the queue under the task's lease, which a timer of its own
// renews. A task taken over meanwhile is dropped and nothing more is written for it; a stop
// hands the held task back at once. The command line's worker and the window's both run one;
// each words what it tells.
#pragma once

#include "queue/SharedQueue.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace torvane {

class CollectionSession;

struct SharedWorkerOptions {
    QString name;               // empty: the host's name and the process's id
    QList<int> sources;         // empty: every source
    std::optional<QString> key; // the Tencent key; none: the settings'
    std::optional<int> paceMs;  // the request gap; none: the settings'
    bool follow = false;        // wait for new runs once no task is left
};

class SharedWorker : public QObject {
    Q_OBJECT
public:
    // A worker that finds nothing to do looks again this often (one that follows, or one whose
    // sources' tasks others hold).
    static constexpr int kIdleLookMs = 1000;

    enum class End {
        NoTaskLeft,   // no task of its sources is pending or held
        Stopped,      // asked to stop
        Verification, // the map site asks who is there
        KeysUsedUp,   // every key has used up its daily quota
        CannotStart,  // a task could not be started (message())
        QueueFailed,  // the queue could not be asked or written (message())
    };

    SharedWorker(CollectionSession &session, SharedQueue &queue, SharedWorkerOptions options,
                 QObject *parent = nullptr);
    ~SharedWorker() override;

    // Starts taking tasks (from the event loop).
    void start();
    // Hands the held task back, stops the session's run and ends with `end`. Once ended, a
    // worker stays ended.
    void stop(End end = End::Stopped);

    bool isWorking() const { return working_; }
    const QString &name() const { return name_; }
    const QString &host() const { return host_; }
    const QList<int> &sources() const { return sources_; }
    const std::optional<HeldTask> &heldTask() const { return held_; }
    int tasksDone() const { return tasksDone_; }
    // What went wrong, for CannotStart and QueueFailed.
    const QString &message() const { return message_; }

Q_SIGNALS:
    void taskTaken(const torvane::HeldTask &task);
    // The task's records and end are in the queue (kept), or it was taken over by the time
    // they were to be written and nothing of it is kept here (not kept).
    void taskHandedIn(const torvane::HeldTask &task, bool kept);
    // A renewal found the task taken over: its run is stopped and writes nothing.
    void taskDropped(const torvane::HeldTask &task);
    // Nothing to take now; others hold tasks of its sources (or it follows).
    void waiting();
    void ended(torvane::SharedWorker::End end);

private:
    void takeNext();
    void startHeld();
    void taskEnded();
    // Writes the task's records and its end under its lease; false when it was taken over.
    bool handIn();
    void renew();
    void heartbeat(const QString &state);
    void logQueueError(const QueueError &e);

    CollectionSession &session_;
    SharedQueue &queue_;
    SharedWorkerOptions options_;
    QString name_;
    QString host_;
    QList<int> sources_;
    std::optional<HeldTask> held_;
    bool droppedHeld_ = false; // the held task was taken over: its run's end writes nothing
    bool working_ = false;
    bool ended_ = false;
    QTimer renewal_;
    QTimer idle_;
    int tasksDone_ = 0;
    QString message_;
    std::chrono::milliseconds lease_ = SharedQueue::kDefaultLease;
    int attempts_ = SharedQueue::kDefaultAttempts;
    // Of the held task's run: how many sources it has, and whether it tells places by phone.
    int runSources_ = 1;
    bool phoneMode_ = false;
};

} // namespace torvane
