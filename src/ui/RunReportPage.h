// The page "采集报告": every task of the current or last run in a sortable table (the ones that
// reached a limit or did not finish stand out) filtered by source, city and keyword, the totals
// per city and per keyword and the charts of the tasks shown, and the report saved as CSV.
#pragma once

#include "store/TaskReport.h"

#include <QAbstractTableModel>
#include <QList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;

namespace torvane {

class ReportCharts;

// The tasks as table rows; sorting uses the numbers and times themselves.
class TaskReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Position,
        City,
        District,
        Keyword,
        Source, // the source's label
        State,
        Pages,
        RecordsSeen,
        Accepted,
        Rejected,
        ReportedTotal,
        Limit,
        Started,
        Ended,
        Message,
        AnsweredBy, // the last four characters of the key that answered (Tencent)
        QuotaMet,   // the key quotas met
        Columns
    };
    // The role that sorts: numbers and times as such.
    static constexpr int kSortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;
    void setTasks(QList<TaskReport> tasks);
    const QList<TaskReport> &tasks() const { return tasks_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<TaskReport> tasks_;
};

// How a task ended, as the page says it.
QString taskStateText(TaskState state);
// The source's label as the edition shows it; empty for a number of no source.
QString sourceText(int number);

class RunReportPage : public QWidget {
    Q_OBJECT
public:
    explicit RunReportPage(QWidget *parent = nullptr);

    void showTasks(QList<TaskReport> tasks);
    const TaskReportModel &model() const { return model_; }
    // The tasks the table shows: those of the chosen source, city and keyword.
    QList<TaskReport> shownTasks() const;
    const ReportCharts &charts() const { return *charts_; }

    // Asks where to save the report; an empty answer cancels. A file dialog by default.
    using FileChooser = std::function<QString(QWidget *parent)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // What "保存为CSV" does.
    void saveCsv();

private:
    void showTotals();
    void applyFilters();

    TaskReportModel model_;
    QSortFilterProxyModel *sorted_ = nullptr;
    QTableView *taskTable_ = nullptr;
    QTableWidget *totalsTable_ = nullptr;
    QLabel *summaryLabel_ = nullptr;
    QPushButton *saveButton_ = nullptr;
    QComboBox *sourceFilter_ = nullptr;
    QComboBox *cityFilter_ = nullptr;
    QComboBox *keywordFilter_ = nullptr;
    ReportCharts *charts_ = nullptr;
    FileChooser chooseFile_;
};

} // namespace torvane
