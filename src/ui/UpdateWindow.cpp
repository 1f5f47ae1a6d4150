// The update window.
#include "ui/UpdateWindow.h"

#include "common/Edition.h"
#include "common/ProgramMode.h"
#include "ui/UpdateBoxes.h"
#include "update/SelfReplace.h"
#include "update/UpdateFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <climits>
#include <mutex>

namespace torvane {

namespace {

// Runs an update pass on a background task and turns its progress and outcome into a small window.
// Unless a package manager owns the program, showing the window starts a one-second timer that
// leads to checkForUpdates and runPassStep. When the step ends, passStepEnded shows its messages,
// asks its question if there is one, and hands over to finishCheck, which starts programs, retries
// or closes. The flag checking_ spans all of this and keeps passes from overlapping. Closing
// during a pass only aborts the transfer; closing afterwards restarts the program if its
// executable was replaced.
std::function<QString()> &userAgentSource()
{
    static std::function<QString()> source;
    return source;
}
std::mutex userAgentMutex;

// Fits a 64-bit number into the bar's int range: -1 becomes 0, and 3000000000 becomes 2147483647
// instead of wrapping to a negative value.
int progressValue(qint64 value)
{
    return value < 0 ? 0 : value > INT_MAX ? INT_MAX : int(value);
}

} // namespace

UpdateWindow::UpdateWindow(QWidget *parent) : UpdateWindow(parent, runningProgram()) {}

UpdateWindow::UpdateWindow(QWidget *parent, update::ProgramLocation location)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      installer_(std::make_unique<update::UpdateInstaller>(
          static_cast<update::UpdateProgress &>(*this), std::move(location))),
      exitAction_([] { QCoreApplication::exit(0); })
{
    buildControls();
    connect(&pass_, &BackgroundTask::finished, this, &UpdateWindow::passStepEnded);
    if (installer_->location().packageManaged) {
        // The package manager updates the program: the window says so and changes nothing.
        hintLabel_->setText(packageManagedText());
        settingsButton_->hide();
    }
}

QString UpdateWindow::packageManagedText()
{
    return QStringLiteral("Torvane 是用系统的软件包管理器安装的，更新也由软件包管理器提供"
                          "（例如 sudo apt upgrade）。这里不会更改任何文件。");
}

UpdateWindow::~UpdateWindow()
{
    // The transfer of a running pass ends at once; the task (the first member to go) waits for
    // the pass, whose end is not delivered any more.
    installer_->abortTransfer();
    // The busy cursor of the pass goes with it.
    if (checking_)
        QApplication::restoreOverrideCursor();
}

update::ProgramLocation UpdateWindow::runningProgram()
{
    return {QCoreApplication::applicationDirPath(), QCoreApplication::applicationFilePath(),
            programMode() == ProgramMode::Installed};
}

void UpdateWindow::buildControls()
{
    setWindowTitle(QStringLiteral("软件升级"));
    setFixedSize(453, 229);

    auto *picture = new QLabel(this);
    picture->setGeometry(8, 8, 112, 192);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(64, 64));

    hintLabel_ = new QLabel(this);
    hintLabel_->setObjectName(QStringLiteral("hintLabel"));
    hintLabel_->setGeometry(128, 16, 317, 88);
    hintLabel_->setAlignment(Qt::AlignCenter);
    hintLabel_->setWordWrap(true);
    // Hints carry names and texts from the manifest: never rich text.
    hintLabel_->setTextFormat(Qt::PlainText);

    auto *progressCaption = new QLabel(QStringLiteral("下载进度"), this);
    progressCaption->setGeometry(128, 120, 64, 20);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setGeometry(196, 120, 249, 20);
    progressBar_->setMaximum(6);
    progressBar_->setValue(0);

    checkButton_ = new QPushButton(QStringLiteral("检查更新"), this);
    checkButton_->setObjectName(QStringLiteral("checkButton"));
    checkButton_->setGeometry(128, 160, 96, 28);
    forceButton_ = new QPushButton(QStringLiteral("强制更新"), this);
    forceButton_->setObjectName(QStringLiteral("forceButton"));
    forceButton_->setGeometry(238, 160, 96, 28);
    exitButton_ = new QPushButton(QStringLiteral("退出"), this);
    exitButton_->setObjectName(QStringLiteral("exitButton"));
    exitButton_->setGeometry(348, 160, 96, 28);
    for (QPushButton *button : {checkButton_, forceButton_, exitButton_})
        button->hide();

    messageBox_ = new QPlainTextEdit(this);
    messageBox_->setObjectName(QStringLiteral("messageBox"));
    messageBox_->setGeometry(128, 16, 317, 88);
    messageBox_->setReadOnly(true);
    messageBox_->hide();

    settingsButton_ = new QToolButton(this);
    settingsButton_->setObjectName(QStringLiteral("settingsButton"));
    settingsButton_->setGeometry(2, 207, 20, 20);
    settingsButton_->setAutoRaise(true);
    settingsButton_->setToolTip(QStringLiteral("配置"));

    checkTimer_.setInterval(1000);
    checkTimer_.setSingleShot(true);

    connect(checkButton_, &QPushButton::clicked, this, [this] { checkForUpdates(false); });
    connect(forceButton_, &QPushButton::clicked, this, [this] { checkForUpdates(true); });
    connect(exitButton_, &QPushButton::clicked, this, [this] { requestExit(); });
    connect(settingsButton_, &QToolButton::clicked, this, [this] { editManifestAddress(); });
    connect(&checkTimer_, &QTimer::timeout, this, [this] { checkTimerFired(); });
}

void UpdateWindow::setManifestUrl(const QString &url)
{
    installer_->setManifestUrl(url);
}

void UpdateWindow::applySettings(const AppSettings &settings)
{
    installer_->applySettings(settings);
}

QString UpdateWindow::manifestUrl() const
{
    return installer_->manifestUrl();
}

QString UpdateWindow::browserUserAgent() const
{
    std::function<QString()> source;
    {
        std::lock_guard lock(userAgentMutex);
        // Copied so that the source runs without the lock held and can call
        // setBrowserUserAgentSource itself.
        source = userAgentSource();
    }
    if (source)
        return source();
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Torvane/") + programVersion();
}

void UpdateWindow::setBrowserUserAgentSource(std::function<QString()> source)
{
    std::lock_guard lock(userAgentMutex);
    userAgentSource() = std::move(source);
}

void UpdateWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // A window shown anew starts without the give-up of an earlier showing.
    if (!checking_)
        installer_->clearAbort();
    if (!installer_->location().packageManaged)
        checkTimer_.start();
}

void UpdateWindow::checkTimerFired()
{
    if (checking_) { // the pass that asked for the retry is still ending
        // Tries again each second until finishCheck clears checking_. This also covers a window
        // closed and shown again while the old pass is still stopping.
        checkTimer_.start();
        return;
    }
    checkForUpdates(false);
}

void UpdateWindow::checkForUpdates(bool force)
{
    if (checking_ || installer_->location().packageManaged)
        return;
    // Set before the pass starts and cleared in finishCheck. Override cursors stack, so the one
    // set below needs exactly one restore, made there or, if the window goes first, in the
    // destructor.
    checking_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    checkButton_->setEnabled(false);
    forceButton_->setEnabled(false);
    // Asked here, before the pass starts, so the source is not called from the background task.
    installer_->setUserAgent(browserUserAgent());
    runPassStep([this, force] { return installer_->runPass(force); });
}

void UpdateWindow::runPassStep(std::function<update::PassOutcome()> step)
{
    // A step that throws posts nothing, and passStepEnded must then find an empty outcome and not
    // one from an earlier pass.
    outcome_ = update::PassOutcome();
    pass_.start([this, step = std::move(step)](BackgroundTask &task, std::stop_token stop) {
        const std::stop_callback abortOnStop(stop, [this] { installer_->abortTransfer(); });
        update::PassOutcome outcome = step();
        // outcome_ is touched on the window's thread only; the posted call has to arrive before
        // passStepEnded reads it.
        task.post([this, outcome = std::move(outcome)] { outcome_ = outcome; });
    });
}

void UpdateWindow::passStepEnded()
{
    update::PassOutcome outcome = std::move(outcome_);
    if (!pass_.error().isEmpty())
        update::writeErrorLog(installer_->location().folder, pass_.error());
    // These boxes run their own event loop while checking_ is still true, so a timer or click
    // meanwhile cannot start a second pass.
    for (const update::UpdateMessage &message : outcome.messages) {
        if (message.kind == update::UpdateMessage::Kind::Information)
            UpdateBoxes::information(this, message.text);
        else
            UpdateBoxes::error(this, message.text);
    }
    switch (outcome.question) {
    case update::UpdateQuestion::GoOnAfterError:
        outcome = installer_->answerGoOn(
            UpdateBoxes::question(this, updateBoxCaption(), outcome.questionText, true));
        break;
    case update::UpdateQuestion::None: break;
    }
    finishCheck(outcome);
}

void UpdateWindow::finishCheck(const update::PassOutcome &outcome)
{
    // Must come before the close() calls below: closeEvent with checking_ still true would only
    // abort the transfer and return, without the restart or the release of the selection.
    checking_ = false;
    QApplication::restoreOverrideCursor();
    checkButton_->setEnabled(true);
    forceButton_->setEnabled(true);
    progressBar_->setValue(0);

    if (outcome.retryLater)
        checkTimer_.start();
    // Tested after the retry: when both are set, the window closes and closeEvent stops the timer
    // just started.
    if (outcome.interrupted)
        close();
    // With 3 selected and installed, the programs start and the window closes; with 0, it reports
    // that all is current and closes; with 3 and installed false, a visible window stays open. The
    // paths are fetched before close(), because closeEvent clears the selection.
    if (outcome.selected > 0 && outcome.installed) {
        startPrograms(installer_->programPathsToStart());
        close();
    } else if (outcome.selected == 0) {
        const QString current = QStringLiteral("当前系统及文件都是最新的，无需更新");
        hintLabel_->setText(current);
        hintLabel_->repaint();
        UpdateBoxes::information(this, current + QStringLiteral("！"));
        close();
    } else if (isHidden()) {
        // Closed while the pass ran: release its lists now that nobody uses them.
        installer_->clearSelection();
    }
    // Sent last, when the flag, cursor and buttons are already reset, so a receiver can start
    // another check.
    Q_EMIT checkFinished(outcome.selected, outcome.installed);
}

void UpdateWindow::startPrograms(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        // Detached programs live on when this one exits, and each starts in its own folder. A file
        // without execute permission, such as a text, goes to the desktop's handler.
        if (info.isExecutable())
            QProcess::startDetached(path, {}, info.absolutePath());
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    checkTimer_.stop();
    if (checking_) {
        // A transfer in progress ends at its next chunk; the pass then stops.
        installer_->abortTransfer();
        return;
    }
    if (installer_->replacesExecutable())
        restartAndExit();
    // Reached after a restart too: the default exit action only asks the event loop to end and
    // returns. A failed restart comes here as well.
    installer_->clearSelection();
}

void UpdateWindow::setProcessToAwait(qint64 pid)
{
    installer_->setProcessToAwait(pid);
}

void UpdateWindow::restartAndExit()
{
    const QString script = installer_->takeRestartScript();
    // The tests run left to right, so the script is started only if it is named and exists. A
    // failure leaves the program running and asks for a manual restart, since exiting now would
    // leave nothing to bring it back.
    if (script.isEmpty() || !QFileInfo::exists(script) || !update::startRestartScript(script)) {
        const QString text = QStringLiteral("程序已经更新，但无法自动重新启动，请手动重新启动程序");
        update::writeErrorLog(installer_->location().folder, text);
        UpdateBoxes::error(this, text);
        return;
    }
    if (exitAction_)
        exitAction_();
}

void UpdateWindow::requestExit()
{
    // checkForUpdates disables both buttons and finishCheck enables them, so enabled means that no
    // pass runs. During a pass, a yes aborts the transfer and leaves closing to finishCheck.
    if (checkButton_->isEnabled() && forceButton_->isEnabled()) {
        if (UpdateBoxes::question(this, updateBoxCaption(), QStringLiteral("确认要退出程序吗？")))
            close();
        return;
    }
    if (UpdateBoxes::question(this, updateBoxCaption(),
                              QStringLiteral("文件还没有下载完毕，确认要中断吗？")))
        installer_->abortTransfer();
}

void UpdateWindow::editManifestAddress()
{
    QSettings ini(QDir(installer_->location().folder).filePath(QStringLiteral("Update.ini")),
                  QSettings::IniFormat);
    const QString key = QStringLiteral("Web/UpdateInfoUrl");
    const QString stored = ini.value(key).toString();
    const std::optional<QString> entered = UpdateBoxes::input(
        this, QStringLiteral("请输入UpdateInfo.xml的下载路径"), QStringLiteral("URL"), stored);
    // A cancel writes the stored address back trimmed. A blank entry is saved as blank, yet the
    // installer keeps its current address.
    ini.setValue(key, (entered ? *entered : stored).trimmed());
    ini.sync();
    // The address entered is the one this window's checks ask from now on.
    if (entered && !entered->trimmed().isEmpty())
        installer_->setManifestUrl(entered->trimmed());
}

// Widgets must be touched on the window's thread only, so a call from the pass's thread is posted
// there, while one already on the window's thread runs at once. The setters below capture their
// values by copy, because a posted call can run after its caller has returned.
void UpdateWindow::onWindowThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        call();
    else
        pass_.post(std::move(call));
}

void UpdateWindow::setHint(const QString &text)
{
    onWindowThread([this, text] {
        hintLabel_->setText(text);
        hintLabel_->repaint();
    });
}

void UpdateWindow::setProgressMaximum(qint64 maximum)
{
    onWindowThread([this, maximum] { progressBar_->setMaximum(progressValue(maximum)); });
}

void UpdateWindow::setProgress(qint64 position)
{
    onWindowThread([this, position] { progressBar_->setValue(progressValue(position)); });
}

} // namespace torvane
