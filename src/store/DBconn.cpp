// The store ziv.db: task queue and record table.
#include "store/DBconn.h"

#include "common/Gbk.h"
#include "store/SqliteDb.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <optional>

namespace torvane {

namespace {

// Creates the tables, fills the queue with task keys and hands the tasks out one at a time. A
// claimed task stays in the table with status 2, so the queue shrinks only when it is cleared.
// Each writing method calls prepareWrite() before it opens its connection, which gives the hook
// its chance to release another connection's lock first. initDB() has to come before keys are
// added or taken, as only the clearing methods check that a table exists.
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

// Upper bound of attempts in one nextKeyword(), the first one included.
constexpr int kMaxPeakCalls = 1002;

} // namespace

DBconn::DBconn(const QString &path) : path_(path) {}

QString DBconn::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ziv.db"));
}

void DBconn::initDB()
{
    prepareWrite();
    SqliteDb db(path_);
    if (!db.tableExists(QStringLiteral("ditudata"))) {
        db.exec(kCreateDitudata);
        db.exec(kCreateDitudataIndex);
    }
    if (!db.tableExists(QStringLiteral("keywordMeta")))
        db.exec(kCreateKeywordMeta);
    db.exec(kCreateWaitingIndex);
}

void DBconn::clearKeyword()
{
    prepareWrite();
    SqliteDb db(path_);
    if (db.tableExists(QStringLiteral("keywordMeta")))
        db.exec("DELETE FROM keywordMeta");
}

void DBconn::clearData()
{
    prepareWrite();
    SqliteDb db(path_);
    if (db.tableExists(QStringLiteral("ditudata")))
        db.exec("DELETE FROM ditudata");
    if (db.tableExists(QStringLiteral("keywordMeta")))
        db.exec("DELETE FROM keywordMeta");
}

void DBconn::addKeyword(int dituType, const QStringList &hybridList)
{
    if (hybridList.isEmpty())
        return;
    prepareWrite();
    SqliteDb db(path_);
    // This stands before the transaction because SQLite does not change the synchronous setting
    // inside one.
    db.exec("PRAGMA synchronous = OFF;");
    SqliteTransaction transaction(db);
    // Many rows per statement: each statement also updates the table's id counter, so one per
    // row would cost that too. The rows keep the list's order.
    const auto insertRows = [&](qsizetype rows) {
        // The source number is one shared parameter, ?1, and row i takes its key from ?(i+2). Two
        // rows give (null,?1,?2,1,1),(null,?1,?3,1,1); the null id lets SQLite number the rows in
        // order.
        QByteArray sql = "INSERT INTO keywordMeta(id,ditu_type,keyword,status,type) VALUES";
        for (qsizetype i = 0; i < rows; ++i)
            sql += (i == 0 ? "" : ",") + QByteArray("(null,?1,?") + QByteArray::number(i + 2) +
                   ",1,1)";
        return db.prepare(sql);
    };
    constexpr qsizetype kRowsPerStatement = 256;
    std::optional<SqliteStatement> full;
    // The keys are bound without a copy, so their bytes must stay in place until the statement has
    // run; the array therefore lives outside the loop.
    QByteArray keys[kRowsPerStatement];
    // With 600 keys, the rounds start at 0, 256 and 512: the first two share the statement `full`,
    // and the last 88 rows get a `tail` of their own. A list under 256 keys never prepares `full`.
    for (qsizetype first = 0; first < hybridList.size(); first += kRowsPerStatement) {
        const qsizetype rows = std::min(kRowsPerStatement, hybridList.size() - first);
        std::optional<SqliteStatement> tail;
        if (rows == kRowsPerStatement && !full)
            full.emplace(insertRows(rows));
        else if (rows < kRowsPerStatement)
            tail.emplace(insertRows(rows));
        SqliteStatement &insert = tail ? *tail : *full;
        insert.bindInt64(1, dituType);
        for (qsizetype i = 0; i < rows; ++i) {
            keys[i] = toGbk(hybridList.at(first + i));
            insert.bindTextNoCopy(int(i) + 2, keys[i]);
        }
        insert.step();
        insert.reset();
    }
    transaction.commit();
}

std::optional<QStringList> DBconn::peakOneKeyword()
{
    prepareWrite();
    SqliteDb db(path_);
    // Every run queues its tasks afresh, so a claim need not wait for the disk.
    db.exec("PRAGMA synchronous = OFF;");
    SqliteStatement query = db.prepare("SELECT id, ditu_type, keyword FROM keywordMeta "
                                       "WHERE status=1 and type=1 ORDER BY id LIMIT 1");
    // An empty queue gives a list of one element, which differs from the empty optional of a
    // failed claim, so that the caller knows when to stop trying.
    if (!query.step())
        return QStringList{QStringLiteral("0")};
    const qint64 id = query.columnInt64(0);
    const QString dituType = QString::fromUtf8(query.columnBytes(1));
    const QString key = fromGbk(query.columnBytes(2));

    // Status 2 takes the row out of the SELECT above, so the next call finds the task after it.
    SqliteStatement claim = db.prepare("UPDATE keywordMeta SET status=2 WHERE id=?");
    claim.bindInt64(1, id);
    claim.step();
    if (db.changes() > 0)
        return QStringList{key, dituType};
    return std::nullopt;
}

std::optional<QStringList> DBconn::nextKeyword()
{
    std::optional<QStringList> result = peakOneKeyword();
    // Only a claim that changed no row is tried again; a task or the "0" of an empty queue ends
    // the loop at once.
    for (int calls = 1; !result && calls < kMaxPeakCalls; ++calls)
        result = peakOneKeyword();
    // Two elements mean a task. The single "0" and a last failed claim both become an empty
    // result, so the caller can't tell these two apart.
    if (result && result->size() == 2)
        return result;
    return std::nullopt;
}

} // namespace torvane
