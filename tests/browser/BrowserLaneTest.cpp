// The browser lanes with the real engine, and the scheme that serves the program's files.
#include "sources/browser/BrowserLane.h"
#include "sources/browser/LocalScheme.h"

#include "LaneTestSupport.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include "support/EventWait.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace torvane::test {

// Must run before the application object exists: Qt takes custom URL schemes and the shared OpenGL
// context attribute into account only when they are set by then.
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

class BrowserLaneTest : public ::testing::Test {
protected:
    // An off-the-record profile keeps nothing on disk.
    TempDir dir;
    // Being a fixture member, it outlives the lanes the tests create as locals; Qt WebEngine
    // requires a profile to outlive its pages.
    QWebEngineProfile profile;
};

TEST_F(BrowserLaneTest, LoadsHtmlUnderAnAddressAndRunsScripts)
{
    BrowserLane lane(&profile, BrowserLane::Role::A);
    QSignalSpy loaded(&lane, &Lane::loadFinished);
    lane.loadHtml(QStringLiteral("<html><body><div id='x'>42</div></body></html>"),
                  QStringLiteral("about:blank"));
    ASSERT_TRUE(test::waitUntil([&] { return !loaded.isEmpty(); }, 20000));
    EXPECT_TRUE(loaded.last().at(0).toBool());
    lane.runScript(QStringLiteral("document.getElementById('x').textContent = 'changed';"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return evaluate(lane, "document.getElementById('x').textContent") == "changed"; },
        10000));
    EXPECT_TRUE(lane.page()->isVisible()); // counts as shown, so its timers keep their pace
}

TEST_F(BrowserLaneTest, LocalSchemeServesFilesOfItsFolderOnly)
{
    dir.write("page.html", "<html><body>local page</body></html>");
    LocalSchemeHandler handler(dir.path());
    profile.installUrlSchemeHandler(kLocalScheme, &handler);
    EXPECT_EQ(handler.fileFor(QUrl("local://x/page.html")), QString());
    EXPECT_FALSE(handler.fileFor(QUrl("local://page.html/")).isEmpty());
    EXPECT_EQ(handler.fileFor(QUrl("local://../etc/passwd")), QString());
    EXPECT_EQ(handler.fileFor(QUrl("local://page.html/../../etc/passwd")), QString());
    // A link to a script library Debian keeps is followed (an installed program links
    // Leaflet so); a link anywhere else is not.
    ASSERT_TRUE(QFile::link("/usr/share/javascript/leaflet/leaflet.js", dir.file("leaflet.js")));
    ASSERT_TRUE(QFile::link("/etc/passwd", dir.file("passwd")));
    EXPECT_EQ(handler.fileFor(QUrl("local://leaflet.js/")),
              QStringLiteral("/usr/share/javascript/leaflet/leaflet.js"));
    EXPECT_EQ(handler.fileFor(QUrl("local://passwd/")), QString());

    BrowserLane lane(&profile, BrowserLane::Role::B);
    QSignalSpy loaded(&lane, &Lane::loadFinished);
    lane.loadUrl(QStringLiteral("local://page.html/"));
    ASSERT_TRUE(test::waitUntil([&] { return !loaded.isEmpty(); }, 20000));
    EXPECT_TRUE(loaded.last().at(0).toBool());
    EXPECT_EQ(evaluate(lane, "document.body.textContent").toString(), "local page");
    profile.removeAllUrlSchemeHandlers();
}

// A task change blanks the lane and asks for the next page, often at the same address, while
// the page before may still be loading. The engine then may report an end of the page before
// once the lane was asked for another one, or an end of the next one before its document is
// there, or none at all; the lane reports no end of the page before once it was asked for
// another, and the next page loaded once, when its document has loaded.
TEST_F(BrowserLaneTest, APageAskedForWhileTheOneBeforeLoadsEndsOnceItsDocumentHasLoaded)
{
    std::atomic<bool> ending{false};
    std::atomic<int> pages{0};
    LocalHttpServer server;
    // A browser keeps its connections open, each holding a thread of the server.
    server.routes().set_tcp_nodelay(true);
    server.routes().set_keep_alive_max_count(1000);
    server.routes().new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Every page is at one address. The page before (an odd one) keeps loading while its frame
    // is there, whose answer never comes before the test ends; the next page's script takes a
    // while, so that a page reported loaded too early is still loading when it is looked at.
    server.routes().Get("/page", [&](const httplib::Request &, httplib::Response &res) {
        const int n = ++pages;
        std::string body = "<html><head><script src=\"/lib.js?n=" + std::to_string(n) +
                           "\"></script></head><body>";
        if (n % 2 == 1)
            body += "<iframe id=\"hold\" src=\"/hold\"></iframe>";
        res.set_header("Cache-Control", "no-store");
        res.set_content(body + "</body></html>", "text/html; charset=utf-8");
    });
    server.routes().Get("/hold", [&](const httplib::Request &, httplib::Response &res) {
        while (!ending)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("", "text/html");
    });
    server.routes().Get("/lib.js", [](const httplib::Request &req, httplib::Response &res) {
        const std::string n = req.get_param_value("n");
        if (std::stoi(n) % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        res.set_content("var loaded = " + n + ";", "application/javascript; charset=utf-8");
    });
    const QString page = server.start() + QStringLiteral("/page");
    const auto release = qScopeGuard([&] { ending = true; });

    BrowserLane lane(&profile, BrowserLane::Role::A);
    ASSERT_TRUE(test::waitUntil([&] { return lane.mainFrameLoadEnds() == 1; }, 20000));
    // The moments of the blank page and of the next page after the page before has ended
    // loading, in ms; -1: at once, in the same call.
    struct Moment {
        int blank;
        int next;
    };
    for (const Moment moment : {Moment{-1, -1}, Moment{-1, 1}, Moment{-1, 3}, Moment{1, 3}}) {
        SCOPED_TRACE(testing::Message() << "blank " << moment.blank << ", next " << moment.next);
        lane.loadUrl(page);
        ASSERT_TRUE(test::waitUntil(
            [&] { return evaluate(lane, "typeof loaded === 'number' && !!hold").toBool(); },
            20000));
        QSignalSpy ends(&lane, &Lane::loadFinished);
        // Without its frame the page before has loaded.
        lane.runScript(
            QStringLiteral("document.body.removeChild(document.getElementById('hold'));"));
        const auto after = [](int ms, const std::function<void()> &load) {
            if (ms >= 0)
                test::runEventsFor(ms);
            load();
        };
        after(moment.blank, [&] {
            lane.loadUrl(QStringLiteral("about:blank"));
            // The page before may have ended before: from now on, no end of it counts.
            ends.clear();
        });
        after(moment.next, [&] { lane.loadUrl(page); });
        const auto pageEnds = [&] {
            int count = 0;
            for (const QList<QVariant> &end : ends)
                count += end.at(1).toUrl() == QUrl(page) ? 1 : 0;
            return count;
        };
        ASSERT_TRUE(test::waitUntil([&] { return pageEnds() > 0; }, 8000));
        EXPECT_EQ(evaluate(lane, "document.readyState + ' ' + "
                                 "(typeof loaded === 'number' ? loaded % 2 : 'none')")
                      .toString(),
                  QStringLiteral("complete 0"))
            << "the next page (an even one), whole";
        test::runEventsFor(300);
        EXPECT_EQ(pageEnds(), 1);
    }
}

} // namespace
