// A read-only view of the record table.
#include "store/StoreSnapshot.h"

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

} // namespace torvane
