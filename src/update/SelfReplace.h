// Replacing the running executable: a shell script waits until the program has ended, puts the
// new file in its place and starts it again.
#pragma once

#include <QString>

namespace torvane::update {

// Quotes a value for a POSIX shell: in single quotes, each ' written as '\''.
QString shellQuote(const QString &value);

// The script's text. It waits for `pid` to end, then, when newPath exists: copies it over
// oldPath (through a temporary file beside it and a rename), starts oldPath, deletes newPath;
// and at last deletes itself.
QString replacementScript(const QString &oldPath, const QString &newPath, qint64 pid);

// The script's path: oldPath with its extension changed to ".sh".
QString replacementScriptPath(const QString &oldPath);

// Gives newPath oldPath's permissions, writes the script and starts it detached. False when the
// script could not be written or started.
bool startReplacement(const QString &oldPath, const QString &newPath, qint64 pid);

} // namespace torvane::update
