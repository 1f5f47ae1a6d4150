// Whole runs with the real browser: a collection session with both browser lanes, on a
// temporary folder whose settings point at the local fake services.
#pragma once

#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "session/CollectionSession.h"
#include "session/SessionTestSeam.h"
#include "sources/SourceTable.h"
#include "sources/browser/BrowserLane.h"

#include "support/EventWait.h"
#include "support/FakeMapServices.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QDir>
#include <QTest>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace torvane::test {

// The jQuery the program ships as its script library (and the stand-in pages use as theirs).
inline QByteArray jqueryLibrary()
{
    const QByteArray library = FakeMapServices::jqueryLibrary();
    EXPECT_FALSE(library.isEmpty());
    return library;
}

// The script library the lanes read, "libs/jqlite" in the folder, is `library`.
class BrowserRunTest : public ::testing::Test {
protected:
    BrowserRunTest(int tickMs, const QByteArray &library)
    {
        services.start();
        services.pointSettingsAt(dir.path());
        QDir(dir.path()).mkpath("libs");
        QDir(dir.path()).mkpath("data");
        dir.write("libs/jqlite", library);
        session = std::make_unique<CollectionSession>(
            SessionPaths{dir.file("ziv.db"), dir.path(), dir.file("data")}, &profile);
        session->open();
        QObject::connect(session.get(), &CollectionSession::problem,
                         [this](const QString &message) { boxes.append(message); });
        session->setIntervalForTests(tickMs);
        // The lanes' first page, "about:blank", has ended loading before a run starts.
        EXPECT_TRUE(test::waitUntil(
            [&] { return laneA().mainFrameLoadEnds() > 0 && laneB().mainFrameLoadEnds() > 0; },
            20000));
    }

    void start(int source, const char *cities, const char *keywords)
    {
        request.sources = {source};
        request.cityText = u(cities);
        request.keywordText = u(keywords);
        const StartResult result = session->start(request);
        ASSERT_TRUE(result.started()) << result.message.toStdString();
    }
    void finish(int timeoutMs = 120000)
    {
        ASSERT_TRUE(test::waitUntil([&] { return !session->isRunning(); }, timeoutMs));
        EXPECT_EQ(session->status().status(), u("已完成"));
    }
    qint64 accepted() const { return session->acceptedCount(); }
    ResultModel &grid() { return session->resultModel(); }
    BrowserLane &laneA() { return static_cast<BrowserLane &>(SessionTestSeam::laneA(*session)); }
    BrowserLane &laneB() { return static_cast<BrowserLane &>(SessionTestSeam::laneB(*session)); }

    TempDir dir;
    FakeMapServices services;
    QWebEngineProfile profile; // off the record
    RunRequest request;
    std::unique_ptr<CollectionSession> session;
    QStringList boxes; // what the session reported as problems
};

} // namespace torvane::test
