// A run's task report as CSV.
#include "session/TaskReportCsv.h"

#include "common/Files.h"
#include "sources/SourceTable.h"

#include <QSaveFile>

namespace torvane {

namespace {

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QString();
}

} // namespace

QByteArray taskReportCsv(const QList<TaskReport> &tasks)
{
    QStringList header = {
        QStringLiteral("task"),     QStringLiteral("city"),    QStringLiteral("district"),
        QStringLiteral("keyword"),  QStringLiteral("source"),  QStringLiteral("state"),
        QStringLiteral("message"),  QStringLiteral("pages"),   QStringLiteral("records seen"),
        QStringLiteral("accepted"), QStringLiteral("rejected")};
    for (const char *reason : rejectionReasonNames())
        header.append(QStringLiteral("rejected: ") + QLatin1String(reason));
    header += {QStringLiteral("service total"), QStringLiteral("limit reached"),
               QStringLiteral("started"), QStringLiteral("ended")};
    QString text = header.join(u',') + QStringLiteral("\r\n");
    for (const TaskReport &task : tasks) {
        const SourceProfile *source = findSource(task.source);
        QStringList row = {QString::number(task.position + 1),
                           csvField(task.city),
                           csvField(task.district),
                           csvField(task.keyword),
                           source ? QString::fromLatin1(source->name)
                                  : QString::number(task.source),
                           taskStateName(task.state),
                           csvField(task.message),
                           QString::number(task.pages),
                           QString::number(task.recordsSeen),
                           QString::number(task.accepted),
                           QString::number(task.rejectedCount())};
        for (const qint64 n : task.rejected)
            row.append(QString::number(n));
        row += {task.reportedTotal >= 0 ? QString::number(task.reportedTotal) : QString(),
                csvField(task.limit), timeText(task.startedAt), timeText(task.endedAt)};
        text += row.join(u',') + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void writeTaskReportCsv(const QList<TaskReport> &tasks, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(taskReportCsv(tasks)) < 0 || !file.commit())
        throw FileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace torvane
