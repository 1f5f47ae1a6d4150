// Reading a store the way a test checks it: on a read-only connection of its own.
#pragma once

#include "store/SqliteDb.h"

#include <QByteArray>
#include <QString>

namespace torvane::test {

// The first value the query gives; empty when it gives no row. Throws StoreError.
inline QByteArray queryText(const QString &path, const QByteArray &sql)
{
    SqliteDb db(path, SqliteDb::Mode::ReadOnly);
    SqliteStatement query = db.prepare(sql);
    return query.step() ? query.columnBytes(0) : QByteArray();
}

// The number of records in the store's record table. Throws StoreError.
inline qint64 storedCount(const QString &path)
{
    return queryText(path, "SELECT count(*) FROM ditudata").toLongLong();
}

} // namespace torvane::test
