// The intake of every collected record: clean-up, filters, de-duplication, the grid and the store.
#pragma once

#include "collection/DedupIndex.h"
#include "collection/Record.h"
#include "collection/ResultModel.h"
#include "collection/RunRequest.h"
#include "collection/Task.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <exception>
#include <functional>
#include <optional>

namespace torvane {

class Clock;
class RecordWriter;
class SourceDriver;
class StatusBoard;
struct RunInput;

// The source a record comes from, in a run of several: its label (the record's source column)
// and its driver (its clean-up of records), kept by the caller while records may come.
struct RecordOrigin {
    QString label;
    const SourceDriver *driver = nullptr;
};

class RecordIntake : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxGridRows = 5000;

    RecordIntake(ResultModel &grid, StatusBoard &status, const Clock &clock, RecordWriter *writer,
                 QObject *parent = nullptr);
    ~RecordIntake() override;

    void setLog(std::function<void(const QString &)> log) { log_ = std::move(log); }

    // A run starts: its input (exclusion words, source label) and its source's driver (its
    // clean-up of records), both kept by the caller for as long as records may come. Also
    // starts the run's rejection counts afresh. `bySource`: a record is a duplicate only of
    // records of its own source (a run of several sources keeps what each one found).
    void beginRun(const RunInput *input, const SourceDriver *driver, bool bySource = false);
    // The filters for the records from now on.
    void setFilters(const RecordFilters &filters) { filters_ = filters; }
    const RecordFilters &filters() const { return filters_; }

    // Cleans, filters and de-duplicates the record; keeps it in the grid and the store. Nothing
    // is kept once a write has failed, until the failure is reported (storeFailed).
    // `from` is the task that found it (none: a record of no task); `origin` its source, when
    // not the run's.
    void offer(const Record &record, TaskId from = kNoTask, const RecordOrigin *origin = nullptr);
    // Told what became of every record offered with its task: accepted (no reason) or turned
    // away for a reason (a Rejection). Records dropped after a failed write are not told.
    void setOutcomeHandler(std::function<void(TaskId, std::optional<int>)> handler)
    {
        outcome_ = std::move(handler);
    }

    // Why records of the current run were turned away, and how often.
    enum Rejection {
        NoContact,
        ChinesePhone,
        EmptyTitle,
        TitleExcluded,
        AddressExcluded,
        LandlineOnly,
        Duplicate,
        RejectionKinds
    };
    qint64 rejections(Rejection why) const { return rejections_[size_t(why)]; }

    // Empties the grid when it holds kMaxGridRows rows; the success counter goes on.
    void trimGridIfFull();
    // The clearing by the user, once the store is empty: grid, counter and de-duplication
    // memory.
    void clearAll();
    // Commits the records not yet committed to the store and waits for it. A failed write is
    // reported as an Error with the text to show (the counter then says what was kept).
    void flush();
    // De-duplicates against exactly the records the store holds (from earlier sessions too);
    // their number. Throws StoreError when they cannot be read.
    qint64 loadKeptRecords();

    // Benchmarks only: compare against the grid's rows one by one, as a grid-only intake would.
    void setGridScanBaseline(bool on) { gridScanBaseline_ = on; }

    int rowCount() const { return rowCount_; }
    // The records accepted since the clearing (or the start). Counted at acceptance, when the
    // store has them within a second; after a failed write, what the store took.
    qint64 successCount() const { return successCount_; }

Q_SIGNALS:
    void successCountChanged(qint64 count);
    // The store refused a write (reported once, at once): the text to show. The counter and the
    // de-duplication memory were set back to what the store holds; the lost records stay in the
    // grid.
    void storeFailed(const QString &message);

private:
    void take(const Record &record);
    // Turned away for a word of the exclusion boxes (counted and said).
    bool excluded(const QString &title, const QString &trimmedTitle, const QString &address);
    // The phone text as the mobile numbers it holds and the rest.
    struct Phones {
        QString mobile; // each followed by a blank
        QString remainder;
    };
    Phones splitPhones(QString phoneText) const;
    void countRejection(Rejection why);
    void accept(const Record &record, const QString &mobile, const QString &remainder);
    // Asks the writer to commit; reports a failed write.
    void commitSoon();
    // Sets the counter and the memory back to what the store holds; the text to show.
    QString takeStoreFailure(const std::exception &failure);
    // The records kept so far, each under its source's label, for a run of several sources.
    void loadKeptRecordsBySource();
    // The source column of the record being taken in.
    QString sourceLabel() const;
    bool duplicateInGrid(bool phoneMode, const QString &title, const QString &address,
                         const QString &mobile, const QString &remainder) const;

    const RunInput *input_ = nullptr;
    const SourceDriver *driver_ = nullptr;
    RecordFilters filters_;
    ResultModel &grid_;
    StatusBoard &status_;
    const Clock &clock_;
    RecordWriter *writer_;
    DedupIndex dedup_;
    // The same by source label; made (from the store) when a run of several sources begins,
    // and kept up from then on.
    QHash<QString, DedupIndex> bySource_;
    bool bySourceKept_ = false;
    bool dedupBySource_ = false;
    const RecordOrigin *origin_ = nullptr; // while a record with its origin is taken in
    QTimer flushTimer_;
    std::function<void(const QString &)> log_;
    std::function<void(TaskId, std::optional<int>)> outcome_;
    TaskId offeringTask_ = kNoTask; // while a record with its task is taken in
    int rowCount_ = 0;
    qint64 successCount_ = 0;
    qint64 committedBefore_ = 0; // the writer's committed count at the clearing
    std::array<qint64, RejectionKinds> rejections_{};
    bool gridScanBaseline_ = false;
    // The creation time text of the last stored record, and its second.
    qint64 stampSecond_ = -1;
    QString stamp_;
};

} // namespace torvane
