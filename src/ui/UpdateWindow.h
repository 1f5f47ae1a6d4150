// The update window: reads the manifest, fetches and installs the newer files, and replaces the
// running executable when it is among them. The pass runs as a background task; the window
// shows the hints and progress it posts, and when the pass hands back shows its boxes and asks
// its question, whose answer decides how the pass goes on. A program installed by the package
// manager is updated by it: the window then says so and runs no pass.
#pragma once

#include "common/BackgroundTask.h"
#include "update/UpdateInstaller.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace torvane {

class AppSettings;

class UpdateWindow : public QWidget, private update::UpdateProgress {
    Q_OBJECT
public:
    // `location` defaults to the running program's folder and executable.
    explicit UpdateWindow(QWidget *parent = nullptr);
    UpdateWindow(QWidget *parent, update::ProgramLocation location);
    // Gives a running pass up and waits for its end.
    ~UpdateWindow() override;

    // The running program; package-managed when this process is in installed mode.
    static update::ProgramLocation runningProgram();
    // What the window says for a program the package manager updates (then it runs no pass).
    static QString packageManagedText();

    // The address of the manifest (UpdateInfo.xml).
    void setManifestUrl(const QString &url);
    QString manifestUrl() const;
    // Takes the manifest address and the update server's certificate authorities from the
    // settings.
    void applySettings(const AppSettings &settings);

    // Starts a check (and install) pass unless one is under way; see checkFinished. The check
    // button calls it unforced, the force button forced (every file is fetched).
    void checkForUpdates(bool force);
    // From the start of a pass until checkFinished, questions to the user included.
    bool isChecking() const { return checking_; }

    // The user-agent text of requests. The program can hand in its browser engine's text.
    QString browserUserAgent() const;
    static void setBrowserUserAgentSource(std::function<QString()> source);

    // What ends the program after the restart script has started (quits the application by
    // default), and the process the script waits for (this one by default).
    void setExitAction(std::function<void()> action) { exitAction_ = std::move(action); }
    void setProcessToAwait(qint64 pid);

    const update::UpdateInstaller &installer() const { return *installer_; }

Q_SIGNALS:
    // A check pass has ended: the number of files selected (-1 after an error) and whether all
    // of them were installed.
    void checkFinished(int selected, bool installed);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void checkTimerFired();
    void requestExit();
    void editManifestAddress();
    void runPassStep(std::function<update::PassOutcome()> step);
    void passStepEnded();
    void finishCheck(const update::PassOutcome &outcome);
    void startPrograms(const QStringList &paths);
    void onWindowThread(std::function<void()> call);

    // UpdateProgress: called on the pass's thread, posted to this window's.
    void setHint(const QString &text) override;
    void setProgressMaximum(qint64 maximum) override;
    void setProgress(qint64 position) override;

    QLabel *hintLabel_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QPushButton *checkButton_ = nullptr;
    QPushButton *forceButton_ = nullptr;
    QPushButton *exitButton_ = nullptr;
    QPlainTextEdit *messageBox_ = nullptr;
    QToolButton *settingsButton_ = nullptr;
    // A second after showing, and a second after the user chose to go on after an error: the
    // check runs (again).
    QTimer checkTimer_;

    std::unique_ptr<update::UpdateInstaller> installer_;
    bool checking_ = false;
    update::PassOutcome outcome_; // what the last step of the pass handed back
    void restartAndExit();

    std::function<void()> exitAction_;
    // Last: destroyed (and its thread joined) before the installer it uses.
    BackgroundTask pass_;
};

} // namespace torvane
