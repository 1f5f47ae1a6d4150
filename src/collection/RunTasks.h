// The tasks of one source of a run as its lanes work them: its tasks in the queue in the store,
// each lane's task, step, watchdog and reload, the pace, and the problems the service caused;
// the run's report, which every source of the run shares. It is the host of the source's
// driver: the driver works the run through it and reaches nothing else. The lanes' pages report
// to it through their signals.
#pragma once

#include "collection/DriverHost.h"
#include "collection/LaneReload.h"
#include "collection/LaneState.h"
#include "collection/RecordIntake.h"
#include "collection/RunPace.h"
#include "collection/RunProgress.h"
#include "collection/RunReport.h"
#include "collection/VerificationGuard.h"
#include "common/BackgroundTask.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace torvane {

class AppSettings;
class Clock;
class Lane;
class RecordIntake;
class SourceDriver;
class StatusBoard;
class TaskStore;
struct QueuedTask;
struct SourceProfile;

class RunTasks : public QObject, public DriverHost {
    Q_OBJECT
public:
    // What the tasks need of the run they belong to.
    struct Run {
        // The source works in a run, from its start to its end, paused or not.
        std::function<bool()> isRunning;
        std::function<bool()> isPaused;
        // No lane holds a task any more: the source is done.
        std::function<void()> outOfTasks;
        std::function<void(const VerificationRequest &)> pauseForVerification;
        std::function<QString()> serviceKey;
        // Every key of the run rests (DriverHost::pauseForRestingKeys).
        std::function<void()> pauseForRestingKeys;
        // Where the digests of resting keys are kept, until when; none for a run kept in
        // memory only.
        std::function<QSet<QByteArray>(const QDateTime &now)> restingKeyDigests;
        std::function<void(const QByteArray &digest, const QDateTime &until)> keepKeyResting;
        // The time since the run started (or was continued), for the pace.
        std::function<qint64()> elapsedMs;
        std::function<void(const QString &)> log;
        // A lane took the task; the task met a problem (the run counts them all).
        std::function<void(const Task &)> tookTask;
        std::function<void(const TaskProblem &)> problemMet;
    };
    // The parts of the session the tasks work with.
    struct Parts {
        TaskStore &store;
        RecordIntake &intake;
        StatusBoard &status;
        // The lanes of a run of one source. A run of several gives each browser source lanes of
        // its own (lanes(1), lanes(2), ... for the second and later); they are made when first
        // asked for.
        Lane &laneA;
        Lane &laneB;
        const AppSettings &settings;
        const Clock &clock;
        // The script library's text, read afresh; throws FileError when it cannot be read.
        std::function<QString()> readLibrary;
        // A pair of lanes of its own for the second, third, ... browser source of a run; lane B
        // only for a source that searches in two lanes (none otherwise).
        std::function<std::pair<Lane *, Lane *>(int slot, bool twoLanes)> lanes{};
    };

    RunTasks(Parts parts, Run run, RunReport &report, QObject *parent = nullptr);
    ~RunTasks() override;

    // The rows a run of these tasks queues: every task left to do but each source's first,
    // which its lane A takes at once.
    static QList<QueuedTask> queueRows(const QList<TaskReport> &tasks);

    // The pages the source's lanes work on from now on (the session's, by default).
    void useLanes(Lane &laneA, Lane &laneB);
    // Whether both lanes' pages have loaded once: a lane's first load end is none of the run's.
    bool lanesLoaded() const;
    // A run is starting, its tasks not made yet: nothing of the last run is counted any more.
    void clear();
    // The source begins (or is continued) with its tasks in the run's report, the ones left to
    // do queued but the first (queueRows): lane A takes that one and the driver starts. The
    // source asks its service at most once every `tick`, its request gap, and its lanes'
    // watchdogs keep `limits`.
    void begin(const SourceProfile &source, SourceDriver &driver, const QString &sourceLabel,
               std::chrono::milliseconds tick, const WatchdogLimits &limits);
    // From its begin to its end.
    bool isActive() const { return active_; }
    const SourceProfile *source() const { return source_; }
    const QString &sourceLabel() const { return sourceLabel_; }
    // The run's pace changed (it slows down after a verification).
    void setPace(std::chrono::milliseconds tick, const WatchdogLimits &limits);
    // One tick: the driver's lane operations (not for a lane that reloads), and every few ticks
    // a look at the lanes' pages.
    void tick();
    // The run goes on after a pause. After a verification the lanes' tasks are done again from
    // their start: lane A's like the first task of a run, lane B's from the queue.
    void continueAfterPause(bool afterVerification);
    // The source is done, or the run is over: reloads and fetches end, the driver hears of it,
    // the pages go blank.
    void end();

    const RunReport &report() const { return report_; }
    const RunPace &pace() const { return pace_; }
    const LaneState &lane(LaneId lane) const { return lanes_[index(lane)]; }
    int tasksStarted() const { return tasksStarted_; }
    // The records the source's tasks accepted in the run.
    qint64 accepted() const;

    // ---- DriverHost
    const Task &task(LaneId lane) const override { return this->lane(lane).task; }
    int step(LaneId lane) const override { return this->lane(lane).step; }
    void setStep(LaneId lane, int step) override { state(lane).step = step; }
    void awaitPost(LaneId lane, int post, int then) override
    {
        state(lane).awaitedPost = LaneState::AwaitedPost{post, then};
    }
    Lane &page(LaneId lane) override { return *pages_[index(lane)]; }
    bool stalled(LaneId lane) override;
    Watchdog &watchdog(LaneId lane) override { return state(lane).watchdog; }
    void reloadLane(LaneId lane, std::optional<int> step,
                    const std::optional<LanePage> &page) override;
    bool reloading(LaneId lane) const override { return reloads_[index(lane)]->busy(); }
    void endTask(LaneId lane, const TaskEnding &ending) override;
    void takeNextTask(LaneId lane) override;
    void putTaskBack(LaneId lane) override;
    void pageSeen(TaskId task) override { report_.pageSeen(task); }
    void totalReported(TaskId task, qint64 total) override { report_.totalReported(task, total); }
    void limitReached(TaskId task, ResultLimit limit) override;
    void problemMet(TaskId task, const QString &message) override;
    qint64 recordsAccepted(TaskId task) const override;
    void offerRecord(TaskId task, Record record) override;
    void fetch(TaskId task, BackgroundWork work, std::function<void()> ended) override;
    void stopFetches() override { fetches_.stopAll(); }
    QString serviceKey() const override { return run_.serviceKey(); }
    QStringList restingKeys(const QStringList &keys) override;
    void keyUsedUp(const QString &key) override;
    void keyAnswered(TaskId task, const QString &key) override;
    void quotaMet(TaskId task, KeyQuota quota) override;
    void pauseForRestingKeys() override { run_.pauseForRestingKeys(); }
    std::chrono::milliseconds requestGap() const override { return tick_; }
    bool turnDue(LaneId lane) override;
    int listsShown(LaneId lane) const override { return this->lane(lane).listsShown; }
    void requestSent(LaneId lane, quint32 at) override;
    void setStatus(const QString &text) override;
    void reportFailure(const QString &message) override { Q_EMIT problem(message); }
    void log(const QString &line) override { run_.log(line); }
    const AppSettings &settings() const override { return parts_.settings; }
    quint32 now() const override;
    QString readLibrary() const override { return parts_.readLibrary(); }

Q_SIGNALS:
    // A lane took a task or ended one, or a problem was met.
    void changed();
    // Something the user should see went wrong (tasks that could not be queued again, a
    // driver's failure).
    void problem(const QString &message);

private:
    static int index(LaneId lane) { return lane == LaneId::B ? 1 : 0; }
    LaneState &state(LaneId lane) { return lanes_[index(lane)]; }
    QDateTime wallClock() const;
    void connectPage(LaneId lane);
    void takeRecords(LaneId lane, const QList<Record> &records);
    // The lane leaves its task as it ended; false when it keeps it (its page asks who is
    // there, and the run has paused).
    bool leaveTask(LaneId lane, const TaskEnding &ending);
    // The lane's task ended as the run's tasks go: the pace, and the row of empty tasks.
    void noteEnded(LaneId lane, const Task &ended);
    void take(LaneId lane, const Task &task);
    // The tasks go back to the head of the queue, not reached, to be done again.
    void putBackFirst(const QList<TaskId> &tasks);
    // Lane A's task is done again from its start, as a run's first task is.
    void restartLaneA();
    void runEndsIfNoLaneWorks();
    // The time until the lane's turn to ask its service is due; zero when it is.
    std::chrono::milliseconds untilTurn(LaneId lane) const;

    Parts parts_;
    Run run_;
    const SourceProfile *source_ = nullptr;
    QString sourceLabel_;
    RecordOrigin origin_; // what the intake is told of the source's records
    SourceDriver *driver_ = nullptr;
    RunReport &report_;
    bool active_ = false;
    Lane *pages_[2] = {nullptr, nullptr};
    QList<QMetaObject::Connection> pageConnections_;
    RunPace pace_;
    LaneState lanes_[2];
    // Each lane's pace: when it last asked its service, across tasks and runs.
    struct LanePace {
        std::optional<quint32> lastRequestAt;
        bool waiting = false; // its turn was not due when it last looked
    };
    LanePace paces_[2];
    // Each lane's requests in this run, for the run log: how many, the first and the last.
    struct LaneRequests {
        int count = 0;
        quint32 firstAt = 0;
        quint32 lastAt = 0;
    };
    LaneRequests requests_[2];
    std::unique_ptr<LaneReload> reloads_[2];
    std::unique_ptr<VerificationGuard> guard_;
    BackgroundTaskSet fetches_;
    quint64 generation_ = 0; // bumped by every run: work of an earlier run delivers nothing
    std::chrono::milliseconds tick_{1000};
    int tasksStarted_ = 0;
    // The digests of the keys that rest, until when: what the store holds, and what it could
    // not take.
    QHash<QByteArray, QDateTime> restingKeys_;
};

// The moment the China day (UTC+8) that holds `at` ends.
QDateTime endOfChinaDay(const QDateTime &at);

} // namespace torvane
