// RAII wrapper over the sqlite3 C API.
#include "store/SqliteDb.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace torvane {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// What failed, by SQLite's result code.
StoreError::Cause causeOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL: return StoreError::Cause::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM: return StoreError::Cause::ReadOnly;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: return StoreError::Cause::DiskError;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return StoreError::Cause::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreError::Cause::InUse;
    default: return StoreError::Cause::Other;
    }
}

// What a user is told of a failure of the store: what happened and what to do.
QString userText(StoreError::Cause cause)
{
    using Cause = StoreError::Cause;
    switch (cause) {
    case Cause::DiskFull:
        return QCoreApplication::translate("StoreError", "磁盘已满，请腾出磁盘空间");
    case Cause::ReadOnly:
        return QCoreApplication::translate("StoreError",
                                           "数据文件不能写入，请检查数据文件和它所在文件夹的权限");
    case Cause::DiskError:
        return QCoreApplication::translate("StoreError", "磁盘读写出错，请检查磁盘");
    case Cause::Damaged: return QCoreApplication::translate("StoreError", "数据文件已损坏");
    case Cause::InUse:
        return QCoreApplication::translate("StoreError", "数据文件正被另一个程序使用，请稍后再试");
    case Cause::Other: break;
    }
    return QCoreApplication::translate("StoreError", "数据文件读写出错");
}

} // namespace

StoreError::StoreError(const QString &message, const QByteArray &statement, int code)
    : Error(userText(causeOf(code))), message_(message), statement_(statement), code_(code)
{
}

QString StoreError::detail() const
{
    return message_ + QStringLiteral(" [") + QString::fromUtf8(statement_) + u']';
}

StoreError::Cause StoreError::cause() const
{
    return causeOf(code_);
}

bool StoreError::refusesTheRowOnly() const
{
    const int primary = primaryCode();
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_TOOBIG || primary == SQLITE_MISMATCH;
}

SqliteDb::SqliteDb(const QString &path, Mode mode)
{
    const QByteArray file = path.toUtf8();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (mode == Mode::ReadWrite)
        flags = SQLITE_OPEN_READWRITE;
    else if (mode == Mode::ReadOnly)
        flags = SQLITE_OPEN_READONLY;
    const int rc = sqlite3_open_v2(file.constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the details must be read
        // from it before it is closed. Without a handle only the result code is left to describe.
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        // The destructor does not run when a constructor throws, so the handle is released here.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(message, "open " + file, code);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Set on every connection: the default would wait for the disk at every commit.
    execQuietly("PRAGMA synchronous = NORMAL");
}

SqliteDb::~SqliteDb()
{
    // sqlite3_close refuses while statements are still unfinalized, so every SqliteStatement must
    // be gone first.
    sqlite3_close(db_);
}

void SqliteDb::fail(const QByteArray &statement) const
{
    // Reads the connection's latest error, so it must be called before any other call on the
    // connection replaces it.
    throw StoreError(QString::fromUtf8(sqlite3_errmsg(db_)), statement,
                     sqlite3_extended_errcode(db_));
}

void SqliteDb::exec(const QByteArray &sql)
{
    if (sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sql);
}

bool SqliteDb::execQuietly(const char *sql) noexcept
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement SqliteDb::prepare(const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        fail(sql);
    return SqliteStatement(*this, stmt, sql);
}

bool SqliteDb::tableExists(const QString &name)
{
    SqliteStatement query =
        prepare("SELECT count(*) FROM sqlite_master WHERE type='table' AND lower(name)=?");
    query.bindText(1, name.toLower().toUtf8());
    return query.step() && query.columnInt64(0) > 0;
}

QSet<QString> SqliteDb::columnNames(const QString &table)
{
    SqliteStatement query = prepare("SELECT lower(name) FROM pragma_table_info(?)");
    query.bindText(1, table.toUtf8());
    QSet<QString> columns;
    while (query.step())
        columns.insert(QString::fromUtf8(query.columnBytes(0)));
    return columns;
}

qint64 SqliteDb::changes() const
{
    return sqlite3_changes64(db_);
}

bool SqliteDb::inTransaction() const
{
    return sqlite3_get_autocommit(db_) == 0;
}

bool SqliteDb::isReadOnly() const
{
    return sqlite3_db_readonly(db_, "main") == 1;
}

void SqliteDb::syncJournal()
{
    sqlite3_file *journal = nullptr;
    // In WAL mode this yields the log's file object. Null pMethods means that file is not open, so
    // there is nothing to sync.
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK ||
        !journal || !journal->pMethods)
        return;
    // Calls the file layer directly, bypassing the connection's error state; the message therefore
    // comes from rc and not from fail().
    const int rc = journal->pMethods->xSync(journal, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK)
        throw StoreError(QString::fromUtf8(sqlite3_errstr(rc)), "sync journal", rc);
}

SqliteStatement::SqliteStatement(SqliteDb &db, sqlite3_stmt *stmt, QByteArray sql)
    : db_(db), stmt_(stmt), sql_(std::move(sql))
{
}

// The source is left with a null statement, which sqlite3_finalize ignores, so the statement is
// finalized once.
SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_))
{
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(stmt_);
}

void SqliteStatement::bindText(int index, const QByteArray &bytes)
{
    if (sqlite3_bind_text(stmt_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        db_.fail(sql_);
}

void SqliteStatement::bindTextNoCopy(int index, const QByteArray &bytes)
{
    if (sqlite3_bind_text(stmt_, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC) !=
        SQLITE_OK)
        db_.fail(sql_);
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        db_.fail(sql_);
}

void SqliteStatement::bindNull(int index)
{
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        db_.fail(sql_);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    db_.fail(sql_);
}

void SqliteStatement::reset()
{
    // The result only repeats the error step() already raised. Resetting keeps bindings, so they
    // are cleared separately, which also drops pointers to text bound without a copy.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

QByteArray SqliteStatement::columnBytes(int column) const
{
    // The text is fetched before its length because the fetch may convert the value and change its
    // size. NULL gives a null QByteArray.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return text ? QByteArray(text, sqlite3_column_bytes(stmt_, column)) : QByteArray();
}

qint64 SqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

bool SqliteStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

SqliteTransaction::SqliteTransaction(SqliteDb &db) : db_(db)
{
    // A plain BEGIN takes no lock yet; waiting for one, or failing to get it, happens at a later
    // statement.
    db_.exec("BEGIN");
}

SqliteTransaction::~SqliteTransaction()
{
    // Must not throw, as it may run while another exception unwinds; SQLite may also have rolled
    // back already.
    if (open_)
        db_.execQuietly("ROLLBACK");
}

void SqliteTransaction::commit()
{
    db_.exec("COMMIT");
    // Reached only if COMMIT succeeded; otherwise the destructor still rolls back.
    open_ = false;
}

void insertManyRows(SqliteDb &db, const QByteArray &insert, const QByteArray &row, qsizetype count,
                    qsizetype rowsPerStatement,
                    const std::function<void(SqliteStatement &, qsizetype index, int first)> &bind)
{
    // Counts every question mark, so the row text may hold them only as parameters.
    const int parameters = int(row.count('?'));
    const auto prepare = [&](qsizetype rows) {
        QByteArray sql = insert + " VALUES";
        for (qsizetype i = 0; i < rows; ++i)
            sql += (i == 0 ? QByteArray() : QByteArrayLiteral(",")) + row;
        return db.prepare(sql);
    };
    // Prepared once and reused for all full batches. With 250 rows at 100 a statement, it serves
    // rows 0 and 100 onward, and a shorter tail statement inserts the last 50. A count of 0
    // prepares nothing.
    std::optional<SqliteStatement> full;
    for (qsizetype first = 0; first < count; first += rowsPerStatement) {
        const qsizetype rows = std::min(rowsPerStatement, count - first);
        std::optional<SqliteStatement> tail;
        if (rows == rowsPerStatement && !full)
            full.emplace(prepare(rows));
        else if (rows < rowsPerStatement)
            tail.emplace(prepare(rows));
        SqliteStatement &statement = tail ? *tail : *full;
        // Parameters are numbered from 1 across the whole statement: with 3 a row, the third row
        // (i = 2) starts at 1 + 2 * 3 = 7.
        for (qsizetype i = 0; i < rows; ++i)
            bind(statement, first + i, int(1 + i * parameters));
        statement.step();
        statement.reset();
    }
}

} // namespace torvane
