// Several sources in one run, with the real browser: each browser source on pages of its own,
// all on the one main thread and the one store. Each source collects exactly what its run
// alone collects.
#include "common/Edition.h"
#include "session/StoredRecords.h"
#include "store/TaskReport.h"

#include "BrowserRun.h"

#include "support/QtPrinters.h"
#include "support/StoreQueries.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <map>

using namespace torvane;
using namespace torvane::test;

namespace {

class SeveralSourcesRunTest : public BrowserRunTest {
protected:
    // At the sources' own ticks: the watchdogs keep their real times, which a page of the
    // engine, shared by several at once, needs.
    SeveralSourcesRunTest() : BrowserRunTest(1000, jqueryLibrary()) {}

    std::map<QString, QStringList> storedBySource() const
    {
        return test::storedBySource(dir.file("ziv.db"));
    }
    void run(QList<int> sources)
    {
        request.sources = std::move(sources);
        request.cityText = u("东莞市\n中山市");
        request.keywordText = u("酒店\n餐饮");
        const StartResult result = session->start(request);
        ASSERT_TRUE(result.started()) << result.message.toStdString();
        finish(300000);
    }
};

TEST_F(SeveralSourcesRunTest, EachSourceCollectsWhatItsRunAloneCollects)
{
    services.setCount(u("东莞市"), 25);
    services.setCount(u("中山市"), 12);
    const QList<int> sources = {kSourceAmap, kSourceSogou, kSourceMapbar, kSourceTencent};
    run(sources);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    const QList<TaskReport> tasks = session->runReport();
    ASSERT_EQ(tasks.size(), 16);
    std::map<int, int> perSource;
    for (const TaskReport &task : tasks) {
        EXPECT_EQ(task.state, TaskState::Finished)
            << task.source << " " << task.city.toStdString() << " " << task.keyword.toStdString();
        ++perSource[task.source];
    }
    EXPECT_EQ(perSource,
              (std::map<int, int>{
                  {kSourceAmap, 4}, {kSourceSogou, 4}, {kSourceMapbar, 4}, {kSourceTencent, 4}}));
    const std::map<QString, QStringList> together = storedBySource();
    ASSERT_EQ(together.size(), 4u);

    for (const int source : sources) {
        const QString label = sourceLabel(*findSource(source), currentEdition());
        ASSERT_TRUE(session->clearRecords());
        run({source});
        const std::map<QString, QStringList> alone = storedBySource();
        ASSERT_EQ(alone.size(), 1u) << label.toStdString();
        EXPECT_EQ(alone.begin()->second, together.at(label)) << label.toStdString();
        EXPECT_GT(alone.begin()->second.size(), 0) << label.toStdString();
    }
}

} // namespace

namespace {

TEST_F(SeveralSourcesRunTest, OneMergedRowABusinessListsEverySourceThatFoundIt)
{
    services.setCount(u("东莞市"), 12);
    services.setCount(u("中山市"), 6);
    // Sogou gives no coordinates, Tencent its GCJ-02 ones latitude first, Tianditu WGS-84.
    run({kSourceSogou, kSourceTencent, kSourceTianditu});
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();

    // The services' stand-ins name a place by its search and its number: each title is one
    // business, whichever service found it.
    std::map<QString, QStringList> foundBy;
    for (const auto &[label, titles] : storedBySource()) {
        for (const QString &title : titles) {
            QStringList &sources = foundBy[title.section(u'|', 0, 0)];
            if (!sources.contains(label))
                sources.append(label);
        }
    }
    ASSERT_GT(foundBy.size(), 20u);
    std::map<QString, QStringList> merged;
    const std::unique_ptr<ExportSnapshot> rows = session->mergedRecords();
    rows->records()([&](const StoredRecord &row) {
        EXPECT_FALSE(merged.count(row.title)) << row.title.toStdString();
        merged[row.title] = row.datasource.split(u'、');
    });
    ASSERT_EQ(merged.size(), foundBy.size());
    int foundBySeveral = 0;
    for (const auto &[title, sources] : foundBy) {
        ASSERT_TRUE(merged.count(title)) << title.toStdString();
        QStringList expected = sources, got = merged.at(title);
        expected.sort();
        got.sort();
        EXPECT_EQ(got, expected) << title.toStdString();
        foundBySeveral += sources.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(foundBySeveral, 10);
}

} // namespace
