// Program start: the browser runtime's scheme and cache, the collection session, then the
// windows.
#include "common/Edition.h"
#include "session/CollectionSession.h"
#include "sources/browser/BrowserLane.h"
#include "sources/browser/LocalScheme.h"
#include "store/TaskStore.h"
#include "ui/CityDialog.h"
#include "ui/ExportDialog.h"
#include "ui/MainWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/UpdateWindow.h"
#include "update/VersionMarker.h"

#include <QApplication>
#include <QDir>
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

    QWebEngineProfile profile(QStringLiteral("torvane"));
    profile.setCachePath(QDir::current().filePath(QStringLiteral("cache")));
    LocalSchemeHandler localFiles(QCoreApplication::applicationDirPath());
    profile.installUrlSchemeHandler(kLocalScheme, &localFiles);

    CollectionSession session(SessionPaths::standard(), &profile);
    MainWindow mainWindow(session);
    if (!mainWindow.prepare())
        return 1;
    ExportDialog exportDialog;
    exportDialog.setDatabasePath(session.paths().storePath);
    exportDialog.setSettingsFile(QDir::current().filePath(QStringLiteral("app/app.ini")));
    exportDialog.setRunActive([&session] { return session.isRunning(); });
    SettingsDialog settingsDialog(QDir::currentPath());
    CityDialog cityDialog(session.paths().dataFolder);
    UpdateWindow updateWindow;
    UpdateWindow::setBrowserUserAgentSource([&profile] { return profile.httpUserAgent(); });
    mainWindow.setUpdateWindow(&updateWindow);
    mainWindow.setDialogs(&cityDialog, &settingsDialog, &exportDialog);
    mainWindow.show();
    return app.exec();
}
