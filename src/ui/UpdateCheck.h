// The background update check: a little after the main window is shown, reads the newest
// version from the manifest and, when it is newer than this program, offers the update.
#pragma once

#include "common/BackgroundTask.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class QWidget;

namespace torvane {

class UpdateWindow;

// Waits 1.2 s on the main thread, fetches the manifest as a background task (within a total
// time limit), and makes the offer on the main thread when the answer has come. Deletes itself
// when done. It belongs to the main window (the application when there is none), which joins
// its fetch when it goes.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // `workingDir` holds app/app.ini with the update server's address; the offer's box belongs
    // to `mainWindow` (which also owns the check), and on "是" `updateWindow` gets the manifest
    // address and is shown.
    UpdateCheck(const QString &workingDir, QWidget *mainWindow, UpdateWindow *updateWindow);

    // Gives the check up: a running fetch ends at once, no offer is made, and the check deletes
    // itself.
    void cancel();

    // The longest the fetch of the manifest may take.
    static constexpr int kTotalTimeLimitMs = 60000;

private:
    void fetch();
    void offer(const QString &message);

    QString workingDir_;
    QString manifestUrl_;
    QPointer<QWidget> mainWindow_;
    QPointer<UpdateWindow> updateWindow_;
    QTimer delay_;
    // The message of a newer version, once the fetch has found one.
    std::optional<QString> newerVersionMessage_;
    bool cancelled_ = false;
    BackgroundTask fetch_;
};

// Starts the background check when this build is the edition that updates itself ("brindo")
// and the package manager does not update it (see UpdateWindow); returns the running check, or
// nullptr when none is made.
UpdateCheck *startUpdateCheck(QWidget *mainWindow, UpdateWindow *updateWindow,
                              const QString &workingDir);

} // namespace torvane
