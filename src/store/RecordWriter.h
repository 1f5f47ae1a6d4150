// Writes accepted records into the store's record table in batches, on a connection of its own.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace torvane {

class SqliteDb;
class SqliteStatement;

// One row of the record table, without its id.
struct StoredRecord {
    QString createTime; // local time, "YYYY-MM-DD HH:MM:SS"
    QString title;
    QString mobile; // the mobile numbers, separated by blanks
    QString phone;  // the rest of the phone text
    QString qq;
    QString address;
    QString url;
    QString city;
    QString keyword;
    QString datasource;
    QString x;
    QString y;
};

// Appends go into an open transaction that flush() commits; a crash loses at most what was
// appended since the last flush. The table must exist (DBconn::initDB).
class RecordWriter {
public:
    explicit RecordWriter(const QString &dbPath);
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    void append(const StoredRecord &record);
    // Commits what was appended; nothing happens when nothing is pending.
    void flush();
    int pending() const { return pending_; }

    // Every stored record in the order it was accepted (pending ones are committed first);
    // with afterId, only those stored after the record of that id.
    void forEachStored(const std::function<void(const StoredRecord &)> &visit, qint64 afterId = 0);
    // The id of the newest stored record, 0 when there is none.
    qint64 lastId();
    qint64 storedCount();

private:
    void close() noexcept;

    std::unique_ptr<SqliteDb> db_;
    std::unique_ptr<SqliteStatement> insert_;
    int pending_ = 0;
};

} // namespace torvane
