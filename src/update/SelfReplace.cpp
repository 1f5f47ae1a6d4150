// The replacement script.
#include "update/SelfReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace torvane::update {

QString shellQuote(const QString &value)
{
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString replacementScriptPath(const QString &oldPath)
{
    const QFileInfo info(oldPath);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString script = info.absolutePath() + u'/' + base + QStringLiteral(".sh");
    // An executable that is itself named *.sh must not be overwritten by its own script.
    return script == info.absoluteFilePath() ? script + QStringLiteral(".replace.sh") : script;
}

QString replacementScript(const QString &oldPath, const QString &newPath, qint64 pid)
{
    const QString oldQ = shellQuote(oldPath);
    const QString newQ = shellQuote(newPath);
    const QString stage = shellQuote(oldPath + QStringLiteral(".new"));
    QString s;
    s += QStringLiteral("#!/bin/sh\n");
    s += QStringLiteral("if [ -f %1 ]; then\n").arg(newQ);
    // The program may still be writing its last files: wait until it has ended.
    s += QStringLiteral("  while kill -0 %1 2>/dev/null; do sleep 0.2; done\n").arg(pid);
    // A copy that keeps failing (a full disk, no rights) is given up after about a minute.
    s += QStringLiteral("  tries=0\n");
    s += QStringLiteral("  until cp -f %1 %2 && mv -f %2 %3; do\n").arg(newQ, stage, oldQ);
    s += QStringLiteral("    tries=$((tries + 1)); [ \"$tries\" -ge 120 ] && break; sleep 0.5\n");
    s += QStringLiteral("  done\n");
    s += QStringLiteral("  nohup %1 >/dev/null 2>&1 &\n").arg(oldQ);
    s += QStringLiteral("  rm -f %1\n").arg(newQ);
    s += QStringLiteral("fi\n");
    s += QStringLiteral("rm -f \"$0\"\n");
    return s;
}

bool startReplacement(const QString &oldPath, const QString &newPath, qint64 pid)
{
    QFile::setPermissions(newPath, QFile::permissions(oldPath));
    const QString scriptPath = replacementScriptPath(oldPath);
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    script.write(replacementScript(oldPath, newPath, pid).toUtf8());
    script.close();
    QFile::setPermissions(scriptPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({scriptPath});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace torvane::update
