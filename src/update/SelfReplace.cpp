// The restart script.
#include "update/SelfReplace.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

namespace torvane::update {

// Prepares and launches a small shell script that brings the program back up after it has quit.
// writeRestartScript stores the text from restartScript, which relies on shellQuote for the path,
// and startRestartScript runs the stored file. The caller then has to end the awaited process,
// since the script keeps looping while that process lives.
QString shellQuote(const QString &value)
{
    QString quoted = value;
    // A single-quoted shell string has no escape, so the quote is closed, an escaped one added and
    // the string reopened: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString restartScript(const QString &executable, qint64 pid)
{
    QString s;
    s += QStringLiteral("#!/bin/sh\n");
    s += QStringLiteral("exe=%1\n").arg(shellQuote(executable));
    // A number that now belongs to another program is not waited for.
    s += QStringLiteral("while kill -0 %1 2>/dev/null; do\n").arg(pid);
    s += QStringLiteral("  case \"$(readlink /proc/%1/exe 2>/dev/null)\" in\n").arg(pid);
    // The second pattern covers a process whose file was replaced while it ran. Quoting "$exe"
    // makes the shell compare it literally, even if the path holds * or ?.
    s += QStringLiteral("    \"$exe\"|\"$exe (deleted)\") sleep 0.2 ;;\n");
    // Also taken when readlink prints nothing, as for a process that has ended but is not yet
    // reaped and still answers kill -0.
    s += QStringLiteral("    *) break ;;\n");
    s += QStringLiteral("  esac\n");
    s += QStringLiteral("done\n");
    // The start goes to the background, so the script reaches its last line without waiting for
    // the program; nohup keeps a hangup from ending it.
    s += QStringLiteral("[ -x \"$exe\" ] && nohup \"$exe\" >/dev/null 2>&1 &\n");
    s += QStringLiteral("rm -f \"$0\"\n");
    return s;
}

std::optional<QString> writeRestartScript(const QString &folder, const QString &executable,
                                          qint64 pid)
{
    QTemporaryFile script(folder + QStringLiteral("/restart-XXXXXX.sh"));
    // Otherwise the file would vanish when this object is destroyed, before the shell could read
    // it.
    script.setAutoRemove(false);
    if (!script.open())
        return std::nullopt;
    const QByteArray text = restartScript(executable, pid).toUtf8();
    // The flush brings out errors that buffering would hide, such as a full disk. With automatic
    // removal off, the partial file has to be removed by hand.
    if (script.write(text) != text.size() || !script.flush()) {
        script.remove();
        return std::nullopt;
    }
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script.fileName();
}

bool startRestartScript(const QString &scriptPath)
{
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({scriptPath});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // True means that the shell was started, not that the program has come up again.
    return process.startDetached();
}

} // namespace torvane::update
