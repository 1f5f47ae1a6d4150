// Reading and writing the merge of a store.
#include "merge/StoredMerge.h"

#include "store/BusinessTables.h"
#include "store/SqliteDb.h"
#include "store/StoreSnapshot.h"

namespace torvane {

namespace {

// The records a new merger makes room for at least.
constexpr qint64 kRoomForNewRecords = 50000;
// The rows one transaction of writeMergeInSteps writes.
constexpr size_t kRowsPerStep = 2000;

} // namespace

// The user's decisions and the open pairs are loaded first, then the kept businesses, and the
// records last, so that the records go into a merger that already knows what was decided.
std::unique_ptr<BusinessMerger> readMerge(SqliteDb &db, const CoordinatesOfSource &sources,
                                          bool afresh, std::stop_token stop)
{
    auto merger = std::make_unique<BusinessMerger>();
    // Room for what the store holds and as much again: a run's records go in without the
    // tables growing.
    {
        SqliteStatement count = db.prepare("SELECT count(*) FROM ditudata");
        // The larger of the two wins: 10000 stored records make room for 50000, 40000 make room
        // for 80000.
        const qint64 stored = count.step() ? count.columnInt64(0) : 0;
        merger->reserve(std::max<qint64>(2 * stored, kRoomForNewRecords));
    }
    std::vector<StoredPair> pairs = readPairsIn(db);
    for (const StoredPair &pair : pairs) {
        // Merged and NotSame pairs are the user's and go in even when matching afresh. Possible
        // pairs are a result of earlier matching, so a fresh run drops them and finds its own.
        if (pair.state != StoredPairState::Possible)
            merger->decide(pair.first, pair.second,
                           pair.state == StoredPairState::Merged ? PairDecision::Merge
                                                                 : PairDecision::NotSame);
        else if (!afresh)
            merger->keepPossible(pair.first, pair.second);
    }
    // When matching afresh this stays empty, which sends every record below to add() rather than
    // restore().
    QHash<qint64, qint64> kept;
    if (!afresh) {
        for (const auto &[record, business] : readBusinessesIn(db))
            kept.insert(record, business);
    }
    bool stopped = false;
    visitStoredRecordsWithIds(db, [&](qint64 id, const StoredRecord &record) {
        // The callback has no way to end the visit, so once a stop is seen the flag makes the
        // remaining rows pass without work.
        if (stopped || (stopped = stop.stop_requested()))
            return;
        const MergeInput input = mergeInputOf(id, record, sources);
        if (const auto business = kept.constFind(id); business != kept.cend())
            merger->restore(input, *business);
        else
            merger->add(input);
    });
    // A merger that holds only part of the records is thrown away rather than returned.
    if (stopped)
        return nullptr;
    return merger;
}

// Can be called repeatedly to work through new records in portions: each call starts from the
// merger's last record. A result of 0 means there was nothing new. The portion size must be at
// least 1, as it is turned into an offset below.
qint64 mergeNewRecords(SqliteDb &db, BusinessMerger &merger, const CoordinatesOfSource &sources,
                       qint64 most)
{
    qint64 taken = 0;
    // Ids may have gaps, so the end of the portion is looked up, not calculated. With last record
    // 100, a portion of 3 and ids 101, 103, 104 and 107 stored, offset 2 finds 104. When fewer
    // records are left no row comes back, and the visit runs to the end.
    SqliteStatement last = db.prepare("SELECT id FROM ditudata WHERE id > ? ORDER BY id LIMIT 1 "
                                      "OFFSET ?");
    last.bindInt64(1, merger.lastRecord());
    last.bindInt64(2, most - 1);
    const qint64 upTo = last.step() ? last.columnInt64(0) : kLastRecordId;
    visitStoredRecordsWithIds(
        db,
        [&](qint64 id, const StoredRecord &record) {
            merger.add(mergeInputOf(id, record, sources));
            ++taken;
        },
        merger.lastRecord(), upTo);
    return taken;
}

namespace {

// What changed in the merger since the last look, as the tables' rows: with `whole`, every
// record's row and every open pair.
struct MergeRows {
    std::vector<std::pair<qint64, qint64>> businesses;
    std::vector<StoredPair> pairs;
};

// The changes are taken out of the merger even with `whole`, where the full lists replace them;
// otherwise the next call would report again what this one already covers.
MergeRows takeMergeRows(BusinessMerger &merger, bool whole)
{
    MergeRows rows{merger.takeChanges(), {}};
    std::vector<std::pair<qint64, qint64>> possible = merger.takeNewPossible();
    if (whole) {
        // Every record's row replaces what it had; the store holds no row of a record it lost.
        rows.businesses.clear();
        merger.forEachRecord([&](qint64 record, qint64 business) {
            rows.businesses.emplace_back(record, business);
        });
        possible = merger.possiblePairs();
    }
    rows.pairs.reserve(possible.size());
    // Only open pairs are written from here; what the user decided reaches the table through
    // decisionWrite.
    for (const auto &[first, second] : possible)
        rows.pairs.push_back({first, second, StoredPairState::Possible});
    return rows;
}

} // namespace

// The rows are taken from the merger now and owned by the returned function, so it can run later
// on another thread without touching the merger. They are not offered again by the next call, so a
// function that is returned has to be run. Check for an empty function before calling it.
std::function<void(SqliteDb &)> takeMergeWrite(BusinessMerger &merger)
{
    MergeRows rows = takeMergeRows(merger, false);
    if (rows.businesses.empty() && rows.pairs.empty())
        return {};
    return [rows = std::move(rows)](SqliteDb &db) {
        writeBusinessesIn(db, rows.businesses);
        writePairsIn(db, rows.pairs);
    };
}

void writeMergeInSteps(SqliteDb &db, BusinessMerger &merger, bool whole, std::stop_token stop)
{
    const MergeRows rows = takeMergeRows(merger, whole);
    const auto &businesses = rows.businesses;
    // 5000 rows go in as 2000, 2000 and 1000, each committed by itself, so other connections can
    // write in between. A stop is noticed only between steps, and the steps already committed
    // stay.
    for (size_t from = 0; from < businesses.size() && !stop.stop_requested();
         from += kRowsPerStep) {
        const auto first = businesses.begin() + qsizetype(from);
        const auto last =
            businesses.begin() + qsizetype(std::min(businesses.size(), from + kRowsPerStep));
        SqliteTransaction transaction(db);
        writeBusinessesIn(db, std::vector<std::pair<qint64, qint64>>(first, last));
        transaction.commit();
    }
    // The pairs come after all the businesses and in a single transaction; a stop before this
    // point leaves them unwritten.
    if (stop.stop_requested())
        return;
    SqliteTransaction transaction(db);
    writePairsIn(db, rows.pairs, whole);
    transaction.commit();
}

std::function<void(SqliteDb &)> decisionWrite(qint64 first, qint64 second, PairDecision decision)
{
    // The smaller id goes first, so that a decision on 9 and 4 names the same pair as one on 4 and
    // 9.
    const StoredPair pair{std::min(first, second), std::max(first, second),
                          decision == PairDecision::Merge ? StoredPairState::Merged
                                                          : StoredPairState::NotSame};
    return [pair](SqliteDb &db) { writePairsIn(db, {pair}); };
}

// Relies on the snapshot giving the records grouped by business. The closing finish() is needed
// because the builder hands on a business only when the next one begins, which the last never
// sees.
void forEachMergedBusiness(StoreSnapshot &snapshot, const CoordinatesOfSource &sources,
                           const std::function<void(const MergedBusiness &)> &visit)
{
    MergedBusinessBuilder builder(sources, visit);
    snapshot.forEachRecordByBusiness([&](qint64, qint64 business, const StoredRecord &record) {
        builder.take(business, record);
    });
    builder.finish();
}

} // namespace torvane
