// The main window with its dialogs on a temporary folder whose settings point at the local fake
// services, for benchmarks that run whole collections.
#pragma once

#include "collection/Lane.h"
#include "collection/MainWindow.h"
#include "regions/ui/CityDialog.h"
#include "regions/ui/SettingsDialog.h"
#include "support/FakeMapServices.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>

namespace torvane::bench {

struct BenchWindows {
    // The lanes are the caller's; they outlive the windows.
    BenchWindows(const QTemporaryDir &dir, Lane &laneA, Lane &laneB)
        : form2({QDir(dir.path()).filePath(QStringLiteral("ziv.db")), dir.path(),
                 QDir(dir.path()).filePath(QStringLiteral("data")), true}),
          form5(dir.path()), form3(QDir(dir.path()).filePath(QStringLiteral("data")))
    {
        form2.setScreenHeightForTests(1080);
        form2.FormCreate();
        form2.attachWindows(laneA, laneB, &form3, &form5, nullptr);
    }
    // Ticks the source's button and fills the city and keyword boxes.
    void fill(int source, const QString &cities, const QString &keywords)
    {
        form2.sourceButtons[size_t(source - 1)]->setChecked(true);
        form2.cityMemo->setPlainText(cities);
        form2.keywordMemo->setPlainText(keywords);
    }

    TForm2 form2;
    TForm5 form5;
    TForm3 form3;
};

// Prepares a folder for the windows: its data folder and settings pointing at the services.
inline void prepareFolder(const QTemporaryDir &dir, const test::FakeMapServices &services)
{
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    services.pointSettingsAt(dir.path());
}

} // namespace torvane::bench
