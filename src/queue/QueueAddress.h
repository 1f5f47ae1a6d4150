// Where the shared task queue lives: a PostgreSQL connection address
// ("postgresql://user@host:port/database"), told apart from its password, which is never shown
// or logged.
#pragma once

#include "common/Error.h"

#include <QString>

#include <optional>

namespace torvane {

// A queue that cannot be reached, refuses the login or a statement. The message names the
// host and the database, never a password.
class QueueError : public Error {
public:
    QueueError(const QString &message, QString detail = {})
        : Error(message), detail_(std::move(detail))
    {
    }
    QString logText() const override
    {
        return detail_.isEmpty() ? message() : message() + QStringLiteral(" (") + detail_ + u')';
    }

private:
    QString detail_;
};

struct QueueAddress {
    QString host; // empty: the local socket
    int port = 0; // 0: the default
    QString user;
    QString database;
    // Only when the address itself holds one; otherwise PGPASSWORD or ~/.pgpass give it.
    QString password;

    // The address as it may be shown and stored: without its password.
    QString shownText() const;
    // What the host reads as in a message: "host:port", "the local server" without a host.
    QString hostText() const;

    // Reads "postgresql://[user[:password]@][host][:port][/database]" (or "postgres://"); the
    // error (without the password) when the text is no such address.
    static std::optional<QueueAddress> parse(const QString &text, QString *error);
};

} // namespace torvane
