// The charts of the page "采集报告", over the tasks its table shows: records per city (the 30
// with most), records per keyword, the records taken and those turned away by reason, and the
// records a minute over the run's time (by the minute each task ended). They are drawn anew
// only when what they show has changed.
#pragma once

#include "store/TaskReport.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QChart;
class QChartView;

namespace torvane {

struct ReportChartValues {
    static constexpr int kMostCities = 30;

    QList<QPair<QString, qint64>> cities;   // most first, at most kMostCities
    QList<QPair<QString, qint64>> keywords; // most first
    // "采集" first, then each reason records were turned away for, in the intake's order.
    QList<QPair<QString, qint64>> outcomes;
    // Every minute from the first task's start to the last end, with the records of the tasks
    // that ended in it.
    QList<QPair<QDateTime, qint64>> perMinute;

    bool operator==(const ReportChartValues &) const = default;
};

ReportChartValues reportChartValues(const QList<TaskReport> &tasks);

// The caption of a reason records are turned away for, in the window's words.
QString rejectionReasonText(int reason);

class ReportCharts : public QWidget {
    Q_OBJECT
public:
    explicit ReportCharts(QWidget *parent = nullptr);

    void showTasks(const QList<TaskReport> &tasks);
    const ReportChartValues &values() const { return values_; }

private:
    void draw();

    ReportChartValues values_;
    bool drawn_ = false;
    QChartView *cityView_ = nullptr;
    QChartView *keywordView_ = nullptr;
    QChartView *outcomeView_ = nullptr;
    QChartView *minuteView_ = nullptr;
};

} // namespace torvane
