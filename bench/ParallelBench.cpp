// The same input collected by every source, first one source after the other, then by all seven
// in one run side by side, through a session with the real browser engine against the local fake
// services at the sources' own paces. Prints each run's wall time, the ratio of the run of all
// seven to the longest single run (goal: at most 1.3), the browser engine's memory at its peak
// (and over the pages a run of all seven adds), the main thread's longest stall (goal: under
// 50 ms), and whether the run of all seven stored, source by source, exactly the records of the
// single runs.
// Run with QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 on a machine without a display.
#include "BenchMain.h"

#include "ProcessMemory.h"
#include "ServicesFolder.h"
#include "common/Edition.h"
#include "sources/SourceTable.h"

#include "support/EventWait.h"
#include "support/StoreQueries.h"

#include <QElapsedTimer>
#include <QWebEngineProfile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace torvane;

namespace {

// Two cities without districts and two keywords: four tasks for every source.
const QString kCities = QStringLiteral("东莞市\n中山市");
const QString kKeywords = QStringLiteral("酒店\n餐饮");
constexpr int kPlacesPerSearch = 12;

struct RunFigures {
    bool done = false;
    double seconds = 0;
    double worstStallMs = 0;
    double engineIdleMb = 0; // before the run, the session's two pages blank
    double enginePeakMb = 0;
    int browserLanes = 0;
    std::map<QString, QStringList> records; // by source label, sorted
    QStringList waiting;                    // the sources left waiting (a verification, keys)
    int tasksNeedingAttention = 0;
};

// By source number; 0 is the run of all seven.
std::map<int, RunFigures> g_runs;

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

QList<int> allSources()
{
    QList<int> numbers;
    for (const SourceProfile &source : sourceTable())
        numbers.append(source.number);
    return numbers;
}

void parallelRun(benchmark::State &state)
{
    const int source = int(state.range(0));
    const QList<int> sources = source == 0 ? allSources() : QList<int>{source};
    RunFigures &f = g_runs[source];
    for (auto _ : state) {
        state.PauseTiming();
        bench::ServicesFolder folder(kPlacesPerSearch);
        if (!folder.addScriptLibrary())
            state.SkipWithError("the script library could not be written");
        QWebEngineProfile profile;
        CollectionSession session(folder.sessionPaths(), &profile);
        if (session.open())
            state.SkipWithError("the store could not be opened");
        if (!test::waitUntil([&] { return session.lanesAreReady(); }, 30000))
            state.SkipWithError("the lanes did not load their first page");
        test::runEventsFor(2000); // the engine settles before its memory is read
        f.engineIdleMb = mb(bench::engineMemory().pssKb);
        RunRequest request;
        request.sources = sources;
        request.cityText = kCities;
        request.keywordText = kKeywords;
        request.tencentKey = QStringLiteral("BENCHKEY-0123456789");
        for (const int number : sources) {
            const SourceProfile &profile = *findSource(number);
            f.browserLanes += profile.showsPages ? (profile.twoLanes ? 2 : 1) : 0;
        }
        state.ResumeTiming();

        bench::MainThreadProbe probe;
        bench::MemorySampler memory;
        probe.start();
        QElapsedTimer clock;
        clock.start();
        const StartResult started = session.start(request);
        if (!started.started())
            state.SkipWithError("the run did not start");
        // A run whose every source that goes on waits (a page asked who is there) would wait
        // for someone to answer: it is stopped, and the figures say which sources waited.
        f.done =
            test::waitUntil([&] { return !session.isRunning() || session.isPaused(); }, 600000);
        f.seconds = double(clock.elapsed()) / 1000.0;
        probe.stop();
        memory.sample();

        state.PauseTiming();
        for (const SourceProgress &progress : session.progress().sources) {
            if (progress.pause != RunPause::None)
                f.waiting.append(progress.label);
        }
        f.tasksNeedingAttention = session.progress().tasksNeedingAttention;
        if (session.isRunning())
            session.stop();
        if (!f.done)
            state.SkipWithError("the run did not end within 10 minutes");
        f.worstStallMs = probe.worstStallMs();
        f.enginePeakMb = mb(memory.peakPssKb);
        session.flush();
        f.records = test::storedBySource(folder.sessionPaths().storePath);
        state.counters["worst_stall_ms"] = f.worstStallMs;
        state.counters["engine_peak_mb"] = f.enginePeakMb;
        state.ResumeTiming();
    }
}

void registerRuns()
{
    // Named here: the source table is read once the benchmarks run.
    const std::pair<int, const char *> runs[] = {
        {kSourceAmap, "amap"},         {kSourceBaidu, "baidu"},   {kSourceSogou, "sogou"},
        {kSource360, "360"},           {kSourceMapbar, "mapbar"}, {kSourceTencent, "tencent"},
        {kSourceTianditu, "tianditu"}, {0, "all_seven"}};
    for (const auto &[number, name] : runs)
        benchmark::RegisterBenchmark((std::string("parallelRun/") + name).c_str(), parallelRun)
            ->Arg(number)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
}

const bool g_registered = (registerRuns(), true);

const bool g_summary =
    (bench::setSummary([](const bench::Results &) {
         std::printf("\nruns of %d tasks of %d places each:\n", 4, kPlacesPerSearch);
         double longest = 0, sum = 0, worstStall = 0;
         std::map<QString, QStringList> single;
         for (const SourceProfile &source : sourceTable()) {
             const RunFigures &run = g_runs[source.number];
             if (!run.done)
                 continue;
             std::printf("%-9s %6.1f s, longest stall %3.0f ms, engine %4.0f MB at its peak, "
                         "%d tasks cut short\n",
                         source.name, run.seconds, run.worstStallMs, run.enginePeakMb,
                         run.tasksNeedingAttention);
             longest = std::max(longest, run.seconds);
             sum += run.seconds;
             worstStall = std::max(worstStall, run.worstStallMs);
             single.insert(run.records.begin(), run.records.end());
         }
         const RunFigures &all = g_runs[0];
         if (!all.done)
             return;
         std::printf("one after the other: %.1f s\n", sum);
         std::printf("all seven in one run: %.1f s, %.2fx the longest single "
                     "run (goal at most 1.3x), longest stall %.0f ms (goal "
                     "under 50 ms; single runs %.0f ms)\n",
                     all.seconds, all.seconds / longest, all.worstStallMs, worstStall);
         std::printf("browser engine: %.0f MB idle with the session's two "
                     "pages, %.0f MB at the peak of the run of all seven with "
                     "%d browser lanes: %.0f MB a lane\n",
                     all.engineIdleMb, all.enginePeakMb, all.browserLanes,
                     (all.enginePeakMb - all.engineIdleMb) / std::max(1, all.browserLanes - 1));
         qsizetype records = 0;
         for (const auto &[label, list] : all.records)
             records += list.size();
         std::printf("records: %lld in the run of all seven, %s the single "
                     "runs taken together\n",
                     static_cast<long long>(records),
                     all.records == single ? "identical to" : "NOT identical to");
         for (const auto &[label, list] : single) {
             const QStringList got =
                 all.records.count(label) ? all.records.at(label) : QStringList();
             if (got != list)
                 std::printf("  %s: %lld alone, %lld together\n", label.toUtf8().constData(),
                             static_cast<long long>(list.size()),
                             static_cast<long long>(got.size()));
         }
     }),
     true);

} // namespace
