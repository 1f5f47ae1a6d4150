// Runs the benchmarks with the console reporter and prints the summary afterwards.
#include "BenchMain.h"

#ifdef TORVANE_BENCH_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <benchmark/benchmark.h>

#include <cstdio>

namespace torvane::bench {

namespace {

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

} // namespace torvane::bench

int main(int argc, char **argv)
{
#ifdef TORVANE_BENCH_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    torvane::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (torvane::bench::summaryHook()) {
        std::printf("\n");
        torvane::bench::summaryHook()(reporter.results);
    }
    return 0;
}
