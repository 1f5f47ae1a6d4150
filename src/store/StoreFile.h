// The store's file at program start: what keeps it from being used, making it ready for
// writing, and moving an unusable one aside.
#pragma once

#include "store/StoreProblem.h"

#include <QDateTime>
#include <QString>

namespace torvane {

// The schema version of the store this program writes (PRAGMA user_version). A file of a
// higher version was written by a newer program and is not written to; 0 is a store of an
// earlier program, taken as ours when its tables are ours.
inline constexpr int kStoreVersion = 1;

// Makes the store ready for writing: creates a missing file (complete, under its name only
// once it is), or checks an existing one and adds the tables it lacks. Nothing is written to
// a file that is not ours (another shape, a newer program's, not a database). A store that is
// ready has the schema version kStoreVersion and runs in WAL mode; one write proves that it
// takes writes. Never throws; the problem when the store cannot be used.
StoreProblem prepareStore(const QString &path);

// Moves the file and its companions (the write-ahead log, the shared-memory index, the
// rollback journal) aside under a dated name in the same folder, "ziv-20261213-101500.db" for
// "ziv.db" (with "-2", "-3", ... when taken), and returns the new path of the file. Nothing is
// deleted. Throws StoreError when a file cannot be moved (what was moved is moved back).
QString moveStoreAside(const QString &path, const QDateTime &now = QDateTime::currentDateTime());

} // namespace torvane
