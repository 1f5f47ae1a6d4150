// Program start: the browser runtime's scheme and cache, the collection session, then the
// windows.
#include "common/Edition.h"
#include "common/Error.h"
#include "common/QtTranslations.h"
#include "session/CollectionSession.h"
#include "session/ProgramPlaces.h"
#include "sources/browser/BrowserLane.h"
#include "sources/browser/LocalScheme.h"
#include "ui/CityDialog.h"
#include "ui/ExportDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"
#include "ui/UpdateWindow.h"
#include "update/VersionMarker.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWebEngineProfile>

using namespace torvane;

int main(int argc, char **argv)
{
    registerLocalScheme();
    prepareBrowserEngineFlags();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    QApplication::setApplicationVersion(programVersion());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslations();

    // Decided once: portable (the program folder and the working directory) or installed (the
    // user's data folder).
    const ProgramPlaces places = programPlacesAtStart(ProgramClient::Window);
    try {
        prepareDataFolder(places);
    } catch (const Error &) {
        showNotice(nullptr, QStringLiteral("无法创建数据文件夹：%1\n请检查它上一级文件夹的权限。")
                                .arg(places.session.dataFolder));
        return 1;
    }

    QWebEngineProfile profile(QStringLiteral("torvane"));
    profile.setCachePath(places.cacheFolder);
    LocalSchemeHandler localFiles(places.programFolder);
    profile.installUrlSchemeHandler(kLocalScheme, &localFiles);

    CollectionSession session(places.session, &profile);
    MainWindow mainWindow(session);
    const bool prepared = mainWindow.prepare();
    session.log(places.describe());
    if (!prepared)
        return 1;
    ExportDialog exportDialog;
    exportDialog.setDatabasePath(session.paths().storePath);
    exportDialog.setSettingsFile(places.settingsFile());
    exportDialog.setRunActive([&session] { return session.isRunning(); });
    SettingsDialog settingsDialog(places.session.workingDirectory);
    CityDialog cityDialog(session.paths().dataFolder);
    UpdateWindow updateWindow;
    UpdateWindow::setBrowserUserAgentSource([&profile] { return profile.httpUserAgent(); });
    mainWindow.setUpdateWindow(&updateWindow);
    mainWindow.setDialogs(&cityDialog, &settingsDialog, &exportDialog);
    mainWindow.show();
    return app.exec();
}
