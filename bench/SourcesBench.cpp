// Tencent and Tianditu runs against the local fake services with slow answers: the longest
// time the main thread went without handling events (a stalled window) during each run.
// Run with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include "BenchMain.h"

#include "WindowRun.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"

#include "support/FakeMapServices.h"

#include <QDir>

#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace torvane;

namespace {

double g_worstStallMs[8] = {};

// One run of the source over four cities with every answer 300 ms late.
void collect(benchmark::State &state)
{
    const int source = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        test::FakeMapServices services;
        services.start();
        services.pointSettingsAt(dir.path());
        services.setDefaultCount(120);
        services.setSlowMs(300);
        services.setFailure(test::FakeMapServices::Failure::Slow);
        MessageBoxes::setHook([](const QString &, const QString &) {});
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        // The window in front of a session without a browser, as the program has it.
        CollectionSession session({dir.filePath(QStringLiteral("ziv.db")), dir.path(),
                                   dir.filePath(QStringLiteral("data"))});
        MainWindow window(session);
        window.setScreenHeightForTests(1080);
        if (!window.prepare())
            state.SkipWithError("the main window was not created");
        SettingsDialog settingsDialog(dir.path());
        settingsDialog.setKeyText(QStringLiteral("BENCHKEY-0123456789"));
        window.setDialogs(nullptr, &settingsDialog, nullptr);
        session.setIntervalForTests(100);
        window.show();
        bench::typeRun(window, source, QStringLiteral("东莞市\n中山市\n嘉峪关市\n儋州市"),
                       QStringLiteral("酒店"));
        state.ResumeTiming();

        bench::MainThreadProbe probe;
        probe.start();
        window.startRun();
        if (!QTest::qWaitFor([&] { return !session.isRunning(); }, 120000))
            state.SkipWithError("the run did not end");
        probe.stop();
        g_worstStallMs[source] = std::max(g_worstStallMs[source], probe.worstStallMs());
        state.counters["records"] = double(session.acceptedCount());
        state.counters["worst_stall_ms"] = probe.worstStallMs();
        state.PauseTiming();
        MessageBoxes::setHook({});
        state.ResumeTiming();
    }
}
BENCHMARK(collect)
    ->Arg(kSourceTencent)
    ->Arg(kSourceTianditu)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void summary(const bench::Results &)
{
    std::printf("Longest main-thread stall with 300 ms answers: Tencent %.0f ms, Tianditu %.0f ms "
                "(goal: under 50 ms)\n",
                g_worstStallMs[kSourceTencent], g_worstStallMs[kSourceTianditu]);
}

const bool registered = [] {
    bench::setSummary(summary);
    return true;
}();

} // namespace
