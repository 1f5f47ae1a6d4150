// The map page with the real browser engine: the time from showing it to every one of 100,000
// stored records' points being on the map (goal: under 2 s), and the main thread's longest
// stall while 1,000 records a second are stored for ten seconds with the map shown and
// following them (goal: under 50 ms).
// Run with QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 on a machine without a display.
#include "BenchMain.h"

#include "session/CollectionSession.h"
#include "sources/browser/LocalScheme.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"
#include "ui/MapPage.h"

#include "support/EventWait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace torvane;

namespace {

// Each pass fills a fresh store with place() records, times the map from show() until settled()
// holds, then appends more from a timer while a MainThreadProbe watches the main thread. The
// results stay in globals, because the summary callback is handed only the library's seconds per
// iteration. The waits run the event loop, which the timer and the page's script answers depend
// on.
constexpr int kRecords = 100000;
constexpr int kAddedPerSecond = 1000;
constexpr int kAddingSeconds = 10;

double g_showSeconds = 0;
double g_addingStallMs = 0;
double g_readyMs = 0; // the page loaded and took its settings
double g_readMs = 0;  // every record read
bool g_shown = false;
bool g_followed = false;

// A Tencent record (GCJ-02, latitude first) somewhere in one of ten cities.
StoredRecord place(int i)
{
    StoredRecord r;
    r.createTime = QStringLiteral("2027-01-05 10:00:00");
    r.title = QStringLiteral("店%1").arg(i);
    // Zero-padded to eight digits, so the number has eleven and differs for each record: i = 42
    // gives 13800000042.
    r.mobile = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
    r.city = QStringLiteral("城市%1").arg(i % 10);
    r.keyword = i % 2 ? QStringLiteral("酒店") : QStringLiteral("餐饮");
    r.datasource = QStringLiteral("腾讯");
    // The whole degree follows the city number and the rest scatters within half a degree: i = 3
    // gives 113 + 0.0001 * (23757 % 5000) = 113.3757.
    const double lng = 110.0 + (i % 10) + 0.0001 * ((i * 7919) % 5000);
    const double lat = 22.0 + 0.0001 * ((i * 104729) % 8000);
    r.x = QString::number(lat, 'f', 6);
    r.y = QString::number(lng, 'f', 6);
    return r;
}

bool settled(MapPage &map, qint64 points)
{
    // The cheap checks come first, so polling runs no script in the page until the program's side
    // has read exactly the expected number of points.
    if (!map.isReady() || !map.isIdle() || map.pointsRead() != points)
        return false;
    bool answered = false, done = false;
    map.page()->runJavaScript(QStringLiteral("torvaneMap.shown().settled"), [&](const QVariant &v) {
        // A script that fails yields an invalid QVariant, which reads as false, so a page without
        // the object counts as unsettled.
        done = v.toBool();
        answered = true;
    });
    test::waitUntil([&] { return answered; }, 10000);
    return done;
}

void mapPage(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("ziv.db"));
        TaskStore(store).createTables();
        {
            // The block ends this writer before the session opens the same store.
            RecordWriter writer(store);
            for (int i = 0; i < kRecords; ++i)
                writer.append(place(i));
        }
        QWebEngineProfile profile;
        LocalSchemeHandler files(QStringLiteral(TORVANE_PROGRAM_DIR));
        profile.installUrlSchemeHandler(kLocalScheme, &files);
        {
            // The map and session must go before the profile whose engine they use, hence the
            // inner block.
            CollectionSession session({store, dir.path(), dir.path()}, &profile);
            if (session.open())
                state.SkipWithError("the store could not be opened");
            MapPage map(session);
            map.resize(1000, 700);
            state.ResumeTiming();

            // The goal is judged by this clock; the benchmark's own time also takes in the
            // teardown after the last ResumeTiming.
            QElapsedTimer clock;
            clock.start();
            map.show();
            // -1 marks a moment not reached, and is printed as such after a timeout.
            qint64 readyAt = -1, readAt = -1;
            g_shown = test::waitUntil(
                [&] {
                    if (readyAt < 0 && map.isReady())
                        readyAt = clock.elapsed();
                    if (readAt < 0 && map.pointsRead() == kRecords)
                        readAt = clock.elapsed();
                    return settled(map, kRecords);
                },
                60000);
            g_readyMs = double(readyAt);
            g_readMs = double(readAt);
            g_showSeconds = double(clock.elapsed()) / 1000.0;

            state.PauseTiming();
            // A run's pace of storing, the map following it.
            RecordWriter writer(store);
            // Numbering goes on from the stored records, so next is also the total the map must
            // reach.
            int next = kRecords;
            QTimer adding;
            QObject::connect(&adding, &QTimer::timeout, [&] {
                // 100 records per 100 ms tick make 1,000 a second. They are appended on the main
                // thread, so their cost is part of the measured stall.
                for (int i = 0; i < kAddedPerSecond / 10; ++i)
                    writer.append(place(next++));
            });
            bench::MainThreadProbe probe;
            probe.start();
            adding.start(100);
            test::runEventsFor(kAddingSeconds * 1000);
            adding.stop();
            writer.flush();
            // Waits for the count really appended, since late ticks can leave it short of 110,000.
            // The probe still runs, so catching up counts too.
            g_followed = test::waitUntil([&] { return settled(map, next); }, 30000);
            probe.stop();
            g_addingStallMs = probe.worstStallMs();
            state.ResumeTiming();
        }
        profile.removeAllUrlSchemeHandlers();
    }
    state.counters["show_s"] = g_showSeconds;
    state.counters["stall_ms"] = g_addingStallMs;
}

// One pass only: the library would otherwise choose the count itself and refill the store each
// time.
BENCHMARK(mapPage)->Unit(benchmark::kMillisecond)->Iterations(1);

// setSummary returns nothing, so the comma operator supplies the true that lets a static
// initialiser register the summary before main.
const bool g_summary = (bench::setSummary([](const bench::Results &) {
                            std::printf("\n%d points on the map: %.2f s from showing the page "
                                        "(goal under 2 s)%s\n",
                                        kRecords, g_showSeconds, g_shown ? "" : ", NOT all shown");
                            std::printf("  the page ready after %.0f ms, every record read "
                                        "after %.0f ms\n",
                                        g_readyMs, g_readMs);
                            std::printf("%d records a second stored for %d s with the map "
                                        "following: longest main-thread stall %.0f ms (goal "
                                        "under 50 ms)%s\n",
                                        kAddedPerSecond, kAddingSeconds, g_addingStallMs,
                                        g_followed ? "" : ", NOT all shown");
                        }),
                        true);

} // namespace
