// The update window: reads the manifest, fetches and installs the newer files, and replaces the
// running executable when it is among them. The check and install pass runs on a worker thread;
// its messages and questions come to this window's thread as blocking calls.
#pragma once

#include "update/UpdateInstaller.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QToolButton;

namespace torvane {

class TFrmMain : public QWidget, private update::UpdateUi {
    Q_OBJECT
public:
    // `location` defaults to the running program's folder and executable.
    explicit TFrmMain(QWidget *parent = nullptr);
    TFrmMain(QWidget *parent, update::ProgramLocation location);
    ~TFrmMain() override;

    static update::ProgramLocation runningProgram();

    void setUpdateInfoUrl(const QString &url);
    QString updateInfoUrl() const;

    // Starts a check (and install) pass unless one is running; see checkFinished.
    void checkAndUpdate(bool force);
    bool isChecking() const { return worker_ != nullptr; }

    // The user-agent text of requests. The program can hand in its browser engine's text.
    QString browserUserAgent() const;
    static void setBrowserUserAgentSource(std::function<QString()> source);

    // What ends the program after the replacement script has started (quits the application by
    // default), and the process the script waits for (this one by default).
    void setExitAction(std::function<void()> action) { exitAction_ = std::move(action); }
    void setProcessToAwait(qint64 pid) { awaitedPid_ = pid; }
    void replaceSelfAndExit(const QString &oldPath, const QString &newPath);

    update::UpdateInstaller &installer() { return *installer_; }

    void btnUpdateClick() { checkAndUpdate(false); }
    void btnForceUpdateClick() { checkAndUpdate(true); }
    void btnExitClick();
    void btnConfigClick();
    void tmrCheckUpdateTimer();

    QLabel *lblUpdateHint = nullptr;
    QProgressBar *pbTotal = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnForceUpdate = nullptr;
    QPushButton *btnExit = nullptr;
    QPlainTextEdit *mmoUpdateMsg = nullptr;
    QToolButton *btnConfig = nullptr;
    QTimer tmrCheckUpdate;

Q_SIGNALS:
    // A check pass has ended: the number of files selected (-1 after an error) and whether all
    // of them were installed.
    void checkFinished(int selected, bool installed);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void finishCheck(int selected, bool installed);
    void startPrograms(const QStringList &paths);
    template <typename F> void onWindowThread(F &&call);

    // UpdateUi, called on the worker thread.
    void setHint(const QString &text) override;
    void setProgressMaximum(qint64 maximum) override;
    void setProgress(qint64 position) override;
    bool askErrorYesNo(const QString &text) override;
    void showInformation(const QString &text) override;
    void showError(const QString &text) override;
    std::optional<QString> askFtpPassword() override;
    void retryLater() override;
    void closeWindow() override;

    std::unique_ptr<update::UpdateInstaller> installer_;
    QThread *worker_ = nullptr;
    std::atomic<bool> closing_{false};
    std::function<void()> exitAction_;
    qint64 awaitedPid_ = 0;
};

} // namespace torvane
