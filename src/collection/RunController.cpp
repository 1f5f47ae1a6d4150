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
      settings_(parts.settings), clock_(parts.clock), parts_(std::move(parts)),
      divisionFile_(divisionFile)
{
    // Ticks keep their interval: the watchdogs count the time between them.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RunController::tick);
    keysRestTimer_.setSingleShot(true);
    connect(&keysRestTimer_, &QTimer::timeout, this, [this] {
        log(QStringLiteral("the China day has ended: the keys ask again"));
        keysAdded();
    });
    // The report counts what became of every record the run's tasks found.
    intake_.setOutcomeHandler([this](TaskId task, std::optional<int> rejection) {
        report_.recordOffered(task, rejection);
    });
}

RunController::~RunController()
{
    intake_.setOutcomeHandler({});
}

RunController::Source &RunController::sourceNumbered(int number)
{
    std::unique_ptr<Source> &source = sources_[number];
    if (!source) {
        source = std::make_unique<Source>();
        source->tasks = std::make_unique<RunTasks>(parts_, runOf(*source), report_);
        connect(source->tasks.get(), &RunTasks::changed, this, &RunController::progressChanged);
        connect(source->tasks.get(), &RunTasks::problem, this, &RunController::problem);
    }
    return *source;
}

DriverHost &RunController::driverHost(int source)
{
    return *sourceNumbered(source).tasks;
}

void RunController::addSource(const SourceProfile &profile, SourceDriver &driver)
{
    Source &source = sourceNumbered(profile.number);
    source.profile = &profile;
    source.driver = &driver;
}

RunTasks::Run RunController::runOf(Source &source)
{
    Source *s = &source;
    return RunTasks::Run{
        [this, s] { return running_ && s->begun && !s->done; },
        [this, s] { return pause_ != RunPause::None || s->pause != RunPause::None; },
        [this, s] { sourceOutOfTasks(*s); },
        [this, s](const VerificationRequest &request) { pauseForVerification(*s, request); },
        [this] { return tencentKey_; },
        [this, s] { pauseForRestingKeys(*s); },
        [this](const QDateTime &now) {
            return keeping_.history ? keeping_.history->restingKeys(now) : QSet<QByteArray>();
        },
        [this](const QByteArray &digest, const QDateTime &until) {
            if (!keeping_.history)
                return;
            store_.prepareWrite();
            keeping_.history->setKeyResting(digest, until);
        },
        [this] { return runMs(); },
        [this](const QString &line) { log(line); },
        [this, s](const Task &task) {
            lastTaskTaken_ = task;
            lastTaskSource_ = s->input.sourceLabel;
        },
        [this](const TaskProblem &problem) {
            ++problemCount_;
            lastProblem_ = problem.message;
            if (problems_.size() < RunProgress::kKeptProblems)
                problems_.append(problem);
        }};
}

QList<const SourceProfile *> RunController::runSources() const
{
    QList<const SourceProfile *> sources;
    for (const Source *source : run_)
        sources.append(source->profile);
    return sources;
}

QList<Lane *> RunController::shownLanes() const
{
    QList<Lane *> lanes;
    if (!running_)
        return lanes;
    for (Source *source : run_) {
        if (!source->profile->showsPages)
            continue;
        lanes.append(&source->tasks->page(LaneId::A));
        if (source->profile->twoLanes)
            lanes.append(&source->tasks->page(LaneId::B));
    }
    return lanes;
}

const RunInput &RunController::input() const
{
    return run_.isEmpty() ? firstInput_ : run_.first()->input;
}

const LaneState &RunController::lane(LaneId lane) const
{
    if (run_.isEmpty()) {
        static const LaneState none;
        return none;
    }
    return run_.first()->tasks->lane(lane);
}

const LaneState &RunController::lane(int source, LaneId lane) const
{
    return sources_.at(source)->tasks->lane(lane);
}

qint64 RunController::runMs() const
{
    if (!running_ || !runClock_.isValid())
        return finishedElapsedMs_;
    // The time paused is no time of the run: its pace and the time left stand still meanwhile.
    return runClock_.elapsed() - pausedMs_ - (paused_ ? pauseClock_.elapsed() : 0);
}

RunProgress RunController::progress() const
{
    RunProgress p;
    p.tasksTotal = tasksTotal_;
    p.tasksDone = report_.tasksDone();
    const qint64 now = runMs();
    for (const Source *source : run_) {
        const RunTasks &tasks = *source->tasks;
        const RunReport::SourceTally tally = report_.tally(source->profile->number);
        SourceProgress sp{source->profile->number,
                          source->input.sourceLabel,
                          tally.tasks,
                          tally.done,
                          tasks.pace().recordsPerMinute(now, tally.accepted),
                          source->pause,
                          source->done};
        p.tasksStarted += source->begun ? tasks.tasksStarted() : tally.done;
        // The sources work side by side: their paces add up, and the run lasts as long as its
        // slowest source.
        if (sp.recordsPerMinute)
            p.recordsPerMinute = p.recordsPerMinute.value_or(0) + *sp.recordsPerMinute;
        if (running_ && !source->done) {
            const std::optional<qint64> left = tasks.pace().msLeft(tally.tasks - tally.done, now);
            if (left)
                p.msLeft = std::max(p.msLeft.value_or(0), *left);
        }
        p.sources.append(sp);
    }
    p.tasksNeedingAttention = report_.tasksNeedingAttention();
    p.lastTaskTaken = lastTaskTaken_;
    p.lastTaskSource = lastTaskSource_;
    p.elapsedMs = now;
    p.problemCount = problemCount_;
    p.lastProblem = lastProblem_;
    p.problems = problems_;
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
    // By now readInputs() may have written a preparation step to the status line, which must not
    // stay there when no run follows.
    status_.setStatus(QString());
    return {StartResult::Refused, message, completedKey};
}

std::optional<StartResult> RunController::readSources(RunRequest &request, Launch &launch)
{
    if (request.sources.isEmpty())
        return StartResult{StartResult::Refused, tr("请选择数据源"), {}};
    int browserLanes = 0;
    QList<int> numbers;
    for (const int number : std::as_const(request.sources)) {
        const auto found = sources_.find(number);
        if (found == sources_.end() || !found->second->driver)
            return StartResult{StartResult::Refused, tr("请选择数据源"), {}};
        if (numbers.contains(number))
            continue;
        numbers.append(number);
        Source &source = *found->second;
        if (source.driver->checkRequest(request) == SourceDriver::Refusal::NeedsTencentKey)
            return StartResult{StartResult::NeedsTencentKey, {}, {}};
        if (source.profile->showsPages)
            browserLanes += source.profile->twoLanes ? 2 : 1;
        launch.parts.append({&source, {}, {}});
    }
    request.sources = numbers;
    // Each page of the browser engine takes its memory.
    if (browserLanes > settings_.maxBrowserLanes())
        return StartResult{StartResult::Refused,
                           tr("所选的地图一起采集要用 %1 个浏览器页面，超过了设置 "
                              "[Run] maxBrowserLanes 允许的 %2 个：请少选几个地图")
                               .arg(browserLanes)
                               .arg(settings_.maxBrowserLanes()),
                           {}};
    return std::nullopt;
}

StartResult RunController::start(const RunRequest &typed)
{
    if (running_)
        return {StartResult::AlreadyRunning, {}, {}};
    RunRequest request = typed;
    Launch launch{request, {}, {}, std::nullopt, {}};
    // The check may complete the key (the Tencent driver).
    const auto completed = [&] {
        return request.tencentKey != typed.tencentKey ? request.tencentKey : QString();
    };
    if (std::optional<StartResult> refusal = readSources(request, launch)) {
        refusal->completedTencentKey = completed();
        return *refusal;
    }
    launch.completedKey = completed();
    if (const std::optional<QString> problem = readInputs(launch))
        return refuse(*problem, launch.completedKey);
    // The tasks are planned before anything starts: a division list that fails leaves the
    // program idle, with the reason. They are made once the run has started, off the main
    // thread, each source's after the one's before.
    std::vector<TaskPlan> plans;
    for (const Launch::Part &part : std::as_const(launch.parts)) {
        std::variant<TaskPlan, QString> planned = TaskPlanner::plan(
            *part.source->profile, part.cities, part.keywords, request.countyLevel, divisionFile_);
        if (const QString *problem = std::get_if<QString>(&planned))
            return refuse(*problem, launch.completedKey);
        plans.push_back(std::move(std::get<TaskPlan>(planned)));
    }
    launch.makeTasks = [plans = std::move(plans)] {
        QList<TaskReport> tasks;
        for (const TaskPlan &plan : plans)
            tasks.append(plan.tasks());
        return tasks;
    };
    return this->launch(std::move(launch));
}

StartResult RunController::resume(const StoredRun &run, std::optional<int> requestGapMs)
{
    if (running_)
        return {StartResult::AlreadyRunning, {}, {}};
    const std::optional<RunRequest> stored = runRequestFromJson(run.request);
    if (!stored)
        return {StartResult::Refused, tr("无法读取中断的采集任务"), {}};
    RunRequest request = *stored;
    request.tencentKey = tencentKey_;
    request.requestGapMs = requestGapMs;
    Launch launch{request, {}, {}, run.id, {}};
    if (std::optional<StartResult> refusal = readSources(request, launch)) {
        if (refusal->outcome == StartResult::Refused)
            refusal->message = tr("无法读取中断的采集任务");
        return *refusal;
    }
    if (!keeping_.history)
        return refuse(tr("无法读取中断的采集任务"));
    if (run.tasksLeft == 0)
        return refuse(tr("中断的采集任务已经全部完成"));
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
    // The cities are each source's reading of the boxes; the keywords are the same for all.
    status_.setStatus(tr("初始化城市"));
    QStringList skipped;
    for (Launch::Part &part : launch.parts) {
        if (const std::optional<QString> problem = TaskPlanner::readCities(
                launch.request, *part.source->profile, part.cities, skipped))
            return problem;
    }
    skipped.removeDuplicates();
    if (!skipped.isEmpty())
        status_.setDetail(tr("已跳过无法识别的城市：%1").arg(skipped.join(u'、')));
    status_.setStatus(tr("初始化关键词"));
    QStringList keywords;
    if (const std::optional<QString> problem = TaskPlanner::readKeywords(launch.request, keywords))
        return problem;
    for (Launch::Part &part : launch.parts) {
        if (part.cities.isEmpty())
            return tr("请选择城市或者输入城市");
        part.keywords = keywords;
    }
    if (keywords.isEmpty())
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
    return keeping_.history->startRun(launch.request.sources.first(),
                                      runRequestToJson(launch.request), clock_.now(),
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
    paused_ = false;
    ++launches_;
    failure_.clear();
    status_.setStatus(tr("正在采集"));
    running_ = true;
    storedRunId_ = storedRun;
    tasksTotal_ = 0;
    lastTaskTaken_ = {};
    lastTaskSource_.clear();
    problemCount_ = 0;
    lastProblem_.clear();
    problems_.clear();
    report_.begin(std::make_shared<const QList<TaskReport>>());
    steps_ = settings_.stepSchedule();
    run_.clear();
    for (const Launch::Part &part : std::as_const(launch.parts)) {
        Source &source = *part.source;
        const SourceProfile &profile = *source.profile;
        source.tasks->clear();
        source.input = RunInput{&profile,
                                sourceLabel(profile, currentEdition()),
                                part.cities,
                                part.keywords,
                                exclusionWords(launch.request.excludedTitleWords),
                                exclusionWords(launch.request.excludedAddressWords)};
        source.requestGap = runRequestGap(profile, settings_, launch.request.requestGapMs);
        source.begun = source.done = false;
        source.pause = RunPause::None;
        source.verification = {};
        source.lastTickMs = -1;
        run_.append(&source);
    }
    tencentKey_ = launch.request.tencentKey;
    // A run of several sources keeps what each one found: a record is a duplicate only of its
    // own source's records.
    intake_.beginRun(&run_.first()->input, run_.first()->driver, run_.size() > 1);
    intake_.setFilters(launch.request.filters);
    runClock_.start();
    pausedMs_ = 0;
    report_.setSave([this, storedRun](const TaskReport &task) {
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
    for (const Source *source : std::as_const(run_))
        log(QStringLiteral("%1: the run asks its service at most once every %2 ms a lane%3")
                .arg(QString::fromLatin1(source->profile->name))
                .arg(source->requestGap.count())
                .arg(steps_ == StepSchedule::OnTicks ? QStringLiteral(", one step at a time")
                                                     : QString()));
    report_.begin(tasks);
    tasksTotal_ = int(tasks->size());
    timer_.setInterval(pollInterval());
    // A run paused meanwhile begins paused.
    if (!isPaused())
        timer_.start();
    assignLanes();
    // Told before the sources begin: each source's first task follows it.
    Q_EMIT tasksQueued();
    for (Source *source : std::as_const(run_)) {
        // A continued run's source whose tasks all ended has nothing left to do.
        const RunReport::SourceTally tally = report_.tally(source->profile->number);
        if (tally.done == tally.tasks)
            source->done = true;
    }
    beginWhenLoaded();
    if (isPaused())
        status_.setStatus(pausedByUserText());
    Q_EMIT progressChanged();
}

void RunController::assignLanes()
{
    if (run_.size() == 1) {
        run_.first()->tasks->useLanes(parts_.laneA, parts_.laneB);
        return;
    }
    int slot = 0;
    for (Source *source : std::as_const(run_)) {
        std::pair<Lane *, Lane *> lanes{&parts_.laneA, &parts_.laneB};
        if (!source->profile->showsPages || (slot > 0 && !parts_.lanes)) {
            lanes = {noLane(), noLane()};
        } else if (slot++ > 0) {
            lanes = parts_.lanes(slot - 1, source->profile->twoLanes);
        }
        if (!lanes.second)
            lanes.second = noLane();
        source->tasks->useLanes(*lanes.first, *lanes.second);
    }
}

Lane *RunController::noLane()
{
    if (!noLane_)
        noLane_ = std::make_unique<NullLane>();
    return noLane_.get();
}

void RunController::beginWhenLoaded()
{
    // Pages just made load once before they are the run's; and the sources begin together once
    // all of them have, so that no page is made while another one loads, which slows it.
    QList<Lane *> loading;
    for (Source *source : std::as_const(run_)) {
        for (const LaneId lane : {LaneId::A, LaneId::B}) {
            Lane &page = source->tasks->page(lane);
            if (!page.hasLoaded() && !loading.contains(&page))
                loading.append(&page);
        }
    }
    if (loading.isEmpty()) {
        for (Source *source : std::as_const(run_)) {
            if (!source->done && !source->begun)
                beginSource(*source);
        }
        return;
    }
    auto waiting = std::make_shared<QList<QMetaObject::Connection>>();
    const quint64 launch = launches_;
    for (Lane *page : std::as_const(loading)) {
        waiting->append(connect(page, &Lane::loadFinished, this, [this, waiting, launch] {
            for (const auto &connection : std::as_const(*waiting))
                disconnect(connection);
            if (running_ && launch == launches_)
                beginWhenLoaded();
        }));
    }
}

void RunController::beginSource(Source &source)
{
    source.begun = true;
    source.tasks->begin(*source.profile, *source.driver, source.input.sourceLabel,
                        tickInterval(source), watchdogLimits(source));
    Q_EMIT progressChanged();
}

void RunController::sourceOutOfTasks(Source &source)
{
    if (source.done)
        return;
    source.done = true;
    const bool allDone =
        std::all_of(run_.cbegin(), run_.cend(), [](const Source *other) { return other->done; });
    if (allDone) {
        end(RunEnd::Completed);
        return;
    }
    log(QStringLiteral("%1 has done its tasks").arg(QString::fromLatin1(source.profile->name)));
    source.tasks->end();
    // The sources still at work may all be waiting.
    updatePause();
    Q_EMIT progressChanged();
}

std::chrono::milliseconds RunController::tickInterval(const Source &source) const
{
    if (testIntervalMs_ <= 0)
        return source.requestGap;
    // The tests' interval stands for the source's own tick; any other gap scales alike.
    return std::chrono::milliseconds(std::max<qint64>(
        1, source.requestGap.count() * testIntervalMs_ / source.profile->tickInterval.count()));
}

std::chrono::milliseconds RunController::pollInterval() const
{
    std::chrono::milliseconds shortest = kPollInterval;
    if (steps_ == StepSchedule::OnTicks && !run_.isEmpty())
        shortest = std::chrono::milliseconds::max();
    for (const Source *source : run_)
        shortest = std::min(shortest, tickInterval(*source));
    return shortest;
}

WatchdogLimits RunController::watchdogLimits(const Source &source) const
{
    const SourceProfile &profile = *source.profile;
    WatchdogLimits limits =
        testIntervalMs_ > 0 ? profile.watchdogScaledTo(std::chrono::milliseconds(testIntervalMs_))
                            : profile.watchdogAt(profile.tickInterval);
    // One step a tick: a tick slower than the source's own is time the lane waits for its pace,
    // which counts for no watchdog, so each limit takes as many ticks as it does at the
    // source's own tick. On events the host skips the wait for a turn past the source's own
    // gap itself. Otherwise the times stay what they are.
    if (steps_ == StepSchedule::OnTicks && source.requestGap > profile.tickInterval)
        return limits.scaledTo(tickInterval(source));
    limits.checkInterval = steps_ == StepSchedule::OnTicks ? tickInterval(source) : pollInterval();
    return limits;
}

void RunController::slowDownAfterVerification(Source &source)
{
    source.requestGap = std::min(source.requestGap * 2, AppSettings::kLongestRequestGap);
    log(QStringLiteral("after the verification %1 is asked more slowly: a request every %2 ms at "
                       "most")
            .arg(QString::fromLatin1(source.profile->name))
            .arg(source.requestGap.count()));
    timer_.setInterval(pollInterval());
    source.tasks->setPace(tickInterval(source), watchdogLimits(source));
}

void RunController::preparationEnded()
{
    if (!preparing_)
        return; // the run was stopped meanwhile
    // Cleared before fail(), which leads to end(): a flag still set would make it ask a finished
    // preparation to stop.
    preparing_ = false;
    if (const QString error = preparation_->error(); !error.isEmpty())
        fail(error);
}

void RunController::tick()
{
    // One source's failure is told, and the others go on.
    for (Source *source : std::as_const(run_)) {
        if (!running_ || paused_)
            return;
        if (!source->begun || source->done || source->pause != RunPause::None)
            continue;
        // One step a gap: each source steps at its own.
        if (steps_ == StepSchedule::OnTicks && run_.size() > 1) {
            const qint64 now = runMs();
            if (source->lastTickMs >= 0 &&
                now - source->lastTickMs + timer_.interval() / 2 < tickInterval(*source).count())
                continue;
            source->lastTickMs = now;
        }
        try {
            source->tasks->tick();
        } catch (const std::exception &e) {
            Q_EMIT problem(QString::fromStdString(e.what()));
        }
    }
}

RunPause RunController::pauseReason() const
{
    if (pause_ != RunPause::None)
        return pause_;
    RunPause reason = RunPause::None;
    for (const Source *source : run_) {
        if (source->done)
            continue;
        if (source->pause == RunPause::None)
            return RunPause::None;
        if (reason != RunPause::Verification)
            reason = source->pause;
    }
    return running_ ? reason : RunPause::None;
}

VerificationRequest RunController::verification() const
{
    for (const Source *source : run_) {
        if (source->pause == RunPause::Verification)
            return source->verification;
    }
    return {};
}

Lane *RunController::askingLane() const
{
    for (Source *source : run_) {
        if (source->pause == RunPause::Verification)
            return &source->tasks->page(source->verification.lane);
    }
    return nullptr;
}

void RunController::updatePause()
{
    const bool paused = running_ && isPaused();
    if (paused == paused_)
        return;
    paused_ = paused;
    if (paused) {
        timer_.stop();
        pauseClock_.start();
    } else {
        pausedMs_ += pauseClock_.elapsed();
        // A run whose tasks are still being made begins with them.
        if (!preparing_)
            timer_.start(); // at the run's interval, which a stopped timer keeps
    }
    Q_EMIT pausedChanged(paused);
    Q_EMIT progressChanged();
}

void RunController::pauseForVerification(Source &source, const VerificationRequest &request)
{
    source.verification = request;
    source.pause = RunPause::Verification;
    log(QStringLiteral("verification suspected on %1 %2: %3")
            .arg(QString::fromLatin1(source.profile->name),
                 request.lane == LaneId::B ? QStringLiteral("lane B") : QStringLiteral("lane A"),
                 request.pattern.isEmpty()
                     ? QStringLiteral("%1 empty tasks").arg(request.emptyTasks)
                     : request.pattern));
    updatePause();
    announcePause(source, RunPause::Verification,
                  tr("%1要求验证，采集已暂停：请点击“显示浏览器”，在页面中"
                     "完成验证，然后点击“继续采集”")
                      .arg(shownSourceLabel(request.sourceLabel)),
                  &RunController::verificationRequested);
}

void RunController::announcePause(Source &source, RunPause reason, const QString &status,
                                  void (RunController::*signal)())
{
    // Told once the call that paused has returned: a lane may still take its next task in it,
    // and what the status line says then is this.
    QMetaObject::invokeMethod(
        this,
        [this, s = &source, reason, status, signal] {
            if (!running_ || s->pause != reason)
                return;
            status_.setStatus(status);
            Q_EMIT(this->*signal)();
        },
        Qt::QueuedConnection);
}

void RunController::pauseForRestingKeys(Source &source)
{
    if (!running_ || source.pause != RunPause::None)
        return;
    log(QStringLiteral("every key rests: %1 paused until a key is added or the China day ends")
            .arg(QString::fromLatin1(source.profile->name)));
    source.pause = RunPause::KeysRest;
    // A run paused by hand now waits for its keys too: going on would find none.
    if (pause_ == RunPause::ByUser && run_.size() == 1)
        pause_ = RunPause::None;
    updatePause();
    // The keys have their quotas again once the day has ended in China.
    const qint64 msLeft = clock_.now().msecsTo(endOfChinaDay(clock_.now()));
    keysRestTimer_.start(std::chrono::milliseconds(std::max<qint64>(msLeft, 0) + 1000));
    announcePause(source, RunPause::KeysRest, tr("腾讯地图的所有key今天都已用完"),
                  &RunController::keysRest);
}

void RunController::keysAdded()
{
    if (!running_)
        return;
    bool any = false;
    for (Source *source : std::as_const(run_)) {
        if (source->pause == RunPause::KeysRest) {
            continueSource(*source);
            any = true;
        }
    }
    if (!any)
        return;
    keysRestTimer_.stop();
    log(QStringLiteral("continued"));
    updatePause();
}

void RunController::pause()
{
    if (!running_ || isPaused())
        return;
    log(QStringLiteral("paused"));
    pause_ = RunPause::ByUser;
    updatePause();
    status_.setStatus(pausedByUserText());
}

void RunController::continueSource(Source &source)
{
    const bool verified = source.pause == RunPause::Verification;
    source.pause = RunPause::None;
    source.verification = {};
    // A service that asked who is there is asked more slowly for the rest of the run.
    if (verified)
        slowDownAfterVerification(source);
    // After a verification, or keys that rested, the lanes' tasks start again.
    if (source.begun && !source.done)
        source.tasks->continueAfterPause(true);
}

void RunController::continueRun()
{
    if (!running_)
        return;
    const bool wasPaused = paused_;
    bool any = std::exchange(pause_, RunPause::None) != RunPause::None;
    for (Source *source : std::as_const(run_)) {
        if (source->pause == RunPause::None) {
            // The time the run waited counts for no watchdog.
            if (wasPaused && source->begun && !source->done)
                source->tasks->continueAfterPause(false);
            continue;
        }
        any = true;
        continueSource(*source);
    }
    if (!any)
        return;
    keysRestTimer_.stop();
    log(QStringLiteral("continued"));
    const Task &task = lane(LaneId::A).task;
    status_.setStatus(task.isEmpty() ? tr("正在采集")
                                     : tr("正在采集：%1 %2").arg(task.city, task.keyword));
    updatePause();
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
    const bool wasPaused = std::exchange(paused_, false);
    pause_ = RunPause::None;
    status_.setStatus(tr("已完成"));
    status_.setDetail(QString());
    for (Source *source : std::as_const(run_)) {
        source->pause = RunPause::None;
        source->tasks->end();
    }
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
        // Only logged: the run is already over, and the rest of end() still has to inform its
        // listeners.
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
        report_.begin(RunReport::entriesOf(keeping_.history->tasks(storedRunId_)));
    } catch (const std::exception &e) {
        log(QStringLiteral("cannot read back the run's tasks: ") + logTextOf(e));
    }
}

bool RunController::allTasksEnded() const
{
    // A run stopped before its tasks were queued has none done.
    return tasksTotal_ > 0 && report_.tasksDone() == tasksTotal_;
}

void RunController::fail(const QString &reason)
{
    if (!running_)
        return;
    // Set before stop(), because end() reads it for both the stored state and the final status
    // text.
    failure_ = reason;
    log(QStringLiteral("stopped: ") + reason);
    stop();
}

} // namespace torvane
