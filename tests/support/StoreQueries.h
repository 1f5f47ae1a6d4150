// Reading a store the way a test checks it: on a read-only connection of its own.
#pragma once

#include "common/Gbk.h"
#include "store/SqliteDb.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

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

// The stored records by their source column, each as its fields joined by '|', sorted. Throws
// StoreError.
inline std::map<QString, QStringList> storedBySource(const QString &path)
{
    std::map<QString, QStringList> records;
    SqliteDb db(path, SqliteDb::Mode::ReadOnly);
    SqliteStatement query = db.prepare(
        "SELECT datasource, title, mobile, phone, address, city, keyword, x, y FROM ditudata");
    while (query.step()) {
        QStringList fields;
        for (int column = 1; column < 9; ++column)
            fields.append(fromGbk(query.columnBytes(column)));
        records[fromGbk(query.columnBytes(0))].append(fields.join(u'|'));
    }
    for (auto &[source, list] : records)
        list.sort();
    return records;
}

} // namespace torvane::test
