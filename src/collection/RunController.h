// The life of a collection run: its start (or its continuation), the timer that drives its
// sources, its pauses and its stop. A run has one source or several side by side; each source's
// tasks, lanes and driver's host are a RunTasks of its own, and they share the run's report.
// The tasks a request makes come from TaskPlanner.
#pragma once

#include "collection/RunInput.h"
#include "collection/RunProgress.h"
#include "collection/RunTasks.h"
#include "common/AppSettings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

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

    // The host the source's driver is made with: each source has its own.
    DriverHost &driverHost(int source);
    // The sources a run can use, each with its driver (made with driverHost(source), and
    // outliving the controller).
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
    // The run's sources, in its order; the last run's once it is over.
    QList<const SourceProfile *> runSources() const;
    // The lanes of the run's sources that show the service's pages, each source's lane A
    // first (and its lane B when it searches in two).
    QList<Lane *> shownLanes() const;
    // Started, and its tasks still being made and queued (off the main thread): no lane works
    // yet, and the progress counts no task.
    bool isPreparing() const { return preparing_; }
    // Paused by hand; or paused for a verification or resting keys when no source of the run
    // goes on (a source that pauses alone leaves the others working).
    RunPause pauseReason() const;
    bool isPaused() const { return pauseReason() != RunPause::None; }
    // What the first source that waits for a verification waits for.
    VerificationRequest verification() const;
    // The page of that source that asks; none while no source waits for a verification.
    Lane *askingLane() const;
    // The store's id of the current (or last) run; 0 when it is not kept.
    qint64 storedRunId() const { return storedRunId_; }
    // The input of the run's first source.
    const RunInput &input() const;
    RunProgress progress() const;
    const RunReport &report() const { return report_; }
    // The Tencent key of the run; the settings dialog may change it while the run goes on.
    QString tencentKey() const { return tencentKey_; }
    void setTencentKey(const QString &key) { tencentKey_ = key; }
    // The settings' keys may have changed: a source whose keys all rest goes on with them.
    void keysAdded();

    // One timer tick: the lane operations of every source that works.
    void tick();
    // How often a run's lanes look at what their steps wait for (their pages, the answers of
    // their requests), when their steps move on events.
    static constexpr std::chrono::milliseconds kPollInterval{150};

    // Tests only: every run ticks at this interval instead of its source's (0: the source's),
    // and its watchdog's limits take as many ticks as they do at the source's; a request gap
    // other than the source's own scales the interval alike.
    void setIntervalForTests(int ms) { testIntervalMs_ = ms; }
    // Tests only: the lanes' state (of the run's first source, or of the one given), and the
    // timer that ticks the run.
    const LaneState &lane(LaneId lane) const;
    const LaneState &lane(int source, LaneId lane) const;
    QTimer &timerForTests() { return timer_; }

Q_SIGNALS:
    void runningChanged(bool running);
    // The run's tasks are kept and queued, and the lanes start on them: a run interrupted from
    // now on can be continued.
    void tasksQueued();
    // The run paused (by hand, or every source that goes on waits) or went on.
    void pausedChanged(bool paused);
    // A source of the run paused for a verification (verification() says which source, lane
    // and task); the others go on.
    void verificationRequested();
    // A source paused because every key of the run rests (used up for the China day).
    void keysRest();
    void progressChanged();
    // Something the user should see went wrong: an error escaped a tick (the run goes on), or
    // the records of a stopped run could not all be committed.
    void problem(const QString &message);

private:
    // A source the run can use, and where it stands in the run.
    struct Source {
        const SourceProfile *profile = nullptr;
        SourceDriver *driver = nullptr;
        std::unique_ptr<RunTasks> tasks; // its driver's host
        // In the current (or last) run:
        RunInput input;
        std::chrono::milliseconds requestGap{1000}; // the least time between two requests
        bool begun = false;                         // its lanes work (once their pages had loaded)
        bool done = false;                          // out of tasks
        RunPause pause = RunPause::None;            // a verification, or its keys resting
        VerificationRequest verification;
        qint64 lastTickMs = -1; // one step a gap: when it last ticked
    };
    // What a start is made of once the request has been read.
    struct Launch {
        const RunRequest &request;
        // The run's sources, each with the cities and keywords read for it.
        struct Part {
            Source *source;
            QStringList cities;
            QStringList keywords;
        };
        QList<Part> parts;
        // Makes the run's tasks (planned, or read back for a continued run); it runs off the
        // main thread.
        std::function<QList<TaskReport>()> makeTasks;
        std::optional<qint64> continuedRun;
        QString completedKey;
    };
    Source &sourceNumbered(int number);
    RunTasks::Run runOf(Source &source);
    StartResult refuse(const QString &message, const QString &completedKey = {});
    // The request's sources, each checked by its driver (which may complete the request); a
    // refusal when they cannot run.
    std::optional<StartResult> readSources(RunRequest &request, Launch &launch);
    // Reads the request's boxes into each part of the launch; the message when they cannot be
    // used.
    std::optional<QString> readInputs(Launch &launch);
    // Keeps the run and starts it; its tasks are made and queued meanwhile.
    StartResult launch(Launch launch);
    // Keeps the run (a new one, or the continued one as running again); its id.
    qint64 keepRun(const Launch &launch);
    // Makes the tasks, keeps those of a new run and queues the ones left to do, off the main
    // thread (a run may have hundreds of thousands of tasks); the lanes begin once they are in.
    void prepareTasks(std::function<QList<TaskReport>()> makeTasks, qint64 storedRun, bool newRun);
    void beginTasks(const RunReport::Entries &tasks);
    // Gives each source of the run its lanes: the session's for a run of one source, a pair of
    // its own for each browser source of a run of several.
    void assignLanes();
    // A lane that loads nothing (NullLane), for any source that needs one.
    Lane *noLane();
    // The sources' lanes begin, once all their pages have loaded.
    void beginWhenLoaded();
    void beginSource(Source &source);
    void sourceOutOfTasks(Source &source);
    void preparationEnded();
    // After a source paused or went on: the run is paused when no source goes on.
    void updatePause();
    void pauseForVerification(Source &source, const VerificationRequest &request);
    void pauseForRestingKeys(Source &source);
    void continueSource(Source &source);
    // Once the call that paused has returned, and while the source still waits for that
    // reason: the status line says `status`, and the signal tells of the pause.
    void announcePause(Source &source, RunPause reason, const QString &status,
                       void (RunController::*signal)());
    // The source's request gap, or the tests' interval standing for the source's own.
    std::chrono::milliseconds tickInterval(const Source &source) const;
    // The time between two ticks of the run: a short poll while steps move on events, the
    // shortest request gap when they move a tick at a time.
    std::chrono::milliseconds pollInterval() const;
    WatchdogLimits watchdogLimits(const Source &source) const;
    // The source's request gap doubles for the rest of the run.
    void slowDownAfterVerification(Source &source);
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
    RunTasks::Parts parts_;
    QString divisionFile_;
    // Before the sources: their hosts work with both.
    RunReport report_;
    // What a source of a run of several has for a lane that shows no page.
    std::unique_ptr<Lane> noLane_;
    std::unordered_map<int, std::unique_ptr<Source>> sources_;
    QList<Source *> run_; // the current (or last) run's sources, in its order
    std::function<void(const QString &)> log_;
    QTimer timer_;
    QTimer keysRestTimer_; // a source whose keys rest goes on when the China day ends
    bool running_ = false;
    bool preparing_ = false;
    quint64 launches_ = 0; // every start counts one: a wait of an earlier run begins nothing
    RunPause pause_ = RunPause::None; // by hand
    bool paused_ = false;             // as last told (pausedChanged)
    RunInput firstInput_;             // before any run
    QString tencentKey_;
    StepSchedule steps_ = StepSchedule::OnEvents;
    RunKeeping keeping_;
    qint64 storedRunId_ = 0;
    int tasksTotal_ = 0;
    Task lastTaskTaken_;
    QString lastTaskSource_;
    int problemCount_ = 0;
    QString lastProblem_;
    QList<TaskProblem> problems_;
    QElapsedTimer runClock_;
    QElapsedTimer pauseClock_; // since the pause began
    qint64 pausedMs_ = 0;      // the run's earlier pauses
    qint64 finishedElapsedMs_ = 0;
    QString failure_;
    int testIntervalMs_ = 0;
    // Last: it goes first, joining its thread before anything it hands back to is gone.
    std::unique_ptr<BackgroundTask> preparation_;
};

} // namespace torvane
