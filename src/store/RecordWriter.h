// Writes accepted records into the store's record table in batches, on a connection of its own.
#pragma once

#include <QString>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// Appends are written by a thread of the writer's own, into an open transaction that commit()
// or flush() ends; a crash loses at most what was appended since the last commit. The caller's
// thread never waits for the disk except in flush() and the queries. One thread (the owner's)
// calls the methods. The table must exist (TaskStore::createTables).
class RecordWriter {
public:
    explicit RecordWriter(const QString &dbPath);
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Queues the record; it is written within a batch of records or at the next commit().
    void append(const StoredRecord &record);
    // Has what was appended committed soon, without waiting for it. Throws the StoreError of a
    // write that failed since the last report (the other records are kept).
    void commit();
    // Commits what was appended and returns once it is on disk. Throws like commit().
    void flush();

    // Every stored record in the order it was accepted (pending ones are committed first);
    // with afterId, only those stored after the record of that id.
    void forEachStored(const std::function<void(const StoredRecord &)> &visit, qint64 afterId = 0);
    // The id of the newest stored record, 0 when there is none.
    qint64 lastId();
    qint64 storedCount();

private:
    void run();
    void write(const std::vector<StoredRecord> &batch);
    void insertRows(const StoredRecord *first, size_t rows);
    void throwFailure();

    std::unique_ptr<SqliteDb> db_;
    // Writer thread only: the insert statements of one row and of many, by row count.
    std::unique_ptr<SqliteStatement> insertOne_;
    std::unique_ptr<SqliteStatement> insertMany_;

    std::mutex mutex_;
    std::condition_variable wake_; // work for the writer thread
    std::condition_variable idle_; // the writer thread has done what it was given
    std::vector<StoredRecord> queue_;
    bool commitAsked_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace torvane
