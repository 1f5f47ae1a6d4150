// A collection session.
#include "session/CollectionSession.h"

#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "collection/RunController.h"
#include "collection/RunLog.h"
#include "collection/SourceDriver.h"
#include "collection/SourceProfile.h"
#include "collection/TaskPlanner.h"
#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "regions/DivisionList.h"
#include "session/BusinessMerge.h"
#include "session/ProgramPlaces.h"
#include "sources/SourceTable.h"
#include "sources/browser/BrowserLane.h"
#include "sources/browser/ScriptText.h"
#include "store/RecordWriter.h"
#include "store/RunHistory.h"
#include "store/SqliteDb.h"
#include "store/StoreFile.h"
#include "store/TaskStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace torvane {

// Builds the parts of a collection run around one store file and passes calls and signals between
// them and the client. open() goes in stages: settings and log, the store's lock, prepareStore(),
// then openParts(), which makes the store, history, writer and intake before the lanes, controller
// and drivers that refer to them. A non-null controller_ is what counts as open, so calls that
// need a part test its pointer first and give an empty answer or a refusal while the session is
// closed. closeParts() takes the parts down, users before what they use, both in the destructor
// and after a failed open.
SessionPaths SessionPaths::standard()
{
    return programPlacesAtStart(ProgramClient::Window).session;
}

CollectionSession::CollectionSession(SessionPaths paths, QWebEngineProfile *browserProfile,
                                     QObject *parent)
    : QObject(parent), paths_(std::move(paths)), browserProfile_(browserProfile),
      storedRecords_(paths_.storePath), grid_(std::make_unique<ResultModel>())
{
    // The grid exists from construction on, so resultModel() returns a valid reference even when
    // the store could not be opened.
    grid_->applyEdition(currentEdition());
}

bool CollectionSession::isOpen() const
{
    // openParts() makes the controller after the store parts, so a non-null controller_ implies
    // that store_, history_, writer_ and intake_ are set too. Other methods rely on this and test
    // controller_ alone.
    return controller_ != nullptr;
}

CollectionSession::~CollectionSession()
{
    // Runs before the members are destroyed: the parts hold callbacks that reach log() and writer_
    // through this, and the store's lock must still be held while they close.
    closeParts();
}

QString CollectionSession::divisionFile() const
{
    return QDir(paths_.dataFolder).filePath(QString::fromLatin1(kDivisionFileName));
}

StoreProblem CollectionSession::open()
{
    if (isOpen())
        return {};
    if (!settings_) {
        if (paths_.dataFolder.isEmpty())
            paths_.dataFolder = dataFolder();
        if (!QFileInfo::exists(divisionFile()))
            extractResourceToFile(QStringLiteral("cityarea"), QStringLiteral("prd"),
                                  divisionFile());
        settings_ = std::make_unique<AppSettings>(paths_.workingDirectory);
        runLog_ = std::make_unique<RunLog>(paths_.logFolder.isEmpty() ? paths_.dataFolder
                                                                      : paths_.logFolder);
    }

    // Before the store is touched: a second program would share the queue and the records.
    if (!lock_) {
        auto lock = std::make_unique<QLockFile>(paths_.storePath + QStringLiteral(".lock"));
        // Held for hours: only a lock whose program is gone is stale.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            const QString folder = QFileInfo(paths_.storePath).absolutePath();
            storeProblem_ = lock->error() == QLockFile::LockFailedError
                                ? StoreProblem{StoreProblem::InUse, folder, {}}
                                : StoreProblem{StoreProblem::FolderNotWritable, folder,
                                               QStringLiteral("cannot create %1")
                                                   .arg(QFileInfo(lock->fileName()).fileName())};
            return storeProblem_;
        }
        lock_ = std::move(lock);
    }

    storeProblem_ = prepareStore(paths_.storePath);
    if (!storeProblem_)
        storeProblem_ = openParts();
    // The window's text leaves out what the system said: the log keeps it.
    if (storeProblem_ && !storeProblem_.reason.isEmpty())
        log(QStringLiteral("store problem %1 at %2: %3")
                .arg(int(storeProblem_.kind))
                .arg(storeProblem_.path, storeProblem_.reason));
    return storeProblem_;
}

StoreProblem CollectionSession::resetStore()
{
    if (isOpen() || !storeProblem_.canReset())
        return storeProblem_;
    try {
        storeMovedTo_ = moveStoreAside(paths_.storePath);
    } catch (const StoreError &e) {
        storeProblem_ = {StoreProblem::CannotWrite, paths_.storePath, e.sqliteMessage()};
        return storeProblem_;
    }
    log(QStringLiteral("store moved aside to ") + storeMovedTo_);
    if (!open())
        status_.setDetail(tr("原来的数据文件已经改名保存为 %1，并新建了数据文件。")
                              .arg(QDir::toNativeSeparators(storeMovedTo_)));
    return storeProblem_;
}

StoreProblem CollectionSession::openParts()
{
    qint64 kept = 0;
    try {
        store_ = std::make_unique<TaskStore>(paths_.storePath);
        history_ = std::make_unique<RunHistory>(paths_.storePath);
        writer_ = std::make_unique<RecordWriter>(paths_.storePath);
        // A queue write waits for the record writer's commit rather than for its lock.
        store_->setBeforeWrite([this] { writer_->waitForCommit(); });
        intake_ = std::make_unique<RecordIntake>(*grid_, status_, clock_, writer_.get());
        intake_->setFilters(filters_);
        kept = intake_->loadKeptRecords();
        merge_ =
            std::make_unique<BusinessMerge>(paths_.storePath, *writer_, coordinatesOfSources());
    } catch (const StoreError &e) {
        closeParts();
        return {e.cause() == StoreError::Cause::Damaged ? StoreProblem::NotADatabase
                                                        : StoreProblem::CannotRead,
                paths_.storePath, e.sqliteMessage()};
    }
    intake_->setLog([this](const QString &line) { log(line); });
    connect(intake_.get(), &RecordIntake::successCountChanged, this,
            &CollectionSession::acceptedCountChanged);
    connect(intake_.get(), &RecordIntake::successCountChanged, merge_.get(),
            &BusinessMerge::recordsMayHaveCome);
    connect(merge_.get(), &BusinessMerge::failed, this, &CollectionSession::problem);
    connect(merge_.get(), &BusinessMerge::changed, this, &CollectionSession::businessesChanged);
    connect(merge_.get(), &BusinessMerge::busyChanged, this, &CollectionSession::mergeBusyChanged);
    merge_->open();
    // A write that fails stops the run at once; the counter already says what was kept.
    connect(intake_.get(), &RecordIntake::storeFailed, this, [this](const QString &message) {
        if (controller_ && controller_->isRunning())
            controller_->fail(message);
        else
            Q_EMIT problem(message);
    });

    makeLanes();
    makeController();
    if (kept > 0)
        status_.setDetail(tr("已保留上次采集的 %1 条数据：“导出数据”可以导出，"
                             "“清空数据”可以删除。")
                              .arg(kept));
    return {};
}

QString CollectionSession::libraryFile() const
{
    // With the working directory /w and no explicit file this gives /w/libs/jqlite.
    return paths_.libraryFile.isEmpty()
               ? QDir(paths_.workingDirectory).filePath(QStringLiteral("libs/jqlite"))
               : paths_.libraryFile;
}

std::unique_ptr<Lane> CollectionSession::makeLane(LaneId role)
{
    if (!browserProfile_)
        return std::make_unique<NullLane>();
    auto lane = std::make_unique<BrowserLane>(
        browserProfile_, role == LaneId::B ? BrowserLane::Role::B : BrowserLane::Role::A);
    lane->setLibraryFile(libraryFile());
    lane->setLog([this](const QString &line) { log(line); });
    return lane;
}

void CollectionSession::makeLanes()
{
    laneA_ = makeLane(LaneId::A);
    laneB_ = makeLane(LaneId::B);
    // A run started before the lanes' first page has loaded would take that page's load end
    // for one of its own.
    for (Lane *lane : {laneA_.get(), laneB_.get()})
        connect(lane, &Lane::loadFinished, this, [this] {
            if (lanesAreReady())
                Q_EMIT lanesReady();
        });
}

std::pair<Lane *, Lane *> CollectionSession::moreLanes(int slot, bool twoLanes)
{
    // Made when a run of several sources first needs them, and kept for the session; each page
    // takes the engine's memory, so lane B is one only for a source that searches in two.
    while (int(moreLanes_.size()) < slot)
        moreLanes_.push_back({makeLane(LaneId::A), nullptr});
    auto &[a, b] = moreLanes_[size_t(slot - 1)];
    if (twoLanes && !b)
        b = makeLane(LaneId::B);
    return {a.get(), twoLanes ? b.get() : nullptr};
}

void CollectionSession::makeController()
{
    const QString libraryFile = this->libraryFile();
    controller_ = std::make_unique<RunController>(
        RunTasks::Parts{*store_, *intake_, status_, *laneA_, *laneB_, *settings_, clock_,
                        [libraryFile] { return readScriptLibrary(libraryFile); },
                        [this](int slot, bool twoLanes) { return moreLanes(slot, twoLanes); }},
        divisionFile());
    controller_->setIntervalForTests(testIntervalMs_);
    controller_->setLog([this](const QString &line) { log(line); });
    controller_->setRunKeeping({history_.get(), [this] { return writer_->lastId(); },
                                [this](qint64 run, const TaskReport &task) {
                                    writer_->appendWrite([run, task](SqliteDb &db) {
                                        RunHistory::saveTask(db, run, task);
                                    });
                                }});
    connect(controller_.get(), &RunController::runningChanged, this,
            &CollectionSession::runningChanged);
    // The last records of a run are committed within a second of its end.
    connect(controller_.get(), &RunController::runningChanged, merge_.get(),
            &BusinessMerge::recordsMayHaveCome);
    connect(controller_.get(), &RunController::tasksQueued, this, &CollectionSession::tasksQueued);
    connect(controller_.get(), &RunController::progressChanged, this,
            &CollectionSession::progressChanged);
    connect(controller_.get(), &RunController::pausedChanged, this,
            &CollectionSession::pausedChanged);
    connect(controller_.get(), &RunController::verificationRequested, this,
            &CollectionSession::verificationRequested);
    connect(controller_.get(), &RunController::keysRest, this, &CollectionSession::keysRest);
    connect(controller_.get(), &RunController::problem, this, &CollectionSession::problem);
    for (const SourceProfile &source : sourceTable()) {
        drivers_.push_back(
            {source.number, source.makeDriver(controller_->driverHost(source.number))});
        controller_->addSource(source, *drivers_.back().second);
    }
}

void CollectionSession::closeParts()
{
    // The drivers use the controller and the lanes; the controller the intake; the intake
    // commits what is pending through the writer.
    drivers_.clear();
    controller_.reset();
    laneA_.reset();
    laneB_.reset();
    moreLanes_.clear();
    intake_.reset();
    merge_.reset();
    writer_.reset();
    history_.reset();
    store_.reset();
}

StartResult CollectionSession::start(const RunRequest &request)
{
    if (!controller_)
        return {StartResult::Refused,
                tr("数据文件无法使用，不能开始采集。\n%1").arg(storeProblemText(storeProblem_)),
                {}};
    return controller_->start(request);
}

bool CollectionSession::lanesAreReady() const
{
    // A lane that is null or a NullLane fails the cast and counts as ready, so the answer is true
    // without a browser profile and before open(). Only a browser lane with no finished load holds
    // it back.
    for (const Lane *lane : {laneA_.get(), laneB_.get()}) {
        const auto *browser = qobject_cast<const BrowserLane *>(lane);
        if (browser && browser->mainFrameLoadEnds() == 0)
            return false;
    }
    return true;
}

std::vector<QWebEnginePage *> CollectionSession::runPages() const
{
    std::vector<QWebEnginePage *> pages;
    if (!isRunning())
        return pages;
    for (const Lane *lane : controller_->shownLanes()) {
        if (const auto *browser = qobject_cast<const BrowserLane *>(lane))
            pages.push_back(browser->page());
    }
    return pages;
}

RunPause CollectionSession::pauseReason() const
{
    return controller_ ? controller_->pauseReason() : RunPause::None;
}

VerificationRequest CollectionSession::verification() const
{
    return controller_ ? controller_->verification() : VerificationRequest{};
}

bool CollectionSession::waitsForVerification() const
{
    return controller_ && controller_->isRunning() && controller_->askingLane() != nullptr;
}

size_t CollectionSession::verificationPageIndex() const
{
    const Lane *asking = controller_ ? controller_->askingLane() : nullptr;
    const QList<Lane *> lanes = controller_ ? controller_->shownLanes() : QList<Lane *>();
    const qsizetype index = lanes.indexOf(asking);
    return index < 0 ? 0 : size_t(index);
}

std::unique_ptr<ExportSnapshot> CollectionSession::runRecords()
{
    qint64 after = 0;
    // When the controller has no stored run, after stays 0 and the snapshot is not limited to a
    // run.
    if (history_ && controller_ && controller_->storedRunId() != 0) {
        if (const std::optional<StoredRun> run = history_->run(controller_->storedRunId()))
            after = run->lastRecordBefore;
    }
    return storedRecords_.snapshotAfter(after);
}

std::unique_ptr<ExportSnapshot> CollectionSession::recordsOfRun(std::optional<qint64> id,
                                                                qint64 after)
{
    if (!history_)
        throw Error(tr("the store cannot be read"));
    const std::optional<StoredRun> run = id ? history_->run(*id) : history_->lastRun();
    if (!run)
        throw Error(id ? tr("there is no run %1").arg(*id) : tr("there is no run yet"));
    const std::optional<StoredRun> next = history_->runAfter(run->id);
    return storedRecords_.snapshotAfter(std::max(run->lastRecordBefore, after),
                                        next ? next->lastRecordBefore
                                             : std::numeric_limits<qint64>::max());
}

void CollectionSession::setIntervalForTests(int ms)
{
    // Remembered as well as passed on, so that a controller made by a later open() gets it too.
    testIntervalMs_ = ms;
    if (controller_)
        controller_->setIntervalForTests(ms);
}

std::optional<StoredRun> CollectionSession::interruptedRun()
{
    // A run still going on must not be offered for continuing.
    if (!history_ || isRunning())
        return std::nullopt;
    try {
        return history_->interruptedRun();
    } catch (const std::exception &e) {
        // A failed read is logged and answered like no interrupted run, so callers need no handler
        // for it.
        log(QStringLiteral("cannot read the runs: ") + QString::fromStdString(e.what()));
        return std::nullopt;
    }
}

StartResult CollectionSession::resume(const QString &tencentKey, std::optional<int> requestGapMs)
{
    if (!controller_)
        return start(RunRequest{});
    const std::optional<StoredRun> run = interruptedRun();
    if (!run)
        return {StartResult::Refused, tr("没有中断的采集任务"), {}};
    controller_->setTencentKey(tencentKey.isEmpty() ? settings_->tencentKey() : tencentKey);
    return controller_->resume(*run, requestGapMs);
}

QList<TaskReport> CollectionSession::runReport()
{
    if (!controller_)
        return {};
    // The controller's report is empty until this session has run something; until then the newest
    // stored run is shown instead.
    if (controller_->report().size() > 0)
        return controller_->report().tasks();
    try {
        if (const std::optional<StoredRun> last = history_->lastRun())
            return history_->tasks(last->id);
    } catch (const std::exception &e) {
        log(QStringLiteral("cannot read the runs: ") + QString::fromStdString(e.what()));
    }
    return {};
}

void CollectionSession::stop()
{
    if (controller_)
        controller_->stop();
}

bool CollectionSession::isRunning() const
{
    return controller_ && controller_->isRunning();
}

void CollectionSession::pause()
{
    if (controller_)
        controller_->pause();
}

void CollectionSession::continueRun()
{
    if (controller_)
        controller_->continueRun();
}

bool CollectionSession::isPaused() const
{
    return controller_ && controller_->isPaused();
}

StartResult CollectionSession::startSharedTask(const QByteArray &request, const PlannedTask &task,
                                               const QString &tencentKey,
                                               std::optional<int> requestGapMs)
{
    if (!controller_)
        return start(RunRequest{});
    std::optional<RunRequest> shared = runRequestFromJson(request);
    if (!shared)
        return {StartResult::Refused, tr("无法读取共享任务队列里的采集任务"), {}};
    // This machine's run is of the task's source alone.
    shared->sources = {task.source};
    TaskReport entry;
    entry.city = task.city;
    entry.district = task.district;
    entry.keyword = task.keyword;
    entry.source = task.source;
    try {
        intake_->flush();
        const qint64 run = history_->startRun(task.source, runRequestToJson(*shared),
                                              QDateTime::currentDateTime(), writer_->lastId());
        history_->addTasks(run, {entry});
        const std::optional<StoredRun> stored = history_->run(run);
        if (!stored)
            return {StartResult::Refused, tr("无法读取共享任务队列里的采集任务"), {}};
        controller_->setTencentKey(tencentKey.isEmpty() ? settings_->tencentKey() : tencentKey);
        return controller_->resume(*stored, requestGapMs);
    } catch (const Error &e) {
        log(e.logText());
        return {StartResult::Refused, e.message(), {}};
    }
}

std::variant<QList<PlannedTask>, QString> CollectionSession::plannedTasks(const RunRequest &request)
{
    QList<PlannedTask> planned;
    QStringList keywords;
    if (const std::optional<QString> problem = TaskPlanner::readKeywords(request, keywords))
        return *problem;
    for (const int number : request.sources) {
        const SourceProfile *source = findSource(number);
        if (!source)
            return tr("没有这个数据源：%1").arg(number);
        QStringList cities, skipped;
        if (const std::optional<QString> problem =
                TaskPlanner::readCities(request, *source, cities, skipped))
            return *problem;
        const auto plan =
            TaskPlanner::plan(*source, cities, keywords, request.countyLevel, divisionFile());
        if (const QString *problem = std::get_if<QString>(&plan))
            return *problem;
        for (const TaskReport &task : std::get<TaskPlan>(plan).tasks())
            planned.append({number, task.city, task.district, task.keyword});
    }
    return planned;
}

std::unique_ptr<ExportSnapshot> CollectionSession::mergedRecords()
{
    if (!isOpen())
        throw Error(storeProblemText(storeProblem_));
    intake_->flush();
    merge_->bringUpToDate();
    return storedRecords_.mergedSnapshot();
}

bool CollectionSession::clearRecords()
{
    if (isRunning())
        return false;
    const auto failed = [this](const QString &why) {
        return Error(tr("清空数据失败，数据没有改动：%1").arg(why));
    };
    if (!isOpen())
        throw failed(storeProblemText(storeProblem_));
    // The store first: the grid, the counter and the memory follow only what it did.
    try {
        intake_->flush();
    } catch (const Error &e) {
        throw failed(e.message());
    }
    try {
        store_->clearAll();
    } catch (const StoreError &e) {
        throw failed(e.message());
    }
    intake_->clearAll();
    merge_->cleared();
    status_.setStatus(QStringLiteral("  "));
    status_.setDetail(QStringLiteral("  "));
    Q_EMIT recordsCleared();
    return true;
}

void CollectionSession::setFilters(const RecordFilters &filters)
{
    // Kept here first, so filters chosen before open() or between two attempts are not lost.
    filters_ = filters;
    if (intake_)
        intake_->setFilters(filters);
}

void CollectionSession::setTencentKey(const QString &key)
{
    // Unlike the filters, the key is not remembered here: it reaches an existing controller only,
    // and resume() sets it anew.
    if (controller_)
        controller_->setTencentKey(key);
}

void CollectionSession::keysAdded()
{
    if (controller_)
        controller_->keysAdded();
}

void CollectionSession::flush()
{
    // The intake goes first, so that lines logged during its commit are flushed with the rest.
    if (intake_)
        intake_->flush();
    if (runLog_)
        runLog_->flush();
}

RunProgress CollectionSession::progress() const
{
    return controller_ ? controller_->progress() : RunProgress{};
}

qint64 CollectionSession::acceptedCount() const
{
    return intake_ ? intake_->successCount() : 0;
}

qint64 CollectionSession::storedRecordCount()
{
    if (!writer_)
        return 0;
    try {
        return writer_->storedCount();
    } catch (const std::exception &e) {
        log(QStringLiteral("cannot count the records: ") + QString::fromStdString(e.what()));
        return 0;
    }
}

void CollectionSession::log(const QString &line)
{
    // Lines that come before open() has made the run log are dropped.
    if (runLog_)
        runLog_->log(line);
}

} // namespace torvane
