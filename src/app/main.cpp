// Program start: the browser runtime's scheme and cache, the collection session, then the
// windows.
#include "common/Edition.h"
#include "common/Error.h"
#include "common/QtTranslations.h"
#include "session/BrowserEngine.h"
#include "session/CollectionSession.h"
#include "session/ProgramPlaces.h"
#include "ui/CityDialog.h"
#include "ui/ExportDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"
#include "ui/UpdateWindow.h"
#include "update/VersionMarker.h"

#include <QApplication>
#include <QStyleFactory>

using namespace torvane;

// Builds the program's objects on main's stack in the order they depend on each other, then hands
// control to Qt's event loop. The places chosen at start determine the data folder, the browser
// profile and the session, and the session in turn feeds the main window and the export dialog.
// Locals are destroyed in reverse order, so the windows and dialogs go before the session they
// use.
int main(int argc, char **argv)
{
    prepareBrowserEngine();
    // Qt reads this attribute while the application object is constructed, so it has to be set
    // before that.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    QApplication::setApplicationVersion(programVersion());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Closing the last window does not end the event loop; exec returns only on an explicit quit
    // or exit.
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

    // Declared before the session, which is given its profile, so that it is destroyed after it.
    const BrowserProfile browser(places);
    CollectionSession session(places.session, browser.profile());
    MainWindow mainWindow(session);
    const bool prepared = mainWindow.prepare();
    // Logged before the result is checked, so a failed preparation also leaves the places in the
    // log.
    session.log(places.describe());
    if (!prepared)
        return 1;
    ExportDialog exportDialog;
    exportDialog.setStoredRecords(session.storedRecords());
    exportDialog.setSettingsFile(places.settingsFile());
    exportDialog.setRunActive([&session] { return session.isRunning(); });
    SettingsDialog settingsDialog(places.session.workingDirectory);
    CityDialog cityDialog(session.paths().dataFolder);
    UpdateWindow updateWindow;
    UpdateWindow::setBrowserUserAgentSource([&browser] { return browser.userAgent(); });
    mainWindow.setUpdateWindow(&updateWindow);
    mainWindow.setDialogs(&cityDialog, &settingsDialog, &exportDialog);
    mainWindow.show();
    return app.exec();
}
