// The life of a collection run.
#include "collection/RunController.h"

#include "collection/Clock.h"
#include "collection/RecordIntake.h"
#include "collection/RunRequest.h"
#include "collection/SourceDriver.h"
#include "collection/SourceProfile.h"
#include "collection/StatusBoard.h"
#include "collection/TaskPlanner.h"
#include "common/AppSettings.h"
#include "common/BackgroundTask.h"
#include "common/Edition.h"
#include "store/RunHistory.h"
#include "store/SqliteDb.h"
#include "store/TaskStore.h"

#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

namespace torvane {

namespace {

QString pausedByUserText()
{
    return QCoreApplication::translate("torvane::RunController",
                                       "采集已暂停：点击“继续采集”接着采集");
}

} // namespace

RunController::RunController(RunTasks::Parts parts, const QString &divisionFile, QObject *parent)
    : QObject(parent), status_(parts.status), intake_(parts.intake), store_(parts.store),
      settings_(parts.settings), clock_(parts.clock), divisionFile_(divisionFile)
{
    // Ticks keep their interval: the watchdogs count the time between them.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        try {
            tick();
        } catch (const std::exception &e) {
            Q_EMIT problem(QString::fromStdString(e.what()));
        }
    });
    keysRestTimer_.setSingleShot(true);
    connect(&keysRestTimer_, &QTimer::timeout, this, [this] {
        if (pause_ == RunPause::KeysRest) {
            log(QStringLiteral("the China day has ended: the keys ask again"));
            continueRun();
        }
    });
    tasks_ = std::make_unique<RunTasks>(
        std::move(parts),
        RunTasks::Run{[this] { return running_; }, [this] { return isPaused(); },
                      [this] { end(RunEnd::Completed); },
                      [this](const VerificationRequest &request) { pauseForVerification(request); },
                      [this] { return tencentKey_; }, [this] { pauseForRestingKeys(); },
                      [this](const QDateTime &now) {
                          return keeping_.history ? keeping_.history->restingKeys(now)
                                                  : QSet<QByteArray>();
                      },
                      [this](const QByteArray &digest, const QDateTime &until) {
                          if (!keeping_.history)
                              return;
                          store_.prepareWrite();
                          keeping_.history->setKeyResting(digest, until);
                      },
                      [this] { return runMs(); }, [this](const QString &line) { log(line); }});
    connect(tasks_.get(), &RunTasks::changed, this, &RunController::progressChanged);
    connect(tasks_.get(), &RunTasks::problem, this, &RunController::problem);
}

RunController::~RunController() = default;

void RunController::addSource(const SourceProfile &source, SourceDriver &driver)
{
    sources_.insert(source.number, {&source, &driver});
}

qint64 RunController::runMs() const
{
    if (!running_ || !runClock_.isValid())
        return finishedElapsedMs_;
    // The time paused is no time of the run: its pace and the time left stand still meanwhile.
    return runClock_.elapsed() - pausedMs_ - (isPaused() ? pauseClock_.elapsed() : 0);
}

RunProgress RunController::progress() const
{
    const RunReport &report = tasks_->report();
    RunProgress p;
    p.tasksTotal = tasksTotal_;
    p.tasksStarted = tasks_->tasksStarted();
    p.tasksDone = report.tasksDone();
    p.recordsPerMinute = tasks_->pace().recordsPerMinute(runMs(), intake_.successCount());
    if (running_)
        p.msLeft = tasks_->pace().msLeft(tasksTotal_ - p.tasksDone, runMs());
    p.tasksNeedingAttention = report.tasksNeedingAttention();
    p.lastTaskTaken = tasks_->lastTaskTaken();
    p.elapsedMs = runMs();
    p.problemCount = tasks_->problemCount();
    p.lastProblem = tasks_->lastProblem();
    p.problems = tasks_->problems();
    for (int i = 0; i < kRejectionReasons; ++i)
        p.rejections[size_t(i)] = intake_.rejections(RecordIntake::Rejection(i));
    p.failure = failure_;
    return p;
}

void RunController::log(const QString &line)
{
    if (log_)
        log_(line);
}

StartResult RunController::refuse(const QString &message, const QString &completedKey)
{
    status_.setStatus(QString());
    return {StartResult::Refused, message, completedKey};
}

StartResult RunController::start(const RunRequest &typed)
{
    if (running_)
        return {StartResult::AlreadyRunning, {}, {}};
    const auto found = sources_.constFind(typed.source);
    if (found == sources_.constEnd())
        return {StartResult::Refused, tr("请选择数据源"), {}};
    RunRequest request = typed;
    const SourceDriver::Refusal refusal = found->driver->checkRequest(request);
    const QString completedKey =
        request.tencentKey != typed.tencentKey ? request.tencentKey : QString();
    if (refusal == SourceDriver::Refusal::NeedsTencentKey)
        return {StartResult::NeedsTencentKey, {}, completedKey};

    Launch launch{*found->profile, *found->driver, request, {}, {}, {}, std::nullopt, completedKey};
    if (const std::optional<QString> problem = readInputs(launch))
        return refuse(*problem, completedKey);
    // The tasks are planned before anything starts: a division list that fails leaves the
    // program idle, with the reason. They are made once the run has started, off the main thread.
    std::variant<TaskPlan, QString> planned = TaskPlanner::plan(
        launch.source, launch.cities, launch.keywords, request.countyLevel, divisionFile_);
    if (const QString *problem = std::get_if<QString>(&planned))
        return refuse(*problem, completedKey);
    launch.makeTasks = [plan = std::move(std::get<TaskPlan>(planned))] { return plan.tasks(); };
    return this->launch(std::move(launch));
}

StartResult RunController::resume(const StoredRun &run, std::optional<int> requestGapMs)
{
    if (running_)
        return {StartResult::AlreadyRunning, {}, {}};
    const std::optional<RunRequest> stored = runRequestFromJson(run.request);
    const auto found = sources_.constFind(run.source);
    if (!stored || found == sources_.constEnd())
        return {StartResult::Refused, tr("无法读取中断的采集任务"), {}};
    RunRequest request = *stored;
    request.tencentKey = tencentKey_;
    request.requestGapMs = requestGapMs;
    if (found->driver->checkRequest(request) == SourceDriver::Refusal::NeedsTencentKey)
        return {StartResult::NeedsTencentKey, {}, {}};
    if (!keeping_.history)
        return refuse(tr("无法读取中断的采集任务"));
    if (run.tasksLeft == 0)
        return refuse(tr("中断的采集任务已经全部完成"));
    Launch launch{*found->profile, *found->driver, request, {}, {}, {}, run.id, {}};
    if (const std::optional<QString> problem = readInputs(launch))
        return refuse(*problem);
    // Read on the preparation's thread, through a history of its own.
    launch.makeTasks = [history = RunHistory(keeping_.history->path()), id = run.id]() mutable {
        return history.tasks(id);
    };
    return this->launch(std::move(launch));
}

std::optional<QString> RunController::readInputs(Launch &launch)
{
    status_.setStatus(tr("初始化城市"));
    QStringList skipped;
    if (const std::optional<QString> problem =
            TaskPlanner::readCities(launch.request, launch.source, launch.cities, skipped))
        return problem;
    if (!skipped.isEmpty())
        status_.setDetail(tr("已跳过无法识别的城市：%1").arg(skipped.join(u'、')));
    status_.setStatus(tr("初始化关键词"));
    if (const std::optional<QString> problem =
            TaskPlanner::readKeywords(launch.request, launch.keywords))
        return problem;
    if (launch.cities.isEmpty())
        return tr("请选择城市或者输入城市");
    if (launch.keywords.isEmpty())
        return tr("请输入关键词");
    return std::nullopt;
}

qint64 RunController::keepRun(const Launch &launch)
{
    if (!keeping_.history)
        return 0;
    if (launch.continuedRun) {
        keeping_.history->setRunState(*launch.continuedRun, RunState::Running);
        return *launch.continuedRun;
    }
    return keeping_.history->startRun(launch.source.number, runRequestToJson(launch.request),
                                      clock_.now(),
                                      keeping_.lastRecordId ? keeping_.lastRecordId() : 0);
}

StartResult RunController::launch(Launch launch)
{
    // The tasks of a run stopped while they were made are written, or given up, before anything
    // of this run is.
    preparation_.reset();
    qint64 storedRun = 0;
    try {
        // The run is kept, and the queue emptied, before the run starts: a store that cannot be
        // written leaves the program idle. Its tasks follow off the main thread; a run found
        // without them has nothing left.
        storedRun = keepRun(launch);
        store_.clearQueue();
    } catch (const std::exception &e) {
        return refuse(tr("无法写入任务队列：%1").arg(QString::fromStdString(e.what())),
                      launch.completedKey);
    }
    pause_ = RunPause::None;
    verification_ = {};
    failure_.clear();
    status_.setStatus(tr("正在采集"));
    running_ = true;
    storedRunId_ = storedRun;
    tasksTotal_ = 0;
    tasks_->clear();
    driver_ = &launch.driver;
    input_ = RunInput{&launch.source,
                      sourceLabel(launch.source, currentEdition()),
                      launch.cities,
                      launch.keywords,
                      exclusionWords(launch.request.excludedTitleWords),
                      exclusionWords(launch.request.excludedAddressWords)};
    tencentKey_ = launch.request.tencentKey;
    requestGap_ = runRequestGap(launch.source, settings_, launch.request.requestGapMs);
    steps_ = settings_.stepSchedule();
    intake_.beginRun(&input_, &launch.driver);
    intake_.setFilters(launch.request.filters);
    runClock_.start();
    pausedMs_ = 0;
    tasks_->setSave([this, storedRun](const TaskReport &task) {
        if (storedRun != 0 && keeping_.saveTask)
            keeping_.saveTask(storedRun, task);
    });
    Q_EMIT runningChanged(true);
    prepareTasks(std::move(launch.makeTasks), storedRun, !launch.continuedRun);
    return {StartResult::Started, {}, launch.completedKey};
}

void RunController::prepareTasks(std::function<QList<TaskReport>()> makeTasks, qint64 storedRun,
                                 bool newRun)
{
    const QString cannotMake =
        newRun ? tr("无法写入任务队列：%1") : tr("无法读取中断的采集任务：%1");
    const QString cannotQueue = tr("无法写入任务队列：%1");
    preparing_ = true;
    // Another connection of this process (the record writer's) commits before the write.
    store_.prepareWrite();
    preparation_ = std::make_unique<BackgroundTask>();
    connect(preparation_.get(), &BackgroundTask::finished, this, &RunController::preparationEnded);
    preparation_->start([this, makeTasks = std::move(makeTasks), storedRun, newRun, cannotMake,
                         cannotQueue,
                         path = store_.path()](BackgroundTask &task, std::stop_token stop) {
        // The user is told what happened; the log keeps what the store said.
        const auto failed = [this, &task](const QString &what, const std::exception &e) {
            task.post([this, detail = logTextOf(e)] {
                log(QStringLiteral("cannot prepare the tasks: ") + detail);
            });
            return std::runtime_error(what.arg(QString::fromUtf8(e.what())).toStdString());
        };
        RunReport::Entries tasks;
        try {
            tasks = RunReport::entriesOf(makeTasks());
        } catch (const std::exception &e) {
            throw failed(cannotMake, e);
        }
        // A run stopped meanwhile writes nothing more: the next one's queue may follow.
        if (stop.stop_requested())
            return;
        try {
            TaskStore::writeAt(path, [&](SqliteDb &db) {
                if (storedRun != 0 && newRun)
                    RunHistory::addTasksIn(db, storedRun, *tasks);
                TaskStore::replaceQueueIn(db, RunTasks::queueRows(*tasks));
            });
        } catch (const std::exception &e) {
            throw failed(cannotQueue, e);
        }
        task.post([this, tasks] { beginTasks(tasks); });
    });
}

void RunController::beginTasks(const RunReport::Entries &tasks)
{
    if (!running_ || !preparing_)
        return;
    log(QStringLiteral("the run asks its service at most once every %1 ms a lane%2")
            .arg(requestGap_.count())
            .arg(steps_ == StepSchedule::OnTicks ? QStringLiteral(", one step at a time")
                                                 : QString()));
    timer_.setInterval(pollInterval());
    // A run paused meanwhile begins paused.
    if (!isPaused())
        timer_.start();
    tasksTotal_ = int(tasks->size());
    tasks_->begin(*input_.source, *driver_, input_.sourceLabel, tasks, tickInterval(),
                  watchdogLimits());
    if (isPaused())
        status_.setStatus(pausedByUserText());
    Q_EMIT tasksQueued();
    Q_EMIT progressChanged();
}

std::chrono::milliseconds RunController::tickInterval() const
{
    if (testIntervalMs_ <= 0)
        return requestGap_;
    // The tests' interval stands for the source's own tick; any other gap scales alike.
    return std::chrono::milliseconds(std::max<qint64>(1, requestGap_.count() * testIntervalMs_ /
                                                             input_.source->tickInterval.count()));
}

std::chrono::milliseconds RunController::pollInterval() const
{
    return steps_ == StepSchedule::OnTicks ? tickInterval()
                                           : std::min(kPollInterval, tickInterval());
}

WatchdogLimits RunController::watchdogLimits() const
{
    WatchdogLimits limits =
        testIntervalMs_ > 0
            ? input_.source->watchdogScaledTo(std::chrono::milliseconds(testIntervalMs_))
            : input_.source->watchdogAt(input_.source->tickInterval);
    // One step a tick: a tick slower than the source's own is time the lane waits for its pace,
    // which counts for no watchdog, so each limit takes as many ticks as it does at the
    // source's own tick. On events the host skips the wait for a turn past the source's own
    // gap itself. Otherwise the times stay what they are.
    if (steps_ == StepSchedule::OnTicks && requestGap_ > input_.source->tickInterval)
        return limits.scaledTo(tickInterval());
    limits.checkInterval = pollInterval();
    return limits;
}

void RunController::slowDownAfterVerification()
{
    requestGap_ = std::min(requestGap_ * 2, AppSettings::kLongestRequestGap);
    log(QStringLiteral("after the verification the run asks its service more slowly: a request "
                       "every %1 ms at most")
            .arg(requestGap_.count()));
    timer_.setInterval(pollInterval());
    tasks_->setPace(tickInterval(), watchdogLimits());
}

void RunController::preparationEnded()
{
    if (!preparing_)
        return; // the run was stopped meanwhile
    preparing_ = false;
    if (const QString error = preparation_->error(); !error.isEmpty())
        fail(error);
}

void RunController::tick()
{
    if (running_)
        tasks_->tick();
}

void RunController::enterPause(RunPause reason)
{
    timer_.stop();
    pauseClock_.start();
    pause_ = reason;
    Q_EMIT pausedChanged(true);
    Q_EMIT progressChanged();
}

void RunController::pauseForVerification(const VerificationRequest &request)
{
    verification_ = request;
    log(QStringLiteral("verification suspected on %1: %2")
            .arg(request.lane == LaneId::B ? QStringLiteral("lane B") : QStringLiteral("lane A"),
                 request.pattern.isEmpty()
                     ? QStringLiteral("%1 empty tasks").arg(request.emptyTasks)
                     : request.pattern));
    enterPause(RunPause::Verification);
    announcePause(RunPause::Verification,
                  tr("%1要求验证，采集已暂停：请点击“显示浏览器”，在页面中"
                     "完成验证，然后点击“继续采集”")
                      .arg(shownSourceLabel(verification_.sourceLabel)),
                  &RunController::verificationRequested);
}

void RunController::announcePause(RunPause reason, const QString &status,
                                  void (RunController::*signal)())
{
    // Told once the call that paused has returned: a lane may still take its next task in it,
    // and what the status line says then is this.
    QMetaObject::invokeMethod(
        this,
        [this, reason, status, signal] {
            if (!running_ || pause_ != reason)
                return;
            status_.setStatus(status);
            Q_EMIT(this->*signal)();
        },
        Qt::QueuedConnection);
}

void RunController::pauseForRestingKeys()
{
    // A run paused by hand now waits for its keys too: going on would find none.
    if (!running_ || (isPaused() && pause_ != RunPause::ByUser))
        return;
    log(QStringLiteral("every key rests: paused until a key is added or the China day ends"));
    if (pause_ == RunPause::ByUser)
        pause_ = RunPause::KeysRest;
    else
        enterPause(RunPause::KeysRest);
    // The keys have their quotas again once the day has ended in China.
    const qint64 msLeft = clock_.now().msecsTo(endOfChinaDay(clock_.now()));
    keysRestTimer_.start(std::chrono::milliseconds(std::max<qint64>(msLeft, 0) + 1000));
    announcePause(RunPause::KeysRest, tr("腾讯地图的所有key今天都已用完"),
                  &RunController::keysRest);
}

void RunController::pause()
{
    if (!running_ || isPaused())
        return;
    log(QStringLiteral("paused"));
    enterPause(RunPause::ByUser);
    status_.setStatus(pausedByUserText());
}

void RunController::continueRun()
{
    if (!running_ || !isPaused())
        return;
    const bool verified = pause_ == RunPause::Verification;
    // After a verification, or keys that rested, the lanes' tasks start again.
    const bool afterVerification = verified || pause_ == RunPause::KeysRest;
    keysRestTimer_.stop();
    pausedMs_ += pauseClock_.elapsed();
    pause_ = RunPause::None;
    verification_ = {};
    log(QStringLiteral("continued"));
    // A service that asked who is there is asked more slowly for the rest of the run.
    if (verified)
        slowDownAfterVerification();
    // A run whose tasks are still being made begins with them.
    if (!preparing_) {
        tasks_->continueAfterPause(afterVerification);
        timer_.start(); // at the run's interval, which a stopped timer keeps
    }
    const Task &task = tasks_->lane(LaneId::A).task;
    status_.setStatus(task.isEmpty() ? tr("正在采集")
                                     : tr("正在采集：%1 %2").arg(task.city, task.keyword));
    Q_EMIT pausedChanged(false);
    Q_EMIT progressChanged();
}

void RunController::stop()
{
    end(RunEnd::Stopped);
}

void RunController::end(RunEnd how)
{
    if (std::exchange(preparing_, false))
        preparation_->requestStop();
    timer_.stop();
    keysRestTimer_.stop();
    if (running_)
        finishedElapsedMs_ = runMs();
    const bool wasRunning = std::exchange(running_, false);
    const bool wasPaused = isPaused();
    pause_ = RunPause::None;
    status_.setStatus(tr("已完成"));
    status_.setDetail(QString());
    tasks_->end();
    log(QStringLiteral("run ended"));
    // The run is over whatever the last commit reports; its failure is told afterwards, and a
    // run whose last records were not kept did not complete.
    QString flushFailure;
    try {
        intake_.flush();
    } catch (const std::exception &e) {
        flushFailure = QString::fromStdString(e.what());
        if (wasRunning && failure_.isEmpty()) {
            failure_ = flushFailure;
            log(QStringLiteral("stopped: ") + flushFailure);
        }
    }
    if (wasRunning && !failure_.isEmpty())
        reportWhatTheStoreKept();
    if (wasRunning)
        keepRunState();
    if (wasPaused)
        Q_EMIT pausedChanged(false);
    Q_EMIT runningChanged(false);
    Q_EMIT progressChanged();
    if (wasRunning && !failure_.isEmpty())
        status_.setStatus(tr("采集已停止：%1").arg(failure_));
    else if (wasRunning && how == RunEnd::Stopped)
        status_.setStatus(tr("已停止"));
    if (!flushFailure.isEmpty())
        Q_EMIT problem(flushFailure);
}

void RunController::keepRunState()
{
    if (!keeping_.history || storedRunId_ == 0)
        return;
    // Kept once the records and the task reports are committed; a run whose last writes
    // failed is kept as failed, and can be continued from what the store holds.
    const RunState state = !failure_.isEmpty() ? RunState::Failed
                           : allTasksEnded()   ? RunState::Completed
                                               : RunState::Stopped;
    try {
        keeping_.history->setRunState(storedRunId_, state, clock_.now());
    } catch (const std::exception &e) {
        log(QStringLiteral("cannot keep the run's state: ") + QString::fromStdString(e.what()));
    }
}

void RunController::reportWhatTheStoreKept()
{
    // A write that failed rolled back the records of the tasks reached since the last commit,
    // and their entries with them: those tasks are to be done again, not finished.
    if (!keeping_.history || storedRunId_ == 0)
        return;
    try {
        tasks_->reportAsKept(keeping_.history->tasks(storedRunId_));
    } catch (const std::exception &e) {
        log(QStringLiteral("cannot read back the run's tasks: ") + logTextOf(e));
    }
}

bool RunController::allTasksEnded() const
{
    // A run stopped before its tasks were queued has none done.
    return tasksTotal_ > 0 && tasks_->report().tasksDone() == tasksTotal_;
}

void RunController::fail(const QString &reason)
{
    if (!running_)
        return;
    failure_ = reason;
    log(QStringLiteral("stopped: ") + reason);
    stop();
}

} // namespace torvane
