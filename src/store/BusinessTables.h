// The store's tables of the merge: which business each record belongs to, and the pairs of
// records that may be one business, with what the user decided about them. The record table
// itself stays as it is; a business is named by the id of its first record.
#pragma once

#include "store/RecordWriter.h"

#include <functional>
#include <utility>
#include <vector>

namespace torvane {

class SqliteDb;

// What is known of a pair of records.
enum class StoredPairState : int { Possible = 0, Merged = 1, NotSame = 2 };

struct StoredPair {
    qint64 first = 0; // the smaller id
    qint64 second = 0;
    StoredPairState state = StoredPairState::Possible;
};

void createBusinessTablesIn(SqliteDb &db);
// Empties both tables (the records are gone).
void clearBusinessTablesIn(SqliteDb &db);

// Record -> business rows; each replaces what the record had.
void writeBusinessesIn(SqliteDb &db, const std::vector<std::pair<qint64, qint64>> &rows);
// Every kept record -> business row, by record.
std::vector<std::pair<qint64, qint64>> readBusinessesIn(SqliteDb &db);

// Keeps the pairs: a possible one is added when the pair is not known; a decision replaces
// what was known. With replacePossible, the possible pairs kept before go first (the
// decisions stay).
void writePairsIn(SqliteDb &db, const std::vector<StoredPair> &pairs, bool replacePossible = false);
std::vector<StoredPair> readPairsIn(SqliteDb &db);

// Every record with its business (itself when the mapping holds none for it), a business's
// records one after the other in the order they were stored, businesses in the order of their
// first record.
void visitRecordsByBusiness(
    SqliteDb &db,
    const std::function<void(qint64 id, qint64 business, const StoredRecord &)> &visit);

} // namespace torvane
