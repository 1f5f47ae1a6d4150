// Batched writes into the record table, on a thread of their own.
#include "store/RecordWriter.h"

#include "common/Gbk.h"
#include "store/SqliteDb.h"

#include <iterator>
#include <utility>

namespace torvane {

namespace {

constexpr size_t kWakeBatch = 256;
constexpr size_t kRowsPerStatement = 64;

} // namespace

RecordWriter::RecordWriter(const QString &dbPath) : db_(std::make_unique<SqliteDb>(dbPath))
{
    // A second's records fit in the page cache, so a batch does not spill pages to the file
    // and its journal before it commits.
    db_->exec("PRAGMA cache_size = -16384;");
    thread_ = std::thread([this] { run(); });
}

RecordWriter::~RecordWriter()
{
    try {
        flush();
    } catch (...) {
        // What could not be committed is lost with the program; it was reported before.
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    insertOne_.reset();
    insertMany_.reset();
    if (db_->inTransaction())
        db_->execQuietly("ROLLBACK");
}

void RecordWriter::append(const StoredRecord &record)
{
    bool wake;
    {
        std::lock_guard lock(mutex_);
        if (failed_)
            return;
        queue_.push_back(record);
        // The writer thread takes records a batch at a time: it is woken once a batch has
        // gathered, by commit() or by flush(); a busy one takes the queue when it is done.
        wake = !busy_ && !syncing_ && queue_.size() == kWakeBatch;
    }
    if (wake)
        wake_.notify_one();
}

void RecordWriter::appendWrite(std::function<void(SqliteDb &)> write)
{
    std::lock_guard lock(mutex_);
    if (failed_)
        return;
    writes_.push_back(std::move(write));
}

void RecordWriter::commit()
{
    {
        std::lock_guard lock(mutex_);
        commitAsked_ = true;
        throwFailure();
    }
    wake_.notify_one();
}

void RecordWriter::askForCommit()
{
    {
        std::lock_guard lock(mutex_);
        commitAsked_ = true;
    }
    wake_.notify_one();
}

void RecordWriter::flush()
{
    waitUntil(false);
    std::lock_guard lock(mutex_);
    throwFailure();
}

void RecordWriter::waitForCommit()
{
    waitUntil(true);
}

void RecordWriter::waitUntil(bool committedIsEnough)
{
    std::unique_lock lock(mutex_);
    commitAsked_ = true;
    wake_.notify_one();
    idle_.wait(lock, [&] {
        return queue_.empty() && writes_.empty() && !busy_ && !commitAsked_ &&
               (committedIsEnough || !syncing_);
    });
}

void RecordWriter::setFailureHandler(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    failureHandler_ = std::move(handler);
}

void RecordWriter::throwFailure()
{
    if (!failure_)
        return;
    failed_ = false;
    std::rethrow_exception(std::exchange(failure_, nullptr));
}

void RecordWriter::run()
{
    std::vector<StoredRecord> batch;
    std::vector<std::function<void(SqliteDb &)>> writes;
    std::unique_lock lock(mutex_);
    // Takes the failure over under the lock: reported once. A failure of the file or the disk
    // lost the open transaction: what is queued is dropped, and so are appends until the report.
    // A refused row cost that row only: the others are written on.
    const auto report = [this](std::exception_ptr failure, bool rowOnly) {
        if (!failure_)
            failure_ = failure;
        if (!rowOnly) {
            failed_ = true;
            queue_.clear();
            writes_.clear();
        }
        if (failureHandler_)
            failureHandler_();
    };
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || commitAsked_; });
        if (queue_.empty() && !commitAsked_)
            return; // stopping
        batch.swap(queue_);
        writes.swap(writes_);
        const bool commitNow = std::exchange(commitAsked_, false);
        busy_ = true;
        lock.unlock();

        std::exception_ptr failure;
        qint64 committed = 0;
        // After a refused record the others are committed at once, so that nothing of this
        // writer is pending when the failure is reported.
        const bool usable = write(batch, failure) && writeAfter(writes, failure);
        bool rowOnly = usable && failure;
        if (usable && (commitNow || failure) && db_->inTransaction()) {
            try {
                db_->exec("COMMIT");
                committed = std::exchange(inTransaction_, 0);
            } catch (...) {
                // The transaction is lost: that is the failure to report.
                failure = std::current_exception();
                rowOnly = false;
                rollBack();
            }
        }
        batch.clear();
        writes.clear();

        lock.lock();
        busy_ = false;
        committed_ += committed;
        if (failure)
            report(failure, rowOnly);
        syncing_ = committed > 0;
        idle_.notify_all();
        if (syncing_) {
            lock.unlock();
            std::exception_ptr syncFailure;
            try {
                db_->syncJournal();
            } catch (...) {
                syncFailure = std::current_exception();
            }
            lock.lock();
            syncing_ = false;
            if (syncFailure)
                report(syncFailure, false);
            idle_.notify_all();
        }
    }
}

void RecordWriter::rollBack()
{
    if (db_->inTransaction())
        db_->execQuietly("ROLLBACK");
    inTransaction_ = 0;
}

bool RecordWriter::beginIfNeeded(std::exception_ptr &failure)
{
    try {
        if (!db_->inTransaction()) {
            inTransaction_ = 0;
            db_->exec("BEGIN");
        }
    } catch (...) {
        failure = std::current_exception();
        rollBack();
        return false;
    }
    return true;
}

bool RecordWriter::writeAfter(const std::vector<std::function<void(SqliteDb &)>> &writes,
                              std::exception_ptr &failure)
{
    if (writes.empty())
        return true;
    if (!beginIfNeeded(failure))
        return false;
    try {
        for (const auto &write : writes)
            write(*db_);
    } catch (...) {
        // Not one row: what the transaction holds goes with it.
        failure = std::current_exception();
        rollBack();
        return false;
    }
    return true;
}

bool RecordWriter::write(const std::vector<StoredRecord> &batch, std::exception_ptr &failure)
{
    if (batch.empty())
        return true;
    // True when the failure leaves the transaction usable: the row alone was refused.
    const auto rowOnly = [this](const std::exception_ptr &e) {
        try {
            std::rethrow_exception(e);
        } catch (const StoreError &error) {
            return error.refusesTheRowOnly() && db_->inTransaction();
        } catch (...) {
            return false;
        }
    };
    const auto fail = [&](std::exception_ptr e) {
        failure = e;
        rollBack();
        return false;
    };
    if (!beginIfNeeded(failure))
        return false;
    const auto insertEach = [&](size_t first, size_t rows) {
        for (size_t i = first; i < first + rows; ++i) {
            try {
                insertRows(&batch[i], 1);
                ++inTransaction_;
            } catch (...) {
                if (!rowOnly(std::current_exception()))
                    return fail(std::current_exception());
                // That record only; the rest of the batch is still written.
                if (!failure)
                    failure = std::current_exception();
            }
        }
        return true;
    };
    size_t i = 0;
    for (; i + kRowsPerStatement <= batch.size(); i += kRowsPerStatement) {
        try {
            insertRows(&batch[i], kRowsPerStatement);
            inTransaction_ += qint64(kRowsPerStatement);
        } catch (...) {
            if (!rowOnly(std::current_exception()))
                return fail(std::current_exception());
            // A refused record fails its whole statement: its rows go one by one.
            if (!insertEach(i, kRowsPerStatement))
                return false;
        }
    }
    return insertEach(i, batch.size() - i);
}

void RecordWriter::insertRows(const StoredRecord *first, size_t rows)
{
    constexpr int kColumns = 12;
    std::unique_ptr<SqliteStatement> &insert = rows == 1 ? insertOne_ : insertMany_;
    if (!insert) {
        // Many rows a statement: each statement also updates the table's id counter.
        QByteArray sql = "INSERT INTO ditudata(create_time,title,mobile,phone,qq,address,url,"
                         "city,keyword,datasource,x,y) VALUES";
        for (size_t row = 0; row < rows; ++row)
            sql += row == 0 ? "(?,?,?,?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?,?,?,?)";
        insert = std::make_unique<SqliteStatement>(db_->prepare(sql));
    }
    std::vector<QByteArray> bytes(rows * kColumns);
    int parameter = 0;
    for (const StoredRecord *r = first; r != first + rows; ++r) {
        for (const QString *field :
             {&r->createTime, &r->title, &r->mobile, &r->phone, &r->qq, &r->address, &r->url,
              &r->city, &r->keyword, &r->datasource, &r->x, &r->y}) {
            QByteArray &encoded = bytes[size_t(parameter)];
            encoded = toGbk(*field);
            insert->bindTextNoCopy(++parameter, encoded);
        }
    }
    try {
        insert->step();
    } catch (...) {
        insert->reset();
        throw;
    }
    insert->reset();
}

void visitStoredRecords(SqliteDb &db, const std::function<void(const StoredRecord &)> &visit,
                        qint64 afterId, qint64 upToId)
{
    visitStoredRecordsWithIds(
        db, [&visit](qint64, const StoredRecord &record) { visit(record); }, afterId, upToId);
}

void visitStoredRecordsWithIds(SqliteDb &db,
                               const std::function<void(qint64, const StoredRecord &)> &visit,
                               qint64 afterId, qint64 upToId)
{
    SqliteStatement query =
        db.prepare("SELECT create_time,title,mobile,phone,qq,address,url,city,keyword,"
                   "datasource,x,y,id FROM ditudata WHERE id>? AND id<=? ORDER BY id");
    query.bindInt64(1, afterId);
    query.bindInt64(2, upToId);
    StoredRecord r;
    while (query.step()) {
        readStoredRecord(query, 0, r);
        visit(query.columnInt64(kStoredRecordColumns), r);
    }
}

void readStoredRecord(const SqliteStatement &query, int firstColumn, StoredRecord &record)
{
    QString *fields[] = {&record.createTime, &record.title,      &record.mobile, &record.phone,
                         &record.qq,         &record.address,    &record.url,    &record.city,
                         &record.keyword,    &record.datasource, &record.x,      &record.y};
    int column = firstColumn;
    for (QString *field : fields)
        *field = fromGbk(query.columnBytes(column++));
}

void RecordWriter::forEachStored(const std::function<void(const StoredRecord &)> &visit,
                                 qint64 afterId)
{
    // Once flushed, the writer thread waits for the next append, which only this thread makes.
    flush();
    visitStoredRecords(*db_, visit, afterId);
}

qint64 RecordWriter::lastId()
{
    flush();
    SqliteStatement query = db_->prepare("SELECT max(id) FROM ditudata");
    return query.step() ? query.columnInt64(0) : 0;
}

qint64 RecordWriter::storedCount()
{
    flush();
    SqliteStatement query = db_->prepare("SELECT count(*) FROM ditudata");
    return query.step() ? query.columnInt64(0) : 0;
}

} // namespace torvane
