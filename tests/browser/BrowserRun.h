// Whole runs with the real browser: the main window with its dialogs and both lanes, on a
// temporary folder whose settings point at the local fake services.
#pragma once

#include "collection/MainWindow.h"
#include "collection/MessageBoxes.h"
#include "collection/RunController.h"
#include "regions/ui/CityDialog.h"
#include "regions/ui/SettingsDialog.h"
#include "sources/browser/LaneHost.h"

#include "support/FakeMapServices.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace torvane::test {

// The jQuery the program ships as its script library (and the stand-in pages use as theirs).
inline QByteArray jqueryLibrary()
{
    QFile file(QStringLiteral(TORVANE_JQUERY_PATH));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << TORVANE_JQUERY_PATH;
    return file.readAll();
}

// The main window with its dialogs, on a folder whose settings already point at the fakes.
struct Windows {
    explicit Windows(const TempDir &dir)
    {
        QDir(dir.path()).mkpath("data");
        form2 = std::make_unique<TForm2>(
            StartupPaths{dir.file("ziv.db"), dir.path(), dir.file("data")});
        form2->setScreenHeightForTests(1080);
        EXPECT_TRUE(form2->FormCreate());
        form5 = std::make_unique<TForm5>(dir.path());
        form3 = std::make_unique<TForm3>(dir.file("data"));
    }
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm3> form3;
};

// The script library the lanes read, "libs/jqlite" in the folder, is `library`. Drivers are
// registered by the test's own fixture.
class BrowserRunTest : public ::testing::Test {
protected:
    BrowserRunTest(int tickMs, const QByteArray &library)
    {
        MessageBoxes::setHook([this](const QString &, const QString &text) { boxes.append(text); });
        services.start();
        services.pointSettingsAt(dir.path());
        QDir(dir.path()).mkpath("libs");
        dir.write("libs/jqlite", library);
        w = std::make_unique<Windows>(dir);
        TForm2 &form = *w->form2;
        form.attachWindows(laneA, laneB, w->form3.get(), w->form5.get(), nullptr);
        for (LaneHost *lane : {static_cast<LaneHost *>(&laneA), static_cast<LaneHost *>(&laneB)}) {
            lane->attach(&form.runState(), &form.intake());
            lane->setLibraryFile(dir.file("libs/jqlite"));
        }
        RunController *controller = form.controller();
        controller->setIntervalForTests(tickMs);
        QObject::connect(
            &laneA, &LaneHost::loadFinished, controller,
            [controller](bool, const QUrl &url) { controller->laneALoadFinished(url.toString()); });
        // The lanes' first page, "about:blank", has ended loading before a run starts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !blankA.isEmpty() && !blankB.isEmpty(); }, 20000));
    }
    ~BrowserRunTest() override { MessageBoxes::setHook({}); }

    TForm2 &form2() { return *w->form2; }
    void start(int source, const char *cities, const char *keywords)
    {
        form2().sourceButtons[size_t(source - 1)]->setChecked(true);
        form2().cityMemo->setPlainText(u(cities));
        form2().keywordMemo->setPlainText(u(keywords));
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
    QStringList boxes;
};

} // namespace torvane::test
