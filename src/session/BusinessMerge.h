// The merge of the store's records into businesses, kept up as a run stores records: read back
// (or made anew) in the background when the session opens, which writes what it found in short
// transactions of its own, then fed the records stored since, a batch at a time, on the main
// thread, whose changes the record writer writes in the transactions of the records.
#pragma once

#include "merge/BusinessMerger.h"
#include "merge/MergedBusiness.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace torvane {

class BackgroundTask;
class RecordWriter;
class SqliteDb;

// How the records of each source give their coordinates, by the label the source writes into
// them (this edition's labels first, then those of the other editions).
CoordinatesOfSource coordinatesOfSources();

class BusinessMerge : public QObject {
    Q_OBJECT
public:
    // The most records one look takes in: the main thread stays free for the run.
    static constexpr qint64 kRecordsPerLook = 1000;

    BusinessMerge(QString storePath, RecordWriter &writer, CoordinatesOfSource sources,
                  QObject *parent = nullptr);
    ~BusinessMerge() override;

    // Reads the kept merge (and matches the records stored since) in the background.
    void open();
    // Matches every record anew in the background ("重新合并"); the user's decisions stay.
    void rebuild();
    // Reads and matches at once, on this thread (the command line).
    void bringUpToDate();
    // The merge is read and follows the store.
    bool isReady() const { return merger_ != nullptr; }
    bool isBusy() const;
    // The newest record the merge has taken in, 0 before it is read.
    qint64 lastRecord() const { return merger_ ? merger_->lastRecord() : 0; }
    // Records may have been stored: looks for them within a second.
    void recordsMayHaveCome();
    // Takes in what the store holds now (a run has ended).
    void lookNow();
    // The records were cleared: so is the merge.
    void cleared();

    void decide(qint64 first, qint64 second, PairDecision decision);
    // The possible duplicates the user has not decided on, smaller id first.
    std::vector<std::pair<qint64, qint64>> possiblePairs() const;

Q_SIGNALS:
    // Businesses changed (and are written): a view of them reads them again.
    void changed();
    void busyChanged(bool busy);
    // Reading or writing the merge failed: the text to show.
    void failed(const QString &message);

private:
    void startReading(bool afresh);
    void take(std::unique_ptr<BusinessMerger> merger);
    void look();
    void writeChanges();
    SqliteDb &reader();

    QString storePath_;
    RecordWriter &writer_;
    CoordinatesOfSource sources_;
    std::unique_ptr<BusinessMerger> merger_;
    std::unique_ptr<BackgroundTask> reading_;
    std::unique_ptr<SqliteDb> reader_;
    QTimer lookTimer_;
    bool rebuildAsked_ = false;
    quint64 generation_ = 0; // bumped by a clearing and by every reading
};

} // namespace torvane
