// The Baidu source end to end: the real browser runs the search on the local map page, the
// page's own search requests are captured, and workers fetch and page them; through the main
// window and through torvane-cli.
#include "collection/ResultModel.h"
#include "sources/browser/BaiduDriver.h"

#include "BrowserRun.h"
#include "support/CliProcess.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

bool fromWorker(const FakeMapServices::Request &r)
{
    return r.userAgent.contains("MSIE 6.0");
}

class BaiduRunTest : public BrowserRunTest {
protected:
    // Loading the map page takes the engine a few seconds here; a task whose page has not
    // loaded after twelve ticks is given up.
    static constexpr int kTickMs = 800;

    BaiduRunTest() : BrowserRunTest(kTickMs, jqueryLibrary()) {}

    void run(const char *cities, const char *keywords)
    {
        start(kSourceBaidu, cities, keywords);
        finish();
    }
    // The search requests of one side: the page's own, or the workers'.
    QList<FakeMapServices::Request> searches(bool workers) const
    {
        QList<FakeMapServices::Request> found;
        for (const auto &r : services.requests("/")) {
            if (r.params.contains("qt") && fromWorker(r) == workers)
                found.append(r);
        }
        return found;
    }
};

TEST_F(BaiduRunTest, CapturesThePagesSearchesPagesThemAndConvertsCoordinates)
{
    services.setCount(u("东莞市"), 35); // four pages of ten
    run("东莞市", "酒店");
    EXPECT_EQ(accepted(), 35);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

    // The page searched what the box was given, and turned to its second page.
    const auto page = searches(false);
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page[0].params["wd"], u("东莞市  酒店 "));
    EXPECT_EQ(page[0].params["da_src"], "searchBox.button");
    EXPECT_EQ(page[1].params["pn"], "1");

    // The first search is fetched once; the second page's address is paged from page 0 on
    // until four pages in a row start with the same name (here: four empty pages).
    const auto workers = searches(true);
    ASSERT_EQ(workers.size(), 1 + 8);
    EXPECT_EQ(workers[0].params["da_src"], "searchBox.button");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 8; ++i) {
        const auto &r = workers[1 + i];
        EXPECT_EQ(r.params["da_src"], "pcmappg.poi.page") << i;
        EXPECT_EQ(r.params["pn"], QString::number(i));
        EXPECT_EQ(r.params["nn"], QString::number(i * 10));
        EXPECT_EQ(r.params["wd"], u("东莞市  酒店 "));
        const QString t = r.params["t"];
        EXPECT_TRUE(t.endsWith("000")) << t.toStdString();
        EXPECT_LE(std::abs(t.chopped(3).toLongLong() - now), 120) << t.toStdString();
    }

    ASSERT_EQ(grid().rowCount(), 35);
    const ResultModel::Row &row = grid().row(0);
    EXPECT_EQ(row[2], FakeMapServices::title(u("东莞市"), u("酒店"), 0));
    EXPECT_EQ(row[3], FakeMapServices::mobile(u("东莞市"), u("酒店"), 0));
    EXPECT_EQ(row[5], u("东莞市大道1号"));
    EXPECT_EQ(row[6], u("东莞市"));
    EXPECT_EQ(row[7], u("酒店 "));
    EXPECT_EQ(row[8], u("百度"));
    EXPECT_EQ(row[9], "116.403901,39.990721");
    EXPECT_EQ(row[10], QString());
}

TEST_F(BaiduRunTest, AOnePageSearchEndsItsTaskAndEachTaskKeepsItsCity)
{
    services.setCount(u("东莞市"), 4);
    services.setCount(u("中山市"), 6);
    run("东莞市\n中山市", "酒店");
    EXPECT_EQ(accepted(), 10);
    // No next-page link: nothing is paged, each first search is fetched once.
    const auto workers = searches(true);
    ASSERT_EQ(workers.size(), 2);
    for (const auto &r : workers)
        EXPECT_EQ(r.params["da_src"], "searchBox.button");
    QMap<QString, int> perCity;
    for (int r = 0; r < grid().rowCount(); ++r) {
        const QString city = grid().cell(r, 6);
        EXPECT_TRUE(grid().cell(r, 2).startsWith(city)) << r;
        ++perCity[city];
    }
    EXPECT_EQ(perCity.value(u("东莞市")), 4);
    EXPECT_EQ(perCity.value(u("中山市")), 6);
}

TEST_F(BaiduRunTest, TheLastTaskWaitsForItsSlowPagingToEnd)
{
    // Paging takes far longer than the watchdog's eleven ticks; the run still ends with every
    // page of its last task in.
    services.setAnswerDelayMs(500);
    services.setCount(u("东莞市"), 200);
    run("东莞市", "酒店");
    EXPECT_EQ(accepted(), 200);
}

TEST(BaiduCliTest, CollectsFromBaidu)
{
    TempDir dir;
    FakeMapServices services;
    services.start();
    services.pointSettingsAt(dir.path());
    services.setCount(u("东莞市"), 25);
    QDir(dir.path()).mkpath("libs");
    dir.write("libs/jqlite", jqueryLibrary());

    CliProcess cli(dir, 800);
    const CliOutcome o = cli.run({"collect", "--source", "baidu", "--city", u("东莞市"),
                                  "--keyword", u("酒店"), "--out", dir.file("out.csv")},
                                 120000);
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("done: 1 tasks, 25 records accepted")) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains("Uncaught")) << o.err.toStdString(); // no script error of ours
    const QStringList lines =
        QString::fromUtf8(dir.read("out.csv").mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 26);
    EXPECT_TRUE(lines[1].contains(FakeMapServices::title(u("东莞市"), u("酒店"), 0)));
    EXPECT_TRUE(lines[1].contains("116.403901")) << lines[1].toStdString();
}

} // namespace
