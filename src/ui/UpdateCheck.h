// The background update check: a little after the main window is shown, reads the newest
// version from the manifest and, when it is newer than this program, offers the update.
#pragma once

#include <QPointer>
#include <QString>
#include <QThread>

class QWidget;

namespace torvane {

class TFrmMain;

// The manifest's path on the update server.
inline constexpr const char *kUpdateManifestPath = "/update/torvane/s/UpdateInfo.xml";

// Starts as soon as it is constructed and deletes itself when done.
class CheckUpdateThread : public QThread {
    Q_OBJECT
public:
    // `workingDir` holds app/app.ini with the update server's address; the offer's box belongs
    // to `mainWindow`, and on "是" `updateWindow` gets the manifest address and is shown.
    CheckUpdateThread(const QString &workingDir, QWidget *mainWindow, TFrmMain *updateWindow);

    QString msg;
    QString mUpdateInfoUrl;

protected:
    void run() override;

private:
    void offer();

    QString workingDir_;
    QPointer<QWidget> mainWindow_;
    QPointer<TFrmMain> updateWindow_;
};

// Starts the background check when this build is the edition that updates itself ("brindo");
// returns the running check, or nullptr when this edition makes none.
CheckUpdateThread *startUpdateCheck(QWidget *mainWindow, TFrmMain *updateWindow,
                                    const QString &workingDir);

} // namespace torvane
