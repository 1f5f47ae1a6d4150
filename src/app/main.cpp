// Program start: the browser runtime's scheme and cache, then the windows in their order.
#include "app/ProgramSources.h"
#include "common/Edition.h"
#include "sources/browser/LaneHost.h"
#include "sources/browser/LocalScheme.h"
#include "store/DBconn.h"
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
    QApplication::setApplicationDisplayName(QStringLiteral("提示"));
    QApplication::setApplicationVersion(programVersion());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setQuitOnLastWindowClosed(false);

    QWebEngineProfile profile(QStringLiteral("torvane"));
    profile.setCachePath(QDir::current().filePath(QStringLiteral("cache")));
    LocalSchemeHandler localFiles(QCoreApplication::applicationDirPath());
    profile.installUrlSchemeHandler(kLocalScheme, &localFiles);

    TForm2 form2;
    if (!form2.FormCreate())
        return 1;
    TForm1 form1(&profile);
    ExportDialog exportForm;
    exportForm.setDatabasePath(DBconn::defaultPath());
    exportForm.setSettingsFile(QDir::current().filePath(QStringLiteral("app/app.ini")));
    TForm9 form9(&profile);
    TForm5 form5(QDir::currentPath());
    TForm3 form3(form2.dataFolder());
    UpdateWindow frmMain;
    UpdateWindow::setBrowserUserAgentSource([&profile] { return profile.httpUserAgent(); });
    form2.setUpdateWindow(&frmMain);
    form2.attachWindows(form1, form9, &form3, &form5, &exportForm);
    exportForm.setRunActive([&form2] { return form2.controller()->isRunning(); });
    ProgramSources sources(form2, form1, form9);
    form2.show();
    return app.exec();
}
