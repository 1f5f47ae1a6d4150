// The tasks of a run as its lanes work them.
#include "collection/RunTasks.h"

#include "collection/Clock.h"
#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/SourceDriver.h"
#include "collection/SourceProfile.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "common/Error.h"
#include "common/Text.h"
#include "store/TaskStore.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace torvane {

namespace {

QString laneName(LaneId lane)
{
    return lane == LaneId::B ? QStringLiteral("lane B") : QStringLiteral("lane A");
}

QString describe(const Task &task)
{
    return QStringLiteral("task %1 (%2 %3 %4)")
        .arg(task.id)
        .arg(task.city, task.district, task.keyword);
}

} // namespace

RunTasks::RunTasks(Parts parts, Run run, RunReport &report, QObject *parent)
    : QObject(parent), parts_(std::move(parts)), run_(std::move(run)), report_(report)
{
    useLanes(parts_.laneA, parts_.laneB);
}

RunTasks::~RunTasks() = default;

void RunTasks::useLanes(Lane &laneA, Lane &laneB)
{
    if (pages_[0] == &laneA && pages_[1] == &laneB)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(pageConnections_))
        disconnect(connection);
    pageConnections_.clear();
    pages_[0] = &laneA;
    pages_[1] = &laneB;
    reloads_[0] = std::make_unique<LaneReload>(laneA);
    reloads_[1] = std::make_unique<LaneReload>(laneB);
    guard_ = std::make_unique<VerificationGuard>(
        laneA, laneB, report_,
        VerificationGuard::Run{
            [this] { return run_.isRunning() && !run_.isPaused(); },
            [this](LaneId lane) -> const Task & { return this->lane(lane).task; },
            [this](const QList<TaskId> &tasks) { putBackFirst(tasks); },
            [this](const VerificationRequest &request) { run_.pauseForVerification(request); }});
    connectPage(LaneId::A);
    connectPage(LaneId::B);
}

qint64 RunTasks::accepted() const
{
    return source_ ? report_.tally(source_->number).accepted : 0;
}

bool RunTasks::lanesLoaded() const
{
    return pages_[0]->hasLoaded() && pages_[1]->hasLoaded();
}

void RunTasks::connectPage(LaneId lane)
{
    Lane &lanePage = page(lane);
    const auto on = [&](auto signal, auto handler) {
        pageConnections_.append(connect(&lanePage, signal, this, std::move(handler)));
    };
    on(&Lane::loadFinished, [this, lane](bool, const QUrl &url) {
        reloads_[index(lane)]->loadFinished(url.toString());
    });
    // The load ends of either lane's frames raise lane A's step: its driver waits for them.
    on(&Lane::frameLoaded, [this] {
        if (run_.isRunning() && lanes_[0].step < 1)
            ++lanes_[0].step;
    });
    // A step the page reports while the lane reloads its page is one of the page that went.
    on(&Lane::stepPosted, [this, lane](int step) {
        LaneState &laneState = state(lane);
        if (!run_.isRunning() || laneState.step == kStepLoading)
            return;
        if (laneState.awaitedPost) {
            if (step == laneState.awaitedPost->post)
                laneState.step = std::exchange(laneState.awaitedPost, std::nullopt)->then;
            return;
        }
        laneState.step = step;
    });
    on(&Lane::listIdsPosted, [this, lane] {
        if (run_.isRunning() && state(lane).step != kStepKeepsListIds)
            state(lane).step = kStepListIdsReceived;
    });
    // A site that cannot be reached ends the lane's task at once: as an error, not a stall.
    on(&Lane::pageUnreachable, [this, lane](const QString &reason) {
        if (run_.isRunning() && !run_.isPaused() && !state(lane).task.isEmpty())
            endTask(lane,
                    TaskEnding::error(
                        tr("%1：无法打开网页（%2）").arg(shownSourceLabel(sourceLabel_), reason)));
    });
    on(&Lane::recordsFound,
       [this, lane](const QList<Record> &records) { takeRecords(lane, records); });
    on(&Lane::pageEndReported, [this, lane](const QString &pager) {
        if (!run_.isRunning() || pager.isEmpty() || pager.contains(QStringLiteral("下一页")))
            return;
        Watchdog &watchdog = state(lane).watchdog;
        watchdog.addStall(watchdog.limits().pageEndStall);
    });
}

QList<QueuedTask> RunTasks::queueRows(const QList<TaskReport> &tasks)
{
    QList<QueuedTask> rows;
    rows.reserve(tasks.size());
    QSet<int> begun; // the sources whose first task left to do has been met
    for (const TaskReport &task : tasks) {
        if (!taskLeftToDo(task.state))
            continue;
        if (begun.contains(task.source))
            rows.append(
                {task.id, taskKey({task.id, task.city, task.district, task.keyword}), task.source});
        begun.insert(task.source);
    }
    return rows;
}

void RunTasks::begin(const SourceProfile &source, SourceDriver &driver, const QString &sourceLabel,
                     std::chrono::milliseconds tick, const WatchdogLimits &limits)
{
    clear();
    active_ = true;
    source_ = &source;
    sourceLabel_ = sourceLabel;
    origin_ = RecordOrigin{sourceLabel, &driver};
    driver_ = &driver;
    // A continued run's records so far are no records of its pace.
    pace_.start(0, accepted());
    ++generation_;
    tick_ = tick;
    requests_[0] = requests_[1] = LaneRequests{};
    guard_->begin(source, sourceLabel,
                  {parts_.settings.verificationPatterns(), {}, driver.resultEntrySelector()},
                  parts_.settings.emptyTasksInARow());
    // Lane A keeps the titles its watchdog saw; lane B starts afresh.
    lanes_[1] = LaneState{};
    for (LaneState &lane : lanes_) {
        lane.task = {};
        lane.step = kStepLoading;
        lane.awaitedPost.reset();
        lane.watchdog.setLimits(limits);
        lane.watchdog.restart(now());
    }
    for (const LaneId lane : {LaneId::A, LaneId::B})
        page(lane).setPreparation(source.loadEnd);
    tasksStarted_ = report_.tally(source.number).done + 1;
    for (const TaskReport &task : *report_.begun()) {
        if (task.source == source.number && taskLeftToDo(task.state)) {
            lanes_[0].task = report_.task(task.id);
            break;
        }
    }
    run_.tookTask(lanes_[0].task);
    report_.taskTaken(lanes_[0].task.id, wallClock());
    parts_.status.setStatus(tr("正在采集：%1 %2").arg(lanes_[0].task.city, lanes_[0].task.keyword));
    driver.runStarted();
}

void RunTasks::setPace(std::chrono::milliseconds tick, const WatchdogLimits &limits)
{
    tick_ = tick;
    for (LaneState &lane : lanes_)
        lane.watchdog.setLimits(limits);
}

void RunTasks::clear()
{
    driver_ = nullptr;
    active_ = false;
    tasksStarted_ = 0;
    pace_.start(0, 0);
}

void RunTasks::tick()
{
    if (!driver_)
        return;
    // A lane that waits for its page is not ticked, and the wait counts for no watchdog.
    if (reloading(LaneId::A))
        lanes_[0].watchdog.skip(now());
    else
        driver_->tickLaneA();
    if (run_.isRunning() && reloading(LaneId::B))
        lanes_[1].watchdog.skip(now());
    else if (run_.isRunning())
        driver_->tickLaneB();
    if (run_.isRunning())
        guard_->tick();
}

void RunTasks::continueAfterPause(bool afterVerification)
{
    if (afterVerification) {
        // Until a lane's page has loaded afresh, what it shows is the page answered just now.
        if (source_ && source_->twoLanes && !lanes_[1].task.isEmpty()) {
            putTaskBack(LaneId::B);
            guard_->awaitFreshPage(LaneId::B);
        }
        if (!lanes_[0].task.isEmpty()) {
            guard_->awaitFreshPage(LaneId::A);
            restartLaneA();
        }
    }
    guard_->continued();
    // The time the run waited counts for no watchdog.
    for (LaneState &lane : lanes_)
        lane.watchdog.skip(now());
}

void RunTasks::end()
{
    if (!std::exchange(active_, false))
        return;
    for (const auto &reload : reloads_)
        reload->cancel();
    fetches_.stopAll();
    ++generation_;
    for (const LaneId lane : {LaneId::A, LaneId::B}) {
        const LaneRequests &requests = requests_[index(lane)];
        if (requests.count > 0)
            log(QStringLiteral("%1: %2 asked its service %3 times in %4 ms, a request every %5 ms "
                               "at most")
                    .arg(QString::fromLatin1(source_->name), laneName(lane))
                    .arg(requests.count)
                    .arg(quint32(requests.lastAt - requests.firstAt))
                    .arg(tick_.count()));
    }
    if (driver_)
        driver_->runEnded();
    for (const LaneId lane : {LaneId::A, LaneId::B})
        page(lane).loadUrl(QStringLiteral("about:blank"));
}

void RunTasks::restartLaneA()
{
    LaneState &lane = lanes_[0];
    reloads_[0]->cancel();
    report_.putBack(lane.task.id);
    report_.taskTaken(lane.task.id, wallClock());
    guard_->doneAgain(lane.task.id);
    lane.watchdog.restart(now());
    lane.step = kStepLoading;
    log(QStringLiteral("lane A does its ") + describe(lane.task) + QStringLiteral(" again"));
    if (driver_)
        driver_->runStarted();
}

bool RunTasks::turnDue(LaneId lane)
{
    LanePace &pace = paces_[index(lane)];
    const bool due = untilTurn(lane).count() == 0;
    if (!due)
        pace.waiting = true;
    return due;
}

void RunTasks::requestSent(LaneId lane, quint32 at)
{
    paces_[index(lane)] = LanePace{at, false};
    LaneRequests &requests = requests_[index(lane)];
    if (requests.count++ == 0)
        requests.firstAt = at;
    requests.lastAt = at;
}

std::chrono::milliseconds RunTasks::untilTurn(LaneId lane) const
{
    const LanePace &pace = paces_[index(lane)];
    if (!pace.lastRequestAt)
        return std::chrono::milliseconds(0);
    const qint64 passed = qint64(quint32(now() - *pace.lastRequestAt));
    return std::chrono::milliseconds(std::max<qint64>(0, tick_.count() - passed));
}

bool RunTasks::stalled(LaneId lane)
{
    LaneState &state = this->state(lane);
    // The time the lane waited for its turn past the source's own gap counts for no watchdog:
    // a lane that asks again and again without progress is given up after as many requests
    // at any pace.
    const LanePace &pace = paces_[index(lane)];
    if (pace.waiting && pace.lastRequestAt)
        state.watchdog.skipSince(
            *pace.lastRequestAt + quint32(state.watchdog.limits().turnWaitCounted.count()), now());
    if (state.lastTitle != state.lastSeenTitle) {
        state.watchdog.noteProgress();
        state.lastSeenTitle = state.lastTitle;
    }
    if (!state.watchdog.check(now(), state.step > 0))
        return false;
    log(QStringLiteral("watchdog: %1 made no progress at step %2")
            .arg(laneName(lane))
            .arg(state.step));
    return true;
}

void RunTasks::reloadLane(LaneId lane, std::optional<int> step, const std::optional<LanePage> &page)
{
    // What the page awaited would come from the page that goes.
    state(lane).awaitedPost.reset();
    // The page is a request of the lane: it waits for the lane's turn.
    const std::chrono::milliseconds pause =
        std::max(std::chrono::milliseconds(LaneReload::kPauseMs),
                 page ? untilTurn(lane) : std::chrono::milliseconds(0));
    reloads_[index(lane)]->start(
        [this, lane, step, page]() -> std::optional<LanePage> {
            if (!run_.isRunning())
                return std::nullopt;
            if (step)
                state(lane).step = *step;
            if (page)
                requestSent(lane, now());
            return page;
        },
        pause);
}

void RunTasks::endTask(LaneId lane, const TaskEnding &ending)
{
    if (!state(lane).task.isEmpty() && !leaveTask(lane, ending))
        return;
    takeNextTask(lane);
}

bool RunTasks::leaveTask(LaneId lane, const TaskEnding &ending)
{
    // A task that ends on a page that asks who is there is kept: the run pauses on it with the
    // page still there to answer, and continuing does the task again.
    if (guard_->pausesOnLeaving(lane))
        return false;
    const Task ended = std::exchange(state(lane).task, {});
    if (ending.kind == TaskEnding::Error)
        problemMet(ended.id, ending.message);
    report_.taskLeft(
        ended.id, ending.kind == TaskEnding::Watchdog ? TaskState::Watchdog : TaskState::Finished,
        wallClock());
    pace_.taskEnded(run_.elapsedMs(), accepted());
    // The lane takes the first of the row next, queued again; the run pauses with it.
    if (guard_->taskEnded(ended.id))
        guard_->pauseForEmptyRow(lane, ended);
    return true;
}

void RunTasks::takeNextTask(LaneId lane)
{
    LaneState &state = this->state(lane);
    if (!state.task.isEmpty())
        return;
    const std::optional<QueuedTask> next =
        parts_.store.claimNextTask(source_ ? std::optional<int>(source_->number) : std::nullopt);
    const Task task = next ? report_.task(TaskId(next->id)) : Task{};
    if (next && task.isEmpty())
        log(laneName(lane) + QStringLiteral(": the queue holds a task the run has not: ") +
            next->key);
    if (!task.isEmpty()) {
        take(lane, task);
        return;
    }
    // A lane that is out of tasks looks again at its next tick (lane B of 360): once is enough
    // to tell.
    if (state.step != kStepNoTaskLeft)
        log(laneName(lane) + QStringLiteral(" found no task left"));
    state.step = kStepNoTaskLeft;
    runEndsIfNoLaneWorks();
}

void RunTasks::take(LaneId lane, const Task &task)
{
    state(lane).takeTask(task, now());
    paces_[index(lane)].waiting = false;
    ++tasksStarted_;
    run_.tookTask(task);
    report_.taskTaken(task.id, wallClock());
    log(laneName(lane) + QStringLiteral(" took ") + describe(task) +
        QStringLiteral(", %1 records accepted so far").arg(parts_.intake.successCount()));
    if (driver_)
        driver_->taskTaken(lane);
    if (lane == LaneId::A) {
        parts_.intake.trimGridIfFull();
        if (!trimText(task.city).isEmpty())
            parts_.status.setStatus(tr("正在采集：%1 %2").arg(task.city, task.keyword));
    }
    Q_EMIT changed();
}

void RunTasks::runEndsIfNoLaneWorks()
{
    // A two-lane run goes on while lane B still works on a task it took, so that its records
    // are not lost; whichever lane finds the queue empty last ends the run.
    if (!lanes_[0].task.isEmpty() || !lanes_[1].task.isEmpty())
        return;
    // Work still on its way for a task a lane finished (pages fetched in the background) keeps
    // the run going: its task ends with that work, not held as in progress by a run that
    // completed. Work for a task given up or failed brings nothing more: it is asked to end.
    const int source = source_ ? source_->number : 0;
    if (report_.holdsAny(source)) {
        if (!report_.holdsFinishedTask(source))
            fetches_.stopAll();
        return;
    }
    run_.outOfTasks();
}

void RunTasks::putTaskBack(LaneId lane)
{
    LaneState &state = this->state(lane);
    if (state.task.isEmpty())
        return;
    const TaskId task = state.task.id;
    const WatchdogLimits limits = state.watchdog.limits();
    state = LaneState{};
    state.watchdog.setLimits(limits);
    state.watchdog.restart(now());
    putBackFirst({task});
}

void RunTasks::putBackFirst(const QList<TaskId> &tasks)
{
    QList<QueuedTask> rows;
    for (const TaskId id : tasks) {
        if (!report_.putBack(id))
            continue;
        guard_->doneAgain(id);
        rows.append({id, taskKey(report_.task(id)), source_ ? source_->number : 0});
        --tasksStarted_;
    }
    try {
        parts_.store.requeue(rows);
    } catch (const std::exception &e) {
        // They stay not reached in the report: a continued run does them.
        log(QStringLiteral("cannot queue the tasks again: ") + QString::fromStdString(e.what()));
        Q_EMIT problem(tr("无法把任务重新排队，这些任务要在继续中断的采集时再做：%1")
                           .arg(QString::fromStdString(e.what())));
    }
}

void RunTasks::limitReached(TaskId task, ResultLimit limit)
{
    report_.limitReached(task, resultLimitName(limit));
}

void RunTasks::problemMet(TaskId task, const QString &message)
{
    run_.problemMet({report_.task(task), message});
    report_.errorMet(task, message);
    log(QStringLiteral("problem: ") + message);
    Q_EMIT changed();
}

qint64 RunTasks::recordsAccepted(TaskId task) const
{
    return report_.contains(task) ? report_.entry(task).accepted : 0;
}

void RunTasks::takeRecords(LaneId lane, const QList<Record> &records)
{
    LaneState &state = this->state(lane);
    if (!run_.isRunning() || state.task.isEmpty() || records.isEmpty())
        return;
    const TaskId task = state.task.id;
    // The page hands over its list again and again while it shows it (its lane looks at it
    // until its next step is due): the same list again brings nothing.
    if (records == state.lastList)
        return;
    state.lastList = records;
    ++state.listsShown;
    // A list that starts otherwise than the last one is the next page.
    if (records.first().title != state.pageFirstTitle) {
        state.pageFirstTitle = records.first().title;
        report_.pageSeen(task);
    }
    for (const Record &record : records) {
        // The title counts as the lane's last one even when the intake turns the record away.
        state.lastTitle = record.title;
        if (driver_)
            driver_->recordOffered(lane);
        offerRecord(task, record);
    }
}

void RunTasks::offerRecord(TaskId task, Record record)
{
    const Task found = report_.task(task);
    record.city = found.city;
    record.keyword = found.keyword + u' ';
    parts_.intake.offer(record, task, &origin_);
}

void RunTasks::fetch(TaskId task, BackgroundWork work, std::function<void()> ended)
{
    report_.hold(task);
    const quint64 generation = generation_;
    // Once the work has ended, however it ended: the task is released (not for a run that is
    // over, which keeps it held and so not ended) and the driver hears of it.
    const auto end = [this, task, generation, ended = std::move(ended)] {
        if (generation != generation_)
            return;
        report_.release(task);
        if (ended && run_.isRunning())
            ended();
        // The last work of a run whose lanes are done ends it.
        if (run_.isRunning())
            runEndsIfNoLaneWorks();
    };
    fetches_.start([this, work = std::move(work), generation, end](BackgroundTask &background,
                                                                   std::stop_token stop) {
        struct AtEnd {
            BackgroundTask &background;
            std::function<void()> call;
            ~AtEnd() { background.post(call); }
        } atEnd{background, end};
        const Deliver deliver = [this, &background, generation](std::function<void()> call) {
            background.post([this, generation, call = std::move(call)] {
                if (generation == generation_ && run_.isRunning())
                    call();
            });
        };
        work(deliver, stop);
    });
}

void RunTasks::setStatus(const QString &text)
{
    parts_.status.setStatus(text);
}

quint32 RunTasks::now() const
{
    return parts_.clock.tickCount();
}

QDateTime RunTasks::wallClock() const
{
    return parts_.clock.now();
}

namespace {

// How the store knows a key without holding it.
QByteArray keyDigest(const QString &key)
{
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace

QDateTime endOfChinaDay(const QDateTime &at)
{
    const QTimeZone china(8 * 3600);
    const QDate day = at.toTimeZone(china).date();
    return QDateTime(day.addDays(1), QTime(0, 0), china).toUTC();
}

QStringList RunTasks::restingKeys(const QStringList &keys)
{
    const QDateTime now = wallClock();
    QSet<QByteArray> resting;
    try {
        if (run_.restingKeyDigests)
            resting = run_.restingKeyDigests(now);
    } catch (const std::exception &e) {
        log(QStringLiteral("resting keys cannot be read: ") + logTextOf(e));
    }
    for (auto it = restingKeys_.cbegin(); it != restingKeys_.cend(); ++it) {
        if (it.value() > now)
            resting.insert(it.key());
    }
    QStringList found;
    for (const QString &key : keys) {
        if (resting.contains(keyDigest(key)))
            found.append(key);
    }
    return found;
}

void RunTasks::keyUsedUp(const QString &key)
{
    const QDateTime until = endOfChinaDay(wallClock());
    const QByteArray digest = keyDigest(key);
    restingKeys_.insert(digest, until);
    log(QStringLiteral("the key ending in %1 is used up for the day; it rests until %2")
            .arg(key.right(4), until.toString(Qt::ISODate)));
    try {
        if (run_.keepKeyResting)
            run_.keepKeyResting(digest, until);
    } catch (const std::exception &e) {
        // This run still knows; a run continued later asks with the key once more.
        log(QStringLiteral("the resting key cannot be kept: ") + logTextOf(e));
    }
}

void RunTasks::keyAnswered(TaskId task, const QString &key)
{
    report_.keyAnswered(task, key.right(4));
}

void RunTasks::quotaMet(TaskId task, KeyQuota quota)
{
    report_.quotaMet(task, quota == KeyQuota::Daily ? QStringLiteral("daily")
                                                    : QStringLiteral("per second"));
}

} // namespace torvane
