// Runs the benchmarks with the console reporter and prints the summary afterwards.
#include "BenchMain.h"

#ifdef TORVANE_BENCH_WEB
#include "sources/browser/BrowserLane.h"
#include "sources/browser/LocalScheme.h"
#endif

#ifdef TORVANE_BENCH_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace torvane::bench {

namespace {

// The hook is a local static, created on the first call, so a benchmark file can register its
// summary from a static initializer before main() whatever order the files are initialized in.
std::function<void(const Results &)> &summaryHook()
{
    static std::function<void(const Results &)> hook;
    return hook;
}

class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Aggregate rows and runs without iterations are left out, which also keeps the
            // division from having a zero divisor. The accumulated time is in seconds: 6 s over 3
            // iterations is kept as 2.0. A repeated name keeps its last value.
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                results[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
        }
    }
    Results results;
};

} // namespace

void setSummary(std::function<void(const Results &)> summary)
{
    summaryHook() = std::move(summary);
}

namespace {

// Counts the calling thread only, so start() and stop() must run on the same thread for their
// difference to mean anything.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

MainThreadProbe::MainThreadProbe()
{
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const qint64 now = clock_.elapsed();
        // The gap includes the timer's own 2 ms: ticks at 2, 4 and 60 ms give a worst gap of 56.
        worst_ = std::max(worst_, now - last_);
        last_ = now;
    });
}

void MainThreadProbe::start()
{
    // Zero matches the restarted clock, so the first gap is measured from start() itself.
    last_ = 0;
    worst_ = 0;
    cpuStartNs_ = threadCpuNs();
    clock_.start();
    timer_.start();
}

void MainThreadProbe::stop()
{
    timer_.stop();
    wallNs_ = clock_.nsecsElapsed();
    cpuNs_ = threadCpuNs() - cpuStartNs_;
}

double MainThreadProbe::busyShare() const
{
    // Stays 0 until a stop() has set the wall time; 300 ms of processor time over 1200 ms gives
    // 0.25.
    return wallNs_ > 0 ? double(cpuNs_) / double(wallNs_) : 0.0;
}

} // namespace torvane::bench

int main(int argc, char **argv)
{
#ifdef TORVANE_BENCH_WEB
    // The browser engine's flags and the program's own scheme come before the application.
    torvane::registerLocalScheme();
    torvane::prepareBrowserEngineFlags();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
#ifdef TORVANE_BENCH_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    torvane::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Calling an empty std::function throws, so a program that registered no summary skips this
    // step.
    if (torvane::bench::summaryHook()) {
        std::printf("\n");
        torvane::bench::summaryHook()(reporter.results);
    }
    return 0;
}
