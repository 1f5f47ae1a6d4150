// The password file libpq reads (~/.pgpass, or the file PGPASSFILE names): one line a server,
// "host:port:database:user:password", which the window writes so that the queue's address can
// be kept in the settings without its password.
#pragma once

#include "queue/QueueAddress.h"

#include <QString>

namespace torvane {

// PGPASSFILE when it is set, else .pgpass in the home folder.
QString passwordFilePath();

// Keeps the password for the address's server, database and user in the file: a line for the
// same four replaces the one there, every other line stays as it was. The file is readable by
// its owner alone (libpq ignores it otherwise) and written whole or not at all. Throws
// QueueError when it cannot be written; the message never holds the password.
void storePassword(const QueueAddress &address, const QString &password,
                   const QString &file = passwordFilePath());

} // namespace torvane
