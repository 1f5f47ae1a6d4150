// A small RAII wrapper over the sqlite3 C API: one connection, prepared statements, errors.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include "common/Error.h"

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace torvane {

// A failure reported by SQLite, with its message, the statement that failed and SQLite's
// (extended) result code.
// message() says what failed and what to do, in the user's words; detail() what SQLite said,
// for the log.
class StoreError : public Error {
public:
    StoreError(const QString &message, const QByteArray &statement, int code = 0);
    // SQLite's own message, without the statement.
    QString sqliteMessage() const { return message_; }
    // SQLite's message and the statement it failed on.
    QString detail() const;
    QString logText() const override { return message() + QStringLiteral(" (") + detail() + u')'; }
    QByteArray statement() const { return statement_; }
    // The extended result code (SQLITE_FULL, SQLITE_IOERR_WRITE, ...); 0 when unknown.
    int code() const { return code_; }
    // The primary result code: the low byte of code().
    int primaryCode() const { return code_ & 0xff; }
    // What failed, in the terms a user understands.
    enum class Cause { DiskFull, ReadOnly, DiskError, Damaged, InUse, Other };
    Cause cause() const;
    // A failure of the values of one row (a constraint, a value too big) rather than of the file,
    // the disk or the connection.
    bool refusesTheRowOnly() const;

private:
    QString message_;
    QByteArray statement_;
    int code_ = 0;
};

class SqliteStatement;

// An open connection; closed by the destructor on every path. Every connection waits at most a
// few seconds for a lock and writes with synchronous=NORMAL (in WAL mode a commit is safe from
// a crash of the program without waiting for the disk; see syncJournal()).
class SqliteDb {
public:
    enum class Mode {
        ReadWriteCreate, // for reading and writing, created when missing
        ReadWrite,       // for reading and writing; an error when missing
        ReadOnly,        // for reading only; an error when missing
    };
    // Opens the database file.
    explicit SqliteDb(const QString &path, Mode mode = Mode::ReadWriteCreate);
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    void exec(const QByteArray &sql);
    // Runs a statement without raising; for clean-up paths.
    bool execQuietly(const char *sql) noexcept;
    SqliteStatement prepare(const QByteArray &sql);
    // True when a table of that name exists, whatever the letter case.
    bool tableExists(const QString &name);
    // The names of the table's columns, in lower case; none for a table that does not exist.
    QSet<QString> columnNames(const QString &table);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    // True while a transaction is open (SQLite may have ended one after an error).
    bool inTransaction() const;
    // True when SQLite opened the file for reading only (the file or the system refuses writes).
    bool isReadOnly() const;
    // Has the system write the write-ahead log (or the rollback journal) to the disk, so that
    // what was committed survives a power cut. Takes no lock; a connection without an open
    // log does nothing. Throws StoreError when the system reports an error.
    void syncJournal();
    [[noreturn]] void fail(const QByteArray &statement) const;

private:
    sqlite3 *db_ = nullptr;
};

// A prepared statement; text is bound and read as raw bytes (the caller picks the encoding).
class SqliteStatement {
public:
    SqliteStatement(SqliteDb &db, sqlite3_stmt *stmt, QByteArray sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    SqliteStatement &operator=(SqliteStatement &&) = delete;

    void bindText(int index, const QByteArray &bytes);
    // Binds without a copy: the bytes must stay alive and unchanged until reset().
    void bindTextNoCopy(int index, const QByteArray &bytes);
    void bindInt64(int index, qint64 value);
    void bindNull(int index);
    // Runs to the next row; false when the statement is done.
    bool step();
    void reset();
    QByteArray columnBytes(int column) const;
    qint64 columnInt64(int column) const;
    bool columnIsNull(int column) const;

private:
    SqliteDb &db_;
    sqlite3_stmt *stmt_;
    QByteArray sql_;
};

// Rolls back unless committed; keeps a batch of statements all or nothing.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb &db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    void commit();

private:
    SqliteDb &db_;
    bool open_ = true;
};

// Inserts `count` rows with as few statements as it can, up to `rowsPerStatement` rows each: every
// statement also updates the table's bookkeeping (its id counter), so one a row would cost that
// too. `insert` is the statement up to its VALUES, `row` one row's values with a `?` for each
// parameter. bind(statement, index, first) binds the row of that index, whose parameters start
// at `first`; a text it binds without a copy must live until rowsPerStatement rows later.
void insertManyRows(SqliteDb &db, const QByteArray &insert, const QByteArray &row, qsizetype count,
                    qsizetype rowsPerStatement,
                    const std::function<void(SqliteStatement &, qsizetype index, int first)> &bind);

} // namespace torvane
