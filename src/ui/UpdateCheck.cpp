// The background update check.
#include "ui/UpdateCheck.h"

#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/HttpClient.h"
#include "common/UrlEncoding.h"
#include "ui/UpdateBoxes.h"
#include "ui/UpdateWindow.h"
#include "update/Manifest.h"
#include "update/UpdateFiles.h"
#include "update/VersionText.h"

#include <QCoreApplication>

namespace torvane {

CheckUpdateThread::CheckUpdateThread(const QString &workingDir, QWidget *mainWindow,
                                     TFrmMain *updateWindow)
    : workingDir_(workingDir), mainWindow_(mainWindow), updateWindow_(updateWindow)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void CheckUpdateThread::run()
{
    QThread::msleep(1200);
    mUpdateInfoUrl =
        AppSettings(workingDir_).host(Service::Update) + QString::fromLatin1(kUpdateManifestPath);

    HttpClient http;
    setClassicRequestHeaders(http);
    http.setFollowRedirects(true);
    http.setReadTimeoutMs(20000);
    const HttpResponse answer = http.get(encodeAddress(mUpdateInfoUrl));
    if (!answer.ok)
        return;
    update::UpdateManifest manifest;
    try {
        manifest = update::parseManifest(answer.body);
    } catch (const update::ManifestError &) {
        return;
    }
    msg = manifest.updateMsg;
    if (!update::isNewerVersion(programVersion(), manifest.appVersion))
        return;
    // The offer runs on the main thread; this thread waits for the answer.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { offer(); }, Qt::BlockingQueuedConnection);
}

void CheckUpdateThread::offer()
{
    if (!updateWindow_)
        return;
    const bool yes = update::UpdateBoxes::question(
        mainWindow_, QStringLiteral("服务器有新版软件,是否更新？"), msg, false, true);
    if (!yes || !updateWindow_)
        return;
    updateWindow_->setUpdateInfoUrl(mUpdateInfoUrl);
    updateWindow_->show();
}

CheckUpdateThread *startUpdateCheck(QWidget *mainWindow, TFrmMain *updateWindow,
                                    const QString &workingDir)
{
    if (editionTag() != QLatin1String("brindo"))
        return nullptr;
    return new CheckUpdateThread(workingDir, mainWindow, updateWindow);
}

} // namespace torvane
