// The merge of a store's records: read back from its tables or made afresh, kept up with the
// records stored since, its changes written back, and the businesses read out.
#pragma once

#include "merge/BusinessMerger.h"
#include "merge/MergedBusiness.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace torvane {

class SqliteDb;
class StoreSnapshot;

// The merge of every record the store holds: the businesses kept in its tables for the
// records they hold, and the records stored after them matched anew; with `afresh`, every
// record matched anew (the user's decisions stay). Nothing when stopped. Throws StoreError.
std::unique_ptr<BusinessMerger> readMerge(SqliteDb &db, const CoordinatesOfSource &sources,
                                          bool afresh, std::stop_token stop = {});
// Matches the records stored after the merger's last one, at most `most`; how many it took.
qint64 mergeNewRecords(SqliteDb &db, BusinessMerger &merger, const CoordinatesOfSource &sources,
                       qint64 most);

// What changed in the merger since the last call, as a write of the store's tables (run on the
// record writer's thread); empty when nothing changed.
std::function<void(SqliteDb &)> takeMergeWrite(BusinessMerger &merger);
// Writes what changed in the merger since the last call into the store's tables on that
// connection, in short transactions of a few thousand rows (so that the writes of a run wait
// for none of them long); with `whole`, every record's row and every open pair. Returns early
// once stopped.
void writeMergeInSteps(SqliteDb &db, BusinessMerger &merger, bool whole, std::stop_token stop = {});
// The write of a user's decision.
std::function<void(SqliteDb &)> decisionWrite(qint64 first, qint64 second, PairDecision decision);

// Every business of the snapshot's store, in the order of their first record; records the
// tables do not hold yet are businesses of their own.
void forEachMergedBusiness(StoreSnapshot &snapshot, const CoordinatesOfSource &sources,
                           const std::function<void(const MergedBusiness &)> &visit);

} // namespace torvane
