// What torvane-cli writes to its terminal.
#include "app/CliOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace torvane {

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != u'\n')
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

void say(const QString &text, FILE *stream)
{
    std::fprintf(stream, "%s\n", printable(text).toLocal8Bit().constData());
    std::fflush(stream);
}

QString outputProblem(const QString &path)
{
    const QFileInfo target(path);
    if (target.isDir())
        return QStringLiteral("%1 is a folder").arg(path);
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(folder.path());
    QTemporaryFile probe(folder.filePath(QStringLiteral(".torvane-cli-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot write into %1: %2").arg(folder.path(), probe.errorString());
    return {};
}

} // namespace torvane
