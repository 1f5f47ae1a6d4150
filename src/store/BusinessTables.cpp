// The merge's tables in the store.
#include "store/BusinessTables.h"

#include "store/SqliteDb.h"

namespace torvane {

void createBusinessTablesIn(SqliteDb &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS torvane_businesses (record INTEGER PRIMARY KEY, "
            "business INTEGER NOT NULL);");
    db.exec("CREATE INDEX IF NOT EXISTS torvane_businesses_by_business ON "
            "torvane_businesses(business, record);");
    db.exec("CREATE TABLE IF NOT EXISTS torvane_record_pairs (first INTEGER NOT NULL, second "
            "INTEGER NOT NULL, state INTEGER NOT NULL, PRIMARY KEY (first, second));");
}

void clearBusinessTablesIn(SqliteDb &db)
{
    db.exec("DELETE FROM torvane_businesses");
    db.exec("DELETE FROM torvane_record_pairs");
}

void writeBusinessesIn(SqliteDb &db, const std::vector<std::pair<qint64, qint64>> &rows)
{
    SqliteStatement insert =
        db.prepare("INSERT OR REPLACE INTO torvane_businesses(record, business) VALUES (?, ?)");
    for (const auto &[record, business] : rows) {
        insert.bindInt64(1, record);
        insert.bindInt64(2, business);
        insert.step();
        insert.reset();
    }
}

std::vector<std::pair<qint64, qint64>> readBusinessesIn(SqliteDb &db)
{
    std::vector<std::pair<qint64, qint64>> rows;
    SqliteStatement query =
        db.prepare("SELECT record, business FROM torvane_businesses ORDER BY record");
    while (query.step())
        rows.emplace_back(query.columnInt64(0), query.columnInt64(1));
    return rows;
}

void writePairsIn(SqliteDb &db, const std::vector<StoredPair> &pairs, bool replacePossible)
{
    if (replacePossible)
        db.exec("DELETE FROM torvane_record_pairs WHERE state = 0");
    SqliteStatement keep = db.prepare(
        "INSERT OR IGNORE INTO torvane_record_pairs(first, second, state) VALUES (?, ?, 0)");
    SqliteStatement decide = db.prepare(
        "INSERT OR REPLACE INTO torvane_record_pairs(first, second, state) VALUES (?, ?, ?)");
    for (const StoredPair &pair : pairs) {
        SqliteStatement &statement = pair.state == StoredPairState::Possible ? keep : decide;
        statement.bindInt64(1, pair.first);
        statement.bindInt64(2, pair.second);
        if (pair.state != StoredPairState::Possible)
            statement.bindInt64(3, int(pair.state));
        statement.step();
        statement.reset();
    }
}

std::vector<StoredPair> readPairsIn(SqliteDb &db)
{
    std::vector<StoredPair> pairs;
    SqliteStatement query =
        db.prepare("SELECT first, second, state FROM torvane_record_pairs ORDER BY first, second");
    while (query.step()) {
        const qint64 state = query.columnInt64(2);
        if (state < 0 || state > 2)
            continue;
        pairs.push_back({query.columnInt64(0), query.columnInt64(1), StoredPairState(int(state))});
    }
    return pairs;
}

void visitRecordsByBusiness(
    SqliteDb &db,
    const std::function<void(qint64 id, qint64 business, const StoredRecord &)> &visit)
{
    SqliteStatement query = db.prepare(
        "SELECT d.id, coalesce(b.business, d.id) AS business, create_time, title, mobile, phone, "
        "qq, address, url, city, keyword, datasource, x, y FROM ditudata d LEFT JOIN "
        "torvane_businesses b ON b.record = d.id ORDER BY business, d.id");
    StoredRecord r;
    while (query.step()) {
        readStoredRecord(query, 2, r);
        visit(query.columnInt64(0), query.columnInt64(1), r);
    }
}

} // namespace torvane
