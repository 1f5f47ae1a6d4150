// One connection to PostgreSQL (libpq), used on one thread: statements with their values bound
// (never put into the statement's text), their rows as text, and transactions.
#pragma once

#include "queue/QueueAddress.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace torvane {

// The rows a statement gave, as text; a value that is NULL reads as empty.
class PgRows {
public:
    PgRows() = default;
    explicit PgRows(pg_result *result);
    int count() const;
    QString text(int row, int column) const;
    qint64 number(int row, int column) const;
    bool isNull(int row, int column) const;
    // The rows a statement without RETURNING changed.
    qint64 changed() const;

private:
    std::shared_ptr<pg_result> result_;
};

class PgConnection {
public:
    // Connects; a password comes from the address, else from PGPASSWORD or ~/.pgpass as libpq
    // finds them. Throws QueueError naming the host.
    explicit PgConnection(const QueueAddress &address);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Runs the statement with its values ($1, $2, ...; an empty optional is NULL). Throws
    // QueueError.
    PgRows exec(const char *sql, const QList<std::optional<QString>> &values = {});
    const QueueAddress &address() const { return address_; }

private:
    QueueAddress address_;
    pg_conn *connection_ = nullptr;
};

// A transaction that is rolled back unless committed.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection &connection);
    ~PgTransaction();
    PgTransaction(const PgTransaction &) = delete;
    PgTransaction &operator=(const PgTransaction &) = delete;
    void commit();

private:
    PgConnection &connection_;
    bool open_ = true;
};

} // namespace torvane
