// Finding and stopping running processes of the program folder, through /proc.
#pragma once

#include <QList>
#include <QString>

namespace torvane::update {

// Processes whose executable lies inside programDir and matches `name` (letter case aside): its
// file name equals the name, or its whole path does. The caller's own process is never listed.
QList<qint64> matchingProcesses(const QString &name, const QString &programDir);

bool isProcessRunning(const QString &name, const QString &programDir);

// Ends every matching process at once (SIGKILL); returns how many were signalled.
int killProcess(const QString &name, const QString &programDir);

} // namespace torvane::update
