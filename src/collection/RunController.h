// The life of a collection run: its start (or its continuation), the timer that drives its
// source, its pauses and its stop. Its tasks, its lanes and its driver's host are RunTasks; the
// tasks a request makes come from TaskPlanner.
#pragma once

#include "collection/RunInput.h"
#include "collection/RunProgress.h"
#include "collection/RunTasks.h"
#include "common/AppSettings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace torvane {

class AppSettings;
class Clock;
class BackgroundTask;
class Lane;
class RecordIntake;
class RunHistory;
class SourceDriver;
class StatusBoard;
class TaskStore;
struct RunRequest;
struct SourceProfile;
struct StoredRun;

// Where the controller keeps its runs and their task reports; without it a run is kept in
// memory only.
struct RunKeeping {
    RunHistory *history = nullptr;
    // The id of the newest stored record (the records before a run are not its own).
    std::function<qint64()> lastRecordId;
    // Writes a task's report so that it is never kept ended without its records.
    std::function<void(qint64 run, const TaskReport &task)> saveTask;
};

class RunController : public QObject {
    Q_OBJECT
public:
    RunController(RunTasks::Parts parts, const QString &divisionFile, QObject *parent = nullptr);
    ~RunController() override;

    // The host every source's driver is made with.
    DriverHost &driverHost() { return *tasks_; }
    // The sources a run can use, each with its driver (which must outlive the controller).
    void addSource(const SourceProfile &source, SourceDriver &driver);
    void setLog(std::function<void(const QString &)> log) { log_ = std::move(log); }
    void setRunKeeping(RunKeeping keeping) { keeping_ = std::move(keeping); }

    StartResult start(const RunRequest &request);
    // Continues an interrupted run with its stored request: its tasks not yet ended, the one in
    // progress then first.
    // `requestGapMs`: the run's own request gap, as RunRequest::requestGapMs.
    StartResult resume(const StoredRun &run, std::optional<int> requestGapMs = {});
    void stop();
    // Stops the run at once because it cannot go on; the reason stays in the progress and the
    // status line until the next run starts.
    void fail(const QString &reason);
    // Pauses a running run: the timer stops, so no driver ticks and no watchdog counts; the
    // lanes keep their tasks and pages.
    void pause();
    // Continues a paused run. After a verification the lanes' tasks are done again from their
    // start: lane A's like the first task of a run, lane B's from the queue.
    void continueRun();

    // Running between a start and the stop.
    bool isRunning() const { return running_; }
    // Started, and its tasks still being made and queued (off the main thread): no lane works
    // yet, and the progress counts no task.
    bool isPreparing() const { return preparing_; }
    RunPause pauseReason() const { return pause_; }
    bool isPaused() const { return pause_ != RunPause::None; }
    // What the run waits for while paused by a verification.
    const VerificationRequest &verification() const { return verification_; }
    // The store's id of the current (or last) run; 0 when it is not kept.
    qint64 storedRunId() const { return storedRunId_; }
    const RunInput &input() const { return input_; }
    RunProgress progress() const;
    const RunReport &report() const { return tasks_->report(); }
    // The Tencent key of the run; the settings dialog may change it while the run goes on.
    QString tencentKey() const { return tencentKey_; }
    void setTencentKey(const QString &key) { tencentKey_ = key; }
    // The settings' keys may have changed: a run whose keys all rest goes on with them.
    void keysAdded()
    {
        if (pause_ == RunPause::KeysRest)
            continueRun();
    }

    // One timer tick: the source's lane operations.
    void tick();
    // How often a run's lanes look at what their steps wait for (their pages, the answers of
    // their requests), when their steps move on events.
    static constexpr std::chrono::milliseconds kPollInterval{150};

    // Tests only: every run ticks at this interval instead of its source's (0: the source's),
    // and its watchdog's limits take as many ticks as they do at the source's; a request gap
    // other than the source's own scales the interval alike.
    void setIntervalForTests(int ms) { testIntervalMs_ = ms; }
    // Tests only: the lanes' state, and the timer that ticks the run.
    const LaneState &lane(LaneId lane) const { return tasks_->lane(lane); }
    QTimer &timerForTests() { return timer_; }

Q_SIGNALS:
    void runningChanged(bool running);
    // The run's tasks are kept and queued, and the lanes start on them: a run interrupted from
    // now on can be continued.
    void tasksQueued();
    // The run paused (by hand or for a verification) or went on.
    void pausedChanged(bool paused);
    // The run paused for a verification (verification() says which lane and task).
    void verificationRequested();
    // The run paused because every key of the run rests (used up for the China day).
    void keysRest();
    void progressChanged();
    // Something the user should see went wrong: an error escaped a tick (the run goes on), or
    // the records of a stopped run could not all be committed.
    void problem(const QString &message);

private:
    struct Source {
        const SourceProfile *profile;
        SourceDriver *driver;
    };
    // What a start is made of once the request has been read.
    struct Launch {
        const SourceProfile &source;
        SourceDriver &driver;
        const RunRequest &request;
        QStringList cities;
        QStringList keywords;
        // Makes the run's tasks (planned, or read back for a continued run); it runs off the
        // main thread.
        std::function<QList<TaskReport>()> makeTasks;
        std::optional<qint64> continuedRun;
        QString completedKey;
    };
    StartResult refuse(const QString &message, const QString &completedKey = {});
    // Reads the request's boxes into the launch; the message when they cannot be used.
    std::optional<QString> readInputs(Launch &launch);
    // Keeps the run and starts it; its tasks are made and queued meanwhile.
    StartResult launch(Launch launch);
    // Keeps the run (a new one, or the continued one as running again); its id.
    qint64 keepRun(const Launch &launch);
    // Makes the tasks, keeps those of a new run and queues the ones left to do, off the main
    // thread (a run may have hundreds of thousands of tasks); the lanes begin once they are in.
    void prepareTasks(std::function<QList<TaskReport>()> makeTasks, qint64 storedRun, bool newRun);
    void beginTasks(const RunReport::Entries &tasks);
    void preparationEnded();
    void enterPause(RunPause reason);
    void pauseForVerification(const VerificationRequest &request);
    void pauseForRestingKeys();
    // Once the call that paused has returned, and while the run still waits for that reason:
    // the status line says `status`, and the signal tells of the pause.
    void announcePause(RunPause reason, const QString &status, void (RunController::*signal)());
    // The run's request gap, or the tests' interval standing for the source's own.
    std::chrono::milliseconds tickInterval() const;
    // The time between two ticks of the run: a short poll while steps move on events, the
    // request gap when they move a tick at a time.
    std::chrono::milliseconds pollInterval() const;
    WatchdogLimits watchdogLimits() const;
    // The request gap doubles for the rest of the run.
    void slowDownAfterVerification();
    qint64 runMs() const;
    // How a run ends: it ran out of tasks, or it was stopped (by the user, a signal, a
    // failure) with tasks left.
    enum class RunEnd { Completed, Stopped };
    void end(RunEnd how);
    // Every task of the run ended (in whatever way).
    bool allTasksEnded() const;
    void keepRunState();
    // The report as the store holds it, after a failure.
    void reportWhatTheStoreKept();
    void log(const QString &line);

    StatusBoard &status_;
    RecordIntake &intake_;
    TaskStore &store_;
    const AppSettings &settings_;
    const Clock &clock_;
    QString divisionFile_;
    QHash<int, Source> sources_;
    std::function<void(const QString &)> log_;
    QTimer timer_;
    QTimer keysRestTimer_; // a run whose keys rest goes on when the China day ends
    bool running_ = false;
    bool preparing_ = false;
    SourceDriver *driver_ = nullptr;
    RunPause pause_ = RunPause::None;
    VerificationRequest verification_;
    RunInput input_;
    QString tencentKey_;
    std::chrono::milliseconds requestGap_{1000}; // the least time between two requests of a lane
    StepSchedule steps_ = StepSchedule::OnEvents;
    RunKeeping keeping_;
    qint64 storedRunId_ = 0;
    int tasksTotal_ = 0;
    QElapsedTimer runClock_;
    QElapsedTimer pauseClock_; // since the pause began
    qint64 pausedMs_ = 0;      // the run's earlier pauses
    qint64 finishedElapsedMs_ = 0;
    QString failure_;
    int testIntervalMs_ = 0;
    std::unique_ptr<RunTasks> tasks_;
    // Last: it goes first, joining its thread before anything it hands back to is gone.
    std::unique_ptr<BackgroundTask> preparation_;
};

} // namespace torvane
