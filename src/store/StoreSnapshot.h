// A read-only view of the record table as it was at one moment, for an export.
#pragma once

#include "store/RecordWriter.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace torvane {

class SqliteDb;

// Opens the store for reading only and holds one read transaction for its life: every query
// sees the records as they were when the view was made. In WAL mode the view neither waits for
// nor holds up the writes of a run, a clearing or a task claim. Never creates or changes the
// file. Used on one thread at a time.
class StoreSnapshot {
public:
    // Throws StoreError when the store cannot be opened or read.
    // With afterId, the view holds only the records stored after the record of that id; with
    // upToId, none stored after that one.
    explicit StoreSnapshot(const QString &dbPath, qint64 afterId = 0,
                           qint64 upToId = kLastRecordId);
    ~StoreSnapshot();
    StoreSnapshot(const StoreSnapshot &) = delete;
    StoreSnapshot &operator=(const StoreSnapshot &) = delete;

    // The number of records in the view.
    qint64 recordCount() const { return count_; }
    // The id of the newest record of the whole table, 0 when it is empty.
    qint64 lastId() const { return lastId_; }
    // Every record of the view in the order it was accepted.
    void forEachRecord(const std::function<void(const StoredRecord &)> &visit);
    // Every record of the whole table with its business, business by business (see
    // visitRecordsByBusiness), and the number of businesses.
    void forEachRecordByBusiness(
        const std::function<void(qint64 id, qint64 business, const StoredRecord &)> &visit);
    qint64 businessCount();
    // The record of that id, when the table holds it.
    std::optional<StoredRecord> recordWithId(qint64 id);

private:
    std::unique_ptr<SqliteDb> db_;
    qint64 afterId_ = 0;
    qint64 upToId_ = kLastRecordId;
    qint64 count_ = 0;
    qint64 lastId_ = 0;
};

} // namespace torvane
