// AMap and Baidu runs with the real browser against the local fake services: how busy the main
// thread was, the longest time it went without handling events (a stalled window), and the
// memory of the browser engine's processes (the sum over all of them, sampled through the run).
// Run with QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 on a machine without a display.
#include "BenchMain.h"
#include "session/SessionTestSeam.h"

#include "ProcessMemory.h"
#include "ServicesFolder.h"
#include "WindowRun.h"
#include "sources/browser/BrowserLane.h"
#include "ui/MessageBoxes.h"

#include "support/EventWait.h"
#include "support/FakeMapServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace torvane;

namespace {

struct Figures {
    double busyShare = 0;
    double worstStallMs = 0;
    double browserPssMb = 0; // proportional: shared pages counted once over the processes
    double browserRssMb = 0;
    qint64 records = 0;
};
Figures g_figures[8];

// One run of the source: AMap over a city of 300 places and one of 2000 (searched around its
// districts), Baidu over two cities of 60 places, at the test tick intervals.
void collect(benchmark::State &state)
{
    const int source = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bench::ServicesFolder folder;
        test::FakeMapServices &services = folder.services;
        if (!folder.addScriptLibrary())
            state.SkipWithError("no script library");
        services.setCount(QStringLiteral("北京市"), 300);
        services.setCount(QStringLiteral("上海市"), 2000);
        services.setCount(QStringLiteral("东莞市"), 60);
        services.setCount(QStringLiteral("中山市"), 60);
        MessageBoxes::setHook([](const QString &, const QString &) {});
        QWebEngineProfile profile;
        CollectionSession session(folder.sessionPaths(), &profile);
        MainWindow window(session);
        window.setScreenHeightForTests(1080);
        if (!window.prepare())
            state.SkipWithError("the main window was not created");
        session.setIntervalForTests(source == kSourceAmap ? 400 : 800);
        window.show();
        if (source == kSourceAmap)
            bench::typeRun(window, source, QStringLiteral("北京市\n上海市"),
                           QStringLiteral("酒店"));
        else
            bench::typeRun(window, source, QStringLiteral("东莞市\n中山市"),
                           QStringLiteral("酒店"));
        auto *laneA = static_cast<BrowserLane *>(&SessionTestSeam::laneA(session));
        if (!test::waitUntil([&] { return laneA->mainFrameLoadEnds() > 0; }, 30000))
            state.SkipWithError("the lane did not load its first page");
        state.ResumeTiming();

        bench::MemorySampler memory;
        bench::MainThreadProbe probe;
        probe.start();
        window.startRun();
        if (!test::waitUntil([&] { return !session.isRunning(); }, 600000))
            state.SkipWithError("the run did not end");
        probe.stop();
        memory.sample();

        Figures &f = g_figures[source];
        f.busyShare = probe.busyShare();
        f.worstStallMs = probe.worstStallMs();
        f.browserPssMb = double(memory.peakPssKb) / 1024.0;
        f.browserRssMb = double(memory.peakRssKb) / 1024.0;
        f.records = session.acceptedCount();
        state.counters["records"] = double(f.records);
        state.counters["busy_share"] = f.busyShare;
        state.counters["worst_stall_ms"] = f.worstStallMs;
        state.counters["browser_pss_mb"] = f.browserPssMb;
        state.PauseTiming();
        MessageBoxes::setHook({});
        state.ResumeTiming();
    }
}
BENCHMARK(collect)->Arg(kSourceAmap)->Arg(kSourceBaidu)->Unit(benchmark::kSecond)->Iterations(1);

void summary(const bench::Results &)
{
    for (const int source : {int(kSourceAmap), int(kSourceBaidu)}) {
        const Figures &f = g_figures[source];
        std::printf("%s: %lld records; main thread busy %.1f%% of the run, longest stall %.0f ms "
                    "(goal: under 50 ms); browser processes at most %.0f MB proportional "
                    "(%.0f MB resident, shared pages counted in each)\n",
                    source == kSourceAmap ? "AMap" : "Baidu", f.records, f.busyShare * 100.0,
                    f.worstStallMs, f.browserPssMb, f.browserRssMb);
    }
}

const bool registered = [] {
    bench::setSummary(summary);
    return true;
}();

} // namespace
