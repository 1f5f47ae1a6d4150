// Size-bounded diagnostic log.
#include "collection/RunLog.h"

#include <QDateTime>
#include <QDir>

namespace torvane {

// Appends time-stamped lines to one file; once that file has reached maxBytes_, the next line
// moves it aside as the single older copy and starts a new one. With an empty folder the file is
// never opened, so log and flush do nothing.
RunLog::RunLog(const QString &folder, qint64 maxBytes) : maxBytes_(maxBytes)
{
    if (folder.isEmpty())
        return;
    const QString logs = QDir(folder).filePath(QStringLiteral("logs"));
    QDir().mkpath(logs);
    path_ = QDir(logs).filePath(QStringLiteral("torvane.log"));
    file_.setFileName(path_);
    file_.open(QIODevice::Append | QIODevice::Text);
}

RunLog::~RunLog()
{
    flush();
}

void RunLog::log(const QString &line)
{
    if (!file_.isOpen())
        return;
    if (file_.size() >= maxBytes_)
        rotate();
    const QByteArray text =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() +
        line.toUtf8() + '\n';
    file_.write(text);
}

void RunLog::flush()
{
    if (file_.isOpen())
        file_.flush();
}

void RunLog::rotate()
{
    file_.close();
    const QString previous = path_ + QStringLiteral(".1");
    // QFile::rename does not overwrite an existing file, so the older copy has to go first.
    QFile::remove(previous);
    QFile::rename(path_, previous);
    file_.open(QIODevice::Append | QIODevice::Text);
}

} // namespace torvane
