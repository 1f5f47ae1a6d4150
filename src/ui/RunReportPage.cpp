// The page "采集报告".
#include "ui/RunReportPage.h"

#include "collection/SourceProfile.h"
#include "common/Edition.h"
#include "session/TaskReportCsv.h"
#include "sources/SourceTable.h"
#include "ui/FilterBox.h"
#include "ui/MessageBoxes.h"
#include "ui/ReportCharts.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Shows the tasks of a run in a sortable table, with totals by city and by keyword below it, and
// saves the tasks as CSV. showTasks() is the way in: it hands the list to the model, and the
// totals, the summary line and the save button are then worked out from the model's copy. The task
// table reads the model through a sorting proxy, so sorting changes the view and leaves the list's
// order alone. Cells therefore answer two roles, one with text to show and one with a value to
// sort by.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss"))
                          : QString();
}

// Rejection counts by reason, as a tooltip.
QString rejectedText(const TaskReport &task)
{
    QStringList parts;
    for (int i = 0; i < kRejectionReasons; ++i) {
        if (task.rejected[size_t(i)] > 0)
            parts.append(
                QStringLiteral("%1 %2").arg(rejectionReasonText(i)).arg(task.rejected[size_t(i)]));
    }
    return parts.join(QStringLiteral("，"));
}

// The key quotas a task met ("daily, per second"), in the window's words.
QString quotaText(const QString &quotas)
{
    QStringList shown;
    for (const QString &quota : quotas.split(QStringLiteral(", "), Qt::SkipEmptyParts))
        shown.append(quota == QLatin1String("daily") ? QStringLiteral("每日调用量")
                                                     : QStringLiteral("每秒请求量"));
    return shown.join(QStringLiteral("，"));
}

} // namespace

QString sourceText(int number)
{
    const SourceProfile *source = findSource(number);
    return source ? shownSourceLabel(sourceLabel(*source, currentEdition())) : QString();
}

// The rows of the tasks of the chosen source, city and keyword.
class TaskFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void choose(QString source, QString city, QString keyword)
    {
        source_ = std::move(source);
        city_ = std::move(city);
        keyword_ = std::move(keyword);
        invalidateFilter();
    }
    bool accepts(const TaskReport &task) const
    {
        return (source_.isEmpty() || sourceText(task.source) == source_) &&
               (city_.isEmpty() || task.city == city_) &&
               (keyword_.isEmpty() || task.keyword == keyword_);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &) const override
    {
        const auto &tasks = static_cast<const TaskReportModel *>(sourceModel())->tasks();
        return row < tasks.size() && accepts(tasks.at(row));
    }

private:
    QString source_, city_, keyword_;
};

QString taskStateText(TaskState state)
{
    // There is no default branch, so a compiler can warn when a new state lacks a text; a value
    // outside the enum ends in the empty string below.
    switch (state) {
    case TaskState::NotReached: return QStringLiteral("未开始");
    case TaskState::InProgress: return QStringLiteral("进行中");
    case TaskState::Finished: return QStringLiteral("完成");
    case TaskState::Watchdog: return QStringLiteral("超时结束");
    case TaskState::Error: return QStringLiteral("出错");
    }
    return QString();
}

// The list is swapped between the begin and end calls of a reset, so the proxy and the view drop
// their old indexes and read all rows again. Changing tasks_ outside such a pair would leave them
// with stale rows.
void TaskReportModel::setTasks(QList<TaskReport> tasks)
{
    beginResetModel();
    tasks_ = std::move(tasks);
    endResetModel();
}

int TaskReportModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(tasks_.size());
}

int TaskReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant TaskReportModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= tasks_.size())
        return {};
    const TaskReport &task = tasks_[index.row()];
    if (role == Qt::BackgroundRole) {
        if (task.state == TaskState::Error || task.state == TaskState::Watchdog)
            return QBrush(QColor(0xFD, 0xE2, 0xE1));
        if (!task.limit.isEmpty())
            return QBrush(QColor(0xFF, 0xF4, 0xCE));
        return {};
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() == Rejected)
            return rejectedText(task);
        if (index.column() == Message || index.column() == State)
            return task.message;
        return {};
    }
    const auto number = [&](qint64 n) -> QVariant {
        return role == kSortRole ? QVariant(n) : QVariant(QString::number(n));
    };
    if (role != Qt::DisplayRole && role != kSortRole)
        return {};
    switch (Column(index.column())) {
    case Position: return number(task.id + 1);
    case City: return task.city;
    case District: return task.district;
    case Keyword: return task.keyword;
    case Source: return sourceText(task.source);
    case State: return role == kSortRole ? QVariant(int(task.state)) : taskStateText(task.state);
    case Pages: return number(task.pages);
    case RecordsSeen: return number(task.recordsSeen);
    case Accepted: return number(task.accepted);
    case Rejected: return number(task.rejectedCount());
    case ReportedTotal:
        if (task.reportedTotal < 0)
            return role == kSortRole ? QVariant(qint64(-1)) : QVariant(QString());
        return number(task.reportedTotal);
    case Limit: return task.limit;
    case Started:
        return role == kSortRole ? QVariant(task.startedAt) : QVariant(timeText(task.startedAt));
    case Ended:
        return role == kSortRole ? QVariant(task.endedAt) : QVariant(timeText(task.endedAt));
    case Message: return task.message;
    case AnsweredBy: return task.answeredBy;
    case QuotaMet: return quotaText(task.quotaMet);
    case Columns: break;
    }
    return {};
}

QVariant TaskReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const headers[Columns] = {
        "序号", "城市",     "区县",     "关键词", "数据源", "结果", "页数", "看到", "采集",
        "过滤", "网站总数", "达到限制", "开始",   "结束",   "说明", "key",  "额度"};
    return QString::fromUtf8(headers[section]);
}

RunReportPage::RunReportPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("runReportPage"));
    sorted_ = new TaskFilterModel(this);
    sorted_->setSourceModel(&model_);
    sorted_->setSortRole(TaskReportModel::kSortRole);

    taskTable_ = new QTableView(this);
    taskTable_->setObjectName(QStringLiteral("taskTable"));
    taskTable_->setModel(sorted_);
    taskTable_->setSortingEnabled(true);
    taskTable_->sortByColumn(TaskReportModel::Position, Qt::AscendingOrder);
    taskTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    taskTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    taskTable_->verticalHeader()->setVisible(false);
    taskTable_->verticalHeader()->setDefaultSectionSize(22);
    taskTable_->horizontalHeader()->setStretchLastSection(true);
    taskTable_->setWordWrap(false);

    totalsTable_ = new QTableWidget(0, 6, this);
    totalsTable_->setObjectName(QStringLiteral("totalsTable"));
    totalsTable_->setHorizontalHeaderLabels({QStringLiteral("汇总"), QStringLiteral("名称"),
                                             QStringLiteral("任务"), QStringLiteral("已完成"),
                                             QStringLiteral("采集"), QStringLiteral("受限或出错")});
    totalsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    totalsTable_->setSortingEnabled(true);
    totalsTable_->verticalHeader()->setVisible(false);
    totalsTable_->verticalHeader()->setDefaultSectionSize(22);
    totalsTable_->horizontalHeader()->setStretchLastSection(true);

    summaryLabel_ = new QLabel(this);
    summaryLabel_->setObjectName(QStringLiteral("reportSummaryLabel"));
    saveButton_ = new QPushButton(QStringLiteral("保存为CSV"), this);
    saveButton_->setObjectName(QStringLiteral("saveReportButton"));
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveCsv(); });

    // The table's filters, which the totals and the charts follow.
    sourceFilter_ = makeFilterBox(QStringLiteral("reportSourceFilter"), this);
    cityFilter_ = makeFilterBox(QStringLiteral("reportCityFilter"), this);
    keywordFilter_ = makeFilterBox(QStringLiteral("reportKeywordFilter"), this);
    auto *filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("数据源"), this));
    filters->addWidget(sourceFilter_);
    filters->addWidget(new QLabel(QStringLiteral("城市"), this));
    filters->addWidget(cityFilter_);
    filters->addWidget(new QLabel(QStringLiteral("关键词"), this));
    filters->addWidget(keywordFilter_);
    filters->addStretch(1);
    for (QComboBox *box : {sourceFilter_, cityFilter_, keywordFilter_})
        connect(box, &QComboBox::currentIndexChanged, this, &RunReportPage::applyFilters);

    charts_ = new ReportCharts(this);
    auto *views = new QTabWidget(this);
    views->setObjectName(QStringLiteral("reportViews"));
    views->addTab(totalsTable_, QStringLiteral("汇总"));
    views->addTab(charts_, QStringLiteral("图表"));
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(taskTable_);
    split->addWidget(views);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(summaryLabel_, 1);
    bottom->addWidget(saveButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);

    chooseFile_ = [](QWidget *parent) {
        return QFileDialog::getSaveFileName(
            parent, QStringLiteral("保存采集报告"),
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                .filePath(QStringLiteral("采集报告.csv")),
            QStringLiteral("CSV 文件 (*.csv)"));
    };
    showTasks({});
}

void RunReportPage::showTasks(QList<TaskReport> tasks)
{
    model_.setTasks(std::move(tasks));
    QStringList sources, cities, keywords;
    for (const TaskReport &task : model_.tasks()) {
        sources.append(sourceText(task.source));
        cities.append(task.city);
        keywords.append(task.keyword);
    }
    offerFilterValues(sourceFilter_, sources);
    offerFilterValues(cityFilter_, cities);
    offerFilterValues(keywordFilter_, keywords);
    showTotals();
    saveButton_->setEnabled(!model_.tasks().isEmpty());
}

void RunReportPage::applyFilters()
{
    static_cast<TaskFilterModel *>(sorted_)->choose(
        chosenFilter(sourceFilter_), chosenFilter(cityFilter_), chosenFilter(keywordFilter_));
    showTotals();
}

QList<TaskReport> RunReportPage::shownTasks() const
{
    QList<TaskReport> shown;
    const auto *filter = static_cast<const TaskFilterModel *>(sorted_);
    for (const TaskReport &task : model_.tasks()) {
        if (filter->accepts(task))
            shown.append(task);
    }
    return shown;
}

void RunReportPage::showTotals()
{
    struct Totals {
        int tasks = 0;
        int done = 0;
        qint64 accepted = 0;
        int attention = 0;
    };
    QMap<QString, Totals> byCity;
    QMap<QString, Totals> byKeyword;
    QMap<QString, Totals> bySource;
    Totals all;
    const QList<TaskReport> shown = shownTasks();
    charts_->showTasks(shown);
    for (const TaskReport &task : shown) {
        for (Totals *totals : {&byCity[task.city], &byKeyword[task.keyword],
                               &bySource[sourceText(task.source)], &all}) {
            ++totals->tasks;
            totals->done += taskLeftToDo(task.state) ? 0 : 1;
            totals->accepted += task.accepted;
            totals->attention += task.needsAttention() ? 1 : 0;
        }
    }
    totalsTable_->setSortingEnabled(false);
    totalsTable_->setRowCount(0);
    const auto addRows = [&](const QString &kind, const QMap<QString, Totals> &groups) {
        for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
            const int row = totalsTable_->rowCount();
            totalsTable_->insertRow(row);
            const auto number = [](qint64 n) {
                auto *item = new QTableWidgetItem;
                item->setData(Qt::DisplayRole, n);
                return item;
            };
            totalsTable_->setItem(row, 0, new QTableWidgetItem(kind));
            totalsTable_->setItem(row, 1, new QTableWidgetItem(it.key()));
            totalsTable_->setItem(row, 2, number(it->tasks));
            totalsTable_->setItem(row, 3, number(it->done));
            totalsTable_->setItem(row, 4, number(it->accepted));
            totalsTable_->setItem(row, 5, number(it->attention));
        }
    };
    addRows(QStringLiteral("城市"), byCity);
    addRows(QStringLiteral("关键词"), byKeyword);
    // A run of several sources: each one's totals.
    if (bySource.size() > 1)
        addRows(QStringLiteral("数据源"), bySource);
    totalsTable_->setSortingEnabled(true);
    summaryLabel_->setText(
        model_.tasks().isEmpty()
            ? QStringLiteral("还没有采集任务。")
            : QStringLiteral(
                  "共 %1 个任务，已完成 %2 个，采集 %3 条；%4 个任务达到限制或没有正常完成。")
                  .arg(all.tasks)
                  .arg(all.done)
                  .arg(all.accepted)
                  .arg(all.attention));
}

void RunReportPage::saveCsv()
{
    // An empty path, from a cancelled dialog or a missing chooser, ends the call without a
    // message.
    const QString path = chooseFile_ ? chooseFile_(this) : QString();
    if (path.isEmpty())
        return;
    try {
        // Passes the tasks in the model's order, whatever sorting the table shows. An exception
        // from the writer skips the success message and is reported in a modal box.
        writeTaskReportCsv(model_.tasks(), path);
        MessageBoxes::showNonBlocking(this, QStringLiteral("提示"),
                                      QStringLiteral("采集报告已保存：") +
                                          QDir::toNativeSeparators(path));
    } catch (const std::exception &e) {
        showNotice(this, QStringLiteral("无法保存采集报告：") + QString::fromStdString(e.what()));
    }
}

} // namespace torvane
