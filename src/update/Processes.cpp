// Process lookup over /proc/<pid>/exe.
#include "update/Processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace torvane::update {

// Finds processes by the executable their /proc entry links to, and ends them on request.
// mayStopProcessesIn decides first whether the folder may be used for this at all;
// matchingProcesses asks it before reading /proc, and isProcessRunning and killProcess both go
// through matchingProcesses, so neither gets round that check. No state is kept between calls:
// each one looks at /proc afresh.
bool mayStopProcessesIn(const QString &programDir)
{
    // Links are resolved so that another spelling of a shared folder is recognised too; a folder
    // that does not exist gives an empty path and is refused.
    const QString folder = QFileInfo(programDir).canonicalFilePath();
    if (folder.isEmpty() || ::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return false;
    QStringList shared = {QStringLiteral("/"), QDir::homePath(), QDir::tempPath()};
    shared += qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString &other : std::as_const(shared)) {
        const QString canonical = QFileInfo(other).canonicalFilePath();
        // Only the folder itself is refused, not what lies below it: with home /home/u, /home/u is
        // refused and /home/u/app is allowed.
        if (!canonical.isEmpty() && canonical == folder)
            return false;
    }
    return true;
}

QList<qint64> matchingProcesses(const QString &name, const QString &programDir)
{
    QList<qint64> found;
    const QString wanted = name.trimmed();
    if (wanted.isEmpty() || !mayStopProcessesIn(programDir))
        return found;
    // The exe links in /proc hold resolved paths, so the folder must be resolved as well or a
    // program reached through a link would match nothing.
    const QString base = QFileInfo(programDir).canonicalFilePath();
    if (base.isEmpty())
        return found;
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        // Leaves out entries such as "sys" and "self", which are not process numbers.
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (exe.isEmpty())
            continue; // gone, or not ours to see
        // The kernel adds these ten characters once a running file has been removed or replaced;
        // without the cut, a process still running the old file would not match its name.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        // The added slash keeps /opt/app from matching /opt/app2/tool; subfolders of the program
        // folder do match.
        if (!exe.startsWith(base + u'/'))
            continue;
        const QString fileName = QFileInfo(exe).fileName();
        if (fileName.compare(wanted, Qt::CaseInsensitive) == 0 ||
            exe.compare(wanted, Qt::CaseInsensitive) == 0)
            found.append(pid);
    }
    return found;
}

// False also when the folder may not be used for stopping processes, so it does not prove that no
// such process exists.
bool isProcessRunning(const QString &name, const QString &programDir)
{
    return !matchingProcesses(name, programDir).isEmpty();
}

int killProcess(const QString &name, const QString &programDir)
{
    int count = 0;
    for (qint64 pid : matchingProcesses(name, programDir)) {
        // A process that ended since the listing makes kill fail and is not counted. The call does
        // not wait, so a signalled process can still be there for a moment after the return.
        if (::kill(pid_t(pid), SIGKILL) == 0)
            ++count;
    }
    return count;
}

} // namespace torvane::update
