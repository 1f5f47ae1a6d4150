// Writes accepted records into the store's record table in batches, on a connection of its own.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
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

// The ids of records no id is past.
inline constexpr qint64 kLastRecordId = std::numeric_limits<qint64>::max();

// Every record of the table on that connection, in the order the records were accepted; with
// afterId, only those stored after the record of that id, and with upToId, none after that one.
void visitStoredRecords(SqliteDb &db, const std::function<void(const StoredRecord &)> &visit,
                        qint64 afterId = 0, qint64 upToId = kLastRecordId);
// The record's columns as a query selects them from `firstColumn` on (create_time, title,
// mobile, phone, qq, address, url, city, keyword, datasource, x, y), read into `record`.
inline constexpr int kStoredRecordColumns = 12;
void readStoredRecord(const SqliteStatement &query, int firstColumn, StoredRecord &record);
// The same, with each record's id.
void visitStoredRecordsWithIds(SqliteDb &db,
                               const std::function<void(qint64, const StoredRecord &)> &visit,
                               qint64 afterId = 0, qint64 upToId = kLastRecordId);

// Appends are written by a thread of the writer's own, into an open transaction that commit()
// or flush() ends; after the commit the thread has the system write the log to the disk. A
// crash of the program loses at most what was appended since the last commit, a power cut at
// most what was committed since the last of those writes. The caller's thread never waits for
// the disk except in flush() and the queries. One thread (the owner's) calls the methods, except
// where a method says otherwise. The table must exist (prepareStore, TaskStore::createTables).
//
// A failed write: a record that its statement refuses is left out and the others, queued
// before or after it, are kept; a failure of the file or the disk (full, read-only, an I/O
// error) rolls the open transaction back, its records are lost with the ones still queued, and
// appends are dropped until the failure is reported. Either way the failure is reported once, by
// the next commit() or flush(); committedCount() always tells how many records this writer has
// put into the table.
class RecordWriter {
public:
    explicit RecordWriter(const QString &dbPath);
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Queues the record; it is written within a batch of records or at the next commit(). Dropped
    // while a failure of the file or the disk is waiting to be reported.
    void append(const StoredRecord &record);
    // Queues a write of another table that goes into the transaction of the records appended
    // before it, after them; so what it says about those records is never committed without
    // them. It runs on the writer's thread. Its failure counts as one of the file or the disk.
    // Dropped like an append.
    void appendWrite(std::function<void(SqliteDb &)> write);
    // Has what was appended committed soon, without waiting for it. Throws the StoreError of a
    // write that failed since the last report.
    void commit();
    // Has what was appended committed soon, leaving a failure for the next commit() or flush()
    // of the one who reports it.
    void askForCommit();
    // Commits what was appended and returns once it is on disk. Throws like commit().
    void flush();
    // Commits what was appended and returns once it is committed, so that another connection
    // can write without waiting for this one; a failure waits for the next commit() or flush().
    void waitForCommit();

    // A failure of the file or the disk is waiting to be reported by commit() or flush(): what
    // is appended now would be dropped. Any thread.
    bool failed() const { return failed_.load(); }
    // The records this writer has committed since it was made. Any thread.
    qint64 committedCount() const { return committed_.load(); }
    // Called on the writer's thread, at once, when a write fails; it must not call the writer.
    // The writer holds a lock meanwhile, so that the handler is not called any more once
    // setFailureHandler({}) has returned.
    void setFailureHandler(std::function<void()> handler);

    // Every stored record in the order it was accepted (pending ones are committed first);
    // with afterId, only those stored after the record of that id.
    void forEachStored(const std::function<void(const StoredRecord &)> &visit, qint64 afterId = 0);
    // The id of the newest stored record, 0 when there is none.
    qint64 lastId();
    qint64 storedCount();

private:
    void run();
    // Writes the batch into the open transaction (beginning one); false after a failure of the
    // file or the disk, which rolled the transaction back.
    bool write(const std::vector<StoredRecord> &batch, std::exception_ptr &failure);
    bool writeAfter(const std::vector<std::function<void(SqliteDb &)>> &writes,
                    std::exception_ptr &failure);
    bool beginIfNeeded(std::exception_ptr &failure);
    void insertRows(const StoredRecord *first, size_t rows);
    void rollBack();
    void throwFailure();
    void waitUntil(bool committedIsEnough);

    std::unique_ptr<SqliteDb> db_;
    // Writer thread only: the insert statements of one row and of many, by row count, and the
    // records written into the open transaction.
    std::unique_ptr<SqliteStatement> insertOne_;
    std::unique_ptr<SqliteStatement> insertMany_;
    qint64 inTransaction_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_; // work for the writer thread
    std::condition_variable idle_; // the writer thread has done what it was given
    std::vector<StoredRecord> queue_;
    std::vector<std::function<void(SqliteDb &)>> writes_;
    bool commitAsked_ = false;
    bool busy_ = false;    // writing or committing
    bool syncing_ = false; // writing the log to the disk after a commit
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
    std::atomic<qint64> committed_{0};
    std::function<void()> failureHandler_;
    std::thread thread_;
};

} // namespace torvane
