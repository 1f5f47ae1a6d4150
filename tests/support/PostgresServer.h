// The PostgreSQL server a test or a benchmark runs against: the throw-away cluster pg_virtualenv
// starts, as its environment (PGHOST, PGPORT, PGUSER, PGDATABASE, PGPASSWORD) names it.
#pragma once

#include "queue/PgConnection.h"
#include "queue/QueueAddress.h"

#include <QtGlobal>

#include <optional>

namespace torvane::test {

// Nothing when the program runs without such a server.
inline std::optional<QueueAddress> postgresServer()
{
    if (qEnvironmentVariableIsEmpty("PGHOST") && qEnvironmentVariableIsEmpty("PGPORT"))
        return std::nullopt;
    QueueAddress address;
    address.host = qEnvironmentVariable("PGHOST");
    address.port = qEnvironmentVariableIntValue("PGPORT");
    address.user = qEnvironmentVariable("PGUSER");
    address.database = qEnvironmentVariable("PGDATABASE");
    return address; // the password: PGPASSWORD, which libpq reads
}

// Drops our tables from the server, so that a case or a benchmark starts with an empty queue.
inline void emptyQueue(const QueueAddress &address)
{
    PgConnection db(address);
    db.exec("DROP TABLE IF EXISTS torvane_queue_records, torvane_queue_tasks, torvane_queue_runs, "
            "torvane_queue_workers, torvane_queue_schema CASCADE");
}

} // namespace torvane::test
