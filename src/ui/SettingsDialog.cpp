// The settings dialog.
#include "ui/SettingsDialog.h"

#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Text.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <exception>

namespace torvane {

namespace {

constexpr int kClientWidth = 741;
constexpr int kClientHeight = 387;

// Path of the developer guide's start page, where registering a key begins.
constexpr const char *kStartupGuidePath = "/guides/startup.html";
// The web-service guide: what the key is for and how to create one.
constexpr const char *kKeyTutorialPath = "/service/webService/webServiceGuide/webServiceOverview";

TForm5::UrlOpener &urlOpener()
{
    static TForm5::UrlOpener opener;
    return opener;
}

} // namespace

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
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
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

TForm5::TForm5(const QString &baseFolder, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      baseFolder_(baseFolder)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("参数设置"));
    setFixedSize(kClientWidth, kClientHeight);

    GroupBox1 = new QGroupBox(QStringLiteral("去重算法选择"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(16, 12, 709, 84);
    RadioButton3 = new QRadioButton(QStringLiteral("标题、地址、电话都一样的去重"), GroupBox1);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    RadioButton3->move(24, 40);
    RadioButton3->adjustSize();
    RadioButton3->setChecked(true);
    RadioButton4 = new QRadioButton(QStringLiteral("电话一样的去重"), GroupBox1);
    RadioButton4->setObjectName(QStringLiteral("RadioButton4"));
    RadioButton4->move(360, 40);
    RadioButton4->adjustSize();

    GroupBox2 = new QGroupBox(QStringLiteral("腾讯地图需要一个key才能使用"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(16, 108, 709, 212);
    keyCaptionLabel = new QLabel(QStringLiteral("Key : "), GroupBox2);
    keyCaptionLabel->setObjectName(QStringLiteral("keyCaptionLabel"));
    keyCaptionLabel->setGeometry(24, 38, 56, 24);
    keyEdit = new QLineEdit(GroupBox2);
    keyEdit->setObjectName(QStringLiteral("keyEdit"));
    keyEdit->setGeometry(80, 36, 440, 28);
    keyCaptionLabel->setBuddy(keyEdit);
    requiredLabel = new QLabel(QStringLiteral("（必填）"), GroupBox2);
    requiredLabel->setObjectName(QStringLiteral("requiredLabel"));
    requiredLabel->setGeometry(530, 38, 100, 24);
    QPalette red = requiredLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    requiredLabel->setPalette(red);
    MlSkinLabel3 = new QLabel(
        QStringLiteral("请注册一个腾讯地图的Key，大概长这样：GT7NM-X2QAF-L9EHC-5RZUY-8KVDS-MJ3PW"),
        GroupBox2);
    MlSkinLabel3->setObjectName(QStringLiteral("MlSkinLabel3"));
    MlSkinLabel3->setGeometry(24, 80, 670, 24);
    quotaLabel = new QLabel(QStringLiteral("目前每个key每天可以使用5万次请求"), GroupBox2);
    quotaLabel->setObjectName(QStringLiteral("quotaLabel"));
    quotaLabel->setGeometry(24, 116, 670, 24);
    MlSkinLabel5 = new LinkLabel(QStringLiteral("查看教程"), GroupBox2);
    MlSkinLabel5->setObjectName(QStringLiteral("MlSkinLabel5"));
    MlSkinLabel5->setGeometry(24, 160, 90, 24);
    MlSkinLabel5->hide();
    MlSkinLabel6 = new LinkLabel(QStringLiteral("去注册腾讯地图Key"), GroupBox2);
    MlSkinLabel6->setObjectName(QStringLiteral("MlSkinLabel6"));
    MlSkinLabel6->setGeometry(130, 160, 200, 24);

    saveBtn = new QPushButton(QStringLiteral("保存"), this);
    saveBtn->setObjectName(QStringLiteral("saveBtn"));
    saveBtn->setGeometry(320, 336, 100, 34);
    saveBtn->setAutoDefault(false);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(saveBtn, &QPushButton::clicked, this, [this] {
        // Errors must not cross the event loop; the main window reports them.
        try {
            saveBtnClick();
        } catch (const std::exception &e) {
            const QString message = QString::fromStdString(e.what());
            if (errorHandler_)
                errorHandler_(message);
            else
                qCritical("settings: %s", qUtf8Printable(message));
        }
    });
    connect(MlSkinLabel5, &LinkLabel::clicked, this, &TForm5::MlSkinLabel5Click);
    connect(MlSkinLabel6, &LinkLabel::clicked, this, &TForm5::MlSkinLabel6Click);

    FormCreate();
}

void TForm5::FormCreate()
{
    // Creates the app folder when missing; a missing file, section or key gives the defaults.
    const AppSettings settings(baseFolder_);
    if (settings.dedupMode() == DedupMode::FullRecord)
        RadioButton3->setChecked(true);
    else
        RadioButton4->setChecked(true);
    if (keyEdit->text().isEmpty())
        keyEdit->setText(settings.tencentKey());
    applyEdition(editionTag());
}

void TForm5::applyEdition(const QString &tag)
{
    if (tag == QLatin1String("brindo")) {
        MlSkinLabel5->show();
    } else if (tag == QLatin1String("pellora")) {
        GroupBox2->setTitle(QStringLiteral("需要一个key才能使用"));
        MlSkinLabel3->setText(
            QStringLiteral("请注册一个Key，大概长这样：GT7NM-X2QAF-L9EHC-5RZUY-8KVDS-MJ3PW"));
        MlSkinLabel6->setText(QStringLiteral("现在就去注册Key"));
    } else if (isNumberedEditionTag(tag)) {
        GroupBox2->hide();
    }
}

void TForm5::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

void TForm5::openUrl(const QUrl &url)
{
    if (const UrlOpener &opener = urlOpener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void TForm5::setErrorHandler(std::function<void(const QString &)> handler)
{
    errorHandler_ = std::move(handler);
}

QString TForm5::keyText() const
{
    return keyEdit->text();
}

QString TForm5::trimmedKeyText() const
{
    return trimText(keyEdit->text());
}

void TForm5::setKeyText(const QString &text)
{
    keyEdit->setText(text);
}

bool TForm5::phoneDedup() const
{
    return RadioButton4->isChecked();
}

void TForm5::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm5::FormShow()
{
    saveBtn->setFocus();
}

void TForm5::saveBtnClick()
{
    AppSettings settings(baseFolder_);
    settings.setTencentKey(keyEdit->text()); // stored trimmed; the field keeps its text
    settings.setDedupMode(phoneDedup() ? DedupMode::Phone : DedupMode::FullRecord);
    settings.sync();
    hide();
}

QUrl TForm5::tutorialUrl()
{
    return QUrl(QString::fromLatin1(kTencentLbsSite) + QLatin1String(kKeyTutorialPath));
}

QUrl TForm5::registrationUrl()
{
    return QUrl(QString::fromLatin1(kTencentLbsSite) + QLatin1String(kStartupGuidePath));
}

void TForm5::MlSkinLabel5Click()
{
    openUrl(tutorialUrl());
}

void TForm5::MlSkinLabel6Click()
{
    openUrl(registrationUrl());
}

} // namespace torvane
