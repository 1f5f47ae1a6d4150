// A run's task report as CSV.
#include "session/TaskReportCsv.h"

#include "common/Files.h"
#include "export/ExportWriters.h"
#include "sources/SourceTable.h"

namespace torvane {

namespace {

// Builds the whole report in memory as one byte array, then hands it to replaceFileWith. The
// header and the rows are put together separately, so a column added to one needs its match at the
// same place in the other. An invalid time becomes an empty field.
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
               QStringLiteral("started"), QStringLiteral("ended"),
               // Later columns go at the end, so that a reader of the earlier ones still works.
               QStringLiteral("key"), QStringLiteral("quota met")};
    QByteArray csv("\xEF\xBB\xBF");
    const auto appendRow = [&csv](const QStringList &fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                csv.append(',');
            csv.append(csvField(fields[i]));
        }
        csv.append("\r\n");
    };
    appendRow(header);
    for (const TaskReport &task : tasks) {
        const SourceProfile *source = findSource(task.source);
        QStringList row = {QString::number(task.id + 1),
                           task.city,
                           task.district,
                           task.keyword,
                           source ? QString::fromLatin1(source->name)
                                  : QString::number(task.source),
                           taskStateName(task.state),
                           task.message,
                           QString::number(task.pages),
                           QString::number(task.recordsSeen),
                           QString::number(task.accepted),
                           QString::number(task.rejectedCount())};
        for (const qint64 n : task.rejected)
            row.append(QString::number(n));
        row += {task.reportedTotal >= 0 ? QString::number(task.reportedTotal) : QString(),
                task.limit,
                timeText(task.startedAt),
                timeText(task.endedAt),
                task.answeredBy,
                task.quotaMet};
        appendRow(row);
    }
    return csv;
}

void writeTaskReportCsv(const QList<TaskReport> &tasks, const QString &path)
{
    replaceFileWith(path, taskReportCsv(tasks));
}

} // namespace torvane
