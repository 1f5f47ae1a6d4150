// The PostgreSQL server a test or a benchmark runs against: the throw-away cluster pg_virtualenv
// starts, as its environment (PGHOST, PGPORT, PGUSER, PGDATABASE, PGPASSWORD) names it.
#pragma once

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

} // namespace torvane::test
