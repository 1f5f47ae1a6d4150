// Extracting zip archives into a folder, refusing archives whose entries would leave it.
#pragma once

#include <QString>

namespace torvane::update {

struct ExtractResult {
    bool ok = false;
    QString error;
};

// Extracts every entry into `folder` (created when missing). Nothing is written when the file
// is not a zip archive or when any entry path is absolute or climbs out of the folder.
ExtractResult extractZip(const QString &archive, const QString &folder);

} // namespace torvane::update
