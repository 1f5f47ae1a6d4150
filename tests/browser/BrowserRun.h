// Whole runs with the real browser: the main window with its dialogs and both lanes, on a
// temporary folder whose settings point at the local fake services.
#pragma once

#include "app/ProgramSources.h"
#include "collection/RunController.h"
#include "sources/browser/LaneHost.h"
#include "ui/MessageBoxes.h"

#include "support/FakeMapServices.h"
#include "support/TempDir.h"
#include "support/TestWindows.h"
#include "support/Utf8.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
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

// The lanes and the drivers are wired as the program wires them; the script library the lanes
// read, "libs/jqlite" in the folder, is `library`.
class BrowserRunTest : public ::testing::Test {
protected:
    BrowserRunTest(int tickMs, const QByteArray &library)
    {
        MessageBoxes::setHook([this](const QString &, const QString &text) { boxes.append(text); });
        services.start();
        services.pointSettingsAt(dir.path());
        QDir(dir.path()).mkpath("libs");
        dir.write("libs/jqlite", library);
        w = std::make_unique<Windows>(dir.path());
        EXPECT_TRUE(w->created);
        w->attach(laneA, laneB);
        sources = std::make_unique<ProgramSources>(*w->form2, laneA, laneB);
        for (LaneHost *lane : {static_cast<LaneHost *>(&laneA), static_cast<LaneHost *>(&laneB)})
            lane->setLibraryFile(dir.file("libs/jqlite"));
        w->form2->controller()->setIntervalForTests(tickMs);
        // The lanes' first page, "about:blank", has ended loading before a run starts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !blankA.isEmpty() && !blankB.isEmpty(); }, 20000));
    }
    ~BrowserRunTest() override { MessageBoxes::setHook({}); }

    TForm2 &form2() { return *w->form2; }
    void start(int source, const char *cities, const char *keywords)
    {
        w->fill(source, u(cities), u(keywords));
        form2().caijiClick();
        ASSERT_TRUE(form2().controller()->isRunning()) << boxes.join('|').toStdString();
    }
    void finish(int timeoutMs = 120000)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form2().controller()->isRunning(); }, timeoutMs));
        EXPECT_EQ(form2().statusLabel->text(), u("已完成"));
    }
    qint64 accepted() { return form2().intake().successCount(); }

    TempDir dir;
    FakeMapServices services;
    QWebEngineProfile profile; // off the record
    TForm1 laneA{&profile};
    TForm9 laneB{&profile};
    QSignalSpy blankA{&laneA, &LaneHost::loadFinished};
    QSignalSpy blankB{&laneB, &LaneHost::loadFinished};
    std::unique_ptr<Windows> w;
    std::unique_ptr<ProgramSources> sources;
    QStringList boxes;
};

} // namespace torvane::test
