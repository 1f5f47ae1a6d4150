// The page "采集报告": its filters, and the charts of the tasks it shows.
#include "sources/SourceTable.h"
#include "ui/ReportCharts.h"
#include "ui/RunReportPage.h"

#include "support/Utf8.h"

#include <QBarSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QTableView>

#include <gtest/gtest.h>

namespace torvane {
namespace {

using test::u;

// Builds small lists of tasks by hand and checks the figures drawn from them on two levels. The
// first test passes them straight to reportChartValues and compares the sums by city, keyword,
// outcome and minute. The second gives them to a RunReportPage, changes its combo boxes and reads
// the result back from the table model, shownTasks and the chart values. Tasks share one fixed UTC
// start, so the minute in which each one ends is known beforehand.
const QDateTime kStart = QDateTime::fromString(QStringLiteral("2027-01-05T10:00:00Z"), Qt::ISODate);

// A negative endMinute gives a task still in progress, with no end time. Otherwise the end lies
// half a minute into that minute: endMinute 2 ends at 10:02:30 and belongs to the minute that
// starts at 10:02.
TaskReport task(int id, const char *city, const char *keyword, qint64 accepted, int endMinute,
                int source = kSourceTencent)
{
    TaskReport t;
    t.id = id;
    t.city = u(city);
    t.keyword = u(keyword);
    t.source = source;
    t.accepted = accepted;
    t.state = endMinute < 0 ? TaskState::InProgress : TaskState::Finished;
    t.startedAt = kStart;
    if (endMinute >= 0)
        t.endedAt = kStart.addSecs(60 * endMinute + 30);
    return t;
}

using Bars = QList<QPair<QString, qint64>>;

TEST(ReportChartValuesTest, CountRecordsByCityKeywordReasonAndMinute)
{
    QList<TaskReport> tasks{task(0, "东莞市", "酒店", 12, 0), task(1, "中山市", "酒店", 30, 2),
                            task(2, "东莞市", "餐饮", 5, 2), task(3, "佛山市", "餐饮", 7, -1)};
    tasks[0].rejected[0] = 3; // no contact
    tasks[1].rejected[6] = 4; // duplicates
    const ReportChartValues v = reportChartValues(tasks);
    // Larger sums come first: 中山市 has 30, 东莞市 12 + 5 = 17. The 7 of the task still in progress
    // count here and in the total of 54, though not in the minutes.
    EXPECT_EQ(v.cities, (Bars{{u("中山市"), 30}, {u("东莞市"), 17}, {u("佛山市"), 7}}));
    EXPECT_EQ(v.keywords, (Bars{{u("酒店"), 42}, {u("餐饮"), 12}}));
    ASSERT_EQ(v.outcomes.size(), 1 + kRejectionReasons);
    EXPECT_EQ(v.outcomes.at(0), (QPair<QString, qint64>{u("采集"), 54}));
    // Entry 0 is the accepted total, so rejection reason n stands at n + 1: rejected[0] at 1,
    // rejected[6] at 7.
    EXPECT_EQ(v.outcomes.at(1), (QPair<QString, qint64>{u("没有联系方式"), 3}));
    EXPECT_EQ(v.outcomes.at(7), (QPair<QString, qint64>{u("重复"), 4}));
    // Every minute from the start to the last end, the minute without an end too; a task still
    // going counts in no minute.
    ASSERT_EQ(v.perMinute.size(), 3);
    EXPECT_EQ(v.perMinute.at(0), (QPair<QDateTime, qint64>{kStart, 12}));
    EXPECT_EQ(v.perMinute.at(1).second, 0);
    // Tasks 1 and 2 both end in this minute: 30 + 5 = 35.
    EXPECT_EQ(v.perMinute.at(2), (QPair<QDateTime, qint64>{kStart.addSecs(120), 35}));

    // Only the 30 cities with most records; equal counts by name.
    QList<TaskReport> many;
    for (int i = 0; i < 35; ++i)
        many.append(task(i, "", "酒店", i < 2 ? 100 : 1, 0));
    // Padded to two digits, so that order by name is also order by number and the first city with
    // an equal count must be 城市02.
    for (int i = 0; i < 35; ++i)
        many[i].city = u("城市%1").arg(i, 2, 10, QLatin1Char('0'));
    const ReportChartValues top = reportChartValues(many);
    ASSERT_EQ(top.cities.size(), ReportChartValues::kMostCities);
    EXPECT_EQ(top.cities.at(0).first, u("城市00"));
    EXPECT_EQ(top.cities.at(2).first, u("城市02"));
    EXPECT_TRUE(reportChartValues({}).perMinute.isEmpty());
}

TEST(ReportPageTest, TheTableTotalsAndChartsFollowTheFilters)
{
    RunReportPage page;
    const QList<TaskReport> tasks{task(0, "东莞市", "酒店", 12, 0),
                                  task(1, "中山市", "酒店", 30, 1),
                                  task(2, "东莞市", "餐饮", 5, 1, kSourceTianditu)};
    page.showTasks(tasks);
    auto *table = page.findChild<QTableView *>("taskTable");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(page.charts().values().cities.size(), 2);

    auto *city = page.findChild<QComboBox *>("reportCityFilter");
    ASSERT_TRUE(city);
    city->setCurrentIndex(city->findText(u("东莞市")));
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(page.charts().values().cities, (Bars{{u("东莞市"), 17}}));
    EXPECT_EQ(page.charts().values().keywords, (Bars{{u("酒店"), 12}, {u("餐饮"), 5}}));

    auto *source = page.findChild<QComboBox *>("reportSourceFilter");
    ASSERT_TRUE(source);
    // The city filter still holds: it leaves tasks 0 and 2, and the source then leaves task 2
    // alone.
    source->setCurrentIndex(source->findText(u("天地图")));
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(page.shownTasks().value(0).id, 2);
    EXPECT_EQ(page.charts().values().outcomes.value(0).second, 5);

    // A new reading of the same tasks keeps what is chosen and draws nothing anew.
    auto *view = page.charts().findChild<QChartView *>("cityChart");
    ASSERT_TRUE(view);
    const QAbstractSeries *drawn = view->chart()->series().value(0);
    ASSERT_TRUE(drawn);
    page.showTasks(tasks);
    EXPECT_EQ(table->model()->rowCount(), 1);
    // The series is compared by address, not by content, to tell a kept drawing from a new one
    // with equal bars.
    EXPECT_EQ(view->chart()->series().value(0), drawn);
    // One that ended anew is drawn.
    QList<TaskReport> more = tasks;
    // The changed task is the one both filters let through, so the change has to reach the charts.
    more[2].accepted = 9;
    page.showTasks(more);
    EXPECT_EQ(page.charts().values().outcomes.value(0).second, 9);
}

} // namespace
} // namespace torvane
