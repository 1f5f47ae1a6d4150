// Long runs through the window: thousands of tasks against the local fake services at the
// shortest request gap. Reports the records taken in a second, the main thread's longest stall, and
// the memory of the program and of the browser engine at the start and at the end of the run (goal:
// flat, nothing that grows with every task: at the end within 10 % of what it was after 100 tasks).
// The same figures are printed every 100 tasks while a run goes on, so that a run cut short
// still tells them.
// Run with QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 on a machine without a display.
#include "BenchMain.h"
#include "session/SessionTestSeam.h"

#include "ProcessMemory.h"
#include "ServicesFolder.h"
#include "WindowRun.h"
#include "common/AppSettings.h"
#include "sources/browser/BrowserLane.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"

#include "support/EventWait.h"
#include "support/FakeMapServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace torvane;

namespace {

struct Soak {
    const char *name;
    int source;
    int cities;
    int keywords;
    const char *paceKey; // its [Pace] setting, set to the shortest gap
};

// Tencent: one page a task; AMap: the browser engine over a thousand searches on its host page.
// Both at the shortest gap with the watchdog's real times: a test's fast ticks would scale those
// below what a page takes to load.
const Soak kSoaks[] = {{"Tencent", kSourceTencent, 100, 30, "tencent"},
                       {"AMap", kSourceAmap, 50, 20, "amap"}};

struct Figures {
    int tasks = 0;
    qint64 records = 0;
    double seconds = 0;
    double worstStallMs = 0;
    double ownStartMb = 0, ownEndMb = 0;
    double engineStartMb = 0, engineEndMb = 0;
    double ownAt100Mb = 0, engineAt100Mb = 0; // after the first 100 tasks; 0 before
};
Figures g_figures[std::size(kSoaks)];

QString numberedLines(const QString &stem, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(stem + QString::number(i));
    return lines.join(u'\n');
}

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

// The figures of a run so far, printed every 100 tasks while it goes on.
class SoakProgress {
public:
    SoakProgress(const char *name, const CollectionSession &session,
                 const bench::MainThreadProbe &probe, Figures &figures)
        : name_(name), session_(session), probe_(probe), figures_(figures)
    {
        clock_.start();
    }
    // A look, at most twice a second: prints when the run has taken another 100 tasks.
    void look()
    {
        if (clock_.elapsed() - lastLookMs_ < 500)
            return;
        lastLookMs_ = clock_.elapsed();
        const int tasks = session_.progress().tasksStarted;
        if (tasks < nextReport_)
            return;
        nextReport_ = (tasks / 100 + 1) * 100;
        const double own = mb(bench::ownRssKb());
        const double engine = mb(bench::engineMemory().pssKb);
        if (figures_.ownAt100Mb == 0) {
            figures_.ownAt100Mb = own;
            figures_.engineAt100Mb = engine;
        }
        const double seconds = double(clock_.elapsed()) / 1000.0;
        std::printf("%s: %d tasks, %.0f records/s, longest stall %.0f ms, program %.0f MB, browser "
                    "engine %.0f MB\n",
                    name_, tasks, double(session_.acceptedCount()) / seconds, probe_.worstStallMs(),
                    own, engine);
        std::fflush(stdout);
    }

private:
    const char *name_;
    const CollectionSession &session_;
    const bench::MainThreadProbe &probe_;
    Figures &figures_;
    QElapsedTimer clock_;
    qint64 lastLookMs_ = 0;
    int nextReport_ = 100;
};

void soak(benchmark::State &state)
{
    const Soak &soak = kSoaks[state.range(0)];
    Figures &f = g_figures[state.range(0)];
    for (auto _ : state) {
        state.PauseTiming();
        bench::ServicesFolder folder(3);
        if (!folder.addScriptLibrary())
            state.SkipWithError("no script library");
        {
            QSettings ini(folder.dir.filePath(QStringLiteral("app/app.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Pace/") + QLatin1String(soak.paceKey),
                         int(AppSettings::kShortestRequestGap.count()));
        }
        MessageBoxes::setHook([](const QString &, const QString &) {});
        QWebEngineProfile profile;
        CollectionSession session(folder.sessionPaths(), &profile);
        MainWindow window(session);
        window.setScreenHeightForTests(1080);
        if (!window.prepare())
            state.SkipWithError("the main window was not created");
        SettingsDialog settingsDialog(folder.path());
        settingsDialog.setKeyText(QStringLiteral("BENCHKEY-0123456789"));
        window.setDialogs(nullptr, &settingsDialog, nullptr);
        window.show();
        bench::typeRun(window, soak.source, numberedLines(QStringLiteral("城市"), soak.cities),
                       numberedLines(QStringLiteral("行业"), soak.keywords));
        auto *laneA = static_cast<BrowserLane *>(&SessionTestSeam::laneA(session));
        if (!test::waitUntil([&] { return laneA->mainFrameLoadEnds() > 0; }, 30000))
            state.SkipWithError("the lane did not load its first page");
        test::runEventsFor(2000); // the engine settles before its memory is read
        const qint64 ownStart = bench::ownRssKb();
        const bench::EngineMemory engineStart = bench::engineMemory();
        state.ResumeTiming();

        bench::MainThreadProbe probe;
        probe.start();
        QElapsedTimer clock;
        clock.start();
        window.startRun();
        SoakProgress progress(soak.name, session, probe, f);
        if (!test::waitUntil(
                [&] {
                    progress.look();
                    return !session.isRunning();
                },
                3600000))
            state.SkipWithError("the run did not end");
        probe.stop();
        f.seconds = double(clock.elapsed()) / 1000.0;

        state.PauseTiming();
        test::runEventsFor(2000);
        f.tasks = session.progress().tasksStarted;
        f.records = session.acceptedCount();
        f.worstStallMs = probe.worstStallMs();
        f.ownStartMb = mb(ownStart);
        f.ownEndMb = mb(bench::ownRssKb());
        f.engineStartMb = mb(engineStart.pssKb);
        f.engineEndMb = mb(bench::engineMemory().pssKb);
        state.counters["tasks"] = f.tasks;
        state.counters["records_per_s"] = double(f.records) / f.seconds;
        state.counters["worst_stall_ms"] = f.worstStallMs;
        MessageBoxes::setHook({});
        state.ResumeTiming();
    }
}
BENCHMARK(soak)->DenseRange(0, int(std::size(kSoaks)) - 1)->Unit(benchmark::kSecond)->Iterations(1);

// How much `now` is over `before`, in per cent; 0 without a figure to compare with.
double percentOver(double now, double before)
{
    return before > 0 ? (now - before) * 100.0 / before : 0.0;
}

void summary(const bench::Results &)
{
    for (size_t i = 0; i < std::size(kSoaks); ++i) {
        const Figures &f = g_figures[i];
        if (f.seconds <= 0)
            continue; // not run (a filter left it out)
        std::printf("%s: %d tasks, %lld records in %.0f s (%.0f records/s, %.1f tasks/s); longest "
                    "main-thread stall %.0f ms; program %.0f MB at the start, %.0f MB at the end "
                    "(%+.1f MB per 1,000 tasks); browser engine %.0f MB -> %.0f MB proportional "
                    "(goal: flat); at the end %+.0f %% (program) and %+.0f %% (engine) against "
                    "after 100 tasks (goal: within 10 %%)\n",
                    kSoaks[i].name, f.tasks, static_cast<long long>(f.records), f.seconds,
                    double(f.records) / f.seconds, double(f.tasks) / f.seconds, f.worstStallMs,
                    f.ownStartMb, f.ownEndMb,
                    f.tasks > 0 ? (f.ownEndMb - f.ownStartMb) * 1000.0 / f.tasks : 0.0,
                    f.engineStartMb, f.engineEndMb, percentOver(f.ownEndMb, f.ownAt100Mb),
                    percentOver(f.engineEndMb, f.engineAt100Mb));
    }
}

const bool registered = [] {
    bench::setSummary(summary);
    return true;
}();

} // namespace
