// Tencent and Tianditu runs against the local fake services with slow answers: the longest
// time the main thread went without handling events (a stalled window) during each run. And
// the start of a nation-wide run (every province ticked, 100 keywords, every county-level unit):
// the time torvane-cli takes from its start to its first request at the service, less the same
// for a run of one task, against one autocommit INSERT a task; and the longest stall of the main
// thread as such a run starts.
// Run with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include "BenchMain.h"

#include "ServicesFolder.h"

#include "WindowRun.h"
#include "common/Files.h"
#include "regions/CityTree.h"
#include "store/SqliteDb.h"
#include "store/TaskStore.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"

#include "support/EventWait.h"
#include "support/FakeMapServices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace torvane;

namespace {

double g_worstStallMs[8] = {};
double g_startMs[2] = {}; // torvane-cli to its first request: one task, nation-wide
int g_nationwideTasks = 0;
double g_oneByOneMs = 0;   // one autocommit INSERT a task, for as many tasks
double g_startStallMs = 0; // the longest stall as a nation-wide run starts

// The groups of the city tree: ticking them all ticks every city.
QStringList everyGroup(const QTemporaryDir &dir)
{
    const QString list = dir.filePath(QStringLiteral("cityarea.txt"));
    extractResourceToFile(QStringLiteral("cityarea"), QStringLiteral("prd"), list);
    CityTree tree;
    tree.appendDivisionLines(readGbkLines(list));
    QStringList groups;
    for (int g = 0; g < tree.groupCount(); ++g)
        groups.append(tree.group(g).name);
    return groups;
}

QStringList hundredKeywords()
{
    QStringList keywords;
    for (int i = 0; i < 100; ++i)
        keywords.append(QStringLiteral("关键词%1").arg(i));
    return keywords;
}

// One run of the source over four cities with every answer 300 ms late.
void collect(benchmark::State &state)
{
    const int source = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bench::ServicesFolder folder(120);
        test::FakeMapServices &services = folder.services;
        services.setSlowMs(300);
        services.setFailure(test::FakeMapServices::Failure::Slow);
        MessageBoxes::setHook([](const QString &, const QString &) {});
        // The window in front of a session without a browser, as the program has it.
        CollectionSession session(folder.sessionPaths());
        MainWindow window(session);
        window.setScreenHeightForTests(1080);
        if (!window.prepare())
            state.SkipWithError("the main window was not created");
        SettingsDialog settingsDialog(folder.path());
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
        if (!test::waitUntil([&] { return !session.isRunning(); }, 120000))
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

// torvane-cli from its start to its first request at the service: for a run of one task
// (range 0) or a nation-wide one (range 1).
void cliStart(benchmark::State &state)
{
    const bool nationwide = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        bench::ServicesFolder folder(5);
        const QTemporaryDir &dir = folder.dir;
        QStringList arguments{QStringLiteral("collect"), QStringLiteral("--source"),
                              QStringLiteral("tencent"), QStringLiteral("--key"),
                              QStringLiteral("BENCHKEY-0123456789")};
        if (nationwide) {
            for (const QString &group : everyGroup(dir))
                arguments << QStringLiteral("--tick") << group;
            for (const QString &keyword : hundredKeywords())
                arguments << QStringLiteral("--keyword") << keyword;
        } else {
            arguments << QStringLiteral("--city") << QStringLiteral("东莞市")
                      << QStringLiteral("--keyword") << QStringLiteral("酒店");
        }
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("APPDATA"), dir.path());
        cli.setProcessEnvironment(env);
        cli.setWorkingDirectory(dir.path());
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        cli.start(QStringLiteral(TORVANE_CLI_PATH), arguments);
        if (!test::waitUntil([&] { return !folder.services.requests().isEmpty(); }, 120000))
            state.SkipWithError("no request came");
        g_startMs[nationwide ? 1 : 0] = double(clock.elapsed());
        state.PauseTiming();
        cli.terminate();
        cli.waitForFinished(60000);
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
        const QRegularExpressionMatch tasks =
            QRegularExpression(QStringLiteral(": (\\d+) tasks\\n")).match(err);
        if (nationwide && tasks.hasMatch())
            g_nationwideTasks = tasks.captured(1).toInt();
        state.ResumeTiming();
    }
}
BENCHMARK(cliStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The baseline: one autocommit INSERT a task, with the disk not waited for, for as many tasks
// as the nation-wide run has.
void oneInsertPerTask(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ziv.db"));
        TaskStore(path).createTables();
        SqliteDb db(path);
        db.exec("PRAGMA synchronous = OFF;");
        const int tasks = g_nationwideTasks > 0 ? g_nationwideTasks : 291399;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < tasks; ++i)
            db.exec("INSERT INTO keywordMeta(id,ditu_type,keyword,status,type) VALUES(null, 5,'" +
                    QStringLiteral("城市%1@@@区县@@@关键词").arg(i).toUtf8() + "',1,1)");
        g_oneByOneMs = double(clock.elapsed());
    }
}
BENCHMARK(oneInsertPerTask)->Unit(benchmark::kMillisecond)->Iterations(1);

// The main thread as a nation-wide run starts, in a session: from the start until three
// seconds after the first request (the first tasks taken from the queue included).
void nationwideStartStall(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        bench::ServicesFolder folder(5);
        CollectionSession session(folder.sessionPaths());
        session.open();
        CityTree tree;
        tree.appendDivisionLines(readGbkLines(session.divisionFile()));
        for (int g = 0; g < tree.groupCount(); ++g)
            tree.click(CityNode{g});
        RunRequest request;
        request.sources = {kSourceTencent};
        request.tickedCities = tree.tickedCities();
        request.keywordText = hundredKeywords().join(u'\n');
        request.tencentKey = QStringLiteral("BENCHKEY-0123456789");
        state.ResumeTiming();
        bench::MainThreadProbe probe;
        probe.start();
        if (!session.start(request).started())
            state.SkipWithError("the run did not start");
        if (!test::waitUntil([&] { return !folder.services.requests().isEmpty(); }, 60000))
            state.SkipWithError("no request came");
        test::runEventsFor(3000);
        probe.stop();
        g_startStallMs = probe.worstStallMs();
        state.counters["tasks"] = session.progress().tasksTotal;
        state.counters["worst_stall_ms"] = probe.worstStallMs();
        session.stop();
    }
}
BENCHMARK(nationwideStartStall)->Unit(benchmark::kMillisecond)->Iterations(1);

void summary(const bench::Results &)
{
    std::printf("Longest main-thread stall with 300 ms answers: Tencent %.0f ms, Tianditu %.0f ms "
                "(goal: under 50 ms)\n",
                g_worstStallMs[kSourceTencent], g_worstStallMs[kSourceTianditu]);
    const double building = g_startMs[1] - g_startMs[0];
    std::printf("A nation-wide run (%d tasks) from torvane-cli's start to its first request: "
                "%.0f ms, a run of one task %.0f ms: %.0f ms for the tasks; one autocommit "
                "INSERT a task: %.0f ms: %.1fx faster (goal: at least 20x)\n",
                g_nationwideTasks, g_startMs[1], g_startMs[0], building, g_oneByOneMs,
                building > 0 ? g_oneByOneMs / building : 0.0);
    std::printf("Longest main-thread stall as a nation-wide run starts: %.0f ms (goal: under "
                "50 ms)\n",
                g_startStallMs);
}

const bool registered = [] {
    bench::setSummary(summary);
    return true;
}();

} // namespace
