// Renders every window of the program to PNG files, offscreen, for checking the layout by eye.
// Usage: torvane-screenshots OUTPUT_FOLDER
#include "collection/RecordIntake.h"
#include "collection/RunInput.h"
#include "session/BrowserEngine.h"
#include "session/CollectionSession.h"
#include "session/SessionTestSeam.h"
#include "sources/browser/LocalScheme.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"
#include "ui/CityDialog.h"
#include "ui/ExportDialog.h"
#include "ui/MainWindow.h"
#include "ui/MapPage.h"
#include "ui/SettingsDialog.h"
#include "ui/UpdateWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>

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

// The map page with a few hundred records of three maps in three cities, read from a store of
// its own, once every point is on the map.
bool saveMap(const QString &folder, const QString &name)
{
    QTemporaryDir work;
    const QString store = QDir(work.path()).filePath(QStringLiteral("ziv.db"));
    TaskStore(store).createTables();
    {
        RecordWriter writer(store);
        const struct {
            const char *city;
            double lng, lat;
        } cities[] = {
            {"广州市", 113.30, 23.12}, {"东莞市", 113.75, 23.02}, {"佛山市", 113.12, 23.02}};
        const char *sources[] = {"高德", "腾讯", "百度"};
        for (int i = 0; i < 360; ++i) {
            const auto &city = cities[i % 3];
            StoredRecord r;
            r.createTime = QStringLiteral("2027-01-05 10:00:00");
            r.title = QStringLiteral("好运来大酒店（%1号店）").arg(i + 1);
            r.mobile = QStringLiteral("1380013%1").arg(1000 + i);
            r.city = QString::fromUtf8(city.city);
            r.keyword = QStringLiteral("酒店");
            r.datasource = QString::fromUtf8(sources[(i / 3) % 3]);
            const double lng = city.lng + 0.004 * ((i * 37) % 41 - 20);
            const double lat = city.lat + 0.003 * ((i * 53) % 43 - 21);
            const bool latitudeFirst = r.datasource == QStringLiteral("腾讯");
            r.x = QString::number(latitudeFirst ? lat : lng, 'f', 6);
            r.y = QString::number(latitudeFirst ? lng : lat, 'f', 6);
            writer.append(r);
        }
    }
    QWebEngineProfile profile;
    LocalSchemeHandler files(QStringLiteral(TORVANE_PROGRAM_DIR));
    profile.installUrlSchemeHandler(kLocalScheme, &files);
    bool ok = false;
    {
        CollectionSession session({store, work.path(), work.path()}, &profile);
        if (session.open())
            return false;
        MapPage map(session);
        map.resize(1000, 700);
        map.show();
        QEventLoop loop;
        QTimer look;
        QElapsedTimer clock;
        clock.start();
        bool settled = false;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (map.isReady() && map.isIdle() && map.pointsRead() == 360) {
                map.page()->runJavaScript(QStringLiteral("torvaneMap.shown().settled"),
                                          [&](const QVariant &v) { settled = v.toBool(); });
            }
            if ((settled && clock.elapsed() > 3000) || clock.elapsed() > 30000)
                loop.quit();
        });
        look.start(100);
        loop.exec();
        const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
        ok = settled && map.writeScreenshot(file);
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    }
    profile.removeAllUrlSchemeHandlers();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    prepareBrowserEngine();
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // A throw-away program folder, so nothing of the user's is touched.
    QTemporaryDir work;
    CollectionSession session(
        {QDir(work.path()).filePath(QStringLiteral("ziv.db")), work.path(), work.path()});
    MainWindow mainWindow(session);
    mainWindow.setScreenHeightForTests(1080);
    if (!mainWindow.prepare())
        return 1;
    SettingsDialog settingsDialog(work.path());
    CityDialog cityDialog(work.path());
    mainWindow.setDialogs(&cityDialog, &settingsDialog, nullptr);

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
        sample.phone = QStringLiteral("1380013%1;020-8765%1").arg(1000 + i);
        intake.offer(sample);
    }
    auto *pages = mainWindow.findChild<QTabWidget *>(QStringLiteral("pages"));
    ok &= save(&mainWindow, out, QStringLiteral("main-collection"));
    pages->setCurrentIndex(1);
    ok &= save(&mainWindow, out, QStringLiteral("main-help"));
    pages->setCurrentIndex(0);

    cityDialog.show();
    auto *tree = cityDialog.findChild<QTreeWidget *>(QStringLiteral("cityTree"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *province = tree->topLevelItem(i);
        if (province->text(0) == QStringLiteral("广东省")) {
            province->setCheckState(0, Qt::Checked);
            for (int c = 0; c < province->childCount(); ++c)
                province->child(c)->setCheckState(0, Qt::Checked);
            province->setExpanded(true);
            tree->scrollToItem(province, QAbstractItemView::PositionAtTop);
        }
    }
    ok &= save(&cityDialog, out, QStringLiteral("city-dialog"));
    ok &= save(&settingsDialog, out, QStringLiteral("settings-dialog"));
    // Before the update window, whose check would ask its questions while the map loads.
    ok &= saveMap(out, QStringLiteral("map"));
    ExportDialog exportForm;
    ok &= save(&exportForm, out, QStringLiteral("export-dialog"));
    UpdateWindow updateWindow;
    ok &= save(&updateWindow, out, QStringLiteral("update-window"));
    return ok ? 0 : 1;
}
