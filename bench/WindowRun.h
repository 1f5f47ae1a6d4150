// The main window in front of a collection session, as the program has it, for the benchmarks
// that measure how the window fares during a run.
#pragma once

#include "session/CollectionSession.h"
#include "sources/SourceTable.h"
#include "ui/MainWindow.h"

#include <QPlainTextEdit>
#include <QRadioButton>

namespace torvane::bench {

// Ticks the source's button and fills the city and keyword boxes, as a user would.
inline void typeRun(MainWindow &window, int source, const QString &cities, const QString &keywords)
{
    window
        .findChild<QRadioButton *>(QStringLiteral("sourceButton_") +
                                   QLatin1String(findSource(source)->name))
        ->setChecked(true);
    window.findChild<QPlainTextEdit *>(QStringLiteral("cityEdit"))->setPlainText(cities);
    window.findChild<QPlainTextEdit *>(QStringLiteral("keywordEdit"))->setPlainText(keywords);
}

} // namespace torvane::bench
