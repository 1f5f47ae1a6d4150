// Renders every window of the program to PNG files, offscreen, for checking the layout by eye.
// Usage: torvane-screenshots OUTPUT_FOLDER
#include "collection/RecordIntake.h"
#include "collection/RunInput.h"
#include "session/CollectionSession.h"
#include "session/SessionTestSeam.h"
#include "ui/CityDialog.h"
#include "ui/ExportDialog.h"
#include "ui/MainWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/UpdateWindow.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

using namespace torvane;

namespace {

// Shows the window, grabs it into a pixmap and writes NAME.png into the folder, printing the
// result for each file. Returns false when the image can't be written. The window stays shown
// afterwards.
bool save(QWidget *window, const QString &folder, const QString &name)
{
    window->show();
    // No event loop runs in this program, so the pending show and layout events are delivered
    // here, before the grab.
    QApplication::processEvents();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    // QPixmap::save picks the PNG format from the file suffix.
    const bool ok = window->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A fixed style keeps the pictures from following the desktop's native look.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // A throw-away program folder, so nothing of the user's is touched.
    QTemporaryDir work;
    // Declared after the temporary folder, so the session is destroyed before the folder is
    // removed.
    CollectionSession session(
        {QDir(work.path()).filePath(QStringLiteral("ziv.db")), work.path(), work.path()});
    MainWindow mainWindow(session);
    mainWindow.setScreenHeightForTests(1080);
    if (!mainWindow.prepare())
        return 1;
    SettingsDialog settingsDialog(work.path());
    CityDialog cityDialog(work.path());
    mainWindow.setDialogs(&cityDialog, &settingsDialog, nullptr);

    // Collected with &=, which doesn't short-circuit: after one failed save the remaining windows
    // are still rendered, and the exit code becomes 1.
    bool ok = true;
    Record sample{QStringLiteral("好运来大酒店（天河店）"),
                  QStringLiteral("13800138000;020-87654321"),
                  QStringLiteral("天河区天河路385号"),
                  QStringLiteral("广州市"),
                  QStringLiteral("酒店 "),
                  QStringLiteral("113.3245"),
                  QStringLiteral("23.1372"),
                  QStringLiteral("https://example.com/poi/1")};
    RunInput sampleRun;
    sampleRun.sourceLabel = QStringLiteral("高德");
    // Sample rows, put into the grid as a run's records are.
    RecordIntake &intake = SessionTestSeam::intake(session);
    intake.beginRun(&sampleRun, nullptr);
    for (int i = 0; i < 12; ++i) {
        sample.title = QStringLiteral("好运来大酒店（%1号店）").arg(i + 1);
        // arg() replaces both %1 marks with the same number, so i = 0 gives
        // "13800131000;020-87651000" and i = 11 ends both numbers in 1011. Title and phone differ
        // from row to row; the other fields stay as set above.
        sample.phone = QStringLiteral("1380013%1;020-8765%1").arg(1000 + i);
        intake.offer(sample);
    }
    // Found by object name, so the name set in the window and the one here must change together.
    auto *pages = mainWindow.findChild<QTabWidget *>(QStringLiteral("pages"));
    ok &= save(&mainWindow, out, QStringLiteral("main-collection"));
    pages->setCurrentIndex(1);
    ok &= save(&mainWindow, out, QStringLiteral("main-help"));
    pages->setCurrentIndex(0);

    cityDialog.show();
    auto *tree = cityDialog.findChild<QTreeWidget *>(QStringLiteral("cityTree"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *province = tree->topLevelItem(i);
        // Matched by the text shown in column 0; if no province matches, the picture is still
        // taken, with nothing ticked here.
        if (province->text(0) == QStringLiteral("广东省")) {
            province->setCheckState(0, Qt::Checked);
            for (int c = 0; c < province->childCount(); ++c)
                province->child(c)->setCheckState(0, Qt::Checked);
            province->setExpanded(true);
            // Puts the province at the top of the view, so its expanded cities fill the space
            // below it.
            tree->scrollToItem(province, QAbstractItemView::PositionAtTop);
        }
    }
    ok &= save(&cityDialog, out, QStringLiteral("city-dialog"));
    ok &= save(&settingsDialog, out, QStringLiteral("settings-dialog"));
    ExportDialog exportForm;
    ok &= save(&exportForm, out, QStringLiteral("export-dialog"));
    UpdateWindow updateWindow;
    ok &= save(&updateWindow, out, QStringLiteral("update-window"));
    return ok ? 0 : 1;
}
