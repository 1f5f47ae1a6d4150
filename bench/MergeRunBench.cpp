// A run that stores records while the merge keeps up with them, over a store that already holds
// 200,000 records (so the merge is as large as a team's store gets). Figures: how long the merge
// of what the store held takes to read when the session opens (in the background), the main
// thread's longest stall during the run (goal under 50 ms), and that the merge has taken in
// every record a moment after the run.
// Run with QT_QPA_PLATFORM=offscreen.
#include "BenchMain.h"

#include "ServicesFolder.h"
#include "session/BusinessMerge.h"
#include "sources/SourceTable.h"
#include "store/RecordWriter.h"
#include "store/StoreFile.h"

#include "support/EventWait.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace torvane;

namespace {

constexpr int kDefaultStored = 200000;

int storedRecords()
{
    if (const char *text = std::getenv("MERGE_RUN_BENCH_RECORDS"); text && std::atoi(text) > 0)
        return std::atoi(text);
    return kDefaultStored;
}

struct Figures {
    double readSeconds = 0;
    double worstStallMs = 0;
    qint64 runRecords = 0;
    bool caughtUp = false;
} g_figures;

// Records as earlier runs of AMap left them: names, numbers and places of shops in a few cities.
void fillStore(const QString &path, int count)
{
    prepareStore(path);
    RecordWriter writer(path);
    std::mt19937_64 random(20270105);
    const QString cities[] = {QStringLiteral("广州市"), QStringLiteral("深圳市"),
                              QStringLiteral("佛山市"), QStringLiteral("东莞市")};
    const QString trades[] = {QStringLiteral("酒店"), QStringLiteral("火锅"),
                              QStringLiteral("五金"), QStringLiteral("装修"),
                              QStringLiteral("药房")};
    for (int i = 0; i < count; ++i) {
        StoredRecord r;
        r.createTime = QStringLiteral("2027-01-01 10:00:00");
        const quint64 n = random();
        r.city = cities[n % 4];
        r.title = QStringLiteral("%1%2%3号").arg(trades[(n >> 8) % 5]).arg(n % 9973).arg(i % 97);
        r.mobile = QStringLiteral("13%1").arg((n >> 16) % 1000000000, 9, 10, QChar(u'0'));
        r.address = QStringLiteral("%1路%2号").arg((n >> 24) % 500).arg(i % 300);
        r.keyword = trades[(n >> 8) % 5] + u' ';
        r.datasource = QStringLiteral("高德");
        r.x = QString::number(113.0 + double((n >> 32) % 10000) / 10000.0, 'f', 6);
        r.y = QString::number(22.8 + double((n >> 44) % 6000) / 10000.0, 'f', 6);
        writer.append(r);
    }
    writer.flush();
}

void mergeDuringRun(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        bench::ServicesFolder folder(200);
        const SessionPaths paths = folder.sessionPaths();
        fillStore(paths.storePath, storedRecords());
        CollectionSession session(paths);
        QElapsedTimer reading;
        reading.start();
        if (session.open() || !session.businessMerge()) {
            state.SkipWithError("the store did not open");
            return;
        }
        BusinessMerge &merge = *session.businessMerge();
        if (!test::waitUntil([&] { return merge.isReady() && !merge.isBusy(); }, 300000)) {
            state.SkipWithError("the merge was not read");
            return;
        }
        g_figures.readSeconds = double(reading.elapsed()) / 1000.0;
        session.setIntervalForTests(100);
        RunRequest request;
        request.sources = {kSourceTencent};
        request.cityText = QStringLiteral("东莞市\n中山市\n嘉峪关市\n儋州市");
        request.keywordText = QStringLiteral("酒店\n餐饮\n五金");
        request.tencentKey = QStringLiteral("BENCHKEY-0123456789");
        state.ResumeTiming();

        bench::MainThreadProbe probe;
        probe.start();
        if (!session.start(request).started()) {
            state.SkipWithError("the run did not start");
            return;
        }
        if (!test::waitUntil([&] { return !session.isRunning(); }, 600000))
            state.SkipWithError("the run did not end");
        // The merge looks a second after the last records come.
        const qint64 stored = session.storedRecordCount();
        g_figures.caughtUp = test::waitUntil([&] { return merge.lastRecord() >= stored; }, 10000);
        probe.stop();
        g_figures.worstStallMs = probe.worstStallMs();
        g_figures.runRecords = session.acceptedCount();
        state.counters["records"] = double(g_figures.runRecords);
        state.counters["worst_stall_ms"] = g_figures.worstStallMs;
        state.counters["read_s"] = g_figures.readSeconds;
    }
}
BENCHMARK(mergeDuringRun)->Unit(benchmark::kSecond)->Iterations(1);

const bool g_summary = [] {
    bench::setSummary([](const bench::Results &) {
        std::printf("Merge kept up during a run over %d stored records: read in the background in "
                    "%.1f s when the session opened; the run stored %lld records; longest "
                    "main-thread stall %.0f ms (goal < 50 ms, %s); every record merged a moment "
                    "after the run: %s\n",
                    storedRecords(), g_figures.readSeconds, g_figures.runRecords,
                    g_figures.worstStallMs, g_figures.worstStallMs < 50 ? "met" : "MISSED",
                    g_figures.caughtUp ? "yes" : "NO");
    });
    return true;
}();

} // namespace
