// Tencent and Tianditu runs against the local fake services with slow answers: the longest
// time the main thread went without handling events (a stalled window) during each run.
// Run with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include "BenchMain.h"

#include "collection/Lane.h"
#include "collection/MainWindow.h"
#include "collection/MessageBoxes.h"
#include "regions/ui/CityDialog.h"
#include "regions/ui/SettingsDialog.h"
#include "sources/web/TencentSource.h"
#include "sources/web/TiandituSource.h"
#include "support/FakeMapServices.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
        TForm2 form2({QDir(dir.path()).filePath(QStringLiteral("ziv.db")), dir.path(),
                      QDir(dir.path()).filePath(QStringLiteral("data")), true});
        form2.setScreenHeightForTests(1080);
        form2.FormCreate();
        TForm5 form5(dir.path());
        TForm3 form3(QDir(dir.path()).filePath(QStringLiteral("data")));
        NullLane lane;
        form2.attachWindows(lane, lane, &form3, &form5, nullptr);
        TOBJTengxunAPI tencent(form2.sourceContext());
        TOBJTian tian(form2.sourceContext());
        form2.registerDriver(kSourceTencent, &tencent);
        form2.registerDriver(kSourceTianditu, &tian);
        form2.controller()->setIntervalForTests(100);
        form5.setKeyText(QStringLiteral("BENCHKEY-0123456789"));
        form2.show();
        form2.sourceButtons[size_t(source - 1)]->setChecked(true);
        form2.cityMemo->setPlainText(QStringLiteral("东莞市\n中山市\n嘉峪关市\n儋州市"));
        form2.keywordMemo->setPlainText(QStringLiteral("酒店"));
        state.ResumeTiming();

        // A fast timer on the main thread: the longest gap between its ticks is the stall.
        QElapsedTimer clock;
        qint64 last = 0, worst = 0;
        QTimer probe;
        probe.setInterval(2);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        probe.start();
        form2.caijiClick();
        if (!QTest::qWaitFor([&] { return !form2.controller()->isRunning(); }, 120000))
            state.SkipWithError("the run did not end");
        probe.stop();
        g_worstStallMs[source] = std::max(g_worstStallMs[source], double(worst));
        state.counters["records"] = double(form2.intake().successCount());
        state.counters["worst_stall_ms"] = double(worst);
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
