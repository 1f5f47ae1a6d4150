// Extracting zip archives into a folder, whole or not at all.
#pragma once

#include <QString>
#include <QStringList>

#include <limits>

namespace torvane::update {

struct ExtractResult {
    bool ok = false;
    QString error;
    QStringList files; // the files put into place, full paths
};

// Extracts every entry into `folder` (created when missing). Every entry is first unpacked
// into a staging folder under `stagingParent` (`folder` when empty) and checked; only then are
// the files moved into place, each old file kept aside until all are in and put back when one
// cannot be moved. Nothing changes in `folder` when the file is not a zip archive, when an
// entry path is absolute or climbs out of the folder, when an entry is a symbolic link or
// another special file, when `requiredFile` (a full path) is not among the entries, or when
// an entry cannot be unpacked. Files keep the permission bits stored with them (read, write
// and execute for owner, group and others; the owner can always read and write). Nor when the
// entries unpack to more than `maxUnpackedBytes` together (what they say of their sizes aside).
ExtractResult extractZip(const QString &archive, const QString &folder,
                         const QString &requiredFile = {}, const QString &stagingParent = {},
                         qint64 maxUnpackedBytes = std::numeric_limits<qint64>::max());

} // namespace torvane::update
