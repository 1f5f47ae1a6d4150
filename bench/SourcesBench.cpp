// Tencent and Tianditu runs against the local fake services with slow answers: the longest
// time the main thread went without handling events (a stalled window) during each run.
// Run with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include "BenchMain.h"

#include "sources/web/TencentSource.h"
#include "sources/web/TiandituSource.h"
#include "ui/MessageBoxes.h"

#include "support/FakeMapServices.h"
#include "support/TestWindows.h"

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
        NullLane lane;
        test::Windows w(dir.path());
        if (!w.created)
            state.SkipWithError("the main window was not created");
        w.attach(lane, lane);
        TForm2 &form2 = *w.form2;
        TOBJTengxunAPI tencent(form2.sourceContext());
        TOBJTian tian(form2.sourceContext());
        form2.registerDriver(kSourceTencent, &tencent);
        form2.registerDriver(kSourceTianditu, &tian);
        form2.controller()->setIntervalForTests(100);
        w.form5->setKeyText(QStringLiteral("BENCHKEY-0123456789"));
        form2.show();
        w.fill(source, QStringLiteral("东莞市\n中山市\n嘉峪关市\n儋州市"), QStringLiteral("酒店"));
        state.ResumeTiming();

        bench::MainThreadProbe probe;
        probe.start();
        form2.caijiClick();
        if (!QTest::qWaitFor([&] { return !form2.controller()->isRunning(); }, 120000))
            state.SkipWithError("the run did not end");
        probe.stop();
        g_worstStallMs[source] = std::max(g_worstStallMs[source], probe.worstStallMs());
        state.counters["records"] = double(form2.intake().successCount());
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
