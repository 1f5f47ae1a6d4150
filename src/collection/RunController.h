// The collection run: task building, the timer that drives the source, task switching, the
// lane A watchdog and the stop.
#pragma once

#include "collection/LaneReload.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace torvane {

class AppSettings;
class Clock;
class TaskStore;
class Lane;
class RecordIntake;
class SourceDriver;
class StatusBoard;
struct RunState;

// What the main window holds when a run starts.
struct RunForm {
    QString cityText;
    QString keywordText;
    QString titleExcludeText;
    QString addressExcludeText;
    bool countyLevel = true; // "采集到县级"
    int source = 0;          // the first checked source button, 0 when none is checked
};

// The windows around the controller, as it needs them.
class ControllerHost {
public:
    virtual ~ControllerHost() = default;
    virtual RunForm readForm() const = 0;
    // The cities ticked in the city dialog, with their province when asked.
    virtual QStringList selectedCities(bool withProvince) = 0;
    // The Tencent key field of the settings dialog, as typed.
    virtual QString tencentKeyText() const = 0;
    virtual void setTencentKeyText(const QString &key) = 0;
    virtual void showSettingsDialog() = 0;
    // A message to the user in answer to their action.
    virtual void showMessage(const QString &message) = 0;
};

// Lines of a memo box as the box counts them (a final line break starts no line).
int memoLineCount(const QString &text);

// One check of a lane's stall watchdog, on the lane's step and its counters: true when it fired.
// A lane whose step is above 0 fires at the check after `limit` checks without a new record
// title; one whose step stays at 0 or below fires at its 12th check, whatever the titles. Firing
// starts both counts again.
bool laneStalled(int step, int limit, int &idleTicks, int &deadCount, QString &lastSeenTitle,
                 const QString &lastTitle);

// A queued task: a city, one of its districts (empty for the whole city) and a keyword.
struct TaskFields {
    QString city;
    QString area;
    QString keyword;
};
// The fields of a task key; nothing when the key does not split into exactly three.
std::optional<TaskFields> splitTaskKey(const QString &key);

class RunController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxInputLines = 100;
    static constexpr int kIdleTicksLimit = 12;

    RunController(RunState &state, TaskStore &store, RecordIntake &intake, StatusBoard &status,
                  ControllerHost &host, Lane &laneA, Lane &laneB, const AppSettings &settings,
                  const Clock &clock, const QString &divisionFile, QObject *parent = nullptr);

    void registerDriver(int source, SourceDriver *driver) { drivers_[source] = driver; }
    void setLog(std::function<void(const QString &)> log) { log_ = std::move(log); }

    // Running while the stop button is enabled.
    bool isRunning() const { return running_; }
    QString startCaption() const { return startCaption_; }
    quint64 runId() const { return runId_; }
    QTimer &timer1() { return timer1_; }
    const RunState &state() const { return state_; }

    // Progress of the current (or last) run.
    int tasksTotal() const { return tasksTotal_; }
    int tasksStarted() const { return tasksStarted_; }
    // The task taken last, by either lane.
    TaskFields lastTaskTaken() const { return lastTaskTaken_; }
    qint64 elapsedMs() const;
    // A lane other than A took a task from the queue.
    void noteTaskTaken(const TaskFields &task);

    // A source met an answer that reports an error, or no answer at all. The last one and
    // their number stay visible in the status area until the next run starts.
    void reportSourceProblem(const QString &message);
    int problemCount() const { return problemCount_; }
    QString lastProblem() const { return lastProblem_; }

    // Tests only: every run ticks at this interval instead of its source's (0: the source's).
    void setIntervalForTests(int ms) { testIntervalMs_ = ms; }

    void caijiClick();
    bool initInputCity(const RunForm &form);
    bool initInputKeyword(const RunForm &form);
    void Timer1Timer();
    void commonCompletedQuery();
    // Claims the next task key of the queue for any lane: empty when no task is left.
    QString takeNextKey();
    bool commonDetectDead(int dcLimit);
    void stopBtnClick();
    // Lane A's main frame finished loading `url` (ends the wait for a task's page).
    void laneALoadFinished(const QString &url);
    void clearOrInit();
    void closeBrowserWindow();
    void log(const QString &line);

Q_SIGNALS:
    void runningChanged(bool running);
    void progressChanged();
    // An error escaped a tick; the run goes on.
    void tickFailed(const QString &message);

private:
    void buildTasks(bool countyLevel);
    void reloadLaneAAfterPause(int step, const QString &page);

    RunState &state_;
    TaskStore &store_;
    RecordIntake &intake_;
    StatusBoard &status_;
    ControllerHost &host_;
    Lane &laneA_;
    Lane &laneB_;
    const AppSettings &settings_;
    const Clock &clock_;
    QString divisionFile_;
    QHash<int, SourceDriver *> drivers_;
    std::function<void(const QString &)> log_;
    QTimer timer1_;
    QString startCaption_;
    bool running_ = false;
    quint64 runId_ = 0;
    // Lane A's reload at a task change; its driver skips ticks meanwhile.
    LaneReload laneAReload_;
    int tasksTotal_ = 0;
    int tasksStarted_ = 0;
    TaskFields lastTaskTaken_;
    QElapsedTimer runClock_;
    qint64 finishedElapsedMs_ = 0;
    int problemCount_ = 0;
    QString lastProblem_;
    int testIntervalMs_ = 0;
};

} // namespace torvane
