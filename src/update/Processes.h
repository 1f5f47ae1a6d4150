// Finding and stopping running processes of the program folder, through /proc.
#pragma once

#include <QList>
#include <QString>

namespace torvane::update {

// Whether processes may be stopped because their executable lies in programDir: only when the
// folder can be written and is not a folder others share: the root, the home folder, the
// temporary folder or a folder on the PATH.
bool mayStopProcessesIn(const QString &programDir);

// Nothing when mayStopProcessesIn(programDir) is false; otherwise the processes whose
// executable lies inside programDir and matches `name` (letter case aside): its
// file name equals the name, or its whole path does. The caller's own process is never listed.
QList<qint64> matchingProcesses(const QString &name, const QString &programDir);

bool isProcessRunning(const QString &name, const QString &programDir);

// Ends every matching process at once (SIGKILL); returns how many were signalled.
int killProcess(const QString &name, const QString &programDir);

} // namespace torvane::update
