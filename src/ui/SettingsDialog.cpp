// The settings dialog.
#include "ui/SettingsDialog.h"

#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Text.h"
#include "queue/PasswordFile.h"
#include "queue/PgConnection.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <array>
#include <exception>
#include <utility>

namespace torvane {

namespace {

constexpr int kClientWidth = 741;
constexpr int kClientHeight = 573;

// Path of the developer guide's start page, where registering a key begins.
constexpr const char *kStartupGuidePath = "/guides/startup.html";
// The web-service guide: what the key is for and how to create one.
constexpr const char *kKeyTutorialPath = "/service/webService/webServiceGuide/webServiceOverview";

// Built on first use and empty until setUrlOpener fills it; openUrl treats empty as the desktop's
// default handler.
SettingsDialog::UrlOpener &urlOpener()
{
    static SettingsDialog::UrlOpener opener;
    return opener;
}

} // namespace

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // The font, and the palette below, are copied, changed in one respect and set back, so the
    // rest of the inherited look stays.
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    QPalette linkColour = palette();
    linkColour.setColor(QPalette::WindowText, QColor(0x1e, 0x5a, 0xd7));
    setPalette(linkColour);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // The widget that got the press also gets the release, even outside its area, so the position
    // decides whether it counts. On a label 90 wide, x 89 is a click and x 95 is a press dragged
    // away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

SettingsDialog::SettingsDialog(const QString &baseFolder, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      baseFolder_(baseFolder)
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("参数设置"));
    setFixedSize(kClientWidth, kClientHeight);

    auto *dedupGroup = new QGroupBox(QStringLiteral("去重算法选择"), this);
    dedupGroup->setObjectName(QStringLiteral("dedupGroup"));
    dedupGroup->setGeometry(16, 12, 709, 84);
    fullRecordButton_ =
        new QRadioButton(QStringLiteral("标题、地址、电话都一样的去重"), dedupGroup);
    fullRecordButton_->setObjectName(QStringLiteral("fullRecordDedupButton"));
    fullRecordButton_->move(24, 40);
    fullRecordButton_->adjustSize();
    fullRecordButton_->setChecked(true);
    phoneButton_ = new QRadioButton(QStringLiteral("电话一样的去重"), dedupGroup);
    phoneButton_->setObjectName(QStringLiteral("phoneDedupButton"));
    phoneButton_->move(360, 40);
    phoneButton_->adjustSize();

    keyGroup_ = new QGroupBox(QStringLiteral("腾讯地图需要一个key才能使用"), this);
    keyGroup_->setObjectName(QStringLiteral("keyGroup"));
    keyGroup_->setGeometry(16, 108, 709, 212);
    auto *keyCaption = new QLabel(QStringLiteral("Key : "), keyGroup_);
    keyCaption->setObjectName(QStringLiteral("keyCaptionLabel"));
    keyCaption->setGeometry(24, 38, 56, 24);
    // One key a line: a run asks with the next key once one has used up its day.
    keyEdit_ = new QPlainTextEdit(keyGroup_);
    keyEdit_->setObjectName(QStringLiteral("keyEdit"));
    keyEdit_->setGeometry(80, 30, 440, 62);
    keyEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    keyEdit_->setTabChangesFocus(true);
    keyEdit_->setToolTip(QStringLiteral("每行一个key：一个key当天的调用量用完后，自动换下一个key"));
    keyCaption->setBuddy(keyEdit_);
    auto *required = new QLabel(QStringLiteral("（必填）"), keyGroup_);
    required->setObjectName(QStringLiteral("requiredLabel"));
    required->setGeometry(530, 32, 100, 24);
    QPalette red = required->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    required->setPalette(red);
    exampleLabel_ = new QLabel(
        QStringLiteral("请注册一个腾讯地图的Key，大概长这样：GT7NM-X2QAF-L9EHC-5RZUY-8KVDS-MJ3PW"),
        keyGroup_);
    exampleLabel_->setObjectName(QStringLiteral("exampleLabel"));
    exampleLabel_->setGeometry(24, 104, 670, 24);
    auto *quota = new QLabel(QStringLiteral("目前每个key每天可以使用5万次请求"), keyGroup_);
    quota->setObjectName(QStringLiteral("quotaLabel"));
    quota->setGeometry(24, 134, 670, 24);
    tutorialLink_ = new LinkLabel(QStringLiteral("查看教程"), keyGroup_);
    tutorialLink_->setObjectName(QStringLiteral("tutorialLink"));
    tutorialLink_->setGeometry(24, 170, 90, 24);
    tutorialLink_->hide();
    registerLink_ = new LinkLabel(QStringLiteral("去注册腾讯地图Key"), keyGroup_);
    registerLink_->setObjectName(QStringLiteral("registerLink"));
    registerLink_->setGeometry(130, 170, 200, 24);

    // How often a run asks each map: twice the usual gap between two requests, the usual one,
    // or half of it.
    auto *paceGroup = new QGroupBox(QStringLiteral("采集速度"), this);
    paceGroup->setObjectName(QStringLiteral("paceGroup"));
    paceGroup->setGeometry(16, 330, 709, 70);
    paceGroup->setToolTip(QStringLiteral("稳妥：每个地图的请求间隔加倍，不容易被要求验证；"
                                         "快速：请求间隔减半。下次开始采集时生效"));
    struct SpeedButton {
        PaceSpeed speed;
        const char *caption;
        const char *name;
    };
    const std::array<SpeedButton, 3> speeds = {
        SpeedButton{PaceSpeed::Safe, "稳妥", "safePaceButton"},
        SpeedButton{PaceSpeed::Standard, "标准", "standardPaceButton"},
        SpeedButton{PaceSpeed::Fast, "快速", "fastPaceButton"}};
    for (size_t i = 0; i < speeds.size(); ++i) {
        auto *button = new QRadioButton(QString::fromUtf8(speeds[i].caption), paceGroup);
        button->setObjectName(QString::fromLatin1(speeds[i].name));
        button->move(24 + int(i) * 176, 34);
        button->adjustSize();
        paceButtons_[i] = {speeds[i].speed, button};
    }

    // Several machines collecting one run together: the address of their PostgreSQL queue.
    // The password typed here (or in the address) goes to the password file, never into the
    // settings.
    auto *queueGroup = new QGroupBox(QStringLiteral("共享任务队列"), this);
    queueGroup->setObjectName(QStringLiteral("queueGroup"));
    queueGroup->setGeometry(16, 410, 709, 100);
    auto *addressCaption = new QLabel(QStringLiteral("地址"), queueGroup);
    addressCaption->setGeometry(24, 30, 56, 24);
    queueAddressEdit_ = new QLineEdit(queueGroup);
    queueAddressEdit_->setObjectName(QStringLiteral("queueAddressEdit"));
    queueAddressEdit_->setPlaceholderText(
        QStringLiteral("postgresql://用户@主机/数据库（留空：不和别的机器一起采集）"));
    queueAddressEdit_->setGeometry(80, 28, 440, 26);
    auto *passwordCaption = new QLabel(QStringLiteral("密码"), queueGroup);
    passwordCaption->setGeometry(24, 62, 56, 24);
    queuePasswordEdit_ = new QLineEdit(queueGroup);
    queuePasswordEdit_->setObjectName(QStringLiteral("queuePasswordEdit"));
    queuePasswordEdit_->setEchoMode(QLineEdit::Password);
    queuePasswordEdit_->setPlaceholderText(QStringLiteral("保存到 ~/.pgpass；已保存过的可不填"));
    queuePasswordEdit_->setGeometry(80, 60, 300, 26);
    testQueueButton_ = new QPushButton(QStringLiteral("测试连接"), queueGroup);
    testQueueButton_->setObjectName(QStringLiteral("testQueueButton"));
    testQueueButton_->setGeometry(530, 27, 100, 28);
    testQueueButton_->setAutoDefault(false);
    queueResultLabel_ = new QLabel(queueGroup);
    queueResultLabel_->setObjectName(QStringLiteral("queueResultLabel"));
    queueResultLabel_->setGeometry(390, 60, 310, 36);
    queueResultLabel_->setWordWrap(true);
    connect(testQueueButton_, &QPushButton::clicked, this, &SettingsDialog::testQueue);
    connect(&queueTest_, &BackgroundTask::finished, this, [this] {
        testQueueButton_->setEnabled(true);
        if (!queueTest_.error().isEmpty())
            queueResultLabel_->setText(queueTest_.error());
        Q_EMIT queueTested();
    });

    saveButton_ = new QPushButton(QStringLiteral("保存"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setGeometry(320, 522, 100, 34);
    saveButton_->setAutoDefault(false);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(saveButton_, &QPushButton::clicked, this, [this] {
        // Errors must not cross the event loop; the main window reports them.
        try {
            save();
        } catch (const std::exception &e) {
            const QString message = QString::fromStdString(e.what());
            if (errorHandler_)
                errorHandler_(message);
            else
                qCritical("settings: %s", qUtf8Printable(message));
        }
    });
    connect(tutorialLink_, &LinkLabel::clicked, this, &SettingsDialog::openTutorial);
    connect(registerLink_, &LinkLabel::clicked, this, &SettingsDialog::openRegistration);

    loadSettings();
    connect(keyEdit_, &QPlainTextEdit::textChanged, this,
            [this] { Q_EMIT tencentKeyEdited(trimmedKeyText()); });
    connect(phoneButton_, &QRadioButton::toggled, this,
            [this] { Q_EMIT dedupModeChanged(dedupMode()); });
}

void SettingsDialog::loadSettings()
{
    // Creates the app folder when missing; a missing file, section or key gives the defaults.
    const AppSettings settings(baseFolder_);
    setDedupMode(settings.dedupMode());
    setPaceSpeed(settings.paceSpeed());
    if (keyEdit_->toPlainText().isEmpty())
        setKeyText(settings.tencentKey());
    if (queueAddressEdit_->text().isEmpty())
        queueAddressEdit_->setText(settings.queueAddress());
    applyEdition(currentEdition());
}

void SettingsDialog::applyEdition(const EditionTraits &edition)
{
    if (edition.linksTutorial)
        tutorialLink_->show();
    switch (edition.keyBox) {
    case EditionTraits::KeyBox::Registration:
        keyGroup_->setTitle(QStringLiteral("需要一个key才能使用"));
        exampleLabel_->setText(
            QStringLiteral("请注册一个Key，大概长这样：GT7NM-X2QAF-L9EHC-5RZUY-8KVDS-MJ3PW"));
        registerLink_->setText(QStringLiteral("现在就去注册Key"));
        break;
    // Hiding the box leaves the field's text in place, so keyText still returns the loaded key and
    // save writes it back.
    case EditionTraits::KeyBox::Hidden: keyGroup_->hide(); break;
    case EditionTraits::KeyBox::Plain: break;
    }
}

void SettingsDialog::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

void SettingsDialog::openUrl(const QUrl &url)
{
    if (const UrlOpener &opener = urlOpener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void SettingsDialog::setErrorHandler(std::function<void(const QString &)> handler)
{
    errorHandler_ = std::move(handler);
}

QString SettingsDialog::keyText() const
{
    return keyEdit_->toPlainText().replace(u'\n', u'|');
}

QString SettingsDialog::trimmedKeyText() const
{
    return trimmedItems(keyText(), u'|').join(u'|');
}

void SettingsDialog::setKeyText(const QString &text)
{
    keyEdit_->setPlainText(QString(text).replace(u'|', u'\n'));
}

DedupMode SettingsDialog::dedupMode() const
{
    return phoneButton_->isChecked() ? DedupMode::Phone : DedupMode::FullRecord;
}

// Checking one button unchecks the other. Once the constructor is done, a call that changes the
// mode also emits dedupModeChanged, just like a user's click; setting the current mode again emits
// nothing.
void SettingsDialog::setDedupMode(DedupMode mode)
{
    (mode == DedupMode::Phone ? phoneButton_ : fullRecordButton_)->setChecked(true);
}

PaceSpeed SettingsDialog::paceSpeed() const
{
    for (const auto &[speed, button] : paceButtons_) {
        if (button->isChecked())
            return speed;
    }
    return PaceSpeed::Standard;
}

void SettingsDialog::setPaceSpeed(PaceSpeed speed)
{
    for (const auto &[shown, button] : paceButtons_)
        button->setChecked(shown == speed);
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Moves the focus off the key field at each showing, so stray typing does not alter the key.
    saveButton_->setFocus();
}

void SettingsDialog::save()
{
    // A queue address that is none keeps everything unsaved.
    const std::optional<QueueAddress> address = queueAddress();
    AppSettings settings(baseFolder_);
    // Stored trimmed, one "|" between two keys; the field keeps its text.
    settings.setTencentKey(trimmedKeyText());
    settings.setDedupMode(dedupMode());
    settings.setPaceSpeed(paceSpeed());
    if (address) {
        const QString password =
            queuePasswordEdit_->text().isEmpty() ? address->password : queuePasswordEdit_->text();
        if (!password.isEmpty()) {
            try {
                storePassword(*address, password);
            } catch (const QueueError &e) {
                throw SettingsError(QStringLiteral("共享任务队列的密码保存不了：") + e.message());
            }
        }
        queuePasswordEdit_->clear();
        // Kept without its password, which is in the password file now.
        queueAddressEdit_->setText(address->shownText());
    }
    settings.setQueueAddress(address ? address->shownText() : QString());
    settings.sync();
    hide();
    Q_EMIT saved();
}

std::optional<QueueAddress> SettingsDialog::queueAddress() const
{
    const QString text = queueAddressEdit_->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString error;
    std::optional<QueueAddress> address = QueueAddress::parse(text, &error);
    if (!address)
        throw SettingsError(QStringLiteral("共享任务队列的地址不对（要像 "
                                           "postgresql://用户@主机/数据库 这样）：") +
                            error);
    return address;
}

void SettingsDialog::testQueue()
{
    if (queueTest_.isRunning())
        return;
    std::optional<QueueAddress> address;
    try {
        address = queueAddress();
    } catch (const SettingsError &e) {
        queueResultLabel_->setText(e.message());
        Q_EMIT queueTested();
        return;
    }
    if (!address) {
        queueResultLabel_->setText(QStringLiteral("请先填写地址"));
        Q_EMIT queueTested();
        return;
    }
    if (!queuePasswordEdit_->text().isEmpty())
        address->password = queuePasswordEdit_->text();
    queueResultLabel_->setText(QStringLiteral("正在连接 %1…").arg(address->hostText()));
    testQueueButton_->setEnabled(false);
    queueTest_.start([this, target = *address](BackgroundTask &task, std::stop_token) {
        try {
            PgConnection connection(target);
            connection.exec("SELECT 1");
        } catch (const QueueError &e) {
            throw QueueError(QStringLiteral("连接失败：") + e.message());
        }
        task.post([this, host = target.hostText()] {
            queueResultLabel_->setText(QStringLiteral("连接成功：%1").arg(host));
        });
    });
}

QString SettingsDialog::queueTestText() const
{
    return queueResultLabel_->text();
}

QUrl SettingsDialog::tutorialUrl()
{
    return QUrl(QString::fromLatin1(kTencentLbsSite) + QLatin1String(kKeyTutorialPath));
}

QUrl SettingsDialog::registrationUrl()
{
    return QUrl(QString::fromLatin1(kTencentLbsSite) + QLatin1String(kStartupGuidePath));
}

void SettingsDialog::openTutorial()
{
    openUrl(tutorialUrl());
}

void SettingsDialog::openRegistration()
{
    openUrl(registrationUrl());
}

} // namespace torvane
