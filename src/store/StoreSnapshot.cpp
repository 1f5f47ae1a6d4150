// A read-only view of the record table.
#include "store/StoreSnapshot.h"

#include "store/BusinessTables.h"
#include "store/SqliteDb.h"

namespace torvane {

StoreSnapshot::StoreSnapshot(const QString &dbPath, qint64 afterId, qint64 upToId)
    : db_(std::make_unique<SqliteDb>(dbPath, SqliteDb::Mode::ReadOnly)), afterId_(afterId),
      upToId_(upToId)
{
    db_->exec("BEGIN");
    // The first read fixes the moment the transaction sees.
    SqliteStatement count = db_->prepare("SELECT count(*), (SELECT max(id) FROM ditudata) FROM "
                                         "ditudata WHERE id>? AND id<=?");
    count.bindInt64(1, afterId_);
    count.bindInt64(2, upToId_);
    if (count.step()) {
        count_ = count.columnInt64(0);
        lastId_ = count.columnInt64(1);
    }
}

StoreSnapshot::~StoreSnapshot()
{
    db_->execQuietly("ROLLBACK");
}

void StoreSnapshot::forEachRecord(const std::function<void(const StoredRecord &)> &visit)
{
    visitStoredRecords(*db_, visit, afterId_, upToId_);
}

void StoreSnapshot::forEachRecordByBusiness(
    const std::function<void(qint64 id, qint64 business, const StoredRecord &)> &visit)
{
    visitRecordsByBusiness(*db_, visit);
}

std::optional<StoredRecord> StoreSnapshot::recordWithId(qint64 id)
{
    std::optional<StoredRecord> found;
    visitStoredRecords(
        *db_, [&found](const StoredRecord &record) { found = record; }, id - 1, id);
    return found;
}

qint64 StoreSnapshot::businessCount()
{
    SqliteStatement count =
        db_->prepare("SELECT count(DISTINCT coalesce(b.business, d.id)) FROM ditudata d LEFT JOIN "
                     "torvane_businesses b ON b.record = d.id");
    return count.step() ? count.columnInt64(0) : 0;
}

} // namespace torvane
