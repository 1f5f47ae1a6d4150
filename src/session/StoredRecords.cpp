// The records the store keeps, as exports read them.
#include "session/StoredRecords.h"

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

// Defined here because the header only declares StoreSnapshot, and unique_ptr needs the complete
// type to delete it.
ExportSnapshot::~ExportSnapshot() = default;

qint64 ExportSnapshot::recordCount() const
{
    return snapshot_->recordCount();
}

qint64 ExportSnapshot::lastId() const
{
    return snapshot_->lastId();
}

RecordSource ExportSnapshot::records()
{
    return storedRecords(*snapshot_);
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

void StoredRecords::markExported(ExportFormat format, qint64 lastRecordId) const
{
    RunHistory(storePath_).setExportMark(exportFileExtension(format), lastRecordId);
}

} // namespace torvane
