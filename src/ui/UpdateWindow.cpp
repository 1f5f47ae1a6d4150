// The update window.
#include "ui/UpdateWindow.h"

#include "common/Edition.h"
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

std::function<QString()> &userAgentSource()
{
    static std::function<QString()> source;
    return source;
}
std::mutex userAgentMutex;

int progressValue(qint64 value)
{
    return value < 0 ? 0 : value > INT_MAX ? INT_MAX : int(value);
}

} // namespace

TFrmMain::TFrmMain(QWidget *parent) : TFrmMain(parent, runningProgram()) {}

TFrmMain::TFrmMain(QWidget *parent, update::ProgramLocation location)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      installer_(std::make_unique<update::UpdateInstaller>(static_cast<update::UpdateUi &>(*this),
                                                           std::move(location))),
      exitAction_([] { QCoreApplication::exit(0); }),
      awaitedPid_(QCoreApplication::applicationPid())
{
    buildControls();
    // FormCreate: no replacement pending.
    installer_->FUpdateMySelf = false;
}

TFrmMain::~TFrmMain()
{
    closing_ = true;
    installer_->FAbortTransfer = true;
    // The worker may be waiting for a call onto this thread: deliver those (they answer at once
    // while closing) until it has ended. Its last call, finishCheck, releases it.
    while (worker_ && !worker_->wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // A pass whose own end was not delivered any more ends here.
    if (worker_)
        finishCheck(-1, false);
}

update::ProgramLocation TFrmMain::runningProgram()
{
    return {QCoreApplication::applicationDirPath(), QCoreApplication::applicationFilePath()};
}

void TFrmMain::buildControls()
{
    setWindowTitle(QStringLiteral("软件升级"));
    setFixedSize(453, 229);

    auto *picture = new QLabel(this);
    picture->setGeometry(8, 8, 112, 192);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(64, 64));

    lblUpdateHint = new QLabel(this);
    lblUpdateHint->setGeometry(128, 16, 317, 88);
    lblUpdateHint->setAlignment(Qt::AlignCenter);
    lblUpdateHint->setWordWrap(true);

    auto *progressCaption = new QLabel(QStringLiteral("下载进度"), this);
    progressCaption->setGeometry(128, 120, 64, 20);
    pbTotal = new QProgressBar(this);
    pbTotal->setGeometry(196, 120, 249, 20);
    pbTotal->setMaximum(6);
    pbTotal->setValue(0);

    btnUpdate = new QPushButton(QStringLiteral("检查更新"), this);
    btnUpdate->setGeometry(128, 160, 96, 28);
    btnForceUpdate = new QPushButton(QStringLiteral("强制更新"), this);
    btnForceUpdate->setGeometry(238, 160, 96, 28);
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setGeometry(348, 160, 96, 28);
    for (QPushButton *button : {btnUpdate, btnForceUpdate, btnExit})
        button->hide();

    mmoUpdateMsg = new QPlainTextEdit(this);
    mmoUpdateMsg->setGeometry(128, 16, 317, 88);
    mmoUpdateMsg->setReadOnly(true);
    mmoUpdateMsg->hide();

    btnConfig = new QToolButton(this);
    btnConfig->setGeometry(2, 207, 20, 20);
    btnConfig->setAutoRaise(true);
    btnConfig->setToolTip(QStringLiteral("配置"));

    tmrCheckUpdate.setInterval(1000);
    tmrCheckUpdate.setSingleShot(false);

    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    connect(btnForceUpdate, &QPushButton::clicked, this, [this] { btnForceUpdateClick(); });
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
    connect(btnConfig, &QToolButton::clicked, this, [this] { btnConfigClick(); });
    connect(&tmrCheckUpdate, &QTimer::timeout, this, [this] { tmrCheckUpdateTimer(); });
}

void TFrmMain::setUpdateInfoUrl(const QString &url)
{
    installer_->setUpdateInfoUrl(url);
}

QString TFrmMain::updateInfoUrl() const
{
    return installer_->updateInfoUrl();
}

QString TFrmMain::browserUserAgent() const
{
    std::function<QString()> source;
    {
        std::lock_guard lock(userAgentMutex);
        source = userAgentSource();
    }
    if (source)
        return source();
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Torvane/") + programVersion();
}

void TFrmMain::setBrowserUserAgentSource(std::function<QString()> source)
{
    std::lock_guard lock(userAgentMutex);
    userAgentSource() = std::move(source);
}

void TFrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // A window shown anew starts without the give-up of an earlier showing.
    if (!worker_)
        installer_->FAbortTransfer = false;
    tmrCheckUpdate.start();
}

void TFrmMain::tmrCheckUpdateTimer()
{
    tmrCheckUpdate.stop();
    if (worker_) { // the pass that asked for the retry is still ending
        tmrCheckUpdate.start();
        return;
    }
    checkAndUpdate(false);
}

void TFrmMain::checkAndUpdate(bool force)
{
    if (worker_)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btnUpdate->setEnabled(false);
    btnForceUpdate->setEnabled(false);
    installer_->setUserAgent(browserUserAgent());
    worker_ = QThread::create([this, force] {
        const int selected = installer_->loadUpdateInfo(force);
        const bool installed = selected > 0 && installer_->downloadAndInstall();
        QMetaObject::invokeMethod(
            this, [this, selected, installed] { finishCheck(selected, installed); },
            Qt::QueuedConnection);
    });
    worker_->start();
}

void TFrmMain::finishCheck(int selected, bool installed)
{
    if (worker_) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    // The busy cursor of the pass goes with it, also when the window is being destroyed.
    QApplication::restoreOverrideCursor();
    if (closing_)
        return;
    btnUpdate->setEnabled(true);
    btnForceUpdate->setEnabled(true);
    pbTotal->setValue(0);

    if (selected > 0 && installed) {
        startPrograms(installer_->startUpPaths());
        close();
    } else if (selected == 0) {
        const QString current = QStringLiteral("当前系统及文件都是最新的，无需更新");
        lblUpdateHint->setText(current);
        lblUpdateHint->repaint();
        update::UpdateBoxes::information(this, current + QStringLiteral("！"));
        close();
    } else if (isHidden()) {
        // Closed while the pass ran: release its lists now that nobody uses them.
        installer_->FUpdateInfoArr.clear();
        installer_->FStartUpArr.clear();
        installer_->FKillTaskArr.clear();
    }
    Q_EMIT checkFinished(selected, installed);
}

void TFrmMain::startPrograms(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        if (info.isExecutable())
            QProcess::startDetached(path, {}, info.absolutePath());
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (worker_) {
        // A transfer in progress ends at its next chunk; the pass then stops.
        installer_->FAbortTransfer = true;
        tmrCheckUpdate.stop();
        return;
    }
    tmrCheckUpdate.stop();
    const QString executable = installer_->location().executable;
    if (installer_->FUpdateMySelf && QFileInfo::exists(executable)) {
        installer_->FUpdateMySelf = false;
        replaceSelfAndExit(executable, installer_->newExecutablePath());
    }
    installer_->FUpdateInfoArr.clear();
    installer_->FStartUpArr.clear();
    installer_->FKillTaskArr.clear();
}

void TFrmMain::replaceSelfAndExit(const QString &oldPath, const QString &newPath)
{
    if (!update::startReplacement(oldPath, newPath, awaitedPid_)) {
        update::writeErrorLog(installer_->location().folder,
                              QStringLiteral("无法启动替换程序的脚本：%1").arg(oldPath));
        return;
    }
    if (exitAction_)
        exitAction_();
}

void TFrmMain::btnExitClick()
{
    if (btnUpdate->isEnabled() && btnForceUpdate->isEnabled()) {
        if (update::UpdateBoxes::question(this, update::updateBoxCaption(),
                                          QStringLiteral("确认要退出程序吗？")))
            close();
        return;
    }
    if (update::UpdateBoxes::question(this, update::updateBoxCaption(),
                                      QStringLiteral("文件还没有下载完毕，确认要中断吗？")))
        installer_->FAbortTransfer = true;
}

void TFrmMain::btnConfigClick()
{
    QSettings ini(QDir(installer_->location().folder).filePath(QStringLiteral("Update.ini")),
                  QSettings::IniFormat);
    const QString key = QStringLiteral("Web/UpdateInfoUrl");
    const QString stored = ini.value(key).toString();
    const std::optional<QString> entered = update::UpdateBoxes::input(
        this, QStringLiteral("请输入UpdateInfo.xml的下载路径"), QStringLiteral("URL"), stored);
    ini.setValue(key, (entered ? *entered : stored).trimmed());
    ini.sync();
}

template <typename F> void TFrmMain::onWindowThread(F &&call)
{
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::BlockingQueuedConnection);
}

void TFrmMain::setHint(const QString &text)
{
    QMetaObject::invokeMethod(this, [this, text] {
        lblUpdateHint->setText(text);
        lblUpdateHint->repaint();
    });
}

void TFrmMain::setProgressMaximum(qint64 maximum)
{
    QMetaObject::invokeMethod(this,
                              [this, maximum] { pbTotal->setMaximum(progressValue(maximum)); });
}

void TFrmMain::setProgress(qint64 position)
{
    QMetaObject::invokeMethod(this,
                              [this, position] { pbTotal->setValue(progressValue(position)); });
}

bool TFrmMain::askErrorYesNo(const QString &text)
{
    bool yes = false;
    onWindowThread([&] {
        if (!closing_)
            yes = update::UpdateBoxes::question(this, update::updateBoxCaption(), text, true);
    });
    return yes;
}

void TFrmMain::showInformation(const QString &text)
{
    onWindowThread([&] {
        if (!closing_)
            update::UpdateBoxes::information(this, text);
    });
}

void TFrmMain::showError(const QString &text)
{
    onWindowThread([&] {
        if (!closing_)
            update::UpdateBoxes::error(this, text);
    });
}

std::optional<QString> TFrmMain::askFtpPassword()
{
    std::optional<QString> password;
    onWindowThread([&] {
        if (!closing_)
            password = update::UpdateBoxes::input(this, QStringLiteral("输入框"),
                                                  QStringLiteral("请输入登陆ftp密码"), QString());
    });
    return password;
}

void TFrmMain::retryLater()
{
    QMetaObject::invokeMethod(this, [this] { tmrCheckUpdate.start(); });
}

void TFrmMain::closeWindow()
{
    QMetaObject::invokeMethod(this, [this] { close(); });
}

} // namespace torvane
