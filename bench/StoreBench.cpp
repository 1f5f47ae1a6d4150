// Task queue: queuing and taking 100,000 keys, against the one-statement-per-key way; a
// nation-wide run's tasks kept and queued as a run starts them, against one autocommit INSERT
// a task.
#include "BenchMain.h"

#include "collection/RunTasks.h"

#include "common/Gbk.h"
#include "store/RecordWriter.h"
#include "store/RunHistory.h"
#include "store/SqliteDb.h"
#include "store/StoreFile.h"
#include "store/TaskStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace torvane;

namespace {

// Times the task store's bulk writes and takes, each next to a plainer way of doing the same work.
// The benchmarks build their keys, tasks and store before the loop or while timing is paused, so
// mainly the store calls are measured. Except for the report-row pair, which prepares its store
// once, they get their database from one helper that deletes the previous file first. The closing
// summary finds the results by full benchmark name, argument and iteration count included, so
// those names must change together with the registrations.
constexpr int kKeys = 100000;
// Every province's cities and counties for 100 keywords (see sources_bench).
constexpr int kNationwideTasks = 291399;

QStringList makeKeys(int count)
{
    QStringList keys;
    keys.reserve(count);
    // Only the trailing number differs, so no two keys are equal: the first ends in 酒店0, the
    // second in 酒店1.
    for (int i = 0; i < count; ++i)
        keys.append(QStringLiteral("广东省 广州市@@@天河区@@@酒店%1").arg(i));
    return keys;
}

// The keys as a run queues them, each under its task's id.
QList<QueuedTask> queued(const QStringList &keys)
{
    QList<QueuedTask> tasks;
    tasks.reserve(keys.size());
    // Ids count from 1 without gaps, and takeAfter counts on that when it marks the first tasks as
    // taken with id<=N.
    for (qsizetype i = 0; i < keys.size(); ++i)
        tasks.append({i + 1, keys[i], 1});
    return tasks;
}

// The one-statement-per-key way: autocommit inserts with synchronous writing off.
void queueOneByOne(const QString &path, const QStringList &keys)
{
    SqliteDb db(path);
    // With synchronous off SQLite does not wait for the disk at a commit, so the figure shows the
    // cost of the statements and their transactions rather than of disk flushes.
    db.exec("PRAGMA synchronous = OFF;");
    // No transaction is opened here, so each INSERT commits by itself. The null id lets SQLite
    // assign the next one.
    for (const QString &key : keys)
        db.exec("INSERT INTO keywordMeta(id,ditu_type,keyword,status,type) VALUES(null, 1,'" +
                toGbk(key) + "',1,1)");
}

// The take that reads every waiting row and uses the first.
bool takeReadingAll(const QString &path)
{
    SqliteDb db(path);
    SqliteStatement q = db.prepare("SELECT * FROM keywordMeta WHERE status=1 and type=1");
    // Stays -1 when no row waits; ids assigned by AUTOINCREMENT are positive, so -1 cannot be
    // mistaken for one.
    qint64 id = -1;
    while (q.step()) {
        // The loop goes on after the first id is kept, because reading the remaining rows is the
        // cost being measured.
        if (id < 0)
            id = q.columnInt64(0);
        // Keeps the compiler from dropping the column read as unused. Column 2 is the keyword in
        // the plain table.
        benchmark::DoNotOptimize(q.columnBytes(2));
    }
    if (id < 0)
        return false;
    // The SELECT has been stepped to its end by now, so it no longer reads the table while the row
    // changes. Status 2 takes the row out of the next call's WHERE clause.
    db.exec("UPDATE keywordMeta SET status=2 WHERE id=" + QByteArray::number(id));
    return true;
}

// A fresh store: with the program's own initialisation, or with only the plain table.
QString freshStore(QTemporaryDir &dir, bool plainTable)
{
    const QString path = dir.filePath(QStringLiteral("ziv.db"));
    // The file name is the same for each iteration, so the old database has to go first; otherwise
    // its rows would still be there and the plain CREATE TABLE would fail on an existing table.
    QFile::remove(path);
    if (plainTable) {
        SqliteDb db(path);
        // Has the columns that queueOneByOne fills and no index on status or type, so a search for
        // waiting rows has to scan the table.
        db.exec("CREATE TABLE keywordMeta ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[ditu_type] "
                "INTEGER (3),[keyword] VARCHAR (60),[status] INTEGER (3),[type] INTEGER (3));");
    } else {
        TaskStore(path).createTables();
    }
    return path;
}

// Times enqueue on an empty store, the construction of the TaskStore included. The tasks are built
// once, before the loop, and reused in each iteration.
void BM_Queue(benchmark::State &state)
{
    const QList<QueuedTask> tasks = queued(makeKeys(int(state.range(0))));
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshStore(dir, false);
        state.ResumeTiming();
        TaskStore(path).enqueue(tasks);
    }
    // The library divides this total by the measured time: 100,000 keys in 3 iterations count as
    // 300,000 keys.
    state.counters["keys/s"] = benchmark::Counter(double(tasks.size()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
// The argument and the iteration count become part of the result's name,
// BM_Queue/100000/iterations:3, which summary looks up literally.
BENCHMARK(BM_Queue)->Arg(kKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QueueOneByOne(benchmark::State &state)
{
    const QStringList keys = makeKeys(int(state.range(0)));
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshStore(dir, true);
        state.ResumeTiming();
        queueOneByOne(path, keys);
    }
    state.counters["keys/s"] = benchmark::Counter(double(keys.size()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
// Also the baseline for a nation-wide run's tasks: one autocommit INSERT a task.
BENCHMARK(BM_QueueOneByOne)
    ->Arg(kKeys)
    ->Arg(kNationwideTasks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A run's tasks as the planner makes them: cities, each with its counties, for keywords.
QList<TaskReport> runTasks(int count)
{
    QList<TaskReport> tasks;
    tasks.reserve(count);
    // Keywords change fastest, then districts, then cities. Task 950 gets city 950 / 900 = 1,
    // district 950 / 100 % 9 = 0 and keyword 950 % 100 = 50.
    for (int i = 0; i < count; ++i) {
        TaskReport &task = tasks.emplace_back();
        task.id = i;
        task.city = QStringLiteral("城市%1").arg(i / 900);
        // Every ninth task has a null district, so the rows include tasks for a city as a whole:
        // 900 % 9 is 0 and gives none, 901 % 9 is 1 and gives 区县0.
        task.district = i % 9 == 0 ? QString() : QStringLiteral("区县%1").arg(i / 100 % 9);
        task.keyword = QStringLiteral("关键词%1").arg(i % 100);
        task.source = 5;
    }
    return tasks;
}

// What a run writes off the main thread as it starts: its tasks, and its queue.
void BM_RunTasksKeptAndQueued(benchmark::State &state)
{
    const QList<TaskReport> tasks = runTasks(int(state.range(0)));
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshStore(dir, false);
        // The run is started while timing is paused, because addTasksIn needs its id to file the
        // tasks under.
        const qint64 run = RunHistory(path).startRun(5, "{}", QDateTime::currentDateTime(), 0);
        state.ResumeTiming();
        // Both writes use the one connection that writeAt hands in. Turning the reports into queue
        // rows happens inside the callback, so it is timed as well.
        TaskStore::writeAt(path, [&](SqliteDb &db) {
            RunHistory::addTasksIn(db, run, tasks);
            TaskStore::replaceQueueIn(db, RunTasks::queueRows(tasks));
        });
    }
}
BENCHMARK(BM_RunTasksKeptAndQueued)
    ->Arg(kNationwideTasks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_TakeAll(benchmark::State &state)
{
    const QStringList keys = makeKeys(int(state.range(0)));
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshStore(dir, false);
        TaskStore store(path);
        // Queuing is setup here; the clock starts again only once all keys wait.
        store.enqueue(queued(keys));
        state.ResumeTiming();
        int taken = 0;
        // An empty result ends the loop, so the last, unsuccessful claim is part of the time too.
        while (store.claimNextTask())
            ++taken;
        // A key lost or handed out twice would change the count, and the time would then not stand
        // for 100,000 takes.
        if (taken != keys.size())
            state.SkipWithError("not every key was taken");
    }
}
BENCHMARK(BM_TakeAll)->Arg(kKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

// One take after `range(0)` tasks were taken, from a queue of that many plus 1,000.
template <bool ReadAll> void takeAfter(benchmark::State &state)
{
    const int alreadyTaken = int(state.range(0));
    QTemporaryDir dir;
    // The variant that reads all rows gets the plain table, the other one the store's own tables.
    const QString path = freshStore(dir, ReadAll);
    TaskStore store(path);
    // The 1,000 extra tasks are what the timed loop takes from. Both registrations stay below
    // that, with 500 and 20 iterations, so the queue does not run dry.
    store.enqueue(queued(makeKeys(alreadyTaken + 1000)));
    {
        // The block closes this second connection before the timed loop begins.
        SqliteDb db(path);
        // For 100,000 this marks ids 1 to 100000 as taken and leaves 100001 to 101000 waiting.
        db.exec("UPDATE keywordMeta SET status=2 WHERE id<=" + QByteArray::number(alreadyTaken));
    }
    for (auto _ : state) {
        // takeReadingAll opens the database anew on each call, so that cost is in its figure,
        // while claimNextTask works on the store made before the loop.
        const bool ok = ReadAll ? takeReadingAll(path) : store.claimNextTask().has_value();
        if (!ok)
            state.SkipWithError("queue ran dry");
    }
}

void BM_TakeOne(benchmark::State &state)
{
    takeAfter<false>(state);
}
BENCHMARK(BM_TakeOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_TakeOneReadingAll(benchmark::State &state)
{
    takeAfter<true>(state);
}
// Both arguments leave 1,000 tasks waiting, so a difference between them comes from the taken rows
// that the scan has to pass over.
BENCHMARK(BM_TakeOneReadingAll)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

// One task's writes: its records (a page of 20, as a small task brings) committed, with or
// without its report row in the same transaction.
template <bool WithReport> void taskWrites(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ziv.db"));
    // A result that tests true means the store could not be prepared.
    if (prepareStore(path))
        state.SkipWithError("no store");
    RunHistory history(path);
    QList<TaskReport> tasks;
    // With 1,000 tasks and 500 iterations, each iteration saves the report of a different task;
    // the modulo below would wrap only after the thousandth.
    for (int i = 0; i < 1000; ++i) {
        TaskReport task;
        task.id = i;
        task.city = QStringLiteral("广州市");
        task.district = QStringLiteral("天河区");
        task.keyword = QStringLiteral("酒店");
        tasks.append(task);
    }
    const qint64 run = history.startRun(5, "{}", QDateTime::currentDateTime(), 0);
    history.addTasks(run, tasks);
    RecordWriter writer(path);
    int position = 0;
    // Runs on across iterations, so titles do not repeat: 500 iterations of 20 records use the
    // numbers 0 to 9999.
    qint64 serial = 0;
    for (auto _ : state) {
        for (int i = 0; i < int(state.range(0)); ++i, ++serial)
            writer.append({QStringLiteral("2026-12-14 10:00:00"),
                           QStringLiteral("广州天河酒店%1").arg(serial),
                           QStringLiteral("13800138000"), QStringLiteral("020-88886666"), QString(),
                           QStringLiteral("天河路1号"), QString(), QStringLiteral("广州市"),
                           QStringLiteral("酒店 "), QStringLiteral("腾讯"), QStringLiteral("23.1"),
                           QStringLiteral("113.3")});
        if (WithReport) {
            // A copy, so the task in the list keeps its initial state.
            TaskReport task = tasks[position++ % tasks.size()];
            task.state = TaskState::Finished;
            task.accepted = state.range(0);
            task.pages = 1;
            task.startedAt = task.endedAt = QDateTime::currentDateTime();
            // Run and task are captured by value, so the queued write does not depend on this
            // block's variables still existing when the writer runs it.
            writer.appendWrite([run, task](SqliteDb &db) { RunHistory::saveTask(db, run, task); });
        }
        // Without this wait the loop would time only the handing over of the records, not their
        // commit.
        writer.waitForCommit();
    }
}

void BM_TaskWithReportRow(benchmark::State &state)
{
    taskWrites<true>(state);
}
BENCHMARK(BM_TaskWithReportRow)->Arg(20)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_TaskWithoutReportRow(benchmark::State &state)
{
    taskWrites<false>(state);
}
// Argument and iterations equal those of BM_TaskWithReportRow, so that subtracting the two times
// leaves the cost of the report row.
BENCHMARK(BM_TaskWithoutReportRow)->Arg(20)->Unit(benchmark::kMicrosecond)->Iterations(500);

void summary(const bench::Results &r)
{
    // A benchmark that did not run, for instance because of a filter, counts as 0.0; the ratios
    // below test their divisor for that.
    auto at = [&](const char *name) {
        const auto it = r.find(name);
        return it == r.end() ? 0.0 : it->second;
    };
    const double queue = at("BM_Queue/100000/iterations:3");
    const double queueOld = at("BM_QueueOneByOne/100000/iterations:1");
    // Results are in seconds, so the factor 1e3 prints milliseconds and 1e6 microseconds: 0.25
    // becomes 250 ms.
    std::printf("Queue 100,000 keys: %.0f ms in one transaction, %.0f ms one statement per key: "
                "%.1fx faster (goal: at least 20x)\n",
                queue * 1e3, queueOld * 1e3, queue > 0 ? queueOld / queue : 0.0);
    const double kept = at("BM_RunTasksKeptAndQueued/291399/iterations:3");
    const double oneByOne = at("BM_QueueOneByOne/291399/iterations:1");
    std::printf("A nation-wide run's 291,399 tasks kept and queued: %.0f ms (off the main "
                "thread), one autocommit INSERT a task: %.0f ms: %.1fx faster\n",
                kept * 1e3, oneByOne * 1e3, kept > 0 ? oneByOne / kept : 0.0);
    std::printf("Take all 100,000 keys: %.0f ms\n", at("BM_TakeAll/100000/iterations:1") * 1e3);
    const double take1k = at("BM_TakeOne/1000/iterations:500");
    const double take100k = at("BM_TakeOne/100000/iterations:500");
    std::printf("One take after 1,000 taken: %.1f us; after 100,000 taken: %.1f us (ratio %.2f, "
                "goal: flat)\n",
                take1k * 1e6, take100k * 1e6, take1k > 0 ? take100k / take1k : 0.0);
    std::printf("Reading every waiting row instead: %.1f us after 1,000 taken, %.1f us after "
                "100,000 taken\n",
                at("BM_TakeOneReadingAll/1000/iterations:20") * 1e6,
                at("BM_TakeOneReadingAll/100000/iterations:20") * 1e6);
    const double withRow = at("BM_TaskWithReportRow/20/iterations:500");
    const double withoutRow = at("BM_TaskWithoutReportRow/20/iterations:500");
    std::printf("A task's report row: %.1f us per task with it, %.1f us without (20 records "
                "committed): +%.1f us a task, next to the seconds a task takes at a map service\n",
                withRow * 1e6, withoutRow * 1e6, (withRow - withoutRow) * 1e6);
}

// Initialising this constant runs the lambda before main, which is how summary gets registered
// without a call from elsewhere.
const bool registered = [] {
    bench::setSummary(summary);
    return true;
}();

} // namespace
