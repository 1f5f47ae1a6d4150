// A read-only view of the record table.
#include "store/StoreSnapshot.h"

#include "store/SqliteDb.h"

namespace torvane {

StoreSnapshot::StoreSnapshot(const QString &dbPath)
    : db_(std::make_unique<SqliteDb>(dbPath, SqliteDb::Mode::ReadOnly))
{
    db_->exec("BEGIN");
    // The first read fixes the moment the transaction sees.
    SqliteStatement count = db_->prepare("SELECT count(*) FROM ditudata");
    count_ = count.step() ? count.columnInt64(0) : 0;
}

StoreSnapshot::~StoreSnapshot()
{
    db_->execQuietly("ROLLBACK");
}

void StoreSnapshot::forEachRecord(const std::function<void(const StoredRecord &)> &visit)
{
    visitStoredRecords(*db_, visit);
}

} // namespace torvane
