// libpq behind the queue.
#include "queue/PgConnection.h"

#include <QCoreApplication>

#include <libpq-fe.h>

#include <vector>

namespace torvane {

namespace {

// What libpq said, without the password should it be in there.
QString sayable(const char *said, const QueueAddress &address)
{
    QString text = QString::fromUtf8(said).trimmed();
    // Replacing an empty text would insert the stars around every character, so an address without
    // a password is left out.
    if (!address.password.isEmpty())
        text.replace(address.password, QStringLiteral("***"));
    return text;
}

} // namespace

// Copies of a PgRows share one result, and PQclear runs when the last copy goes.
PgRows::PgRows(pg_result *result) : result_(result, PQclear) {}

int PgRows::count() const
{
    return result_ ? PQntuples(result_.get()) : 0;
}

// Rows and columns count from 0 and must exist in the result; a default-made PgRows has none to
// read. NULL and an empty text look the same here, so ask isNull() to tell them apart.
QString PgRows::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(result_.get(), row, column));
}

// NULL, or text that is no whole number, reads as 0.
qint64 PgRows::number(int row, int column) const
{
    return QByteArray(PQgetvalue(result_.get(), row, column)).toLongLong();
}

bool PgRows::isNull(int row, int column) const
{
    return PQgetisnull(result_.get(), row, column) != 0;
}

// libpq gives an empty text for commands that affect no rows, such as BEGIN, and that reads as 0.
qint64 PgRows::changed() const
{
    return result_ ? QByteArray(PQcmdTuples(result_.get())).toLongLong() : 0;
}

PgConnection::PgConnection(const QueueAddress &address) : address_(address)
{
    // These byte arrays must live until PQconnectdbParams returns, because the value list holds
    // pointers into them and no copies.
    const QByteArray host = address.host.toUtf8();
    const QByteArray port = address.port > 0 ? QByteArray::number(address.port) : QByteArray();
    const QByteArray user = address.user.toUtf8();
    const QByteArray database = address.database.toUtf8();
    const QByteArray password = address.password.toUtf8();
    std::vector<const char *> keys, values;
    // An empty part is left out altogether, so that libpq falls back to its own sources for it:
    // environment variables, the password file or its defaults.
    const auto add = [&](const char *key, const QByteArray &value) {
        if (!value.isEmpty()) {
            keys.push_back(key);
            values.push_back(value.constData());
        }
    };
    add("host", host);
    add("port", port);
    add("user", user);
    add("dbname", database);
    add("password", password);
    keys.push_back("application_name");
    values.push_back("torvane");
    keys.push_back("connect_timeout");
    values.push_back("10");
    // libpq finds the end of the lists by the null key, so this pair must come last.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    connection_ = PQconnectdbParams(keys.data(), values.data(), 0);
    // A failed attempt still gives a connection object that has to be freed. It is freed here
    // because the destructor does not run when a constructor throws, and its message is copied
    // first since it goes with the connection.
    if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
        const QString said = connection_ ? sayable(PQerrorMessage(connection_), address)
                                         : QStringLiteral("no memory");
        if (connection_)
            PQfinish(connection_);
        connection_ = nullptr;
        throw QueueError(
            QCoreApplication::translate("PgConnection", "the shared queue at %1 cannot be used: %2")
                .arg(address.hostText(), said));
    }
    // Messages and text in UTF-8, whatever the server's locale.
    PQsetClientEncoding(connection_, "UTF8");
    // The server's notices ("already exists, skipping") are no news to anyone.
    PQsetNoticeProcessor(
        connection_, [](void *, const char *) {}, nullptr);
}

PgConnection::~PgConnection()
{
    if (connection_)
        PQfinish(connection_);
}

PgRows PgConnection::exec(const char *sql, const QList<std::optional<QString>> &values)
{
    // Keeps the UTF-8 bytes alive while libpq reads them through the pointers. An empty optional
    // gives a null pointer, which is NULL; an empty string gives a pointer to an empty text and
    // stays one.
    std::vector<QByteArray> texts;
    texts.reserve(size_t(values.size()));
    std::vector<const char *> pointers;
    for (const std::optional<QString> &value : values) {
        texts.push_back(value ? value->toUtf8() : QByteArray());
        pointers.push_back(value ? texts.back().constData() : nullptr);
    }
    // The server infers the parameter types, and the final 0 asks for results as text, which
    // PgRows expects. libpq accepts a single statement per call in this form.
    pg_result *result = PQexecParams(connection_, sql, int(pointers.size()), nullptr,
                                     pointers.data(), nullptr, nullptr, 0);
    // No result at all counts as a failure too; the reason is then held by the connection instead
    // of the result.
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const QString said =
            sayable(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_), address_);
        if (result)
            PQclear(result);
        throw QueueError(QCoreApplication::translate("PgConnection",
                                                     "the shared queue at %1 refused a write: %2")
                             .arg(address_.hostText(), said),
                         QString::fromUtf8(sql).simplified());
    }
    return PgRows(result);
}

PgTransaction::PgTransaction(PgConnection &connection) : connection_(connection)
{
    connection_.exec("BEGIN");
}

// An exception must not leave a destructor, so a failed rollback ends here. If COMMIT throws,
// open_ is still true and the rollback is tried as well.
PgTransaction::~PgTransaction()
{
    if (open_) {
        try {
            connection_.exec("ROLLBACK");
        } catch (const QueueError &) {
            // The connection is gone: so is the transaction.
        }
    }
}

void PgTransaction::commit()
{
    connection_.exec("COMMIT");
    open_ = false;
}

} // namespace torvane
