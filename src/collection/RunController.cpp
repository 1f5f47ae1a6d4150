// The collection run.
#include "collection/RunController.h"

#include "collection/Clock.h"
#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/RunRequest.h"
#include "collection/SourceDriver.h"
#include "collection/SourceProfile.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "common/Text.h"
#include "regions/DivisionList.h"
#include "store/RunHistory.h"
#include "store/TaskStore.h"

#include <utility>
#include <variant>

namespace torvane {

namespace {

const QString kTaskSeparator = QStringLiteral("@@@");

// The memo text as pieces: line breaks and full-width commas separate like commas.
QStringList memoPieces(QString text)
{
    text.remove(u'\r');
    text.replace(u'\n', u',');
    text.replace(u'，', u',');
    return splitByDelimiter(text, QStringLiteral(","));
}

// The words of an exclusion box (separated by blanks or commas), each trimmed.
QStringList exclusionWords(const QString &box)
{
    QStringList words;
    if (trimText(box).isEmpty())
        return words;
    for (const QString &word : splitCommaText(box))
        words.append(trimText(word));
    return words;
}

// The city a typed line stands for under the source's rule; empty when it names none.
QString typedCity(const QString &piece, const QString &trimmed, TypedCityRule rule)
{
    switch (rule) {
    case TypedCityRule::BlanksRemoved: {
        QString city = piece;
        city.remove(u' ');
        return city;
    }
    case TypedCityRule::CityNameOfLongEntry:
        return (trimmed.contains(u' ') || trimmed.size() >= 5) ? extractCityName(piece) : trimmed;
    case TypedCityRule::Trimmed: break;
    }
    return trimmed;
}

} // namespace

int memoLineCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    int lines = int(text.count(u'\n')) + 1;
    if (text.endsWith(u'\n'))
        --lines;
    return lines;
}

QString taskKey(const Task &task)
{
    return task.city + kTaskSeparator + task.area + kTaskSeparator + task.keyword;
}

std::optional<Task> splitTaskKey(const QString &key)
{
    const QStringList fields = splitByDelimiter(key, kTaskSeparator);
    if (fields.size() != 3)
        return std::nullopt;
    return Task{fields[0], fields[1], fields[2]};
}

bool laneStalled(LaneProgress &lane, int limit)
{
    if (lane.step > 0) {
        lane.idleTicks = 0;
    } else {
        ++lane.idleTicks;
        if (lane.idleTicks < RunController::kIdleTicksLimit)
            return false;
        limit = -1;
    }
    if (lane.lastSeenTitle == lane.lastTitle)
        ++lane.deadCount;
    else
        lane.deadCount = 0;
    lane.lastSeenTitle = lane.lastTitle;
    if (lane.deadCount <= limit)
        return false;
    lane.deadCount = 0;
    lane.idleTicks = 0;
    return true;
}

RunController::RunController(TaskStore &store, RecordIntake &intake, StatusBoard &status,
                             Lane &laneA, Lane &laneB, const AppSettings &settings,
                             const Clock &clock, const QString &divisionFile, QObject *parent)
    : QObject(parent), store_(store), intake_(intake), status_(status), laneAPage_(laneA),
      laneBPage_(laneB), settings_(settings), clock_(clock), divisionFile_(divisionFile),
      laneAReload_(laneA)
{
    connect(&timer_, &QTimer::timeout, this, [this] {
        try {
            tick();
        } catch (const std::exception &e) {
            reportTickFailure(QString::fromStdString(e.what()));
        }
    });
    connect(&laneA, &Lane::loadFinished, this, [this](bool, const QUrl &url) {
        laneAReload_.loadFinished(url.toString());
        awaitsFreshPage_[0] = false;
        lookForVerification(false, laneAPosition_);
    });
    connect(&laneB, &Lane::loadFinished, this, [this](bool, const QUrl &) {
        awaitsFreshPage_[1] = false;
        lookForVerification(true, laneBPosition_);
    });
    // The report counts what became of every record its tasks found.
    intake_.setOutcomeHandler([this](const Task &task, std::optional<int> rejection) {
        report_.recordOffered(task, rejection);
    });
    // A finding is taken once the call that looked has returned: a lane may be in the middle of
    // leaving its task then. The look says which task the finding is about.
    connect(
        &laneA, &Lane::verificationSuspected, this,
        [this](const QString &pattern, int look) { verificationSuspected(false, pattern, look); },
        Qt::QueuedConnection);
    connect(
        &laneB, &Lane::verificationSuspected, this,
        [this](const QString &pattern, int look) { verificationSuspected(true, pattern, look); },
        Qt::QueuedConnection);
}

RunController::~RunController()
{
    intake_.setOutcomeHandler({});
}

void RunController::addSource(const SourceProfile &source, SourceDriver &driver)
{
    sources_.insert(source.number, {&source, &driver});
}

SourceDriver *RunController::currentDriver() const
{
    if (!input_.source)
        return nullptr;
    const auto found = sources_.constFind(input_.source->number);
    return found == sources_.constEnd() ? nullptr : found->driver;
}

qint64 RunController::runMs() const
{
    return running_ && runClock_.isValid() ? runClock_.elapsed() : finishedElapsedMs_;
}

RunProgress RunController::progress() const
{
    RunProgress p;
    p.tasksTotal = tasksTotal_;
    p.tasksStarted = tasksStarted_;
    p.tasksDone = report_.tasksDone();
    p.recordsPerMinute = pace_.recordsPerMinute();
    if (running_)
        p.msLeft = pace_.msLeft(tasksTotal_ - p.tasksDone, runMs());
    p.tasksNeedingAttention = report_.tasksNeedingAttention();
    p.lastTaskTaken = lastTaskTaken_;
    p.elapsedMs = runMs();
    p.problemCount = problemCount_;
    p.lastProblem = lastProblem_;
    p.problems = problems_;
    p.failure = failure_;
    return p;
}

void RunController::noteTaskTaken(const Task &task)
{
    ++tasksStarted_;
    lastTaskTaken_ = task;
    laneBPosition_ = report_.taskTaken(task, clock_.now());
    Q_EMIT progressChanged();
}

bool RunController::laneBLeftTask()
{
    if (laneBPosition_ < 0)
        return true;
    if (pausesOnLeaving(true))
        return false;
    const int ended = std::exchange(laneBPosition_, -1);
    report_.taskLeft(ended, clock_.now());
    pace_.taskEnded(runMs(), intake_.successCount());
    // Lane B takes its next task meanwhile: the first of the row, queued again.
    if (noteTaskEnded(ended))
        pauseForVerification(true, QString(), laneB_.task, int(emptyRow_.size()));
    return true;
}

void RunController::noteLaneAStalled()
{
    report_.watchdogFired(laneAPosition_);
}

void RunController::noteLaneBStalled()
{
    report_.watchdogFired(laneBPosition_);
}

void RunController::reportSourceProblem(const QString &message, const std::optional<Task> &task)
{
    ++problemCount_;
    lastProblem_ = message;
    if (problems_.size() < RunProgress::kKeptProblems)
        problems_.append({task.value_or(laneA_.task), message});
    report_.errorMet(task.value_or(laneA_.task), message);
    log(QStringLiteral("problem: ") + message);
    Q_EMIT progressChanged();
}

void RunController::reportTickFailure(const QString &message)
{
    Q_EMIT problem(message);
}

void RunController::log(const QString &line)
{
    if (log_)
        log_(line);
}

StartResult RunController::start(const RunRequest &typed)
{
    if (running_)
        return {StartResult::AlreadyRunning, {}, {}};
    const auto found = sources_.constFind(typed.source);
    if (found == sources_.constEnd())
        return {StartResult::Refused, QStringLiteral("请选择数据源"), {}};
    const SourceProfile &source = *found->profile;
    SourceDriver &driver = *found->driver;
    RunRequest request = typed;
    const SourceDriver::Refusal refusal = driver.checkRequest(request);
    const QString completedKey =
        request.tencentKey != typed.tencentKey ? request.tencentKey : QString();
    if (refusal == SourceDriver::Refusal::NeedsTencentKey)
        return {StartResult::NeedsTencentKey, {}, completedKey};

    const auto refuse = [&](const QString &message) {
        status_.setStatus(QString());
        return StartResult{StartResult::Refused, message, completedKey};
    };
    QStringList cities;
    QStringList keywords;
    if (const std::optional<QString> problem = readInputs(request, source, cities, keywords))
        return refuse(*problem);

    // The queue is built before anything starts: a division list or a store that fails leaves
    // the program idle, with the reason.
    const std::variant<TaskPlan, QString> planned =
        planTasks(source, cities, keywords, request.countyLevel);
    if (const QString *problem = std::get_if<QString>(&planned))
        return refuse(*problem);
    const TaskPlan &plan = std::get<TaskPlan>(planned);
    QList<TaskReport> tasks;
    tasks.reserve(plan.queued.size() + 1);
    const auto addTask = [&](const Task &task) {
        TaskReport entry;
        entry.position = int(tasks.size());
        entry.city = task.city;
        entry.district = task.area;
        entry.keyword = task.keyword;
        entry.source = source.number;
        tasks.append(entry);
    };
    addTask(plan.first);
    for (const QString &key : plan.queued)
        addTask(splitTaskKey(key).value_or(Task{}));
    return launch(source, driver, request, cities, keywords, plan, std::move(tasks), std::nullopt,
                  completedKey);
}

StartResult RunController::resume(const StoredRun &run)
{
    if (running_)
        return {StartResult::AlreadyRunning, {}, {}};
    const std::optional<RunRequest> stored = runRequestFromJson(run.request);
    const auto found = sources_.constFind(run.source);
    if (!stored || found == sources_.constEnd())
        return {StartResult::Refused, QStringLiteral("无法读取中断的采集任务"), {}};
    const SourceProfile &source = *found->profile;
    SourceDriver &driver = *found->driver;
    RunRequest request = *stored;
    request.tencentKey = tencentKey_;
    const SourceDriver::Refusal refusal = driver.checkRequest(request);
    if (refusal == SourceDriver::Refusal::NeedsTencentKey)
        return {StartResult::NeedsTencentKey, {}, {}};
    const auto refuse = [&](const QString &message) {
        status_.setStatus(QString());
        return StartResult{StartResult::Refused, message, {}};
    };
    QStringList cities;
    QStringList keywords;
    if (const std::optional<QString> problem = readInputs(request, source, cities, keywords))
        return refuse(*problem);
    QList<TaskReport> tasks;
    try {
        tasks = keeping_.history ? keeping_.history->tasks(run.id) : QList<TaskReport>{};
    } catch (const std::exception &e) {
        return refuse(QStringLiteral("无法读取中断的采集任务：") +
                      QString::fromStdString(e.what()));
    }
    TaskPlan plan;
    bool first = true;
    for (const TaskReport &task : tasks) {
        if (!taskLeftToDo(task.state))
            continue;
        const Task left{task.city, task.district, task.keyword};
        if (first)
            plan.first = left;
        else
            plan.queued.append(taskKey(left));
        first = false;
    }
    if (first)
        return refuse(QStringLiteral("中断的采集任务已经全部完成"));
    return launch(source, driver, request, cities, keywords, plan, std::move(tasks), run.id, {});
}

std::optional<QString> RunController::readInputs(const RunRequest &request,
                                                 const SourceProfile &source, QStringList &cities,
                                                 QStringList &keywords)
{
    status_.setStatus(QStringLiteral("初始化城市"));
    if (const std::optional<QString> problem = readCities(request, source, cities))
        return problem;
    status_.setStatus(QStringLiteral("初始化关键词"));
    if (const std::optional<QString> problem = readKeywords(request, keywords))
        return problem;
    if (cities.isEmpty())
        return QStringLiteral("请选择城市或者输入城市");
    if (keywords.isEmpty())
        return QStringLiteral("请输入关键词");
    return std::nullopt;
}

StartResult RunController::launch(const SourceProfile &source, SourceDriver &driver,
                                  const RunRequest &request, const QStringList &cities,
                                  const QStringList &keywords, const TaskPlan &plan,
                                  QList<TaskReport> tasks, std::optional<qint64> continuedRun,
                                  const QString &completedKey)
{
    const auto refuse = [&](const QString &message) {
        status_.setStatus(QString());
        return StartResult{StartResult::Refused, message, completedKey};
    };
    qint64 storedRun = 0;
    try {
        // The run is kept before its queue: a run found without its queue is continued from
        // its own tasks.
        if (keeping_.history && continuedRun) {
            storedRun = *continuedRun;
            keeping_.history->setRunState(storedRun, RunState::Running);
        } else if (keeping_.history) {
            storedRun = keeping_.history->addRun(
                source.number, runRequestToJson(request), clock_.now(),
                keeping_.lastRecordId ? keeping_.lastRecordId() : 0, tasks);
        }
        store_.clearQueue();
        store_.enqueue(source.number, plan.queued);
    } catch (const std::exception &e) {
        return refuse(QStringLiteral("无法写入任务队列：") + QString::fromStdString(e.what()));
    }

    timer_.start(testIntervalMs_ > 0 ? testIntervalMs_ : source.tickIntervalMs);
    pause_ = RunPause::None;
    verification_ = {};
    verificationPatterns_ = settings_.verificationPatterns();
    emptyTasksLimit_ = settings_.emptyTasksInARow();
    emptyRow_.clear();
    ticksSinceLook_ = 0;
    awaitsFreshPage_[0] = awaitsFreshPage_[1] = false;
    status_.setStatus(QStringLiteral("正在采集"));
    running_ = true;
    storedRunId_ = storedRun;
    input_ = RunInput{&source,
                      sourceLabel(source, editionTag()),
                      cities,
                      keywords,
                      exclusionWords(request.excludedTitleWords),
                      exclusionWords(request.excludedAddressWords)};
    tencentKey_ = request.tencentKey;
    intake_.beginRun(++runId_, &input_, &driver);
    intake_.setFilters(request.filters);
    runClock_.start();
    report_.setSave([this, storedRun](const TaskReport &task) {
        if (storedRun != 0 && keeping_.saveTask)
            keeping_.saveTask(storedRun, task);
    });
    report_.begin(std::move(tasks));
    doneAgain_.clear();
    for (const TaskReport &task : report_.tasks()) {
        if (taskLeftToDo(task.state) && task.startedAt.isValid())
            doneAgain_.insert(task.position);
    }
    pace_.start(0, intake_.successCount());
    Q_EMIT runningChanged(true);

    // Lane A keeps the titles its watchdog saw; lane B starts afresh.
    laneA_.task = plan.first;
    laneA_.deadCount = 0;
    laneA_.idleTicks = 0;
    laneA_.step = kStepLoading;
    laneB_ = LaneProgress{};
    problemCount_ = 0;
    lastProblem_.clear();
    problems_.clear();
    failure_.clear();
    tasksTotal_ = int(report_.tasks().size());
    tasksStarted_ = report_.tasksDone() + 1;
    lastTaskTaken_ = plan.first;
    laneAPosition_ = report_.taskTaken(plan.first, clock_.now());
    laneBPosition_ = -1;

    status_.setStatus(QStringLiteral("正在采集：") + laneA_.task.city + u' ' + laneA_.task.keyword);
    driver.runStarted();
    Q_EMIT progressChanged();
    return {StartResult::Started, {}, completedKey};
}

std::optional<QString> RunController::readCities(const RunRequest &request,
                                                 const SourceProfile &source, QStringList &cities)
{
    for (const TickedCity &ticked : request.tickedCities)
        cities.append(cityEntry(ticked, source.citiesWithProvince));
    if (memoLineCount(request.cityText) > kMaxInputLines)
        return QStringLiteral("输入太多城市");
    QStringList skipped;
    for (const QString &piece : memoPieces(request.cityText)) {
        const QString trimmed = trimText(piece);
        if (trimmed.isEmpty())
            continue;
        const QString city = typedCity(piece, trimmed, source.typedCity);
        // An entry that names no city would end the whole run when its task is taken.
        if (trimText(city).isEmpty()) {
            skipped.append(trimmed);
            continue;
        }
        cities.append(city);
    }
    if (!skipped.isEmpty())
        status_.setDetail(QStringLiteral("已跳过无法识别的城市：") + skipped.join(u'、'));
    return std::nullopt;
}

std::optional<QString> RunController::readKeywords(const RunRequest &request, QStringList &keywords)
{
    if (memoLineCount(request.keywordText) > kMaxInputLines)
        return QStringLiteral("输入太多关键词，超过了100个");
    for (const QString &piece : memoPieces(request.keywordText)) {
        const QString trimmed = trimText(piece);
        if (!trimmed.isEmpty())
            keywords.append(trimmed);
    }
    return std::nullopt;
}

std::variant<RunController::TaskPlan, QString> RunController::planTasks(const SourceProfile &source,
                                                                        const QStringList &cities,
                                                                        const QStringList &keywords,
                                                                        bool countyLevel) const
{
    // A city or keyword holding the key's separator would split its task key wrongly and end
    // the run early.
    for (const QStringList *texts : {&cities, &keywords}) {
        for (const QString &text : *texts) {
            if (text.contains(kTaskSeparator))
                return QStringLiteral("城市和关键词中不能有“%1”：%2").arg(kTaskSeparator, text);
        }
    }
    QStringList divisionLines;
    if (source.districtTasks) {
        try {
            divisionLines = readGbkLines(divisionFile_);
        } catch (const std::exception &e) {
            // Without the list no district would be searched: the run would quietly cover the
            // whole cities only.
            return QStringLiteral("无法读取行政区划列表，不能按区县采集：") +
                   QString::fromStdString(e.what());
        }
    }

    TaskPlan plan;
    QHash<QString, QStringList> districtsOfCity;
    bool first = true;
    for (const QString &city : cities) {
        for (const QString &rawKeyword : keywords) {
            const QString keyword = trimText(rawKeyword);
            if (first) {
                plan.first = {city, QString(), keyword};
                first = false;
            } else {
                plan.queued.append(taskKey({trimText(city), QString(), keyword}));
            }
            if (!source.districtTasks)
                continue;
            const QString name = extractCityName(city);
            if (name.isEmpty())
                continue;
            auto found = districtsOfCity.constFind(name);
            if (found == districtsOfCity.constEnd())
                found = districtsOfCity.insert(
                    name, getDistrictsOfCity(name, divisionLines, countyLevel));
            for (const QString &district : *found)
                plan.queued.append(taskKey({city, district, keyword}));
        }
    }
    return plan;
}

void RunController::tick()
{
    if (!running_)
        return;
    SourceDriver *driver = currentDriver();
    if (!driver)
        return;
    if (!laneAReload_.busy())
        driver->tickLaneA();
    if (running_)
        driver->tickLaneB();
    if (running_ && !isPaused() && ++ticksSinceLook_ >= kTicksBetweenLooks) {
        ticksSinceLook_ = 0;
        lookForVerification(false, laneAPosition_);
        lookForVerification(true, laneBPosition_);
    }
}

bool RunController::looksForVerification(bool laneB) const
{
    // A page of a lane that is not the run's (lane B of a one-lane source), one that answers
    // after the run paused or ended, or the page a lane showed before it was continued, asks
    // nothing of this run.
    return running_ && !isPaused() && input_.source && input_.source->showsPages &&
           (!laneB || input_.source->twoLanes) && !awaitsFreshPage_[laneB ? 1 : 0];
}

void RunController::lookForVerification(bool laneB, int position)
{
    if (looksForVerification(laneB))
        (laneB ? laneBPage_ : laneAPage_).lookForVerification(verificationPatterns_, position);
}

bool RunController::pausesOnLeaving(bool laneB)
{
    if (!looksForVerification(laneB))
        return false;
    const QString pattern =
        (laneB ? laneBPage_ : laneAPage_).verificationPatternOnShow(verificationPatterns_);
    if (pattern.isEmpty()) {
        // The text may say what the title does not; the finding comes once the lane has left.
        lookForVerification(laneB, laneB ? laneBPosition_ : laneAPosition_);
        return false;
    }
    pauseForVerification(laneB, pattern, laneB ? laneB_.task : laneA_.task, 0);
    return true;
}

void RunController::verificationSuspected(bool laneB, const QString &pattern, int look)
{
    if (!looksForVerification(laneB))
        return;
    Task task = laneB ? laneB_.task : laneA_.task;
    // The page was seen at a task the lane has left since (it ended on the page that asked,
    // finding nothing or less than there is): that task is done again too, first.
    if (look >= 0 && look < report_.tasks().size() &&
        look != (laneB ? laneBPosition_ : laneAPosition_) &&
        !taskLeftToDo(report_.tasks().at(look).state)) {
        const TaskReport &entry = report_.tasks().at(look);
        task = {entry.city, entry.district, entry.keyword};
        if (!emptyRow_.contains(look))
            emptyRow_.append(look);
    }
    pauseForVerification(laneB, pattern, task, 0);
}

bool RunController::noteTaskEnded(int position)
{
    if (position < 0 || position >= report_.tasks().size())
        return false;
    const TaskReport &entry = report_.tasks().at(position);
    // A task whose pages are still being fetched has not shown yet what it found.
    if (entry.state != TaskState::Watchdog || entry.recordsSeen > 0 || report_.isHeld(position) ||
        doneAgain_.contains(position)) {
        emptyRow_.clear();
        return false;
    }
    emptyRow_.append(position);
    return !isPaused() && input_.source && input_.source->showsPages &&
           emptyRow_.size() >= emptyTasksLimit_;
}

void RunController::putBackEmptyRow()
{
    queueAgainFirst(std::exchange(emptyRow_, {}));
}

void RunController::queueAgainFirst(const QList<int> &positions)
{
    QStringList keys;
    for (const int position : positions) {
        if (!report_.putBack(position))
            continue;
        doneAgain_.insert(position);
        const TaskReport &entry = report_.tasks().at(position);
        keys.append(taskKey({entry.city, entry.district, entry.keyword}));
        --tasksStarted_;
    }
    try {
        store_.enqueueFirst(input_.source->number, keys);
    } catch (const std::exception &e) {
        // They stay not reached in the report: a continued run does them.
        log(QStringLiteral("cannot queue the tasks again: ") + QString::fromStdString(e.what()));
        Q_EMIT problem(QStringLiteral("无法把任务重新排队，这些任务要在继续中断的采集时再做：") +
                       QString::fromStdString(e.what()));
    }
}

void RunController::enterPause(RunPause reason)
{
    timer_.stop();
    pause_ = reason;
    Q_EMIT pausedChanged(true);
    Q_EMIT progressChanged();
}

void RunController::pauseForVerification(bool laneB, const QString &pattern, const Task &task,
                                         int emptyTasks)
{
    // The tasks that found nothing just before were most likely kept from their results too.
    putBackEmptyRow();
    verification_ = {laneB, input_.sourceLabel, task, pattern, emptyTasks};
    log(QStringLiteral("verification suspected on lane ") + (laneB ? u'B' : u'A') +
        QStringLiteral(": ") +
        (pattern.isEmpty() ? QString::number(emptyTasks) + QStringLiteral(" empty tasks")
                           : pattern));
    enterPause(RunPause::Verification);
    // Told once the call that paused has returned: a lane may still take its next task in it,
    // and what the status line says then is this.
    const quint64 run = runId_;
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (!running_ || runId_ != run || pause_ != RunPause::Verification)
                return;
            status_.setStatus(QStringLiteral("%1要求验证，采集已暂停：请点击“显示浏览器”，在页面中"
                                             "完成验证，然后点击“继续采集”")
                                  .arg(verification_.sourceLabel));
            Q_EMIT verificationRequested();
        },
        Qt::QueuedConnection);
}

void RunController::pause()
{
    if (!running_ || isPaused())
        return;
    log(QStringLiteral("paused"));
    enterPause(RunPause::ByUser);
    status_.setStatus(QStringLiteral("采集已暂停：点击“继续采集”接着采集"));
}

void RunController::continueRun()
{
    if (!running_ || !isPaused())
        return;
    const bool redo = pause_ == RunPause::Verification;
    pause_ = RunPause::None;
    verification_ = {};
    log(QStringLiteral("continued"));
    if (redo) {
        // Until a lane's page has loaded afresh, what it shows is the page answered just now.
        if (input_.source && input_.source->twoLanes && requeueLaneBTask())
            awaitsFreshPage_[1] = true;
        if (!laneA_.task.isEmpty()) {
            awaitsFreshPage_[0] = true;
            restartLaneATask();
        }
    }
    ticksSinceLook_ = 0;
    timer_.start(); // at the run's interval, which a stopped timer keeps
    status_.setStatus(laneA_.task.isEmpty() ? QStringLiteral("正在采集")
                                            : QStringLiteral("正在采集：") + laneA_.task.city +
                                                  u' ' + laneA_.task.keyword);
    Q_EMIT pausedChanged(false);
    Q_EMIT progressChanged();
}

void RunController::restartLaneATask()
{
    laneAReload_.cancel();
    reloadStep_.reset();
    report_.putBack(laneAPosition_);
    laneAPosition_ = report_.taskTaken(laneA_.task, clock_.now());
    doneAgain_.insert(laneAPosition_);
    laneA_.deadCount = 0;
    laneA_.idleTicks = 0;
    laneA_.step = kStepLoading;
    log(QStringLiteral("again ") + laneA_.task.city + u' ' + laneA_.task.area + u' ' +
        laneA_.task.keyword);
    if (SourceDriver *driver = currentDriver())
        driver->runStarted();
}

bool RunController::requeueLaneBTask()
{
    if (laneB_.step == kStepNoTaskLeft || laneB_.task.isEmpty())
        return false;
    queueAgainFirst({std::exchange(laneBPosition_, -1)});
    laneB_ = LaneProgress{};
    return true;
}

void RunController::advanceToNextTask()
{
    // A task that ends on a page that asks who is there is kept: the run pauses on it with the
    // page still there to answer, and continuing does the task again.
    if (laneAPosition_ >= 0 && pausesOnLeaving(false))
        return;
    std::optional<Task> rowEndedWith;
    int emptyTasks = 0;
    if (laneAPosition_ >= 0) {
        const int ended = std::exchange(laneAPosition_, -1);
        report_.taskLeft(ended, clock_.now());
        pace_.taskEnded(runMs(), intake_.successCount());
        if (noteTaskEnded(ended)) {
            // Lane A takes the first task of the row again next; the run pauses with it.
            rowEndedWith = laneA_.task;
            emptyTasks = int(emptyRow_.size());
            putBackEmptyRow();
        }
    }
    laneA_.task = {};
    const QString key = claimNextTaskKey();
    log(QStringLiteral("getKeyword= ") + key);

    if (const std::optional<Task> task = key.isEmpty() ? std::nullopt : splitTaskKey(key)) {
        laneA_.takeTask(*task);
        ++tasksStarted_;
        lastTaskTaken_ = *task;
        laneAPosition_ = report_.taskTaken(*task, clock_.now());
        log(QStringLiteral("dataCountLabel.Caption:") + QString::number(intake_.successCount()));
        reloadStep_.reset();
        if (SourceDriver *driver = currentDriver())
            driver->laneATookTask();
        const int newStep = reloadStep_.value_or(laneA_.step);
        intake_.trimGridIfFull();
        log(QString::number(newStep) + QStringLiteral("changed to ") + laneA_.task.city + u' ' +
            laneA_.task.area + u' ' + laneA_.task.keyword);
        if (!trimText(laneA_.task.city).isEmpty())
            status_.setStatus(QStringLiteral("正在采集：") + laneA_.task.city + u' ' +
                              laneA_.task.keyword);
        Q_EMIT progressChanged();
    }

    if (rowEndedWith && running_)
        pauseForVerification(false, QString(), *rowEndedWith, emptyTasks);

    if (laneA_.task.isEmpty()) {
        laneA_.step = kStepNoTaskLeft;
        // A two-lane run goes on while lane B still works on a task it took, so that task's
        // records are not lost; lane B stops the run when it finds the queue empty too. A lane
        // B that never took a task has nothing to finish.
        if (!input_.source || !input_.source->twoLanes || laneB_.step == kStepNoTaskLeft ||
            laneB_.step == kStepLoading)
            stop();
    }
}

QString RunController::claimNextTaskKey()
{
    const std::optional<QueuedTask> next = store_.claimNextTask();
    return next ? next->key : QString();
}

void RunController::reloadLaneA(int step, const QString &page)
{
    reloadStep_ = step;
    laneAReload_.start([this, step, page]() -> std::optional<LaneReload::Page> {
        if (!running_)
            return std::nullopt;
        laneA_.step = step;
        if (page.isEmpty())
            return std::nullopt;
        return LaneReload::Page{page, QString()};
    });
}

bool RunController::checkStall(int limit, OnStall onStall)
{
    if (!laneStalled(laneA_, limit))
        return false;
    log(QStringLiteral("find it dead step=") + QString::number(laneA_.step));
    noteLaneAStalled();
    if (onStall == OnStall::TakeNextTask)
        advanceToNextTask();
    return true;
}

void RunController::stop()
{
    timer_.stop();
    laneA_.deadCount = 0;
    laneA_.idleTicks = 0;
    laneAReload_.cancel();
    const bool wasRunning = running_;
    running_ = false;
    const bool wasPaused = isPaused();
    pause_ = RunPause::None;
    if (wasRunning)
        finishedElapsedMs_ = runClock_.elapsed();
    status_.setStatus(QStringLiteral("已完成"));
    status_.setDetail(QString());
    blankLanes();
    log(QStringLiteral("----完成-----"));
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
            status_.setStatus(QStringLiteral("采集已停止：") + flushFailure);
        }
    }
    if (wasRunning)
        keepRunState();
    if (wasPaused)
        Q_EMIT pausedChanged(false);
    Q_EMIT runningChanged(false);
    Q_EMIT progressChanged();
    if (!flushFailure.isEmpty())
        Q_EMIT problem(flushFailure);
}

void RunController::keepRunState()
{
    if (!keeping_.history || storedRunId_ == 0)
        return;
    // Kept once the records and the task reports are committed; a run whose last writes
    // failed is kept as failed, and can be continued from what the store holds.
    const RunState state = !failure_.isEmpty()                  ? RunState::Failed
                           : report_.tasksDone() == tasksTotal_ ? RunState::Completed
                                                                : RunState::Stopped;
    try {
        keeping_.history->setRunState(storedRunId_, state, clock_.now());
    } catch (const std::exception &e) {
        log(QStringLiteral("cannot keep the run's state: ") + QString::fromStdString(e.what()));
    }
}

void RunController::fail(const QString &reason)
{
    if (!running_)
        return;
    failure_ = reason;
    log(QStringLiteral("stopped: ") + reason);
    stop();
    status_.setStatus(QStringLiteral("采集已停止：") + reason);
}

void RunController::blankLanes()
{
    laneAPage_.loadUrl(QStringLiteral("about:blank"));
    laneBPage_.loadUrl(QStringLiteral("about:blank"));
}

} // namespace torvane
