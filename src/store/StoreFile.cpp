// The store's file at program start.
#include "store/StoreFile.h"

#include "store/SqliteDb.h"
#include "store/TaskStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace torvane {

namespace {

// The files SQLite keeps beside a database, by the suffix added to its name.
constexpr std::array<const char *, 3> kCompanions = {"-wal", "-shm", "-journal"};

// The columns the program reads and writes, per table of the store (lower case).
struct TableShape {
    const char *name;
    std::vector<const char *> columns;
};
const std::array<TableShape, 9> &storeTables()
{
    // The columns later versions added are not asked for: an earlier store gets them when it is
    // opened.
    static const std::array<TableShape, 9> tables = {
        TableShape{"ditudata",
                   {"id", "create_time", "title", "mobile", "phone", "qq", "address", "url", "city",
                    "keyword", "datasource", "x", "y"}},
        TableShape{"keywordmeta", {"id", "ditu_type", "keyword", "status", "type"}},
        // The runs and their task reports.
        TableShape{
            "torvane_runs",
            {"id", "source", "request", "state", "started_ms", "ended_ms", "last_record_before"}},
        TableShape{"torvane_run_tasks",
                   {"run", "position", "city", "district", "keyword", "source", "state", "message",
                    "pages", "records_seen", "accepted", "rejected", "reported_total",
                    "limit_reached", "started_ms", "ended_ms"}},
        TableShape{"torvane_export_mark", {"id", "last_record_id"}},
        TableShape{"torvane_export_marks", {"format", "last_record_id"}},
        TableShape{"torvane_resting_keys", {"key_digest", "until_ms"}},
        // The merge of the records into businesses.
        TableShape{"torvane_businesses", {"record", "business"}},
        TableShape{"torvane_record_pairs", {"first", "second", "state"}}};
    return tables;
}

bool isStoreTable(const QString &lowerName)
{
    for (const TableShape &table : storeTables()) {
        if (lowerName == QLatin1String(table.name))
            return true;
    }
    // SQLite's own: the AUTOINCREMENT counters and the statistics of ANALYZE.
    return lowerName.startsWith(QLatin1String("sqlite_"));
}

// Why the tables are not those of the store; empty when they are. Foreign tables are allowed
// in a file marked as ours.
QString shapeProblem(SqliteDb &db, bool markedOurs)
{
    QStringList tables;
    {
        SqliteStatement query = db.prepare("SELECT name FROM sqlite_master WHERE type='table'");
        while (query.step())
            tables.append(QString::fromUtf8(query.columnBytes(0)));
    }
    for (const QString &table : tables) {
        const QString lower = table.toLower();
        if (!isStoreTable(lower)) {
            if (markedOurs)
                continue;
            return QStringLiteral("it holds the table \"%1\", which is not one of the store's")
                .arg(table);
        }
        for (const TableShape &shape : storeTables()) {
            if (lower != QLatin1String(shape.name))
                continue;
            const QSet<QString> columns = db.columnNames(table);
            for (const char *column : shape.columns) {
                if (!columns.contains(QLatin1String(column)))
                    return QStringLiteral("its table \"%1\" has no column \"%2\"")
                        .arg(table, QLatin1String(column));
            }
        }
    }
    return QString();
}

// What a failure while reading an existing file means.
StoreProblem readProblem(const StoreError &e, const QString &path)
{
    switch (e.primaryCode()) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return {StoreProblem::NotADatabase, path, e.sqliteMessage()};
    case SQLITE_READONLY: return {StoreProblem::ReadOnlyFile, path, e.sqliteMessage()};
    default: return {StoreProblem::CannotRead, path, e.sqliteMessage()};
    }
}

// What a failure while writing means.
StoreProblem writeProblem(const StoreError &e, const QString &path)
{
    switch (e.primaryCode()) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return {StoreProblem::NotADatabase, path, e.sqliteMessage()};
    case SQLITE_READONLY: return {StoreProblem::ReadOnlyFile, path, e.sqliteMessage()};
    default: return {StoreProblem::CannotWrite, path, e.sqliteMessage()};
    }
}

void removeWithCompanions(const QString &path)
{
    QFile::remove(path);
    for (const char *companion : kCompanions)
        QFile::remove(path + QLatin1String(companion));
}

// Creates the store under a name of its own and gives it the store's name once it is complete,
// so that the name never stands for a half-made file.
StoreProblem createStoreFile(const QString &path)
{
    // A log left without its database would be read into the new one.
    for (const char *companion : kCompanions) {
        if (QFileInfo::exists(path + QLatin1String(companion))) {
            try {
                moveStoreAside(path);
            } catch (const StoreError &e) {
                return {StoreProblem::CannotWrite, path, e.sqliteMessage()};
            }
            break;
        }
    }
    const QString draft = path + QStringLiteral(".new");
    removeWithCompanions(draft); // an earlier start's, left unfinished
    try {
        SqliteDb db(draft);
        SqliteTransaction transaction(db);
        TaskStore::createTablesIn(db);
        db.exec("PRAGMA user_version = " + QByteArray::number(kStoreVersion));
        transaction.commit();
        db.exec("PRAGMA journal_mode = WAL");
    } catch (const StoreError &e) {
        removeWithCompanions(draft);
        if (e.primaryCode() == SQLITE_CANTOPEN)
            return {StoreProblem::FolderNotWritable, QFileInfo(path).absolutePath(),
                    e.sqliteMessage()};
        return writeProblem(e, path);
    }
    // Closed: the log was written into the file and removed.
    if (!QFile::rename(draft, path)) {
        removeWithCompanions(draft);
        return {StoreProblem::CannotWrite, path, QStringLiteral("cannot rename the new store")};
    }
    return {};
}

} // namespace

StoreProblem prepareStore(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return {StoreProblem::FolderInPlace, path, {}};
    if (!info.exists()) {
        if (const StoreProblem problem = createStoreFile(path))
            return problem;
    } else if (info.size() == 0) {
        return {StoreProblem::NotADatabase, path, QStringLiteral("the file is empty (0 bytes)")};
    }

    std::optional<SqliteDb> db;
    try {
        db.emplace(path, SqliteDb::Mode::ReadWrite);
    } catch (const StoreError &e) {
        return readProblem(e, path);
    }
    if (db->isReadOnly())
        return {StoreProblem::ReadOnlyFile, path, QStringLiteral("the file cannot be written")};

    // Reading first: nothing is written to a file that is not ours.
    try {
        SqliteStatement version = db->prepare("PRAGMA user_version");
        const qint64 found = version.step() ? version.columnInt64(0) : 0;
        if (found > kStoreVersion)
            return {StoreProblem::NewerProgram, path,
                    QStringLiteral("schema version %1, this program knows %2")
                        .arg(found)
                        .arg(kStoreVersion)};
        if (const QString problem = shapeProblem(*db, found == kStoreVersion); !problem.isEmpty())
            return {StoreProblem::OtherShape, path, problem};
    } catch (const StoreError &e) {
        return readProblem(e, path);
    }

    try {
        // A store of an earlier program used a rollback journal.
        db->exec("PRAGMA journal_mode = WAL");
        SqliteTransaction transaction(*db);
        TaskStore::createTablesIn(*db);
        // Written every time: the write that proves the store takes writes.
        db->exec("PRAGMA user_version = " + QByteArray::number(kStoreVersion));
        transaction.commit();
    } catch (const StoreError &e) {
        return writeProblem(e, path);
    }
    return {};
}

QString moveStoreAside(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const auto taken = [](const QString &candidate) {
        if (QFileInfo::exists(candidate))
            return true;
        for (const char *companion : kCompanions) {
            if (QFileInfo::exists(candidate + QLatin1String(companion)))
                return true;
        }
        return false;
    };
    QString target;
    for (int n = 1;; ++n) {
        const QString number = n > 1 ? QStringLiteral("-%1").arg(n) : QString();
        target = folder.filePath(base + u'-' + stamp + number + suffix);
        if (!taken(target))
            break;
    }

    // The companions go first: a log left behind would be read into the next store of the name.
    std::vector<std::pair<QString, QString>> moved;
    const auto move = [&](const QString &from, const QString &to) {
        if (QFile::rename(from, to)) {
            moved.emplace_back(from, to);
            return;
        }
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            QFile::rename(it->second, it->first);
        throw StoreError(QStringLiteral("cannot move %1 to %2").arg(from, to),
                         "rename " + from.toUtf8());
    };
    for (const char *companion : kCompanions) {
        const QString from = path + QLatin1String(companion);
        if (QFileInfo::exists(from))
            move(from, target + QLatin1String(companion));
    }
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        move(path, target);
    return target;
}

} // namespace torvane
