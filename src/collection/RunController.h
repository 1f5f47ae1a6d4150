// The collection run: task building, the timer that drives the source, task switching, the
// lane A watchdog and the stop.
#pragma once

#include "collection/LaneProgress.h"
#include "collection/LaneReload.h"
#include "collection/RunInput.h"
#include "collection/RunPace.h"
#include "collection/RunReport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <variant>

namespace torvane {

class AppSettings;
class Clock;
class Lane;
class RecordIntake;
class SourceDriver;
class StatusBoard;
class RunHistory;
class TaskStore;
struct RunRequest;
struct SourceProfile;
struct StoredRun;

// Lines of a memo box as the box counts them (a final line break starts no line).
int memoLineCount(const QString &text);

// One check of a lane's stall watchdog: true when it fired. A lane whose step is above 0 fires
// at the check after `limit` checks without a new record title; one whose step stays at 0 or
// below fires at its 12th check, whatever the titles. Firing starts both counts again.
bool laneStalled(LaneProgress &lane, int limit);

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
    qint64 elapsedMs = 0;
    int problemCount = 0;
    QString lastProblem;
    QList<TaskProblem> problems; // the first kKeptProblems
    // Why the run stopped before its tasks were done (a store that refused a write, ...);
    // empty for a run that completed or that the user stopped.
    QString failure;
};

// Why a running run waits.
enum class RunPause {
    None,
    ByUser,       // paused by hand
    Verification, // a lane's page asks who is there
};

// A page that asks who is there, as the paused run reports it.
struct VerificationRequest {
    bool laneB = false; // the lane whose page asked (lane B of the two-lane sources)
    QString sourceLabel;
    Task task;          // that lane's task, done again from its start when the run goes on
    QString pattern;    // the pattern the page matched; empty when tasks in a row found nothing
    int emptyTasks = 0; // the tasks in a row that ended by the watchdog with no record
};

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
    static constexpr int kMaxInputLines = 100;
    static constexpr int kIdleTicksLimit = 12;
    // What a watchdog that fires does about lane A's task.
    enum class OnStall { TakeNextTask, LeaveToDriver };

    RunController(TaskStore &store, RecordIntake &intake, StatusBoard &status, Lane &laneA,
                  Lane &laneB, const AppSettings &settings, const Clock &clock,
                  const QString &divisionFile, QObject *parent = nullptr);
    ~RunController() override;

    // The sources a run can use, each with its driver (which must outlive the controller).
    void addSource(const SourceProfile &source, SourceDriver &driver);
    void setLog(std::function<void(const QString &)> log) { log_ = std::move(log); }

    StartResult start(const RunRequest &request);
    // Continues an interrupted run with its stored request: its tasks not yet ended, the one in
    // progress then first.
    StartResult resume(const StoredRun &run);
    void setRunKeeping(RunKeeping keeping) { keeping_ = std::move(keeping); }
    // The store's id of the current (or last) run; 0 when it is not kept.
    qint64 storedRunId() const { return storedRunId_; }
    void stop();
    // Pauses a running run: the timer stops, so no driver ticks and no watchdog counts; the
    // lanes keep their tasks and pages.
    void pause();
    // Continues a paused run. After a verification the lanes' tasks are done again from their
    // start: lane A's like the first task of a run (the driver's runStarted), lane B's from the
    // queue.
    void continueRun();
    RunPause pauseReason() const { return pause_; }
    bool isPaused() const { return pause_ != RunPause::None; }
    // What the run waits for while paused by a verification.
    const VerificationRequest &verification() const { return verification_; }
    // Stops the run at once because it cannot go on; the reason stays in the progress and the
    // status line until the next run starts.
    void fail(const QString &reason);

    // Running between a start and the stop.
    bool isRunning() const { return running_; }
    quint64 runId() const { return runId_; }
    QTimer &timer() { return timer_; }
    const RunInput &input() const { return input_; }
    LaneProgress &laneA() { return laneA_; }
    LaneProgress &laneB() { return laneB_; }
    const LaneProgress &laneA() const { return laneA_; }
    const LaneProgress &laneB() const { return laneB_; }
    // The Tencent key of the run; the settings dialog may change it while the run goes on.
    QString tencentKey() const { return tencentKey_; }
    void setTencentKey(const QString &key) { tencentKey_ = key; }

    RunProgress progress() const;
    // Lane B took a task from the queue.
    void noteTaskTaken(const Task &task);
    // Lane B leaves its task (before it looks for the next). False when its page asks who is
    // there: lane B keeps the task and the run pauses.
    [[nodiscard]] bool laneBLeftTask();
    // A watchdog other than the controller's ended the lane's task.
    void noteLaneAStalled();
    void noteLaneBStalled();
    RunReport &report() { return report_; }
    const RunReport &report() const { return report_; }

    // A source met an answer that reports an error, or no answer at all, for `task` (lane A's
    // current task when none is given). The problems stay in the progress until the next run
    // starts.
    void reportSourceProblem(const QString &message, const std::optional<Task> &task = {});
    // An error escaped a tick; the run goes on.
    void reportTickFailure(const QString &message);

    // Tests only: every run ticks at this interval instead of its source's (0: the source's).
    void setIntervalForTests(int ms) { testIntervalMs_ = ms; }

    // One timer tick: the source's lane A operation, then its lane B one.
    void tick();
    // Lane A's task is done: lane A takes the next task, or the run ends when none is left.
    void advanceToNextTask();
    // Claims the next task of the queue for any lane: its key, empty when no task is left.
    QString claimNextTaskKey();
    // The lane A watchdog, once per tick: true when it fired.
    bool checkStall(int limit, OnStall onStall = OnStall::TakeNextTask);
    // Blanks lane A; after the pause its step becomes `step` and, unless `page` is empty, the
    // page is loaded and waited for. The driver's ticks wait meanwhile.
    void reloadLaneA(int step, const QString &page);
    // Blanks both lanes.
    void blankLanes();
    void log(const QString &line);

Q_SIGNALS:
    void runningChanged(bool running);
    // The run paused (by hand or for a verification) or went on.
    void pausedChanged(bool paused);
    // The run paused for a verification (verification() says which lane and task).
    void verificationRequested();
    void progressChanged();
    // Something the user should see went wrong: an error escaped a tick (the run goes on), or
    // the records of a stopped run could not all be committed.
    void problem(const QString &message);

private:
    struct Source {
        const SourceProfile *profile;
        SourceDriver *driver;
    };
    // Reads the city and keyword boxes into the input; the message when they cannot be used.
    std::optional<QString> readCities(const RunRequest &request, const SourceProfile &source,
                                      QStringList &cities);
    std::optional<QString> readKeywords(const RunRequest &request, QStringList &keywords);
    // The run's first task and the keys queued after it.
    struct TaskPlan {
        Task first;
        QStringList queued;
    };
    // The plan, or why there is none.
    std::variant<TaskPlan, QString> planTasks(const SourceProfile &source,
                                              const QStringList &cities,
                                              const QStringList &keywords, bool countyLevel) const;
    SourceDriver *currentDriver() const;
    // Starts the run of the plan; the report's entries are the run's tasks in queue order.
    StartResult launch(const SourceProfile &source, SourceDriver &driver, const RunRequest &request,
                       const QStringList &cities, const QStringList &keywords, const TaskPlan &plan,
                       QList<TaskReport> tasks, std::optional<qint64> continuedRun,
                       const QString &completedKey);
    // Reads the request's boxes into cities and keywords; the message when they cannot be used.
    std::optional<QString> readInputs(const RunRequest &request, const SourceProfile &source,
                                      QStringList &cities, QStringList &keywords);
    qint64 runMs() const;
    void keepRunState();
    // A lane's task at that position ended; true when it ends the row of empty tasks that
    // counts as a verification page.
    bool noteTaskEnded(int position);
    // Lane A's task is done again from its start, as the first task of a run is.
    void restartLaneATask();
    // Lane B's task goes back to the queue, first; lane B takes it (or the next) anew.
    // False when lane B had no task.
    bool requeueLaneBTask();
    // Asks a lane's page whether it asks who is there; `position` is the report's entry of the
    // task the look is about (the lane's task, or the one it is leaving).
    void lookForVerification(bool laneB, int position);
    bool looksForVerification(bool laneB) const;
    // The lane's page on show asks who is there, by its address or title: the run pauses with
    // the lane's task kept. Otherwise its text is read, and a finding comes later.
    bool pausesOnLeaving(bool laneB);
    // A lane's page looked like one that asks who is there at the look about the task at
    // `look`: the run pauses until it is continued, and the tasks that ended empty in a row
    // before it (and the looked-at task, when the lane has left it since) are queued again,
    // ahead of the rest.
    void verificationSuspected(bool laneB, const QString &pattern, int look);
    // Queues the tasks of the row of empty tasks again, first, and counts them not reached.
    void putBackEmptyRow();
    // Puts the tasks at these places of the report back at the head of the queue, in order,
    // counted not reached and done again.
    void queueAgainFirst(const QList<int> &positions);
    void enterPause(RunPause reason);
    // The run pauses for a page that asks who is there: `task` is the asking lane's, or the
    // last of `emptyTasks` tasks in a row that found nothing.
    void pauseForVerification(bool laneB, const QString &pattern, const Task &task, int emptyTasks);

    TaskStore &store_;
    RecordIntake &intake_;
    StatusBoard &status_;
    Lane &laneAPage_;
    Lane &laneBPage_;
    const AppSettings &settings_;
    const Clock &clock_;
    QString divisionFile_;
    QHash<int, Source> sources_;
    std::function<void(const QString &)> log_;
    QTimer timer_;
    bool running_ = false;
    quint64 runId_ = 0;
    RunInput input_;
    LaneProgress laneA_;
    LaneProgress laneB_;
    QString tencentKey_;
    // Lane A's reload at a task change; its driver skips ticks meanwhile.
    LaneReload laneAReload_;
    std::optional<int> reloadStep_; // the step a reload started by the driver's hook sets
    int tasksTotal_ = 0;
    int tasksStarted_ = 0;
    RunKeeping keeping_;
    qint64 storedRunId_ = 0;
    RunReport report_;
    RunPace pace_;
    int laneAPosition_ = -1; // the report's entry of each lane's task
    int laneBPosition_ = -1;
    Task lastTaskTaken_;
    QElapsedTimer runClock_;
    qint64 finishedElapsedMs_ = 0;
    int problemCount_ = 0;
    QString lastProblem_;
    QList<TaskProblem> problems_;
    QString failure_;
    int testIntervalMs_ = 0;
    RunPause pause_ = RunPause::None;
    VerificationRequest verification_;
    QStringList verificationPatterns_; // of the run, from the settings
    int emptyTasksLimit_ = 0;
    QList<int> emptyRow_; // the positions of the tasks that ended empty in a row, in order
    // The positions of the tasks done again (put back, or left in progress by an interruption):
    // one that finds nothing again really has nothing, and ends the row.
    QSet<int> doneAgain_;
    int ticksSinceLook_ = 0;
    bool awaitsFreshPage_[2] = {false, false}; // lane A, lane B: continued, not loaded since
    static constexpr int kTicksBetweenLooks = 3;
};

} // namespace torvane
