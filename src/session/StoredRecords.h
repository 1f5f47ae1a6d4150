// The records the store keeps, as exports read them: a snapshot for each export (every record,
// or only those stored since the last export that finished), and the mark a finished export
// leaves. Windows and the command line read the store only through this.
#pragma once

#include "export/ExportWriters.h"
#include "merge/MergedBusiness.h"

#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace torvane {

class StoreSnapshot;

// The records of the store as they were when the snapshot was made, however long the export
// takes and whatever a run writes meanwhile. Used on the thread that made it.
class ExportSnapshot {
public:
    ~ExportSnapshot();
    ExportSnapshot(const ExportSnapshot &) = delete;
    ExportSnapshot &operator=(const ExportSnapshot &) = delete;

    // The records of the view; for merged rows, the businesses.
    qint64 recordCount() const;
    // One row a business (see MergedBusiness), written with ExportOptions::wgs84Columns.
    bool mergedRows() const { return merged_; }
    // The id of the newest record the store held at the snapshot, 0 when it held none.
    qint64 lastId() const;
    // The records in the order they were accepted; the snapshot must outlive the source.
    RecordSource records();

private:
    friend class StoredRecords;
    explicit ExportSnapshot(std::unique_ptr<StoreSnapshot> snapshot);
    ExportSnapshot(std::unique_ptr<StoreSnapshot> snapshot, CoordinatesOfSource sources);
    std::unique_ptr<StoreSnapshot> snapshot_;
    bool merged_ = false;
    CoordinatesOfSource sources_;
    qint64 businesses_ = 0;
};

class StoredRecords {
public:
    explicit StoredRecords(QString storePath) : storePath_(std::move(storePath)) {}

    // A snapshot for one export of that format, made on the calling thread (the export's own):
    // every record, or only those stored after the mark of the last export of the format that
    // finished. Throws StoreError.
    std::unique_ptr<ExportSnapshot> snapshot(ExportFormat format, bool onlyNew) const;
    // A snapshot of the records stored after the record of that id (and, with upToId, none
    // after that one). Throws StoreError.
    std::unique_ptr<ExportSnapshot>
    snapshotAfter(qint64 afterId, qint64 upToId = std::numeric_limits<qint64>::max()) const;
    // A snapshot of every business the merge has found: one row each. Throws StoreError.
    std::unique_ptr<ExportSnapshot> mergedSnapshot() const;
    // Every business the merge has found, in the order of their first record (any thread).
    // Throws StoreError.
    void forEachMergedBusiness(const std::function<void(const MergedBusiness &)> &visit) const;
    // The stored records of those ids that are there, in the order of the ids asked.
    std::vector<std::pair<qint64, StoredRecord>>
    recordsWithIds(const std::vector<qint64> &ids) const;
    // The newest record the last finished export of that format held, 0 for none.
    qint64 exportMark(ExportFormat format) const;
    // An export of that format finished that wrote the records up to that one: the next export
    // of only the new records in that format starts after it. Throws StoreError.
    void markExported(ExportFormat format, qint64 lastRecordId) const;

private:
    QString storePath_;
};

} // namespace torvane
