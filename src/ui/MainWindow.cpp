// The main window TForm2.
#include "ui/MainWindow.h"

#include "collection/Lane.h"
#include "collection/ResultModel.h"
#include "collection/RunLog.h"
#include "collection/Sources.h"
#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "regions/DivisionList.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"
#include "ui/CityDialog.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"
#include "ui/UpdateCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kClientWidth = 1095;
constexpr int kClientHeight = 650;
constexpr int kPanelHeight = 237;
constexpr int kSmallScreenHeight = 750;
constexpr int kSmallWindowHeight = 500;

QString formatElapsed(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QChar(u'0'))
        .arg((s / 60) % 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'));
}

QLabel *hintLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #808080;"));
    return label;
}

} // namespace

StartupPaths StartupPaths::standard()
{
    return {TaskStore::defaultPath(), QDir::currentPath(), QString(), true};
}

TForm2::TForm2(StartupPaths paths, QWidget *parent) : QWidget(parent), paths_(std::move(paths))
{
    setObjectName(QStringLiteral("TForm2"));
    grid_ = std::make_unique<ResultModel>();
    pageControl_ = new QTabWidget(this);
    auto *collectionPage = new QWidget;
    auto *helpPage = new QWidget;
    pageControl_->addTab(collectionPage, QStringLiteral("数据采集"));
    pageControl_->addTab(helpPage, QStringLiteral("使用帮助"));

    MlSkinNCLabel1 = new QLabel(this);
    MlSkinNCLabel1->setStyleSheet(QStringLiteral("font-weight: bold; padding: 2px 4px;"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(MlSkinNCLabel1);
    layout->addWidget(pageControl_);

    buildCollectionPage(collectionPage);
    buildHelpPage(helpPage);
    resize(kClientWidth, kClientHeight);

    connect(&status_, &StatusBoard::statusChanged, statusLabel, &QLabel::setText);
    connect(&status_, &StatusBoard::status2Changed, statusLabel2, &QLabel::setText);
    progressTimer_.setInterval(1000);
    connect(&progressTimer_, &QTimer::timeout, this, &TForm2::updateProgress);
}

TForm2::~TForm2()
{
    controller_.reset();
    intake_.reset(); // commits what is pending before the writer goes
}

void TForm2::buildCollectionPage(QWidget *page)
{
    StringGrid1 = new QTableView(page);
    StringGrid1->setModel(grid_.get());
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(22);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->setWordWrap(false);

    auto *panel = new QWidget(page);
    panel->setFixedHeight(kPanelHeight);

    // The source buttons sit at fixed left edges, as the editions move them.
    auto *sourceRow = new QWidget(panel);
    sourceRow->setFixedHeight(26);
    for (int s = 1; s <= kSourceCount; ++s) {
        auto *button = new QRadioButton(sourceCaption(s, QStringLiteral("quarnet")), sourceRow);
        sourceButtons[size_t(s - 1)] = button;
    }
    sourceButtons[0]->setObjectName(QStringLiteral("GaodeRadioBtn"));
    sourceButtons[1]->setObjectName(QStringLiteral("RadioBtn360"));
    sourceButtons[2]->setObjectName(QStringLiteral("BaiduRadioBtn"));
    sourceButtons[3]->setObjectName(QStringLiteral("SogouRadioBtn"));
    sourceButtons[4]->setObjectName(QStringLiteral("TengxunRadioBtn"));
    sourceButtons[5]->setObjectName(QStringLiteral("TubaRadioBtn"));
    sourceButtons[6]->setObjectName(QStringLiteral("TianRadioBtn"));
    sourceButtons[0]->setChecked(true);
    placeSourceButtons(false);

    cityMemo = new QPlainTextEdit(panel);
    keywordMemo = new QPlainTextEdit(panel);
    MlSkinLabel21 = new QLabel(QStringLiteral("<a href=\"#\">选择城市</a>"), panel);
    MlSkinLabel21->setCursor(Qt::PointingHandCursor);
    connect(MlSkinLabel21, &QLabel::linkActivated, this, [this] { MlSkinLabel21Click(); });

    excludeEdit = new QLineEdit(panel);
    excludeEditAddr = new QLineEdit(panel);
    CheckBox1 = new QCheckBox(QStringLiteral("不要座机 "), panel);
    CheckBox2 = new QCheckBox(QStringLiteral("不要没有联系方式的数据"), panel);
    CheckBox2->setChecked(true);
    CheckBox3 = new QCheckBox(QStringLiteral("采集到县级"), panel);
    CheckBox3->setChecked(true);

    caiji = new QPushButton(QStringLiteral("开始采集"), panel);
    stopBtn = new QPushButton(QStringLiteral("停止采集"), panel);
    stopBtn->setEnabled(false);
    ToExportBtn = new QPushButton(QStringLiteral("导出数据"), panel);
    SettingsBtn = new QPushButton(QStringLiteral("参数设置"), panel);
    clearBtn = new QPushButton(QStringLiteral("清空数据"), panel);
    for (QPushButton *b : {caiji, stopBtn, ToExportBtn, SettingsBtn, clearBtn})
        b->setMinimumHeight(30);

    dataCountLabel = new QLabel(QStringLiteral("0"), panel);
    dataCountLabel->setStyleSheet(QStringLiteral("font-size: 22pt; color: #C00000;"));
    statusLabel = new QLabel(QStringLiteral(" "), panel);
    statusLabel2 = new QLabel(QStringLiteral(" "), panel);
    statusLabel2->setStyleSheet(QStringLiteral("color: #A05000;"));
    progressLabel = new QLabel(panel);
    progressLabel->setStyleSheet(QStringLiteral("color: #404040;"));
    for (QLabel *l : {statusLabel, statusLabel2, progressLabel})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *cityHeader = new QHBoxLayout;
    cityHeader->addWidget(new QLabel(QStringLiteral("选择或输入城市"), panel));
    cityHeader->addWidget(hintLabel(QStringLiteral("(一行一个)"), panel));
    cityHeader->addStretch();
    cityHeader->addWidget(MlSkinLabel21);
    auto *cityColumn = new QVBoxLayout;
    cityColumn->addLayout(cityHeader);
    cityColumn->addWidget(cityMemo);

    auto *keywordHeader = new QHBoxLayout;
    keywordHeader->addWidget(new QLabel(QStringLiteral("输入行业关键词，如：餐饮"), panel));
    keywordHeader->addWidget(hintLabel(QStringLiteral("(一行一个)"), panel));
    keywordHeader->addStretch();
    auto *keywordColumn = new QVBoxLayout;
    keywordColumn->addLayout(keywordHeader);
    keywordColumn->addWidget(keywordMemo);

    auto *filterColumn = new QVBoxLayout;
    filterColumn->addWidget(new QLabel(QStringLiteral("标题排除的词，多个词的用空格分开"), panel));
    filterColumn->addWidget(excludeEdit);
    filterColumn->addWidget(new QLabel(QStringLiteral("地址排除的词，多个词的用空格分开"), panel));
    filterColumn->addWidget(excludeEditAddr);
    filterColumn->addWidget(CheckBox1);
    filterColumn->addWidget(CheckBox2);
    filterColumn->addWidget(CheckBox3);
    filterColumn->addStretch();

    auto *buttons = new QGridLayout;
    buttons->addWidget(caiji, 0, 0);
    buttons->addWidget(stopBtn, 0, 1);
    buttons->addWidget(ToExportBtn, 1, 0);
    buttons->addWidget(SettingsBtn, 1, 1);
    buttons->addWidget(clearBtn, 2, 0);
    auto *counter = new QHBoxLayout;
    counter->addWidget(new QLabel(QStringLiteral("成功采集条数："), panel));
    counter->addWidget(dataCountLabel);
    counter->addStretch();
    auto *actionColumn = new QVBoxLayout;
    actionColumn->addLayout(buttons);
    actionColumn->addLayout(counter);
    actionColumn->addStretch();

    auto *columns = new QHBoxLayout;
    columns->addLayout(cityColumn, 3);
    columns->addLayout(keywordColumn, 3);
    columns->addLayout(filterColumn, 3);
    columns->addLayout(actionColumn, 3);

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 2, 4, 2);
    panelLayout->setSpacing(3);
    panelLayout->addWidget(sourceRow);
    panelLayout->addLayout(columns, 1);
    panelLayout->addWidget(statusLabel);
    panelLayout->addWidget(statusLabel2);
    panelLayout->addWidget(progressLabel);

    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    pageLayout->addWidget(StringGrid1, 1);
    pageLayout->addWidget(panel);

    connect(caiji, &QPushButton::clicked, this, [this] { caijiClick(); });
    connect(stopBtn, &QPushButton::clicked, this, [this] { stopBtnClick(); });
    connect(clearBtn, &QPushButton::clicked, this, [this] { clearBtnClick(); });
    connect(SettingsBtn, &QPushButton::clicked, this, [this] { SettingsBtnClick(); });
    connect(ToExportBtn, &QPushButton::clicked, this, [this] { ToExportBtnClick(); });
}

void TForm2::buildHelpPage(QWidget *page)
{
    const char *texts[6] = {"1.采集城市的指定",
                            "建议选择城市而不是手动输入城市。不能只输入省份，要指定到城市，不然采集"
                            "不到数据。腾讯和高德地图建议只输入城市名如 广州市",
                            "2.这个数据精不精准？",
                            "软件实时采集最新的数据，精准度在8成以上，大量用户证明数据好用。",
                            "3.采集完一个地图切换到另外一个，数据是否去重？",
                            "软件内的数据不会重复，去重算法有两种，用户可以在参数设置里边设置。"};
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 16, 24, 16);
    for (int i = 0; i < 6; ++i) {
        auto *label = new QLabel(QString::fromUtf8(texts[i]), page);
        label->setWordWrap(true);
        if (i % 2 == 0)
            label->setStyleSheet(QStringLiteral("font-weight: bold; margin-top: 12px;"));
        helpLabels[size_t(i)] = label;
        layout->addWidget(label);
    }
    layout->addStretch();
}

void TForm2::placeSourceButtons(bool numbered)
{
    // Left edges by source number - 1; the numbered editions reorder them.
    static constexpr int standard[kSourceCount] = {8, 88, 168, 248, 328, 408, 488};
    static constexpr int reordered[kSourceCount] = {8, 248, 168, 328, -1, 408, 88};
    for (int i = 0; i < kSourceCount; ++i) {
        QRadioButton *button = sourceButtons[size_t(i)];
        const int left = numbered ? reordered[i] : standard[i];
        const int width = (numbered && i + 1 == kSourceMapbar) ? 100 : 80;
        if (left >= 0)
            button->setGeometry(left, 2, width, 22);
    }
}

bool TForm2::FormCreate()
{
    const int screenHeight =
        screenHeightForTests_ > 0
            ? screenHeightForTests_
            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().height()
                                                : kClientHeight + 200);
    if (screenHeight < kSmallScreenHeight)
        resize(width(), kSmallWindowHeight);

    MlSkinNCLabel1->setText(QString::fromLatin1(kProductName) + QStringLiteral(" V") +
                            programVersion());
    setWindowTitle(MlSkinNCLabel1->text());
    InitDataTable();
    cityMemo->clear();
    keywordMemo->clear();

    if (paths_.dataFolder.isEmpty())
        paths_.dataFolder = torvane::dataFolder();
    const QString divisionFile = QDir(paths_.dataFolder).filePath(kDivisionFileName);
    if (!QFileInfo::exists(divisionFile))
        extractResourceToFile(QStringLiteral("cityarea"), QStringLiteral("prd"), divisionFile);

    applyEdition();

    dbconn_ = std::make_unique<TaskStore>(paths_.dbPath);
    dbconn_->createTables();
    if (paths_.checkStoreInWorkingDirectory &&
        !QFileInfo::exists(QDir(paths_.workingDirectory).filePath(QStringLiteral("ziv.db")))) {
        showNotice(this, QStringLiteral("不要在压缩包里运行，请正确解压软件到文件夹"));
        return false;
    }
    libsFolder_ = QStringLiteral("libs");

    settings_ = std::make_unique<AppSettings>(paths_.workingDirectory);
    runLog_ = std::make_unique<RunLog>(paths_.dataFolder);
    writer_ = std::make_unique<RecordWriter>(paths_.dbPath);
    dbconn_->setBeforeWrite([this] { writer_->flush(); });
    intake_ = std::make_unique<RecordIntake>(state_, *this, *grid_, status_, clock_, writer_.get());
    intake_->setLog([this](const QString &line) { log(line); });
    connect(intake_.get(), &RecordIntake::successCountChanged, this,
            [this](qint64 count) { dataCountLabel->setText(QString::number(count)); });
    connect(intake_.get(), &RecordIntake::storeFailed, this, &TForm2::reportTickError);

    const qint64 kept = intake_->loadKeptRecords();
    if (kept > 0)
        status_.setStatus2(QStringLiteral("已保留上次采集的 %1 条数据：“导出数据”可以导出，"
                                          "“清空数据”可以删除。")
                               .arg(kept));
    return true;
}

void TForm2::attachWindows(Lane &laneA, Lane &laneB, TForm3 *cityDialog, TForm5 *settingsDialog,
                           QWidget *exportDialog)
{
    cityDialog_ = cityDialog;
    settingsDialog_ = settingsDialog;
    exportDialog_ = exportDialog;
    controller_ = std::make_unique<RunController>(
        state_, *dbconn_, *intake_, status_, *this, laneA, laneB, *settings_, clock_,
        QDir(paths_.dataFolder).filePath(kDivisionFileName));
    controller_->setLog([this](const QString &line) { log(line); });
    connect(controller_.get(), &RunController::runningChanged, this, &TForm2::updateRunControls);
    connect(controller_.get(), &RunController::progressChanged, this, &TForm2::updateProgress);
    connect(controller_.get(), &RunController::tickFailed, this, &TForm2::reportTickError);
    if (cityDialog_)
        cityDialog_->setErrorHandler([this](const QString &m) { showNotice(this, m); });
    if (settingsDialog_)
        settingsDialog_->setErrorHandler([this](const QString &m) { showNotice(this, m); });
}

void TForm2::registerDriver(int source, SourceDriver *driver)
{
    controller_->registerDriver(source, driver);
}

SourceContext TForm2::sourceContext()
{
    SourceContext context;
    context.state = &state_;
    context.controller = controller_.get();
    context.intake = intake_.get();
    context.settings = settings_.get();
    context.tencentKey = [this] {
        return settingsDialog_ ? settingsDialog_->trimmedKeyText() : QString();
    };
    return context;
}

void TForm2::InitDataTable()
{
    grid_->applyEdition(editionTag());
    for (int c = 0; c < ResultModel::kColumns; ++c) {
        const int w = grid_->columnWidth(c);
        StringGrid1->setColumnHidden(c, w == 0);
        if (w > 0)
            StringGrid1->setColumnWidth(c, w);
    }
    StringGrid1->clearSelection();
    StringGrid1->setCurrentIndex({});
}

void TForm2::applyEdition()
{
    const QString edition = editionTag();
    for (int s = 1; s <= kSourceCount; ++s)
        sourceButtons[size_t(s - 1)]->setText(sourceCaption(s, edition));
    const bool numbered = isNumberedEditionTag(edition);
    sourceButtons[kSourceTencent - 1]->setVisible(!numbered);
    placeSourceButtons(numbered);
    if (edition == QLatin1String("pellora")) {
        helpLabels[1]->setText(
            QStringLiteral("建议选择城市而不是手动输入城市。不能只输入省份，要指定到城市，不然采集"
                           "不到数据。数据源A和数据源E建议只输入城市名如 广州市"));
        helpLabels[4]->setText(QStringLiteral("3.采集完一个数据源切换到另外一个，数据是否去重？"));
    }
}

void TForm2::log(const QString &line)
{
    if (runLog_)
        runLog_->log(line);
}

void TForm2::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        showNotice(this, QString::fromStdString(e.what()));
    }
}

void TForm2::reportTickError(const QString &message)
{
    MessageBoxes::showNonBlocking(this, QStringLiteral("提示"), message);
}

void TForm2::caijiClick()
{
    guarded([this] {
        if (controller_)
            controller_->caijiClick();
    });
}

void TForm2::stopBtnClick()
{
    guarded([this] {
        if (controller_)
            controller_->stopBtnClick();
    });
}

void TForm2::clearBtnClick()
{
    guarded([this] {
        if (controller_ && controller_->isRunning()) {
            showNotice(this, QStringLiteral("采集中不能清空"));
            return;
        }
        intake_->clearAll();
        StringGrid1->viewport()->update();
        status_.setStatus(QStringLiteral("  "));
        status_.setStatus2(QStringLiteral("  "));
        dbconn_->clearAll();
    });
}

void TForm2::SettingsBtnClick()
{
    guarded([this] {
        if (!settingsDialog_)
            return;
        if (settingsDialog_->keyText().isEmpty())
            settingsDialog_->setKeyText(settings_->defaultTencentKey());
        settingsDialog_->show();
        settingsDialog_->raise();
    });
}

void TForm2::ToExportBtnClick()
{
    guarded([this] {
        if (controller_ && controller_->isRunning()) {
            showNotice(this, QStringLiteral("正在采集不能导出数据！"));
            return;
        }
        if (exportDialog_) {
            exportDialog_->show();
            exportDialog_->raise();
        }
    });
}

void TForm2::MlSkinLabel21Click()
{
    guarded([this] {
        if (cityDialog_) {
            cityDialog_->show();
            cityDialog_->raise();
        }
    });
}

RunForm TForm2::readForm() const
{
    RunForm form;
    form.cityText = cityMemo->toPlainText();
    form.keywordText = keywordMemo->toPlainText();
    form.titleExcludeText = excludeEdit->text();
    form.addressExcludeText = excludeEditAddr->text();
    form.countyLevel = CheckBox3->isChecked();
    for (int s = 1; s <= kSourceCount; ++s) {
        if (sourceButtons[size_t(s - 1)]->isChecked()) {
            form.source = s;
            break;
        }
    }
    return form;
}

QStringList TForm2::selectedCities(bool withProvince)
{
    return cityDialog_ ? cityDialog_->getSelectedCity(withProvince) : QStringList();
}

QString TForm2::tencentKeyText() const
{
    return settingsDialog_ ? settingsDialog_->keyText() : QString();
}

void TForm2::setTencentKeyText(const QString &key)
{
    if (settingsDialog_)
        settingsDialog_->setKeyText(key);
}

void TForm2::showSettingsDialog()
{
    if (settingsDialog_) {
        settingsDialog_->show();
        settingsDialog_->raise();
    }
}

void TForm2::showMessage(const QString &message)
{
    showNotice(this, message);
}

bool TForm2::rejectWithoutContact() const
{
    return CheckBox2->isChecked();
}

bool TForm2::rejectLandlineOnly() const
{
    return CheckBox1->isChecked();
}

bool TForm2::dedupByPhone() const
{
    return settingsDialog_ && settingsDialog_->phoneDedup();
}

void TForm2::updateRunControls(bool running)
{
    caiji->setText(controller_->startCaption());
    caiji->setEnabled(!running);
    stopBtn->setEnabled(running);
    if (running)
        progressTimer_.start();
    else
        progressTimer_.stop();
    updateProgress();
}

void TForm2::updateProgress()
{
    if (!controller_ || controller_->tasksTotal() == 0)
        return;
    QString text = QStringLiteral("任务：%1/%2　　已采集：%3 条　　用时：%4")
                       .arg(controller_->tasksStarted())
                       .arg(controller_->tasksTotal())
                       .arg(intake_->successCount())
                       .arg(formatElapsed(controller_->elapsedMs()));
    if (controller_->problemCount() > 0)
        text += QStringLiteral("　　服务出错 %1 次，最近一次：%2")
                    .arg(controller_->problemCount())
                    .arg(controller_->lastProblem());
    progressLabel->setText(text);
}

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // FormShow: only the edition that updates itself looks for a newer version.
    if (updateWindow_)
        startUpdateCheck(this, updateWindow_, paths_.workingDirectory);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    if (intake_) {
        try {
            intake_->flush();
        } catch (const std::exception &e) {
            showNotice(this, QString::fromStdString(e.what()));
        }
    }
    if (runLog_)
        runLog_->flush();
    event->accept();
    QCoreApplication::quit();
}

} // namespace torvane
