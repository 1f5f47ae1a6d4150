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
#include "sources/SourceTable.h"
#include "sources/browser/BrowserLane.h"
#include "sources/browser/ScriptText.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"

#include <QDir>
#include <QFileInfo>

namespace torvane {

SessionPaths SessionPaths::standard()
{
    return {TaskStore::defaultPath(), QDir::currentPath(), QString()};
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
    // The drivers use the controller and the lanes; the controller the intake; the intake
    // commits what is pending through the writer.
    drivers_.clear();
    controller_.reset();
    laneA_.reset();
    laneB_.reset();
    intake_.reset();
}

QString CollectionSession::divisionFile() const
{
    return QDir(paths_.dataFolder).filePath(QString::fromLatin1(kDivisionFileName));
}

void CollectionSession::open()
{
    if (paths_.dataFolder.isEmpty())
        paths_.dataFolder = dataFolder();
    if (!QFileInfo::exists(divisionFile()))
        extractResourceToFile(QStringLiteral("cityarea"), QStringLiteral("prd"), divisionFile());

    store_ = std::make_unique<TaskStore>(paths_.storePath);
    store_->createTables();
    settings_ = std::make_unique<AppSettings>(paths_.workingDirectory);
    runLog_ = std::make_unique<RunLog>(paths_.dataFolder);
    writer_ = std::make_unique<RecordWriter>(paths_.storePath);
    store_->setBeforeWrite([this] { writer_->flush(); });

    intake_ = std::make_unique<RecordIntake>(*grid_, status_, clock_, writer_.get());
    intake_->setLog([this](const QString &line) { log(line); });
    connect(intake_.get(), &RecordIntake::successCountChanged, this,
            &CollectionSession::acceptedCountChanged);
    connect(intake_.get(), &RecordIntake::storeFailed, this, &CollectionSession::problem);

    const QString libraryFile =
        QDir(paths_.workingDirectory).filePath(QStringLiteral("libs/jqlite"));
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
    connect(controller_.get(), &RunController::runningChanged, this,
            &CollectionSession::runningChanged);
    connect(controller_.get(), &RunController::progressChanged, this,
            &CollectionSession::progressChanged);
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

    const qint64 kept = intake_->loadKeptRecords();
    if (kept > 0)
        status_.setDetail(QStringLiteral("已保留上次采集的 %1 条数据：“导出数据”可以导出，"
                                         "“清空数据”可以删除。")
                              .arg(kept));
}

StartResult CollectionSession::start(const RunRequest &request)
{
    return controller_->start(request);
}

void CollectionSession::stop()
{
    controller_->stop();
}

bool CollectionSession::isRunning() const
{
    return controller_ && controller_->isRunning();
}

bool CollectionSession::clearRecords()
{
    if (isRunning())
        return false;
    intake_->clearAll();
    status_.setStatus(QStringLiteral("  "));
    status_.setDetail(QStringLiteral("  "));
    store_->clearAll();
    return true;
}

void CollectionSession::setFilters(const RecordFilters &filters)
{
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
