// The merge kept up with the store.
#include "session/BusinessMerge.h"

#include "common/BackgroundTask.h"
#include "common/Edition.h"
#include "merge/StoredMerge.h"
#include "sources/SourceTable.h"
#include "store/RecordWriter.h"
#include "store/SqliteDb.h"

#include <QCoreApplication>
#include <QHash>

namespace torvane {

namespace {

constexpr int kLookDelayMs = 1000;

QString failureText(const std::exception &failure)
{
    return QCoreApplication::translate("BusinessMerge", "合并结果无法更新：%1")
        .arg(QString::fromUtf8(failure.what()));
}

} // namespace

CoordinatesOfSource coordinatesOfSources()
{
    QHash<QString, SourceCoordinates> byLabel;
    for (const SourceProfile &source : sourceTable())
        byLabel.insert(sourceLabel(source, currentEdition()), source.coordinates);
    for (const SourceProfile &source : sourceTable()) {
        for (const char *label :
             {source.names.label, source.names.letterLabel, source.names.numberedLabel}) {
            const QString text = QString::fromUtf8(label);
            if (!text.isEmpty() && !byLabel.contains(text))
                byLabel.insert(text, source.coordinates);
        }
    }
    return [byLabel](const QString &label) { return byLabel.value(label); };
}

BusinessMerge::BusinessMerge(QString storePath, RecordWriter &writer, CoordinatesOfSource sources,
                             QObject *parent)
    : QObject(parent), storePath_(std::move(storePath)), writer_(writer),
      sources_(std::move(sources)), reading_(std::make_unique<BackgroundTask>())
{
    lookTimer_.setSingleShot(true);
    lookTimer_.setInterval(kLookDelayMs);
    connect(&lookTimer_, &QTimer::timeout, this, &BusinessMerge::look);
    connect(reading_.get(), &BackgroundTask::finished, this, [this] {
        if (!reading_->error().isEmpty())
            Q_EMIT failed(QCoreApplication::translate("BusinessMerge", "合并结果无法读取：%1")
                              .arg(reading_->error()));
        Q_EMIT busyChanged(false);
        if (std::exchange(rebuildAsked_, false))
            startReading(true);
    });
}

BusinessMerge::~BusinessMerge() = default;

bool BusinessMerge::isBusy() const
{
    return reading_->isRunning();
}

void BusinessMerge::open()
{
    startReading(false);
}

void BusinessMerge::rebuild()
{
    if (reading_->isRunning()) {
        rebuildAsked_ = true;
        return;
    }
    startReading(true);
}

void BusinessMerge::startReading(bool afresh)
{
    const QString path = storePath_;
    const CoordinatesOfSource sources = sources_;
    const quint64 generation = ++generation_;
    const bool started = reading_->start(
        [this, path, sources, afresh, generation](BackgroundTask &task, std::stop_token stop) {
            SqliteDb db(path, SqliteDb::Mode::ReadWrite);
            std::shared_ptr<BusinessMerger> merger = readMerge(db, sources, afresh, stop);
            if (!merger)
                return;
            // Written here, a step at a time, before the merger is handed over: what the main
            // thread writes of it afterwards always comes later.
            writeMergeInSteps(db, *merger, afresh, stop);
            if (stop.stop_requested())
                return;
            task.post([this, merger, generation]() mutable {
                // A clearing since: what was read is gone.
                if (generation != generation_)
                    return;
                // The merger is handed over whole; nothing on the worker holds it any more.
                take(std::make_unique<BusinessMerger>(std::move(*merger)));
            });
        });
    if (started)
        Q_EMIT busyChanged(true);
}

void BusinessMerge::bringUpToDate()
{
    // What a reading in the background would bring is read here instead.
    if (reading_->isRunning()) {
        reading_->requestStop();
        ++generation_;
    }
    SqliteDb &db = reader();
    if (!merger_)
        merger_ = readMerge(db, sources_, false);
    while (mergeNewRecords(db, *merger_, sources_, kRecordsPerLook) > 0) {
    }
    writeChanges();
    writer_.flush();
}

void BusinessMerge::take(std::unique_ptr<BusinessMerger> merger)
{
    merger_ = std::move(merger);
    Q_EMIT changed();
    look();
}

SqliteDb &BusinessMerge::reader()
{
    if (!reader_)
        reader_ = std::make_unique<SqliteDb>(storePath_, SqliteDb::Mode::ReadOnly);
    return *reader_;
}

void BusinessMerge::recordsMayHaveCome()
{
    if (!lookTimer_.isActive())
        lookTimer_.start();
}

void BusinessMerge::lookNow()
{
    lookTimer_.stop();
    look();
}

void BusinessMerge::look()
{
    if (!merger_)
        return;
    try {
        const qint64 taken = mergeNewRecords(reader(), *merger_, sources_, kRecordsPerLook);
        writeChanges();
        // More are waiting: the next batch after the events that came meanwhile.
        if (taken >= kRecordsPerLook)
            QTimer::singleShot(0, this, &BusinessMerge::look);
    } catch (const std::exception &failure) {
        reader_.reset();
        Q_EMIT failed(failureText(failure));
    }
}

void BusinessMerge::writeChanges()
{
    if (!merger_)
        return;
    if (auto write = takeMergeWrite(*merger_)) {
        writer_.appendWrite(std::move(write));
        writer_.askForCommit();
        Q_EMIT changed();
    }
}

void BusinessMerge::cleared()
{
    lookTimer_.stop();
    reading_->requestStop();
    ++generation_;
    merger_ = std::make_unique<BusinessMerger>();
    Q_EMIT changed();
}

void BusinessMerge::decide(qint64 first, qint64 second, PairDecision decision)
{
    if (merger_)
        merger_->decide(first, second, decision);
    writer_.appendWrite(decisionWrite(first, second, decision));
    if (merger_) {
        if (auto write = takeMergeWrite(*merger_))
            writer_.appendWrite(std::move(write));
    }
    writer_.askForCommit();
    Q_EMIT changed();
}

std::vector<std::pair<qint64, qint64>> BusinessMerge::possiblePairs() const
{
    return merger_ ? merger_->possiblePairs() : std::vector<std::pair<qint64, qint64>>{};
}

} // namespace torvane
