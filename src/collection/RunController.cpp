// The collection run.
#include "collection/RunController.h"

#include "collection/Clock.h"
#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/RunState.h"
#include "collection/SourceDriver.h"
#include "collection/Sources.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "common/Text.h"
#include "regions/DivisionList.h"
#include "store/TaskStore.h"

namespace torvane {

namespace {

const QString kStartCaption = QStringLiteral("开始采集");
const QString kRunningCaption = QStringLiteral("正在采集");
const QString kTaskSeparator = QStringLiteral("@@@");
constexpr int kStartIntervalMs = 1800;
constexpr int kMinKeyLength = 10;

// The memo text as pieces: line breaks and full-width commas separate like commas.
QStringList memoPieces(QString text)
{
    text.remove(u'\r');
    text.replace(u'\n', u',');
    text.replace(u'，', u',');
    return splitByDelimiter(text, QStringLiteral(","));
}

// The words of an exclusion box (separated by blanks or commas), each trimmed.
void appendExclusionWords(QStringList &words, const QString &box)
{
    if (trimText(box).isEmpty())
        return;
    for (const QString &word : splitCommaText(box))
        words.append(trimText(word));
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

std::optional<TaskFields> splitTaskKey(const QString &key)
{
    const QStringList fields = splitByDelimiter(key, kTaskSeparator);
    if (fields.size() != 3)
        return std::nullopt;
    return TaskFields{fields[0], fields[1], fields[2]};
}

RunController::RunController(RunState &state, TaskStore &store, RecordIntake &intake,
                             StatusBoard &status, ControllerHost &host, Lane &laneA, Lane &laneB,
                             const AppSettings &settings, const Clock &clock,
                             const QString &divisionFile, QObject *parent)
    : QObject(parent), state_(state), store_(store), intake_(intake), status_(status), host_(host),
      laneA_(laneA), laneB_(laneB), settings_(settings), clock_(clock), divisionFile_(divisionFile),
      startCaption_(kStartCaption), laneAReload_(laneA)
{
    connect(&timer1_, &QTimer::timeout, this, [this] {
        try {
            Timer1Timer();
        } catch (const std::exception &e) {
            Q_EMIT tickFailed(QString::fromStdString(e.what()));
        }
    });
}

qint64 RunController::elapsedMs() const
{
    return running_ && runClock_.isValid() ? runClock_.elapsed() : finishedElapsedMs_;
}

void RunController::noteTaskTaken(const TaskFields &task)
{
    ++tasksStarted_;
    lastTaskTaken_ = task;
    Q_EMIT progressChanged();
}

void RunController::reportSourceProblem(const QString &message)
{
    ++problemCount_;
    lastProblem_ = message;
    log(QStringLiteral("problem: ") + message);
    Q_EMIT progressChanged();
}

void RunController::log(const QString &line)
{
    if (log_)
        log_(line);
}

void RunController::caijiClick()
{
    const RunForm form = host_.readForm();
    if (form.source == kSourceTencent) {
        if (trimText(host_.tencentKeyText()).size() < kMinKeyLength)
            host_.setTencentKeyText(settings_.defaultTencentKey());
        if (trimText(host_.tencentKeyText()).size() < kMinKeyLength) {
            host_.showSettingsDialog();
            return;
        }
    }

    status_.setStatus(QStringLiteral("初始化城市"));
    if (!initInputCity(form)) {
        status_.setStatus(QString());
        return;
    }
    status_.setStatus(QStringLiteral("初始化关键词"));
    if (!initInputKeyword(form)) {
        status_.setStatus(QString());
        return;
    }
    if (state_.cityList.isEmpty()) {
        host_.showMessage(QStringLiteral("请选择城市或者输入城市"));
        status_.setStatus(QString());
        return;
    }
    if (state_.keywordList.isEmpty()) {
        host_.showMessage(QStringLiteral("请输入关键词"));
        status_.setStatus(QString());
        return;
    }
    if (startCaption_ != kStartCaption)
        return;

    timer1_.start();
    startCaption_ = kRunningCaption;
    status_.setStatus(kRunningCaption);
    running_ = true;
    intake_.setCurrentRun(++runId_);
    runClock_.start();
    Q_EMIT runningChanged(true);

    clearOrInit();
    appendExclusionWords(state_.titleExcludeWords, form.titleExcludeText);
    appendExclusionWords(state_.addressExcludeWords, form.addressExcludeText);

    state_.stepA = kStepLoading;
    state_.stepB = kStepLoading;
    timer1_.setInterval(kStartIntervalMs);
    state_.gaodeReloadTick = clock_.tickCount();

    if (form.source >= 1 && form.source <= kSourceCount) {
        state_.currentSource = form.source;
        timer1_.setInterval(sourceInfo(form.source).intervalMs);
        state_.sourceLabel = sourceLabel(form.source, editionTag());
    }

    if (testIntervalMs_ > 0)
        timer1_.setInterval(testIntervalMs_);
    problemCount_ = 0;
    lastProblem_.clear();

    store_.clearQueue();
    buildTasks(form.countyLevel);
    status_.setStatus(QStringLiteral("正在采集：") + state_.currentCity + u' ' +
                      state_.currentKeyword);

    const int source = state_.currentSource;
    if (sourceInfo(source).reloadsPerTask) {
        laneA_.loadUrl(sourceStartPage(source, settings_));
    } else if (source == kSourceAmap) {
        const auto driver = drivers_.constFind(kSourceAmap);
        if (driver != drivers_.constEnd() && *driver)
            laneA_.loadHtml((*driver)->hostPageHtml(), QStringLiteral("about:blank"));
    }
    Q_EMIT progressChanged();
}

void RunController::buildTasks(bool countyLevel)
{
    const int source = state_.currentSource;
    const bool districts = sourceInfo(source).districtTasks;
    QStringList divisionLines;
    if (districts) {
        try {
            divisionLines = readGbkLines(divisionFile_);
        } catch (const std::exception &e) {
            // Without the division list no district is found; the cities are still searched.
            log(QStringLiteral("no division list: ") + QString::fromStdString(e.what()));
        }
    }

    QHash<QString, QStringList> districtsOfCity;
    QStringList hybridList;
    bool first = true;
    for (const QString &city : std::as_const(state_.cityList)) {
        for (const QString &rawKeyword : std::as_const(state_.keywordList)) {
            const QString keyword = trimText(rawKeyword);
            if (first) {
                state_.currentCity = city;
                state_.currentKeyword = keyword;
                first = false;
            } else {
                hybridList.append(trimText(city) + kTaskSeparator + kTaskSeparator + keyword);
            }
            if (!districts)
                continue;
            const QString name = extractCityName(city);
            if (name.isEmpty())
                continue;
            auto found = districtsOfCity.constFind(name);
            if (found == districtsOfCity.constEnd())
                found = districtsOfCity.insert(
                    name, getDistrictsOfCity(name, divisionLines, countyLevel));
            for (const QString &district : *found)
                hybridList.append(city + kTaskSeparator + district + kTaskSeparator + keyword);
        }
    }
    tasksTotal_ = int(hybridList.size()) + 1;
    tasksStarted_ = 1;
    lastTaskTaken_ = {state_.currentCity, QString(), state_.currentKeyword};
    store_.enqueue(source, hybridList);
}

bool RunController::initInputCity(const RunForm &form)
{
    const int source = form.source;
    const bool withProvince =
        !(source == kSourceAmap || source == kSourceTencent || source == kSourceMapbar);
    state_.cityList = host_.selectedCities(withProvince);
    if (memoLineCount(form.cityText) > kMaxInputLines) {
        host_.showMessage(QStringLiteral("输入太多城市"));
        return false;
    }
    QStringList skipped;
    for (const QString &piece : memoPieces(form.cityText)) {
        const QString trimmed = trimText(piece);
        if (trimmed.isEmpty())
            continue;
        QString city;
        if (source == kSourceAmap || source == kSourceTencent) {
            city = piece;
            city.remove(u' ');
        } else if (source == kSourceMapbar) {
            city =
                (trimmed.contains(u' ') || trimmed.size() >= 5) ? extractCityName(piece) : trimmed;
        } else {
            city = trimmed;
        }
        // An entry that names no city would end the whole run when its task is taken.
        if (trimText(city).isEmpty()) {
            skipped.append(trimmed);
            continue;
        }
        state_.cityList.append(city);
    }
    if (!skipped.isEmpty())
        status_.setStatus2(QStringLiteral("已跳过无法识别的城市：") + skipped.join(u'、'));
    return true;
}

bool RunController::initInputKeyword(const RunForm &form)
{
    state_.keywordList.clear();
    if (memoLineCount(form.keywordText) > kMaxInputLines) {
        host_.showMessage(QStringLiteral("输入太多关键词，超过了100个"));
        return false;
    }
    for (const QString &piece : memoPieces(form.keywordText)) {
        const QString trimmed = trimText(piece);
        if (!trimmed.isEmpty())
            state_.keywordList.append(trimmed);
    }
    return true;
}

void RunController::Timer1Timer()
{
    if (!running_)
        return;
    SourceDriver *driver = drivers_.value(state_.currentSource);
    if (!driver)
        return;
    if (!laneAReload_.busy())
        driver->tickLaneA();
    if (running_)
        driver->tickLaneB();
}

void RunController::commonCompletedQuery()
{
    state_.currentCity.clear();
    state_.currentArea.clear();
    state_.currentKeyword.clear();

    const QString key = takeNextKey();
    log(QStringLiteral("getKeyword= ") + key);

    const int source = state_.currentSource;
    if (!key.isEmpty()) {
        if (const std::optional<TaskFields> task = splitTaskKey(key)) {
            state_.currentCity = task->city;
            state_.currentArea = task->area;
            state_.currentKeyword = task->keyword;
            state_.stepA = kStepNewTask;
            state_.gaodePage = 0;
            if (source == kSourceTianditu)
                state_.tianPageIndex = 0;
            // A new task starts with a clean watchdog.
            state_.stepDeadDetect = 0;
            state_.idleTicksA = 0;
            ++tasksStarted_;
            lastTaskTaken_ = *task;
            log(QStringLiteral("dataCountLabel.Caption:") +
                QString::number(intake_.successCount()));

            int newStep = state_.stepA;
            if (sourceInfo(source).reloadsPerTask) {
                reloadLaneAAfterPause(kStepLoading, sourceStartPage(source, settings_));
                newStep = kStepLoading;
            } else if (source == kSourceMapbar) {
                reloadLaneAAfterPause(kStepMapbarBlank, QString());
                newStep = kStepMapbarBlank;
            }
            intake_.clearDataIftoomany();
            log(QString::number(newStep) + QStringLiteral("changed to ") + state_.currentCity +
                u' ' + state_.currentArea + u' ' + state_.currentKeyword);
            if (!trimText(state_.currentCity).isEmpty())
                status_.setStatus(QStringLiteral("正在采集：") + state_.currentCity + u' ' +
                                  state_.currentKeyword);
            Q_EMIT progressChanged();
        }
    }

    if (state_.currentCity.isEmpty() && state_.currentArea.isEmpty()) {
        state_.stepA = kStepNoTaskLeft;
        // A two-lane run goes on while lane B still works on a task it took, so that task's
        // records are not lost; lane B stops the run when it finds the queue empty too. A lane
        // B that never took a task has nothing to finish.
        if (!sourceInfo(source).twoLanes || state_.stepB == kStepNoTaskLeft ||
            state_.stepB == kStepLoading)
            stopBtnClick();
    }
}

QString RunController::takeNextKey()
{
    const std::optional<QueuedTask> next = store_.claimNextTask();
    return next ? next->key : QString();
}

void RunController::reloadLaneAAfterPause(int step, const QString &page)
{
    laneAReload_.start([this, step, page]() -> std::optional<LaneReload::Page> {
        if (!running_)
            return std::nullopt;
        state_.stepA = step;
        if (page.isEmpty())
            return std::nullopt;
        return LaneReload::Page{page, QString()};
    });
}

void RunController::laneALoadFinished(const QString &url)
{
    laneAReload_.loadFinished(url);
}

bool laneStalled(int step, int limit, int &idleTicks, int &deadCount, QString &lastSeenTitle,
                 const QString &lastTitle)
{
    if (step > 0) {
        idleTicks = 0;
    } else {
        ++idleTicks;
        if (idleTicks < RunController::kIdleTicksLimit)
            return false;
        limit = -1;
    }
    if (lastSeenTitle == lastTitle)
        ++deadCount;
    else
        deadCount = 0;
    lastSeenTitle = lastTitle;
    if (deadCount <= limit)
        return false;
    deadCount = 0;
    idleTicks = 0;
    return true;
}

bool RunController::commonDetectDead(int dcLimit)
{
    if (!laneStalled(state_.stepA, dcLimit, state_.idleTicksA, state_.stepDeadDetect,
                     state_.lastSeenTitleA, state_.lastTitleA))
        return false;
    log(QStringLiteral("find it dead step=") + QString::number(state_.stepA));
    if (state_.currentSource != kSourceSogou)
        commonCompletedQuery();
    return true;
}

void RunController::stopBtnClick()
{
    timer1_.stop();
    state_.stepDeadDetect = 0;
    state_.idleTicksA = 0;
    laneAReload_.cancel();
    const bool wasRunning = running_;
    running_ = false;
    startCaption_ = kStartCaption;
    if (wasRunning)
        finishedElapsedMs_ = runClock_.elapsed();
    status_.setStatus(QStringLiteral("已完成"));
    status_.setStatus2(QString());
    closeBrowserWindow();
    log(QStringLiteral("----完成-----"));
    intake_.flush();
    Q_EMIT runningChanged(false);
    Q_EMIT progressChanged();
}

void RunController::clearOrInit()
{
    state_.titleExcludeWords.clear();
    state_.addressExcludeWords.clear();
    state_.areaQueue.clear();
    state_.currentArea.clear();
    state_.stepDeadDetect = 0;
    state_.idleTicksA = 0;
    state_.laneBCity.clear();
    state_.laneBArea.clear();
    state_.laneBKeyword.clear();
    state_.lastTitleB.clear();
    state_.lastSeenTitleB.clear();
    state_.deadCountB = 0;
    state_.idleTicksB = 0;
    state_.gaodePage = 0;
    state_.tianPageIndex = 0;
    state_.tengxunTotal = 0;
}

void RunController::closeBrowserWindow()
{
    laneA_.loadUrl(QStringLiteral("about:blank"));
    laneB_.loadUrl(QStringLiteral("about:blank"));
}

} // namespace torvane
