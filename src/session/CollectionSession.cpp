// A collection session.
#include "session/CollectionSession.h"

#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "collection/RunLog.h"
#include "collection/SourceDriver.h"
#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "regions/DivisionList.h"
#include "session/ProgramPlaces.h"
#include "sources/SourceTable.h"
#include "sources/browser/BrowserLane.h"
#include "sources/browser/ScriptText.h"
#include "store/RecordWriter.h"
#include "store/RunHistory.h"
#include "store/SqliteDb.h"
#include "store/TaskStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace torvane {

SessionPaths SessionPaths::standard()
{
    return programPlacesAtStart(ProgramClient::Window).session;
}

QString storeProblemText(const StoreProblem &problem)
{
    const QString path = QDir::toNativeSeparators(problem.path);
    const QString reason = problem.reason;
    const QString startNew =
        QStringLiteral("点“新建数据文件”会把它改名保存在同一个文件夹里（不会删除），"
                       "再新建一个空的数据文件。");
    switch (problem.kind) {
    case StoreProblem::None: break;
    case StoreProblem::InUse:
        return QStringLiteral(
                   "这个文件夹里的 Torvane 已经在运行，同一个文件夹只能运行一个 "
                   "Torvane：%1\n请使用已经打开的窗口，或者把软件复制到另一个文件夹再运行。")
            .arg(path);
    case StoreProblem::FolderNotWritable:
        return QStringLiteral(
                   "程序文件夹不能写入，采集的数据无法保存：%1（%2）\n请把软件放到可以写入的"
                   "文件夹，或者检查这个文件夹的权限，然后点“重试”。")
            .arg(path, reason);
    case StoreProblem::FolderInPlace:
        return QStringLiteral(
                   "数据文件的位置被一个文件夹占用了：%1\n请移走或改名这个文件夹，然后点“重试”。")
            .arg(path);
    case StoreProblem::ReadOnlyFile:
        return QStringLiteral(
                   "数据文件是只读的，采集的数据无法保存：%1\n请去掉它的只读属性或者检查权限，"
                   "然后点“重试”。")
            .arg(path);
    case StoreProblem::CannotRead:
        return QStringLiteral("无法读取数据文件：%1（%2）\n请检查这个文件和磁盘，然后点“重试”。")
            .arg(path, reason);
    case StoreProblem::CannotWrite:
        return QStringLiteral("无法写入数据文件：%1（%2）\n请检查磁盘空间和权限，然后点“重试”。")
            .arg(path, reason);
    case StoreProblem::NotADatabase:
        return QStringLiteral("数据文件已损坏或者不是数据库文件，无法读取：%1（%2）\n")
                   .arg(path, reason) +
               startNew;
    case StoreProblem::NewerProgram:
        return QStringLiteral("数据文件来自更新版本的 Torvane，这个版本不能使用它：%1（%2）\n"
                              "请使用新版本的 Torvane；或者")
                   .arg(path, reason) +
               startNew;
    case StoreProblem::OtherShape:
        return QStringLiteral("数据文件不是 Torvane 的数据库（%2），Torvane 没有改动它：%1\n")
                   .arg(path, reason) +
               startNew;
    }
    return QString();
}

CollectionSession::CollectionSession(SessionPaths paths, QWebEngineProfile *browserProfile,
                                     QObject *parent)
    : QObject(parent), paths_(std::move(paths)), browserProfile_(browserProfile),
      grid_(std::make_unique<ResultModel>())
{
    grid_->applyEdition(editionTag());
}

CollectionSession::~CollectionSession()
{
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
        runLog_ = std::make_unique<RunLog>(paths_.dataFolder);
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
        status_.setDetail(QStringLiteral("原来的数据文件已经改名保存为 %1，并新建了数据文件。")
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
    } catch (const StoreError &e) {
        closeParts();
        return {e.cause() == StoreError::Cause::Damaged ? StoreProblem::NotADatabase
                                                        : StoreProblem::CannotRead,
                paths_.storePath, e.sqliteMessage()};
    }
    intake_->setLog([this](const QString &line) { log(line); });
    connect(intake_.get(), &RecordIntake::successCountChanged, this,
            &CollectionSession::acceptedCountChanged);
    // A write that fails stops the run at once; the counter already says what was kept.
    connect(intake_.get(), &RecordIntake::storeFailed, this, [this](const QString &message) {
        if (controller_ && controller_->isRunning())
            controller_->fail(message);
        else
            Q_EMIT problem(message);
    });

    const QString libraryFile =
        paths_.libraryFile.isEmpty()
            ? QDir(paths_.workingDirectory).filePath(QStringLiteral("libs/jqlite"))
            : paths_.libraryFile;
    const auto makeLane = [&](BrowserLane::Role role) -> std::unique_ptr<Lane> {
        if (!browserProfile_)
            return std::make_unique<NullLane>();
        auto lane = std::make_unique<BrowserLane>(browserProfile_, role);
        lane->setLibraryFile(libraryFile);
        lane->setLog([this](const QString &line) { log(line); });
        return lane;
    };
    laneA_ = makeLane(BrowserLane::Role::A);
    laneB_ = makeLane(BrowserLane::Role::B);

    controller_ = std::make_unique<RunController>(*store_, *intake_, status_, *laneA_, *laneB_,
                                                  *settings_, clock_, divisionFile());
    controller_->setLog([this](const QString &line) { log(line); });
    controller_->setRunKeeping({history_.get(), [this] { return writer_->lastId(); },
                                [this](qint64 run, const TaskReport &task) {
                                    writer_->appendWrite([run, task](SqliteDb &db) {
                                        RunHistory::saveTask(db, run, task);
                                    });
                                }});
    connect(controller_.get(), &RunController::runningChanged, this,
            &CollectionSession::runningChanged);
    connect(controller_.get(), &RunController::progressChanged, this,
            &CollectionSession::progressChanged);
    connect(controller_.get(), &RunController::pausedChanged, this,
            &CollectionSession::pausedChanged);
    connect(controller_.get(), &RunController::verificationRequested, this,
            &CollectionSession::verificationRequested);
    connect(controller_.get(), &RunController::problem, this, &CollectionSession::problem);
    // The bridge of each lane works on the lane's own progress; the load ends of both raise
    // lane A's step.
    if (auto *lane = qobject_cast<BrowserLane *>(laneA_.get()))
        lane->bind(&controller_->input(), &controller_->laneA(), &controller_->laneA(),
                   intake_.get());
    if (auto *lane = qobject_cast<BrowserLane *>(laneB_.get()))
        lane->bind(&controller_->input(), &controller_->laneB(), &controller_->laneA(),
                   intake_.get());

    const DriverContext context{
        *controller_, *intake_, status_, *settings_,
        clock_,       *laneA_,  *laneB_, [libraryFile] {
                                    return readScriptLibrary(libraryFile); }};
    for (const SourceProfile &source : sourceTable()) {
        drivers_.push_back({source.number, source.makeDriver(context)});
        controller_->addSource(source, *drivers_.back().second);
    }

    if (kept > 0)
        status_.setDetail(QStringLiteral("已保留上次采集的 %1 条数据：“导出数据”可以导出，"
                                         "“清空数据”可以删除。")
                              .arg(kept));
    return {};
}

void CollectionSession::closeParts()
{
    // The drivers use the controller and the lanes; the controller the intake; the intake
    // commits what is pending through the writer.
    drivers_.clear();
    controller_.reset();
    laneA_.reset();
    laneB_.reset();
    intake_.reset();
    writer_.reset();
    history_.reset();
    store_.reset();
}

StartResult CollectionSession::start(const RunRequest &request)
{
    if (!controller_)
        return {StartResult::Refused,
                QStringLiteral("数据文件无法使用，不能开始采集。\n") +
                    storeProblemText(storeProblem_),
                {}};
    return controller_->start(request);
}

std::optional<StoredRun> CollectionSession::interruptedRun()
{
    if (!history_ || isRunning())
        return std::nullopt;
    try {
        return history_->interruptedRun();
    } catch (const std::exception &e) {
        log(QStringLiteral("cannot read the runs: ") + QString::fromStdString(e.what()));
        return std::nullopt;
    }
}

StartResult CollectionSession::resume(const QString &tencentKey)
{
    if (!controller_)
        return start(RunRequest{});
    const std::optional<StoredRun> run = interruptedRun();
    if (!run)
        return {StartResult::Refused, QStringLiteral("没有中断的采集任务"), {}};
    controller_->setTencentKey(tencentKey.isEmpty() ? settings_->tencentKey() : tencentKey);
    return controller_->resume(*run);
}

QList<TaskReport> CollectionSession::runReport()
{
    if (!controller_)
        return {};
    if (!controller_->report().tasks().isEmpty())
        return controller_->report().tasks();
    try {
        if (const std::optional<StoredRun> last = history_->lastRun())
            return history_->tasks(last->id);
    } catch (const std::exception &e) {
        log(QStringLiteral("cannot read the runs: ") + QString::fromStdString(e.what()));
    }
    return {};
}

qint64 CollectionSession::runId() const
{
    return controller_ ? controller_->storedRunId() : 0;
}

qint64 CollectionSession::exportMark()
{
    return history_ ? history_->exportMark() : 0;
}

void CollectionSession::setExportMark(qint64 lastRecordId)
{
    if (history_)
        history_->setExportMark(lastRecordId);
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

bool CollectionSession::runShowsPages() const
{
    return isRunning() && qobject_cast<BrowserLane *>(laneA_.get()) &&
           controller_->input().source && controller_->input().source->showsPages;
}

bool CollectionSession::runUsesLaneB() const
{
    return runShowsPages() && controller_->input().source->twoLanes;
}

bool CollectionSession::clearRecords()
{
    if (isRunning())
        return false;
    const QString failed = QStringLiteral("清空数据失败，数据没有改动：");
    if (!isOpen())
        throw Error(failed + storeProblemText(storeProblem_));
    // The store first: the grid, the counter and the memory follow only what it did.
    try {
        intake_->flush();
    } catch (const Error &e) {
        throw Error(failed + e.message());
    }
    try {
        store_->clearAll();
    } catch (const StoreError &e) {
        throw Error(failed + storeFailureText(e));
    }
    intake_->clearAll();
    status_.setStatus(QStringLiteral("  "));
    status_.setDetail(QStringLiteral("  "));
    return true;
}

void CollectionSession::setFilters(const RecordFilters &filters)
{
    filters_ = filters;
    if (intake_)
        intake_->setFilters(filters);
}

void CollectionSession::setTencentKey(const QString &key)
{
    if (controller_)
        controller_->setTencentKey(key);
}

void CollectionSession::flush()
{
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

SourceDriver *CollectionSession::driver(int source) const
{
    for (const auto &[number, driver] : drivers_) {
        if (number == source)
            return driver.get();
    }
    return nullptr;
}

void CollectionSession::log(const QString &line)
{
    if (runLog_)
        runLog_->log(line);
}

} // namespace torvane
