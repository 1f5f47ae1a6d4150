// The main window with its city and settings dialogs on a temporary folder, as the program
// creates them, for the tests and benchmarks that run whole collections.
#pragma once

#include "collection/Lane.h"
#include "ui/CityDialog.h"
#include "ui/MainWindow.h"
#include "ui/SettingsDialog.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <memory>

namespace torvane::test {

struct Windows {
    // The folder holds ziv.db, app/app.ini (its settings written before) and the data folder
    // "data", which is created here.
    explicit Windows(const QString &folder)
    {
        const QDir dir(folder);
        dir.mkpath(QStringLiteral("data"));
        form2 = std::make_unique<TForm2>(StartupPaths{
            dir.filePath(QStringLiteral("ziv.db")), folder, dir.filePath(QStringLiteral("data"))});
        form2->setScreenHeightForTests(1080);
        created = form2->FormCreate();
        form5 = std::make_unique<TForm5>(folder);
        form3 = std::make_unique<TForm3>(dir.filePath(QStringLiteral("data")));
    }
    // The lanes are the caller's; they outlive the windows.
    void attach(Lane &laneA, Lane &laneB)
    {
        form2->attachWindows(laneA, laneB, form3.get(), form5.get(), nullptr);
    }
    // Ticks the source's button and fills the city and keyword boxes, as a user would.
    void fill(int source, const QString &cities, const QString &keywords)
    {
        form2->sourceButtons[size_t(source - 1)]->setChecked(true);
        form2->cityMemo->setPlainText(cities);
        form2->keywordMemo->setPlainText(keywords);
    }

    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm3> form3;
    bool created = false; // what FormCreate answered
};

} // namespace torvane::test
