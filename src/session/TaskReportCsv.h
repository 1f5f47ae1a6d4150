// A run's task report as a CSV file: UTF-8 with a byte-order mark, a header row, then one row
// per task in queue order.
#pragma once

#include "store/TaskReport.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace torvane {

QByteArray taskReportCsv(const QList<TaskReport> &tasks);
// Writes the report to the file (whole or not at all). Throws FileError.
void writeTaskReportCsv(const QList<TaskReport> &tasks, const QString &path);

} // namespace torvane
