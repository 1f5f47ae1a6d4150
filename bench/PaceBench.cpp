// One small run of each source through torvane-cli against the local fake services (the page
// sources with the real browser engine), at the default pace and, in the same run, with one step
// a request gap ([Pace] steps=ticks), the schedule the program had before its steps moved on
// events. Per source and schedule it prints the requests each lane made (the page loads,
// searches, page turns and fetches its pace governs), the time from a lane's first request to
// its last, the seconds a task, the whole run's wall time from starting torvane-cli to its exit,
// and the pace efficiency: a lane's time from its first request to its last divided by its
// requests times the gap (1.0: the lane asked as often as its pace allows, and no more slowly).
// Run with QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 on a machine without a
// display.
#include "BenchMain.h"

#include "ServicesFolder.h"

#include "collection/SourceProfile.h"
#include "sources/SourceTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace torvane;

namespace {

// Two cities without districts and two keywords: four tasks for every source.
const QStringList kCities{QStringLiteral("东莞市"), QStringLiteral("中山市")};
const QStringList kKeywords{QStringLiteral("酒店"), QStringLiteral("餐饮")};
constexpr int kTasks = 4;
constexpr int kPlacesPerSearch = 12;

struct LaneFigures {
    int requests = 0;
    qint64 spanMs = 0; // from its first request to its last
    qint64 gapMs = 0;
    double efficiency() const
    {
        return requests > 0 && gapMs > 0 ? double(spanMs) / double(requests * gapMs) : 0.0;
    }
};

struct RunFigures {
    bool done = false;
    int exitCode = -1;
    qint64 wallMs = 0;
    QList<LaneFigures> lanes;
};

// By source number, then the schedule: 0 on events, 1 one step a gap.
std::map<int, RunFigures> g_runs[2];

// The lanes' request lines of the run log.
QList<LaneFigures> laneFigures(const QString &logFile)
{
    QFile file(logFile);
    QList<LaneFigures> lanes;
    if (!file.open(QIODevice::ReadOnly))
        return lanes;
    static const QRegularExpression line(
        QStringLiteral("lane [AB] asked its service (\\d+) times in (\\d+) ms, a request every "
                       "(\\d+) ms at most"));
    auto matches = line.globalMatch(QString::fromUtf8(file.readAll()));
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        lanes.append(
            {m.captured(1).toInt(), m.captured(2).toLongLong(), m.captured(3).toLongLong()});
    }
    return lanes;
}

void paceRun(benchmark::State &state)
{
    const int source = int(state.range(0));
    const bool oneStepAGap = state.range(1) == 1;
    const SourceProfile *profile = findSource(source);
    for (auto _ : state) {
        state.PauseTiming();
        bench::ServicesFolder folder(kPlacesPerSearch);
        if (!folder.addScriptLibrary())
            state.SkipWithError("the script library could not be written");
        if (oneStepAGap) {
            QSettings ini(folder.dir.filePath(QStringLiteral("app/app.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Pace/steps"), QStringLiteral("ticks"));
        }
        QStringList arguments{QStringLiteral("collect"),
                              QStringLiteral("--source"),
                              QString::fromLatin1(profile->name),
                              QStringLiteral("--data"),
                              folder.path(),
                              QStringLiteral("--key"),
                              QStringLiteral("BENCHKEY-0123456789")};
        for (const QString &city : kCities)
            arguments << QStringLiteral("--city") << city;
        for (const QString &keyword : kKeywords)
            arguments << QStringLiteral("--keyword") << keyword;
        QProcess cli;
        cli.setWorkingDirectory(folder.path());
        // Its lines would mix with the figures; the run log holds what the figures need.
        cli.setStandardOutputFile(QProcess::nullDevice());
        cli.setStandardErrorFile(QProcess::nullDevice());
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        cli.start(QStringLiteral(TORVANE_CLI_PATH), arguments);
        const bool ended = cli.waitForFinished(600000);
        const qint64 wallMs = clock.elapsed();
        state.PauseTiming();
        if (!ended) {
            cli.kill();
            cli.waitForFinished();
            state.SkipWithError("torvane-cli did not end within 10 minutes");
        }
        RunFigures &run = g_runs[oneStepAGap ? 1 : 0][source];
        run.done = ended;
        run.exitCode = cli.exitCode();
        run.wallMs = wallMs;
        run.lanes = laneFigures(folder.dir.filePath(QStringLiteral("logs/torvane.log")));
        state.ResumeTiming();
    }
}

void registerRuns()
{
    // Named here: the source table is read once the benchmarks run.
    const std::pair<int, const char *> sources[] = {
        {kSourceAmap, "amap"},        {kSource360, "360"},         {kSourceBaidu, "baidu"},
        {kSourceSogou, "sogou"},      {kSourceTencent, "tencent"}, {kSourceMapbar, "mapbar"},
        {kSourceTianditu, "tianditu"}};
    for (const auto &[number, name] : sources) {
        for (const int schedule : {0, 1}) {
            benchmark::RegisterBenchmark(
                (std::string("paceRun/") + name + (schedule ? "/ticks" : "/events")).c_str(),
                paceRun)
                ->Args({number, schedule})
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
}

const bool g_registered = (registerRuns(), true);

void printLanes(const RunFigures &run)
{
    for (int i = 0; i < run.lanes.size(); ++i) {
        const LaneFigures &lane = run.lanes[i];
        std::printf("    lane %c: %3d requests, %7.1f s first to last, gap %5lld ms, "
                    "efficiency %.2f\n",
                    'A' + i, lane.requests, double(lane.spanMs) / 1000.0,
                    static_cast<long long>(lane.gapMs), lane.efficiency());
    }
}

const bool g_summary =
    (bench::setSummary([](const bench::Results &) {
         std::printf("\npace figures, %d tasks of %d places each:\n", kTasks, kPlacesPerSearch);
         for (const SourceProfile &source : sourceTable()) {
             const RunFigures &events = g_runs[0][source.number];
             const RunFigures &ticks = g_runs[1][source.number];
             if (!events.done || !ticks.done)
                 continue;
             std::printf("%s: on events %.1f s (%.2f s a task, exit %d), one "
                         "step a gap %.1f s (%.2f s a task, exit %d): %.2fx\n",
                         source.name, double(events.wallMs) / 1000.0,
                         double(events.wallMs) / 1000.0 / kTasks, events.exitCode,
                         double(ticks.wallMs) / 1000.0, double(ticks.wallMs) / 1000.0 / kTasks,
                         ticks.exitCode, double(events.wallMs) / double(ticks.wallMs));
             std::printf("  on events:\n");
             printLanes(events);
             std::printf("  one step a gap:\n");
             printLanes(ticks);
         }
     }),
     true);

} // namespace
