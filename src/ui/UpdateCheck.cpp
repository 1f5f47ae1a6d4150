// The background update check.
#include "ui/UpdateCheck.h"

#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/HttpClient.h"
#include "common/UrlEncoding.h"
#include "ui/UpdateBoxes.h"
#include "ui/UpdateWindow.h"
#include "update/Manifest.h"
#include "update/UpdateInstaller.h"
#include "update/VersionText.h"

#include <QCoreApplication>
#include <QWidget>

namespace torvane {

namespace {

// Runs one quiet version check and then disposes of itself. A single-shot timer leads to fetch,
// which reads the settings on the main thread and gives copies to a background task; that posts a
// message back only for a newer version. The task's finished signal then makes the offer, if there
// is a message and no cancel, and schedules the deletion. A failed request or an unreadable
// manifest simply ends without an offer.
constexpr int kDelayMs = 1200;

} // namespace

UpdateCheck::UpdateCheck(const QString &workingDir, QWidget *mainWindow, UpdateWindow *updateWindow)
    : QObject(mainWindow ? static_cast<QObject *>(mainWindow) : QCoreApplication::instance()),
      workingDir_(workingDir), mainWindow_(mainWindow), updateWindow_(updateWindow)
{
    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, [this] { fetch(); });
    connect(&fetch_, &BackgroundTask::finished, this, [this] {
        if (newerVersionMessage_ && !cancelled_)
            offer(*newerVersionMessage_);
        // Deferred, because this handler runs inside a signal of the member fetch_, which must
        // outlive the call.
        deleteLater();
    });
    delay_.start(kDelayMs);
}

void UpdateCheck::cancel()
{
    cancelled_ = true;
    delay_.stop();
    // Before the timer fires there is no task, so no finished signal would come to delete the
    // check.
    if (fetch_.isRunning())
        fetch_.requestStop(); // finished() then deletes the check
    else
        deleteLater();
}

void UpdateCheck::fetch()
{
    const AppSettings settings(workingDir_);
    manifestUrl_ =
        settings.host(Service::Update) + QString::fromLatin1(update::kUpdateManifestPath);
    const QString address = encodeAddressOnce(manifestUrl_);
    const QString caFile = settings.updateCaFile();
    const qint64 manifestLimit = settings.updateManifestLimit();
    fetch_.start(
        [this, address, caFile, manifestLimit](BackgroundTask &task, std::stop_token stop) {
            HttpClient http;
            // Declared after http and so destroyed before it: the destructor waits for a callback
            // in progress, and abort never reaches a destroyed client.
            const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
            setClassicRequestHeaders(http);
            http.setCaFile(caFile);
            http.setFollowRedirects(true);
            http.setReadTimeoutMs(20000);
            http.setTimeLimitMs(kTotalTimeLimitMs);
            HttpRequest request;
            request.url = address;
            request.maxBodyBytes = manifestLimit; // counted after decoding
            const HttpResponse answer = http.send(request);
            if (!answer.ok)
                return;
            update::UpdateManifest manifest;
            try {
                manifest = update::parseManifest(answer.body);
            } catch (const update::ManifestError &) {
                return;
            }
            if (!update::isNewerVersion(programVersion(), manifest.appVersion))
                return;
            task.post([this, message = manifest.updateMsg] { newerVersionMessage_ = message; });
        });
}

void UpdateCheck::offer(const QString &message)
{
    if (!updateWindow_)
        return;
    const bool yes = UpdateBoxes::question(
        mainWindow_, QStringLiteral("服务器有新版软件,是否更新？"), message, false, true);
    // The box runs its own event loop, in which the update window can be destroyed; the QPointer
    // is then null, hence the second test.
    if (!yes || !updateWindow_)
        return;
    updateWindow_->applySettings(AppSettings(workingDir_));
    // Set after applySettings, so the window keeps the address this check asked even if the file
    // has changed since.
    updateWindow_->setManifestUrl(manifestUrl_);
    updateWindow_->show();
}

UpdateCheck *startUpdateCheck(QWidget *mainWindow, UpdateWindow *updateWindow,
                              const QString &workingDir)
{
    if (!currentEdition().updatesItself)
        return nullptr;
    // The package manager offers the updates of an installed program.
    if (updateWindow && updateWindow->installer().location().packageManaged)
        return nullptr;
    return new UpdateCheck(workingDir, mainWindow, updateWindow);
}

} // namespace torvane
