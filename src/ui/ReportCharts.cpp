// The report's charts.
#include "ui/ReportCharts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QHash>
#include <QLineSeries>
#include <QMap>
#include <QValueAxis>

#include <algorithm>

namespace torvane {

namespace {

QList<QPair<QString, qint64>> mostFirst(const QHash<QString, qint64> &counts, qsizetype most)
{
    QList<QPair<QString, qint64>> list;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        list.append({it.key(), it.value()});
    // Most first; equal counts by name, so that the order does not change from one drawing to
    // the next.
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (list.size() > most)
        list.resize(most);
    return list;
}

QDateTime minuteOf(const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms - ms % 60000);
}

QChartView *chartView(const QString &title, const QString &name, QWidget *parent)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto *view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(160);
    return view;
}

// Takes the series and the axes off the chart and deletes them (a removed axis is the
// caller's to delete).
void clear(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

// Draws bars of the values into the view's chart, replacing what it showed.
void drawBars(QChartView *view, const QList<QPair<QString, qint64>> &values)
{
    QChart *chart = view->chart();
    clear(chart);
    auto *set = new QBarSet(QString());
    QStringList names;
    qint64 most = 0;
    for (const auto &[name, count] : values) {
        names.append(name);
        *set << double(count);
        most = std::max(most, count);
    }
    auto *series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto *names_ = new QBarCategoryAxis;
    names_->append(names);
    names_->setLabelsAngle(names.size() > 8 ? -60 : 0);
    chart->addAxis(names_, Qt::AlignBottom);
    series->attachAxis(names_);
    auto *counts = new QValueAxis;
    counts->setRange(0, double(std::max<qint64>(most, 1)));
    counts->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
}

void drawMinutes(QChartView *view, const QList<QPair<QDateTime, qint64>> &values)
{
    QChart *chart = view->chart();
    clear(chart);
    auto *series = new QLineSeries;
    qint64 most = 0;
    for (const auto &[minute, count] : values) {
        series->append(double(minute.toMSecsSinceEpoch()), double(count));
        most = std::max(most, count);
    }
    chart->addSeries(series);
    auto *time = new QDateTimeAxis;
    time->setFormat(QStringLiteral("HH:mm"));
    if (!values.isEmpty())
        time->setRange(values.first().first,
                       values.size() > 1 ? values.last().first : values.first().first.addSecs(60));
    chart->addAxis(time, Qt::AlignBottom);
    series->attachAxis(time);
    auto *counts = new QValueAxis;
    counts->setRange(0, double(std::max<qint64>(most, 1)));
    counts->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
}

} // namespace

QString rejectionReasonText(int reason)
{
    static const char *const names[kRejectionReasons] = {
        "没有联系方式", "电话含中文", "没有标题", "标题排除", "地址排除", "只有座机", "重复"};
    return reason >= 0 && reason < kRejectionReasons ? QString::fromUtf8(names[reason]) : QString();
}

ReportChartValues reportChartValues(const QList<TaskReport> &tasks)
{
    ReportChartValues values;
    QHash<QString, qint64> byCity, byKeyword;
    std::array<qint64, kRejectionReasons> rejected{};
    qint64 accepted = 0;
    QMap<QDateTime, qint64> byMinute;
    QDateTime first, last;
    for (const TaskReport &task : tasks) {
        byCity[task.city] += task.accepted;
        byKeyword[task.keyword] += task.accepted;
        accepted += task.accepted;
        for (int i = 0; i < kRejectionReasons; ++i)
            rejected[size_t(i)] += task.rejected[size_t(i)];
        if (task.startedAt.isValid() && (!first.isValid() || task.startedAt < first))
            first = task.startedAt;
        if (task.endedAt.isValid() && !taskLeftToDo(task.state)) {
            byMinute[minuteOf(task.endedAt)] += task.accepted;
            if (!last.isValid() || task.endedAt > last)
                last = task.endedAt;
        }
    }
    values.cities = mostFirst(byCity, ReportChartValues::kMostCities);
    values.keywords = mostFirst(byKeyword, byKeyword.size());
    values.outcomes.append({QStringLiteral("采集"), accepted});
    for (int i = 0; i < kRejectionReasons; ++i)
        values.outcomes.append({rejectionReasonText(i), rejected[size_t(i)]});
    if (last.isValid()) {
        const QDateTime from = minuteOf(first.isValid() && first < last ? first : last);
        for (QDateTime minute = from; minute <= minuteOf(last); minute = minute.addSecs(60))
            values.perMinute.append({minute, byMinute.value(minute)});
    }
    return values;
}

ReportCharts::ReportCharts(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reportCharts"));
    cityView_ =
        chartView(QStringLiteral("各城市采集条数（前%1）").arg(ReportChartValues::kMostCities),
                  QStringLiteral("cityChart"), this);
    keywordView_ =
        chartView(QStringLiteral("各关键词采集条数"), QStringLiteral("keywordChart"), this);
    outcomeView_ =
        chartView(QStringLiteral("采集与过滤（按原因）"), QStringLiteral("outcomeChart"), this);
    minuteView_ = chartView(QStringLiteral("每分钟采集条数"), QStringLiteral("minuteChart"), this);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(cityView_, 0, 0);
    grid->addWidget(keywordView_, 0, 1);
    grid->addWidget(outcomeView_, 1, 0);
    grid->addWidget(minuteView_, 1, 1);
}

void ReportCharts::showTasks(const QList<TaskReport> &tasks)
{
    ReportChartValues values = reportChartValues(tasks);
    if (drawn_ && values == values_)
        return;
    values_ = std::move(values);
    draw();
}

void ReportCharts::draw()
{
    drawn_ = true;
    drawBars(cityView_, values_.cities);
    drawBars(keywordView_, values_.keywords);
    drawBars(outcomeView_, values_.outcomes);
    drawMinutes(minuteView_, values_.perMinute);
}

} // namespace torvane
