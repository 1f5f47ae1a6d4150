// A lane's page is never shown; over ten minutes its timers must keep their pace all the same.
#include "sources/browser/BrowserLane.h"
#include "sources/browser/LocalScheme.h"

#include "LaneTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace torvane::test {

void beforeApplication()
{
    registerLocalScheme();
    prepareBrowserEngineFlags();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace torvane::test

using namespace torvane;
using namespace torvane::test;

namespace {

TEST(LongTimersTest, HiddenLaneKeepsItsTimersPaceForTenMinutes)
{
    QWebEngineProfile profile;
    BrowserLane lane(&profile, BrowserLane::Role::A);
    QSignalSpy loaded(&lane, &Lane::loadFinished);
    lane.loadHtml("<html><body><script>var ticks = 0; var started = Date.now();"
                  "setInterval(function () { ++ticks; }, 100);</script></body></html>",
                  "about:blank");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000));
    EXPECT_EQ(evaluate(lane, "document.visibilityState").toString(), "visible");

    constexpr int kMinutes = 10;
    for (int minute = 1; minute <= kMinutes; ++minute) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000)
            QTest::qWait(1000);
        const double elapsedMs = evaluate(lane, "Date.now() - started").toDouble();
        const double ticks = evaluate(lane, "ticks").toDouble();
        // A throttled page's 100 ms timer fires about once a second or less (a tenth of its
        // pace); a busy machine may delay some ticks, but never that many.
        EXPECT_GE(ticks, 0.5 * elapsedMs / 100) << "after minute " << minute;
    }
}

} // namespace
