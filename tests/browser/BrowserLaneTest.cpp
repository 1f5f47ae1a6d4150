// The browser lanes with the real engine, and the scheme that serves the program's files.
#include "sources/browser/BrowserLane.h"
#include "sources/browser/LocalScheme.h"

#include "LaneTestSupport.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000));
    EXPECT_TRUE(loaded.last().at(0).toBool());
    lane.runScript(QStringLiteral("document.getElementById('x').textContent = 'changed';"));
    // The page's script runs in another process, so the new text is polled for up to 10 seconds
    // instead of being read once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(lane, "document.getElementById('x').textContent") == "changed"; },
        10000));
    EXPECT_TRUE(lane.page()->isVisible()); // counts as shown, so its timers keep their pace
}

TEST_F(BrowserLaneTest, LocalSchemeServesFilesOfItsFolderOnly)
{
    dir.write("page.html", "<html><body>local page</body></html>");
    LocalSchemeHandler handler(dir.path());
    profile.installUrlSchemeHandler(kLocalScheme, &handler);
    // The file name stands where a URL has its host: "page.html/" finds the file written above,
    // while "x/page.html" yields an empty string, as do the paths that climb with "..".
    EXPECT_EQ(handler.fileFor(QUrl("local://x/page.html")), QString());
    EXPECT_FALSE(handler.fileFor(QUrl("local://page.html/")).isEmpty());
    EXPECT_EQ(handler.fileFor(QUrl("local://../etc/passwd")), QString());
    EXPECT_EQ(handler.fileFor(QUrl("local://page.html/../../etc/passwd")), QString());

    BrowserLane lane(&profile, BrowserLane::Role::B);
    QSignalSpy loaded(&lane, &Lane::loadFinished);
    lane.loadUrl(QStringLiteral("local://page.html/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000));
    EXPECT_TRUE(loaded.last().at(0).toBool());
    EXPECT_EQ(evaluate(lane, "document.body.textContent").toString(), "local page");
    // The profile does not own the handler, which is local to this test, so it is unregistered
    // before going out of scope.
    profile.removeAllUrlSchemeHandlers();
}

} // namespace
