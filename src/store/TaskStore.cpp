// The store ziv.db: task queue and record table.
#include "store/TaskStore.h"

#include "common/Gbk.h"
#include "store/BusinessTables.h"
#include "store/RunHistory.h"
#include "store/SqliteDb.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <optional>

namespace torvane {

namespace {

// Keeps the task queue and the record table in one SQLite file and opens a new connection for each
// operation. The non-static operations call prepareWrite() before they open the file; the
// functions ending in "In" do their work on a caller's connection instead. A row of keywordMeta
// waits with status 1 and type 1, is taken by an update to status 2, and waits again after
// requeue().
const QByteArray kCreateDitudata =
    "CREATE TABLE ditudata ([id] INTEGER PRIMARY KEY AUTOINCREMENT , create_time VARCHAR "
    "(20),[title] VARCHAR (100),[mobile] VARCHAR (60),[phone] VARCHAR (60),[qq] VARCHAR "
    "(60),[address] VARCHAR (100),[url] VARCHAR (60),[city] VARCHAR (60),[keyword] VARCHAR "
    "(60),[datasource] VARCHAR (20),[x] VARCHAR (20),[y] VARCHAR (20));";
const QByteArray kCreateDitudataIndex = "CREATE INDEX ditudataIdx1 ON [ditudata]([create_time]);";
const QByteArray kCreateKeywordMeta =
    "CREATE TABLE keywordMeta ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[ditu_type] INTEGER "
    "(3),[keyword] VARCHAR (60),[status] INTEGER (3),[type] INTEGER (3));";
// Lets a take find the first waiting task without stepping over every task taken before it.
const QByteArray kCreateWaitingIndex =
    "CREATE INDEX IF NOT EXISTS keywordMetaIdx1 ON keywordMeta([status],[type]);";

// The same for the first waiting task of one source, in a run of several.
const QByteArray kCreateWaitingBySourceIndex = "CREATE INDEX IF NOT EXISTS keywordMetaIdx2 ON "
                                               "keywordMeta([ditu_type],[status],[type]);";

constexpr int kMaxClaimAttempts = 1002;

} // namespace

TaskStore::TaskStore(const QString &path) : path_(path) {}

QString TaskStore::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ziv.db"));
}

void TaskStore::createTables()
{
    prepareWrite();
    SqliteDb db(path_);
    createTablesIn(db);
}

void TaskStore::createTablesIn(SqliteDb &db)
{
    if (!db.tableExists(QStringLiteral("ditudata"))) {
        db.exec(kCreateDitudata);
        db.exec(kCreateDitudataIndex);
    }
    if (!db.tableExists(QStringLiteral("keywordMeta")))
        db.exec(kCreateKeywordMeta);
    db.exec(kCreateWaitingIndex);
    db.exec(kCreateWaitingBySourceIndex);
    RunHistory::createTablesIn(db);
    createBusinessTablesIn(db);
}

void TaskStore::clearQueue()
{
    prepareWrite();
    SqliteDb db(path_);
    if (db.tableExists(QStringLiteral("keywordMeta")))
        db.exec("DELETE FROM keywordMeta");
}

void TaskStore::clearAll()
{
    prepareWrite();
    SqliteDb db(path_);
    SqliteTransaction transaction(db);
    if (db.tableExists(QStringLiteral("ditudata")))
        db.exec("DELETE FROM ditudata");
    if (db.tableExists(QStringLiteral("keywordMeta")))
        db.exec("DELETE FROM keywordMeta");
    if (db.tableExists(QStringLiteral("torvane_businesses")))
        clearBusinessTablesIn(db);
    transaction.commit();
}

void TaskStore::enqueue(const QList<QueuedTask> &tasks)
{
    if (tasks.isEmpty())
        return;
    prepareWrite();
    SqliteDb db(path_);
    SqliteTransaction transaction(db);
    enqueueIn(db, tasks);
    transaction.commit();
}

void TaskStore::enqueueIn(SqliteDb &db, const QList<QueuedTask> &tasks)
{
    constexpr qsizetype kRowsPerStatement = 256;
    // The keys are bound without a copy, so these buffers must stay unchanged until their
    // statement has run. Each row of a statement has its own slot: rows 0 to 255 fill slots 0 to
    // 255, and row 256 takes slot 0 again.
    QByteArray encoded[kRowsPerStatement];
    insertManyRows(db, "INSERT INTO keywordMeta(id,ditu_type,keyword,status,type)", "(?,?,?,1,1)",
                   tasks.size(), kRowsPerStatement,
                   [&](SqliteStatement &insert, qsizetype index, int first) {
                       const QueuedTask &task = tasks.at(index);
                       QByteArray &key = encoded[index % kRowsPerStatement];
                       key = toGbk(task.key);
                       insert.bindInt64(first, task.id);
                       insert.bindInt64(first + 1, task.source);
                       insert.bindTextNoCopy(first + 2, key);
                   });
}

void TaskStore::replaceQueueIn(SqliteDb &db, const QList<QueuedTask> &tasks)
{
    // The queue is emptied first because enqueueIn() uses a plain INSERT, which fails on an id
    // that is still in the table.
    if (db.tableExists(QStringLiteral("keywordMeta")))
        db.exec("DELETE FROM keywordMeta");
    enqueueIn(db, tasks);
}

void TaskStore::writeAt(const QString &path, const std::function<void(SqliteDb &)> &write)
{
    SqliteDb db(path);
    SqliteTransaction transaction(db);
    write(db);
    transaction.commit();
}

void TaskStore::requeue(const QList<QueuedTask> &tasks)
{
    if (tasks.isEmpty())
        return;
    prepareWrite();
    SqliteDb db(path_);
    SqliteTransaction transaction(db);
    // A taken task keeps its row with status 2, so a plain INSERT would fail on its id. REPLACE
    // puts a waiting row in its place.
    SqliteStatement insert = db.prepare(
        "INSERT OR REPLACE INTO keywordMeta(id,ditu_type,keyword,status,type) VALUES(?,?,?,1,1)");
    for (const QueuedTask &task : tasks) {
        insert.bindInt64(1, task.id);
        insert.bindInt64(2, task.source);
        insert.bindText(3, toGbk(task.key));
        insert.step();
        // SQLite takes new bindings only after a reset of the statement that was stepped.
        insert.reset();
    }
    transaction.commit();
}

ClaimAttempt TaskStore::tryClaimTask(std::optional<int> source)
{
    prepareWrite();
    SqliteDb db(path_);
    SqliteStatement query =
        source ? db.prepare("SELECT id, ditu_type, keyword FROM keywordMeta "
                            "WHERE ditu_type=? and status=1 and type=1 ORDER BY id LIMIT 1")
               : db.prepare("SELECT id, ditu_type, keyword FROM keywordMeta "
                            "WHERE status=1 and type=1 ORDER BY id LIMIT 1");
    if (source)
        query.bindInt64(1, *source);
    if (!query.step())
        return {ClaimAttempt::QueueEmpty, {}};
    const qint64 id = query.columnInt64(0);
    const QueuedTask task{id, fromGbk(query.columnBytes(2)), int(query.columnInt64(1))};

    SqliteStatement claim = db.prepare("UPDATE keywordMeta SET status=2 WHERE id=?");
    claim.bindInt64(1, id);
    claim.step();
    if (db.changes() > 0)
        return {ClaimAttempt::Claimed, task};
    return {ClaimAttempt::Lost, {}};
}

std::optional<QueuedTask> TaskStore::claimNextTask(std::optional<int> source)
{
    for (int attempt = 0; attempt < kMaxClaimAttempts; ++attempt) {
        const ClaimAttempt claim = tryClaimTask(source);
        if (claim.outcome == ClaimAttempt::Claimed)
            return claim.task;
        if (claim.outcome == ClaimAttempt::QueueEmpty)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace torvane
