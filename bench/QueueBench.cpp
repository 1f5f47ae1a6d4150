// The shared queue on a local PostgreSQL server: claims a second with 1, 4 and 16 workers taking
// together (goal: 500 a second at 16, no task taken twice), and the records 4 workers write a
// second (goal: 5,000). Run inside a throw-away cluster:
//   pg_virtualenv build/test/bench/queue_bench
#include "BenchMain.h"

#include "queue/SharedQueue.h"
#include "support/PostgresServer.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace torvane;

namespace {

// Keyed by worker count. claims() fills both maps together, so a count present in one is present
// in the other; a count that was filtered out or skipped has no entry.
std::map<int, double> g_claimsPerSecond;
std::map<int, bool> g_takenTwice;
double g_recordsPerSecond = 0;

void claims(benchmark::State &state)
{
    const std::optional<QueueAddress> address = test::postgresServer();
    if (!address) {
        state.SkipWithError("no PostgreSQL server: run through pg_virtualenv");
        return;
    }
    const int workers = int(state.range(0));
    constexpr int kTasks = 4000;
    for (auto _ : state) {
        state.PauseTiming();
        // The check below compares the ids taken with exactly kTasks, so tasks left from an
        // earlier run would spoil it.
        test::emptyQueue(*address);
        QList<PlannedTask> tasks;
        for (int i = 0; i < kTasks; ++i)
            tasks.append({5, QStringLiteral("东莞市"), QString(), QStringLiteral("k%1").arg(i)});
        SharedQueue(*address).plan("{}", tasks);
        std::mutex mutex;
        // A multiset, because a task handed out twice must show up as two entries.
        std::multiset<qint64> taken;
        // One queue object for each worker, built before the clock starts so that building them is
        // not measured.
        std::vector<std::unique_ptr<SharedQueue>> queues;
        for (int w = 0; w < workers; ++w)
            queues.push_back(std::make_unique<SharedQueue>(*address));
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                while (const auto held =
                           queues[size_t(w)]->claim(QStringLiteral("w%1").arg(w), {5})) {
                    // Held for the insert only; the claim has already returned, so workers still
                    // compete in the server and not on this mutex.
                    std::lock_guard lock(mutex);
                    taken.insert(held->id);
                }
            });
        }
        // After the joins no thread touches `taken`, so it is read below without the lock.
        for (std::thread &t : threads)
            t.join();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        g_claimsPerSecond[workers] = double(taken.size()) / seconds;
        // Both tests are needed: if one task is taken twice and another is missed, the size is
        // still 4,000, but the set holds only 3,999 ids.
        g_takenTwice[workers] =
            taken.size() != kTasks || std::set<qint64>(taken.begin(), taken.end()).size() != kTasks;
        state.counters["claims_per_s"] = g_claimsPerSecond[workers];
    }
}
// Real time, because the work is done in threads other than the one that runs the benchmark.
BENCHMARK(claims)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void records(benchmark::State &state)
{
    const std::optional<QueueAddress> address = test::postgresServer();
    if (!address) {
        state.SkipWithError("no PostgreSQL server: run through pg_virtualenv");
        return;
    }
    // 4 workers x 50 tasks x 100 records plan 20,000 records, which take 4 seconds at the goal's
    // rate.
    constexpr int kWorkers = 4;
    constexpr int kTasksPerWorker = 50;
    constexpr int kRecordsPerTask = 100; // five result pages of twenty
    for (auto _ : state) {
        state.PauseTiming();
        test::emptyQueue(*address);
        QList<PlannedTask> tasks;
        for (int i = 0; i < kWorkers * kTasksPerWorker; ++i)
            tasks.append({5, QStringLiteral("东莞市"), QString(), QStringLiteral("k%1").arg(i)});
        SharedQueue(*address).plan("{}", tasks);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> written = 0;
        std::vector<std::thread> threads;
        for (int w = 0; w < kWorkers; ++w) {
            threads.emplace_back([&, w] {
                // Built inside the thread, so unlike in claims() its cost counts towards the
                // measured time.
                SharedQueue queue(*address);
                while (const auto held = queue.claim(QStringLiteral("w%1").arg(w), {5})) {
                    // A page's records at a time, as a worker hands them in.
                    std::vector<StoredRecord> page;
                    // Runs parallel to `page`: the key at an index belongs to the record at that
                    // index.
                    QStringList keys;
                    for (int r = 0; r < kRecordsPerTask; ++r) {
                        StoredRecord record;
                        record.title = QStringLiteral("商家%1-%2").arg(held->id).arg(r);
                        // Id 12 and r 7 give 12007, padded to "13800012007". As r stays below
                        // 1,000, two tasks never share a number; ids from 100,000 up only make it
                        // longer.
                        record.mobile =
                            QStringLiteral("138%1").arg(held->id * 1000 + r, 8, 10, QChar(u'0'));
                        page.push_back(record);
                        keys.append(sharedDedupKey(record, false, std::nullopt));
                    }
                    // Counts what the queue reports as added, not what was handed in; a call
                    // without a result adds nothing.
                    if (const auto counts = queue.addRecords(*held, page, keys))
                        written += counts->added;
                    // Claiming and finishing are within the clock too, so the rate is that of the
                    // whole task cycle.
                    queue.finish(*held, TaskReport{});
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        g_recordsPerSecond = double(written.load()) / (double(clock.nsecsElapsed()) / 1e9);
        state.counters["records_per_s"] = g_recordsPerSecond;
    }
}
BENCHMARK(records)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Initialised for its side effect: the summary is registered before main runs, and reads the
// figures only when it is called.
const bool g_summary = [] {
    bench::setSummary([](const bench::Results &) {
        for (const auto &[workers, rate] : g_claimsPerSecond)
            std::printf("Claims with %d workers: %.0f a second%s\n", workers, rate,
                        g_takenTwice[workers] ? " (A TASK WAS TAKEN TWICE OR NOT AT ALL)" : "");
        // Looked up with count() first, since operator[] would insert a zero rate and report a
        // missed goal for a run that never took place.
        if (g_claimsPerSecond.count(16))
            std::printf("Goal at 16 workers: 500 a second: %s\n",
                        g_claimsPerSecond[16] >= 500 && !g_takenTwice[16] ? "met" : "MISSED");
        std::printf("Records written by 4 workers: %.0f a second (goal 5,000: %s)\n",
                    g_recordsPerSecond, g_recordsPerSecond >= 5000 ? "met" : "MISSED");
    });
    return true;
}();

} // namespace
