// Record intake: 100,000 records (half duplicates) with the hashed index and the batched store
// copy, against comparing each record with every grid row; and appending rows to the grid.
// Run with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include "BenchMain.h"

#include "collection/Clock.h"
#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "collection/RunInput.h"
#include "collection/StatusBoard.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace torvane;

namespace {

// The same number always gives an identical record, which is how the benchmarks make duplicates.
// Number 7 gets the phones 13800000007 and 020-81000007. Names and links differ for each number,
// while addresses come round again after 5,000.
Record makeRecord(int n)
{
    return {QStringLiteral("好运来大酒店%1号店").arg(n),
            QStringLiteral("电话：1%2;020-8%3").arg(3800000000 + n).arg(1000000 + n % 9000000),
            QStringLiteral("天河区天河路%1号").arg(n % 5000),
            QStringLiteral("广州市"),
            QStringLiteral("酒店 "),
            QStringLiteral("113.32"),
            QStringLiteral("23.13"),
            QStringLiteral("https://example.com/poi/%1").arg(n)};
}

// An intake over a fresh store, with `accepted` records already taken in.
struct Fixture {
    explicit Fixture(int accepted, bool baseline)
    {
        input.sourceLabel = QStringLiteral("百度");
        const QString path = dir.filePath(QStringLiteral("ziv.db"));
        TaskStore(path).createTables();
        // The baseline gets no writer, so the intake receives a null pointer and its figure holds
        // no store writes. Otherwise the tables are created first, before the writer opens the
        // same path.
        if (!baseline)
            writer = std::make_unique<RecordWriter>(path);
        intake = std::make_unique<RecordIntake>(grid, status, clock, writer.get());
        intake->beginRun(&input, nullptr);
        intake->setGridScanBaseline(baseline);
        // Takes in the numbers 0 to accepted - 1; feed() relies on this range when it picks new
        // and repeated numbers.
        for (int i = 0; i < accepted; ++i)
            intake->offer(makeRecord(i));
        // Finishes the prefill's pending work here, while feed() has the timing paused.
        intake->flush();
    }
    QTemporaryDir dir;
    RunInput input;
    ResultModel grid;
    StatusBoard status;
    SystemClock clock;
    std::unique_ptr<RecordWriter> writer;
    // Declared last so that it is destroyed first, while the grid, status, clock and writer it was
    // built with still exist.
    std::unique_ptr<RecordIntake> intake;
};

// Feeds `count` records after `accepted` ones: every second one repeats an earlier record.
void feed(benchmark::State &state, bool baseline)
{
    const int accepted = int(state.range(0));
    const int count = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f(accepted, baseline);
        std::vector<Record> records;
        records.reserve(size_t(count));
        // Even positions take the unused number accepted + i; odd ones take a scattered number
        // below that. With 5,000 accepted, i = 0 gives 5000 and i = 1 gives 7919 % 5001 = 2918,
        // which the prefill holds. At 100,000 records the product stays near 792 million, within
        // an int.
        for (int i = 0; i < count; ++i)
            records.push_back(makeRecord(i % 2 == 0 ? accepted + i : (i * 7919) % (accepted + i)));
        state.ResumeTiming();
        for (const Record &r : records)
            f.intake->offer(r);
        // Inside the timed part, so records still waiting in a batch are paid for too.
        f.intake->flush();
    }
    // kIsRate divides the total by the elapsed time; duplicates count as records here.
    state.counters["records/s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Intake(benchmark::State &state)
{
    feed(state, false);
}
// The first pair is set against the grid scan. The other two offer the same 20,000 records to a
// small and a large store, to show whether the cost per record grows. The arguments and the
// iteration count become part of the names that summary() looks up, so change both together.
BENCHMARK(BM_Intake)
    ->Args({5000, 100000})
    ->Args({5000, 20000})
    ->Args({200000, 20000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_IntakeGridScan(benchmark::State &state)
{
    feed(state, true);
}
BENCHMARK(BM_IntakeGridScan)->Args({5000, 100000})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GridAppend(benchmark::State &state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // The model is declared before the view, so the view is destroyed first and never points
        // at a dead model.
        ResultModel model;
        QTableView view;
        view.setModel(&model);
        view.resize(1000, 400);
        view.show();
        // Handles the events of showing the window before the clock runs, so that only appending
        // and its repaints are timed.
        QApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) {
            model.appendRow({QString(), QString::number(i + 1), QStringLiteral("好运来大酒店"),
                             QStringLiteral("13800138000"), QStringLiteral("020-87654321"),
                             QStringLiteral("天河路1号"), QStringLiteral("广州市"),
                             QStringLiteral("酒店 "), QStringLiteral("百度"),
                             QStringLiteral("113.3,23.1"), QString()});
            // With 5,000 rows this runs 50 times, at rows 0, 100 and so on up to 4900.
            if (i % 100 == 0)
                QApplication::processEvents(); // the window repaints while records arrive
        }
        QApplication::processEvents();
    }
}
BENCHMARK(BM_GridAppend)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void summary(const bench::Results &r)
{
    // A benchmark that was filtered out has no entry and reads as 0, so the ratios below test
    // their divisor first.
    auto at = [&](const char *name) {
        const auto it = r.find(name);
        return it == r.end() ? 0.0 : it->second;
    };
    // Both are seconds for the whole pass of 100,000 records: 0.5 s against 20 s would print
    // 200,000 and 5,000 records/s, and 40x.
    const double ours = at("BM_Intake/5000/100000/iterations:1");
    const double scan = at("BM_IntakeGridScan/5000/100000/iterations:1");
    std::printf("Intake of 100,000 records after 5,000 (half duplicates): %.0f records/s with the "
                "index and store writes, %.0f records/s comparing every grid row: %.1fx (goal: at "
                "least 20x)\n",
                ours > 0 ? 1e5 / ours : 0.0, scan > 0 ? 1e5 / scan : 0.0,
                ours > 0 ? scan / ours : 0.0);
    // Seconds per offered record: a pass of 0.2 s over 20,000 records prints as 10 us.
    const double at5k = at("BM_Intake/5000/20000/iterations:1") / 20000;
    const double at200k = at("BM_Intake/200000/20000/iterations:1") / 20000;
    std::printf("Per record with 5,000 stored: %.2f us; with 200,000 stored: %.2f us (ratio %.2f, "
                "goal: flat)\n",
                at5k * 1e6, at200k * 1e6, at5k > 0 ? at200k / at5k : 0.0);
    // The stored time is for one iteration of 5,000 rows, so 2.5 s would print as 0.5 ms per row.
    std::printf("Appending 5,000 rows to the grid: %.3f ms per row (goal: under 1 ms)\n",
                at("BM_GridAppend/5000/iterations:3") / 5000 * 1e3);
}

// The initializer runs before main(), which reads the hook once the benchmarks have ended. The
// hook holds one function, so a second registration in the same program would replace this one.
const bool registered = [] {
    bench::setSummary(summary);
    return true;
}();

} // namespace
