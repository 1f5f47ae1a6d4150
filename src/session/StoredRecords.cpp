// The records the store keeps, as exports read them.
#include "session/StoredRecords.h"

#include "merge/StoredMerge.h"
#include "session/BusinessMerge.h"
#include "store/RunHistory.h"
#include "store/StoreSnapshot.h"

namespace torvane {

// Each export reads the store through its own StoreSnapshot, limited to a range of record ids, and
// a finished export leaves its last id with RunHistory as the lower bound of the next only-new
// one.
ExportSnapshot::ExportSnapshot(std::unique_ptr<StoreSnapshot> snapshot)
    : snapshot_(std::move(snapshot))
{
}

ExportSnapshot::ExportSnapshot(std::unique_ptr<StoreSnapshot> snapshot, CoordinatesOfSource sources)
    : snapshot_(std::move(snapshot)), merged_(true), sources_(std::move(sources)),
      businesses_(snapshot_->businessCount())
{
}

// Defined here because the header only declares StoreSnapshot, and unique_ptr needs the complete
// type to delete it.
ExportSnapshot::~ExportSnapshot() = default;

qint64 ExportSnapshot::recordCount() const
{
    return merged_ ? businesses_ : snapshot_->recordCount();
}

qint64 ExportSnapshot::lastId() const
{
    return snapshot_->lastId();
}

RecordSource ExportSnapshot::records()
{
    if (!merged_)
        return storedRecords(*snapshot_);
    return [this](const RecordVisitor &visit) {
        forEachMergedBusiness(*snapshot_, sources_, [&visit](const MergedBusiness &business) {
            visit(exportRowOf(business));
        });
    };
}

std::unique_ptr<ExportSnapshot> StoredRecords::snapshot(ExportFormat format, bool onlyNew) const
{
    // Only new: the records after the newest one the last finished export held.
    return snapshotAfter(onlyNew ? exportMark(format) : 0);
}

qint64 StoredRecords::exportMark(ExportFormat format) const
{
    // The mark is kept under the format's file extension, so reading and setting it must use the
    // same key.
    return RunHistory(storePath_).exportMark(exportFileExtension(format));
}

std::unique_ptr<ExportSnapshot> StoredRecords::snapshotAfter(qint64 afterId, qint64 upToId) const
{
    return std::unique_ptr<ExportSnapshot>(
        new ExportSnapshot(std::make_unique<StoreSnapshot>(storePath_, afterId, upToId)));
}

std::unique_ptr<ExportSnapshot> StoredRecords::mergedSnapshot() const
{
    return std::unique_ptr<ExportSnapshot>(
        new ExportSnapshot(std::make_unique<StoreSnapshot>(storePath_), coordinatesOfSources()));
}

void StoredRecords::forEachMergedBusiness(
    const std::function<void(const MergedBusiness &)> &visit) const
{
    StoreSnapshot snapshot(storePath_);
    torvane::forEachMergedBusiness(snapshot, coordinatesOfSources(), visit);
}

std::vector<std::pair<qint64, StoredRecord>>
StoredRecords::recordsWithIds(const std::vector<qint64> &ids) const
{
    std::vector<std::pair<qint64, StoredRecord>> found;
    StoreSnapshot snapshot(storePath_);
    for (const qint64 id : ids) {
        if (std::optional<StoredRecord> record = snapshot.recordWithId(id))
            found.emplace_back(id, std::move(*record));
    }
    return found;
}

void StoredRecords::markExported(ExportFormat format, qint64 lastRecordId) const
{
    RunHistory(storePath_).setExportMark(exportFileExtension(format), lastRecordId);
}

} // namespace torvane
