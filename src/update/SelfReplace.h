// Starting the program again after an update replaced its executable: the new file is already
// in place (renamed over the running one during the install); a shell script waits until this
// process has ended and starts the new executable once.
#pragma once

#include <QString>

#include <optional>

namespace torvane::update {

// Quotes a value for a POSIX shell: in single quotes, each ' written as '\''.
QString shellQuote(const QString &value);

// The script's text. It waits while `pid` is still a process of `executable` (also after the
// file has been replaced), stops waiting when the number has become another program's, then
// starts `executable` once and deletes itself.
QString restartScript(const QString &executable, qint64 pid);

// Writes the script into a new file in `folder` (never over an existing file); its path, or
// nothing when it could not be written.
std::optional<QString> writeRestartScript(const QString &folder, const QString &executable,
                                          qint64 pid);

// Starts a written script detached; false when it could not be started.
bool startRestartScript(const QString &scriptPath);

} // namespace torvane::update
