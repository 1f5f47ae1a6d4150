// The report of a whole run agrees with the store, for every source: for each city and
// keyword, the records its tasks report accepted are the records the store holds for them
// (AMap's search around the areas of a city with 800 places or more included), every task has
// ended, and each task counts the result pages its search went through.
#include "common/Gbk.h"
#include "store/SqliteDb.h"
#include "store/TaskReport.h"

#include "BrowserRun.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace torvane;
using namespace torvane::test;

namespace {

struct ReportCase {
    const char *name;
    int source;
    int tickMs;
    int pageSize;        // places a result page lists
    int bigCity;         // the places of 东莞市; 中山市 has 12
    bool pagesOfBigCity; // its pages are its places over the page size (else it goes on)
};
void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportRunTest : public BrowserRunTest, public ::testing::WithParamInterface<ReportCase> {
protected:
    ReportRunTest() : BrowserRunTest(GetParam().tickMs, jqueryLibrary()) {}

    // The records the store holds, by city and keyword.
    std::map<std::pair<QString, QString>, qint64> storedByTask() const
    {
        std::map<std::pair<QString, QString>, qint64> counts;
        SqliteDb db(dir.file("ziv.db"), SqliteDb::Mode::ReadOnly);
        SqliteStatement query =
            db.prepare("SELECT city, keyword, count(*) FROM ditudata GROUP BY city, keyword");
        while (query.step())
            counts[{fromGbk(query.columnBytes(0)), fromGbk(query.columnBytes(1))}] =
                query.columnInt64(2);
        return counts;
    }
};

int pagesFor(int places, int pageSize)
{
    return (places + pageSize - 1) / pageSize;
}

TEST_P(ReportRunTest, CountsWhatTheStoreHoldsForEveryTask)
{
    const ReportCase &c = GetParam();
    services.setCount(u("东莞市"), c.bigCity);
    services.setCount(u("中山市"), 12);
    start(c.source, "东莞市\n中山市", "酒店\n餐饮");
    finish(240000);

    std::map<std::pair<QString, QString>, qint64> reported;
    qint64 acceptedInAll = 0;
    const QList<TaskReport> tasks = session->runReport();
    ASSERT_EQ(tasks.size(), 4) << "whole cities only";
    for (const TaskReport &task : tasks) {
        EXPECT_TRUE(task.state == TaskState::Finished || task.state == TaskState::Watchdog)
            << task.id << " " << taskStateName(task.state).toStdString();
        EXPECT_TRUE(task.message.isEmpty()) << task.message.toStdString();
        reported[{task.city, task.keyword + u' '}] += task.accepted;
        acceptedInAll += task.accepted;
        const int places = task.city == u("中山市") ? 12 : c.bigCity;
        if (task.city == u("中山市") || c.pagesOfBigCity) {
            EXPECT_EQ(task.pages, pagesFor(places, c.pageSize))
                << task.city.toStdString() << " " << task.keyword.toStdString();
        } else {
            EXPECT_GT(task.pages, pagesFor(800, c.pageSize)) << "its areas' pages too";
        }
    }
    EXPECT_EQ(reported, storedByTask());
    EXPECT_EQ(acceptedInAll, accepted());
    EXPECT_GT(acceptedInAll, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, ReportRunTest,
                         ::testing::Values(ReportCase{"Amap", kSourceAmap, 400, 50, 850, false},
                                           ReportCase{"Map360", kSource360, 600, 10, 25, true},
                                           ReportCase{"Baidu", kSourceBaidu, 800, 10, 25, true},
                                           ReportCase{"Sogou", kSourceSogou, 600, 10, 25, true},
                                           ReportCase{"Tencent", kSourceTencent, 100, 20, 45, true},
                                           ReportCase{"Mapbar", kSourceMapbar, 600, 10, 25, true},
                                           ReportCase{"Tianditu", kSourceTianditu, 100, 300, 650,
                                                      true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
