// A small RAII wrapper over the sqlite3 C API: one connection, prepared statements, errors.
#pragma once

#include <QByteArray>
#include <QString>

#include "common/Error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace torvane {

// A failure reported by SQLite, with its message and the statement that failed.
class StoreError : public Error {
public:
    StoreError(const QString &message, const QByteArray &statement);
    // SQLite's own message, without the statement.
    QString sqliteMessage() const { return message_; }
    QByteArray statement() const { return statement_; }

private:
    QString message_;
    QByteArray statement_;
};

class SqliteStatement;

// An open connection; closed by the destructor on every path.
class SqliteDb {
public:
    // Opens (creating when missing) the database file for reading and writing.
    explicit SqliteDb(const QString &path);
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    void exec(const QByteArray &sql);
    // Runs a statement without raising; for clean-up paths.
    bool execQuietly(const char *sql) noexcept;
    SqliteStatement prepare(const QByteArray &sql);
    // True when a table of that name exists, whatever the letter case.
    bool tableExists(const QString &name);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    // True while a transaction is open (SQLite may have ended one after an error).
    bool inTransaction() const;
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

} // namespace torvane
