// The main window.
#include "ui/MainWindow.h"

#include "collection/ResultModel.h"
#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "common/Text.h"
#include "session/CollectionSession.h"
#include "sources/SourceTable.h"
#include "ui/BrowserWindow.h"
#include "ui/CityDialog.h"
#include "ui/MapPage.h"
#include "ui/MergedPage.h"
#include "ui/MessageBoxes.h"
#include "ui/RunReportPage.h"
#include "ui/SettingsDialog.h"
#include "ui/SharedQueuePage.h"
#include "ui/UpdateCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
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

// Shows the collection session and steers it: its pages display the session's results, report and
// progress, and its buttons start, pause, stop, clear and export. runRequest gathers the widgets
// into a request and showRequest puts one back, which is how an interrupted run returns to the
// screen. The session answers through signals, and those handlers, not the button handlers, switch
// the run controls. The constructor builds and connects the pages, prepare opens the store, and
// setDialogs hands over the dialogs, which may be missing until then. Most button handlers run
// inside guarded, which turns an exception into a message.
constexpr int kClientWidth = 1095;
constexpr int kClientHeight = 650;
constexpr int kPanelHeight = 237;
// Below this screen height prepare shrinks the window to the height on the next line, keeping its
// width.
constexpr int kSmallScreenHeight = 750;
constexpr int kSmallWindowHeight = 500;

QLabel *hintLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #808080;"));
    return label;
}

} // namespace

// The session is held by reference and its signals are connected here, so it has to outlive the
// window.
MainWindow::MainWindow(CollectionSession &session, QWidget *parent)
    : QWidget(parent), session_(session)
{
    setObjectName(QStringLiteral("mainWindow"));
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));
    // Made without a parent: addTab below gives the pages to the tab widget, which owns them from
    // then on.
    auto *collectionPage = new QWidget;
    auto *helpPage = new QWidget;
    reportPage_ = new RunReportPage;
    mergedPage_ = new MergedPage(session_);
    mergedPage_->setObjectName(QStringLiteral("mergedPage"));
    mapPage_ = new MapPage(session_);
    sharedPage_ = new SharedQueuePage(session_);
    // The worker takes tasks of the maps the window has chosen.
    sharedPage_->setSourcesChooser([this] { return runRequest().sources; });
    pages_->addTab(collectionPage, QStringLiteral("数据采集"));
    pages_->addTab(helpPage, QStringLiteral("使用帮助"));
    pages_->addTab(reportPage_, QStringLiteral("采集报告"));
    pages_->addTab(mergedPage_, QStringLiteral("合并结果"));
    pages_->addTab(mapPage_, QStringLiteral("地图"));
    pages_->addTab(sharedPage_, QStringLiteral("共享任务"));
    // Connected after the tabs are added, because adding the first one also changes the current
    // page, and the refresh would then run on a half-built window.
    connect(pages_, &QTabWidget::currentChanged, this, [this] {
        refreshReport();
        if (pages_->currentWidget() == mergedPage_)
            mergedPage_->refresh();
    });

    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setStyleSheet(QStringLiteral("font-weight: bold; padding: 2px 4px;"));
    // The store's problem, when there is one: what is wrong, what to do, and a button for it.
    storeBar_ = new QFrame(this);
    storeBar_->setObjectName(QStringLiteral("storeBar"));
    storeBar_->setStyleSheet(QStringLiteral(
        "#storeBar { background: #FFF4CE; border: 1px solid #E0B040; border-radius: 3px; }"));
    storeBarText_ = new QLabel(storeBar_);
    storeBarText_->setObjectName(QStringLiteral("storeBarText"));
    storeBarText_->setWordWrap(true);
    storeBarText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    storeBarButton_ = new QPushButton(storeBar_);
    storeBarButton_->setObjectName(QStringLiteral("storeBarButton"));
    auto *barLayout = new QHBoxLayout(storeBar_);
    barLayout->setContentsMargins(8, 6, 8, 6);
    barLayout->addWidget(storeBarText_, 1);
    barLayout->addWidget(storeBarButton_);
    // Stays hidden until showStoreProblem finds something to report.
    storeBar_->setVisible(false);
    connect(storeBarButton_, &QPushButton::clicked, this, [this] { resolveStoreProblem(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(titleLabel_);
    layout->addWidget(storeBar_);
    layout->addWidget(pages_);

    // Must come before the connections below: they use the count label and the filter boxes it
    // creates, and find the two status labels by object name.
    buildCollectionPage(collectionPage);
    buildHelpPage(helpPage);
    resize(kClientWidth, kClientHeight);

    // findChild searches the whole tree below the window. Renaming either label in
    // buildCollectionPage therefore breaks these lines at run time, not at compile time.
    auto *statusLabel = findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *detailLabel = findChild<QLabel *>(QStringLiteral("detailLabel"));
    connect(&session_.status(), &StatusBoard::statusChanged, statusLabel, &QLabel::setText);
    connect(&session_.status(), &StatusBoard::detailChanged, detailLabel, &QLabel::setText);
    connect(&session_, &CollectionSession::acceptedCountChanged, this,
            [this](qint64 count) { acceptedCountLabel_->setText(QString::number(count)); });
    // The session's signals are the only path by which the run controls change state. A button
    // handler calls the session and leaves the widgets to these slots.
    connect(&session_, &CollectionSession::problem, this, &MainWindow::showProblem);
    connect(&session_, &CollectionSession::runningChanged, this, &MainWindow::showRunning);
    connect(&session_, &CollectionSession::progressChanged, this, &MainWindow::showProgress);
    // Once a second, for figures that move without a signal, such as the elapsed time. showRunning
    // starts and stops the timer with the run.
    progressTimer_.setInterval(1000);
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        showProgress();
        refreshReport();
    });
    // The filters take effect at once, during a run too.
    for (QCheckBox *box : {noLandlineBox_, requireContactBox_})
        connect(box, &QCheckBox::toggled, this, [this] { session_.setFilters(recordFilters()); });
}

MainWindow::~MainWindow() = default;

// Builds the table and the control panel under it, then connects the buttons. Widgets needed later
// become members; the others live on through their parent and are reached by object name, if at
// all.
void MainWindow::buildCollectionPage(QWidget *page)
{
    resultTable_ = new QTableView(page);
    resultTable_->setObjectName(QStringLiteral("resultTable"));
    // The model belongs to the session; a view does not take ownership of the model it is given.
    resultTable_->setModel(&session_.resultModel());
    resultTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    resultTable_->setSelectionBehavior(QAbstractItemView::SelectItems);
    resultTable_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    resultTable_->verticalHeader()->setVisible(false);
    resultTable_->verticalHeader()->setDefaultSectionSize(22);
    resultTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    resultTable_->setWordWrap(false);

    auto *panel = new QWidget(page);
    // The fixed panel leaves all extra height of the window to the table, which has the only
    // stretch in the page layout.
    panel->setFixedHeight(kPanelHeight);

    // The source buttons sit at fixed left edges, as the editions move them.
    auto *sourceRow = new QWidget(panel);
    sourceRow->setFixedHeight(26);
    // One button a source, in table order. The index of a button in sourceButtons_ is the index of
    // its source in sourceTable(), and placeSourceButtons, applyEdition, runRequest and
    // showRequest all rely on that.
    for (const SourceProfile &source : sourceTable()) {
        // The captions of a default edition, to begin with; applyEdition sets the real ones during
        // prepare.
        auto *button = new QRadioButton(sourceCaption(source, EditionTraits{}), sourceRow);
        button->setObjectName(QStringLiteral("sourceButton_") + QLatin1String(source.name));
        sourceButtons_.push_back(button);
    }
    // Needs at least one source in the table: front() of an empty container is undefined.
    sourceButtons_.front()->setChecked(true);
    multiSourceBox_ = new QCheckBox(QStringLiteral("多个地图一起采集"), sourceRow);
    multiSourceBox_->setObjectName(QStringLiteral("multiSourceBox"));
    connect(multiSourceBox_, &QCheckBox::toggled, this, [this](bool on) { setMultiSource(on); });
    // Also moves multiSourceBox_, so it can run only once that box exists. sourceRow has no
    // layout, so without this call its buttons would all lie on top of each other.
    placeSourceButtons(false);

    cityEdit_ = new QPlainTextEdit(panel);
    cityEdit_->setObjectName(QStringLiteral("cityEdit"));
    keywordEdit_ = new QPlainTextEdit(panel);
    keywordEdit_->setObjectName(QStringLiteral("keywordEdit"));
    // The target "#" leads nowhere: it only makes the text a link, so that a click emits
    // linkActivated.
    auto *chooseCities = new QLabel(QStringLiteral("<a href=\"#\">选择城市</a>"), panel);
    chooseCities->setObjectName(QStringLiteral("chooseCitiesLink"));
    chooseCities->setCursor(Qt::PointingHandCursor);
    connect(chooseCities, &QLabel::linkActivated, this, [this] { openCityDialog(); });

    excludedTitleEdit_ = new QLineEdit(panel);
    excludedTitleEdit_->setObjectName(QStringLiteral("excludedTitleEdit"));
    excludedAddressEdit_ = new QLineEdit(panel);
    excludedAddressEdit_->setObjectName(QStringLiteral("excludedAddressEdit"));
    noLandlineBox_ = new QCheckBox(QStringLiteral("不要座机 "), panel);
    noLandlineBox_->setObjectName(QStringLiteral("noLandlineBox"));
    requireContactBox_ = new QCheckBox(QStringLiteral("不要没有联系方式的数据"), panel);
    requireContactBox_->setObjectName(QStringLiteral("requireContactBox"));
    requireContactBox_->setChecked(true);
    countyLevelBox_ = new QCheckBox(QStringLiteral("采集到县级"), panel);
    countyLevelBox_->setObjectName(QStringLiteral("countyLevelBox"));
    countyLevelBox_->setChecked(true);

    startButton_ = new QPushButton(QStringLiteral("开始采集"), panel);
    startButton_->setObjectName(QStringLiteral("startButton"));
    stopButton_ = new QPushButton(QStringLiteral("停止采集"), panel);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    // Stop, pause and the browser button start disabled, as there is no run yet; showRunning
    // enables them.
    stopButton_->setEnabled(false);
    pauseButton_ = new QPushButton(QStringLiteral("暂停采集"), panel);
    pauseButton_->setObjectName(QStringLiteral("pauseButton"));
    pauseButton_->setEnabled(false);
    browserButton_ = new QPushButton(QStringLiteral("显示浏览器"), panel);
    browserButton_->setObjectName(QStringLiteral("browserButton"));
    browserButton_->setEnabled(false);
    auto *exportButton = new QPushButton(QStringLiteral("导出数据"), panel);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    auto *settingsButton = new QPushButton(QStringLiteral("参数设置"), panel);
    settingsButton->setObjectName(QStringLiteral("settingsButton"));
    auto *clearButton = new QPushButton(QStringLiteral("清空数据"), panel);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    for (QPushButton *b : {startButton_, stopButton_, pauseButton_, browserButton_, exportButton,
                           settingsButton, clearButton})
        b->setMinimumHeight(30);

    acceptedCountLabel_ = new QLabel(QStringLiteral("0"), panel);
    acceptedCountLabel_->setObjectName(QStringLiteral("acceptedCountLabel"));
    acceptedCountLabel_->setStyleSheet(QStringLiteral("font-size: 22pt; color: #C00000;"));
    auto *statusLabel = new QLabel(QStringLiteral(" "), panel);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    auto *detailLabel = new QLabel(QStringLiteral(" "), panel);
    detailLabel->setObjectName(QStringLiteral("detailLabel"));
    detailLabel->setStyleSheet(QStringLiteral("color: #A05000;"));
    progressLabel_ = new QLabel(panel);
    progressLabel_->setObjectName(QStringLiteral("progressLabel"));
    progressLabel_->setStyleSheet(QStringLiteral("color: #404040;"));
    for (QLabel *l : {statusLabel, detailLabel, progressLabel_})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *cityHeader = new QHBoxLayout;
    cityHeader->addWidget(new QLabel(QStringLiteral("选择或输入城市"), panel));
    cityHeader->addWidget(hintLabel(QStringLiteral("(一行一个)"), panel));
    cityHeader->addStretch();
    cityHeader->addWidget(chooseCities);
    auto *cityColumn = new QVBoxLayout;
    cityColumn->addLayout(cityHeader);
    cityColumn->addWidget(cityEdit_);
    tickedCitiesLabel_ = new QLabel(panel);
    tickedCitiesLabel_->setObjectName(QStringLiteral("tickedCitiesLabel"));
    tickedCitiesLabel_->setWordWrap(true);
    // Appears only when cities are ticked in the city dialog; showTickedCities sets its text and
    // its visibility.
    tickedCitiesLabel_->hide();
    cityColumn->addWidget(tickedCitiesLabel_);

    auto *keywordHeader = new QHBoxLayout;
    keywordHeader->addWidget(new QLabel(QStringLiteral("输入行业关键词，如：餐饮"), panel));
    keywordHeader->addWidget(hintLabel(QStringLiteral("(一行一个)"), panel));
    keywordHeader->addStretch();
    auto *keywordColumn = new QVBoxLayout;
    keywordColumn->addLayout(keywordHeader);
    keywordColumn->addWidget(keywordEdit_);

    auto *filterColumn = new QVBoxLayout;
    filterColumn->addWidget(new QLabel(QStringLiteral("标题排除的词，多个词的用空格分开"), panel));
    filterColumn->addWidget(excludedTitleEdit_);
    filterColumn->addWidget(new QLabel(QStringLiteral("地址排除的词，多个词的用空格分开"), panel));
    filterColumn->addWidget(excludedAddressEdit_);
    filterColumn->addWidget(noLandlineBox_);
    filterColumn->addWidget(requireContactBox_);
    filterColumn->addWidget(countyLevelBox_);
    filterColumn->addStretch();

    auto *buttons = new QGridLayout;
    buttons->addWidget(startButton_, 0, 0);
    buttons->addWidget(stopButton_, 0, 1);
    buttons->addWidget(exportButton, 1, 0);
    buttons->addWidget(settingsButton, 1, 1);
    buttons->addWidget(clearButton, 2, 0);
    buttons->addWidget(pauseButton_, 2, 1);
    buttons->addWidget(browserButton_, 3, 0);
    auto *counter = new QHBoxLayout;
    counter->addWidget(new QLabel(QStringLiteral("成功采集条数："), panel));
    counter->addWidget(acceptedCountLabel_);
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
    panelLayout->addWidget(detailLabel);
    panelLayout->addWidget(progressLabel_);

    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    pageLayout->addWidget(resultTable_, 1);
    pageLayout->addWidget(panel);

    connect(startButton_, &QPushButton::clicked, this, [this] { startRun(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { stopRun(); });
    connect(pauseButton_, &QPushButton::clicked, this, [this] { togglePause(); });
    connect(browserButton_, &QPushButton::clicked, this, [this] { showBrowser(); });
    // Created before the connections that follow, since it receives verificationRequested
    // directly. The window is its parent and deletes it.
    browserWindow_ = new BrowserWindow(session_, this);
    connect(&session_, &CollectionSession::pausedChanged, this, &MainWindow::showPaused);
    connect(&session_, &CollectionSession::verificationRequested, browserWindow_,
            &BrowserWindow::showVerification);
    connect(clearButton, &QPushButton::clicked, this, [this] { clearRecords(); });
    connect(settingsButton, &QPushButton::clicked, this, [this] { openSettings(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { openExport(); });
}

// The texts alternate: even indexes are bold questions, odd ones their answers. The labels are
// kept in helpLabels_ because applyEdition rewrites two of them by index, so the order here and
// the indexes there must change together.
void MainWindow::buildHelpPage(QWidget *page)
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
        // The names count from 1 while the array counts from 0: helpLabels_[4] is "helpLabel5".
        label->setObjectName(QStringLiteral("helpLabel%1").arg(i + 1));
        label->setWordWrap(true);
        if (i % 2 == 0)
            label->setStyleSheet(QStringLiteral("font-weight: bold; margin-top: 12px;"));
        helpLabels_[size_t(i)] = label;
        layout->addWidget(label);
    }
    layout->addStretch();
}

void MainWindow::placeSourceButtons(bool numbered)
{
    // One slot a source, 80 pixels apart; the numbered editions give each source a slot of
    // its own (or none), and their last slot is wider.
    constexpr int kFirstLeft = 8;
    constexpr int kSlotWidth = 80;
    const std::span<const SourceProfile> sources = sourceTable();
    // The highest slot in use, needed to find the wide button and to place the box behind it. A
    // source without a slot has a negative one and does not raise it.
    int lastSlot = 0;
    for (const SourceProfile &source : sources)
        lastSlot = std::max(lastSlot, source.names.numberedSlot);
    for (size_t i = 0; i < sources.size(); ++i) {
        // The left edge follows from the slot: slot 3 starts at 8 + 3 * 80 = 248.
        const int slot = numbered ? sources[i].names.numberedSlot : int(i);
        // No place is set for such a button; applyEdition hides it.
        if (slot < 0)
            continue;
        const int width = (numbered && slot == lastSlot) ? 100 : kSlotWidth;
        sourceButtons_[i]->setGeometry(kFirstLeft + slot * kSlotWidth, 2, width, 22);
    }
    const int slots = numbered ? lastSlot + 1 : int(sources.size());
    // The box follows 10 pixels behind the last button in both cases. With five slots, numbered,
    // the last button runs from 328 to 428 and the box starts at 8 + 400 + 30 = 438; with five
    // plain sources the last one ends at 408 and the box starts at 418.
    multiSourceBox_->setGeometry(kFirstLeft + slots * kSlotWidth + (numbered ? 30 : 10), 2, 150,
                                 22);
}

void MainWindow::setMultiSource(bool on)
{
    // Unticked, a click picks one source again: the first ticked one stays.
    bool kept = false;
    for (QRadioButton *button : sourceButtons_) {
        // Comes before the unchecking: Qt refuses to uncheck the checked button of an
        // auto-exclusive set. With the first, third and fourth source ticked, the first stays and
        // the other two are cleared.
        button->setAutoExclusive(false);
        if (!on && button->isChecked()) {
            if (kept)
                button->setChecked(false);
            kept = true;
        }
    }
    // Exclusivity returns in a second pass, when at most one button is still checked. If none was
    // ticked, none is ticked afterwards.
    if (!on) {
        for (QRadioButton *button : sourceButtons_)
            button->setAutoExclusive(true);
    }
}

// Sets the window up and opens the store. It returns false, after a message, when the folder
// cannot be used as it is. A store problem other than InUse still returns true: the window then
// opens with the problem bar, where the user can act on it.
bool MainWindow::prepare()
{
    // A height set for tests wins over the real one. With no screen at all the fallback is 650 +
    // 200 = 850, above the small-screen limit, so the window keeps its normal size.
    const int screenHeight =
        screenHeightForTests_ > 0
            ? screenHeightForTests_
            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().height()
                                                : kClientHeight + 200);
    if (screenHeight < kSmallScreenHeight)
        resize(width(), kSmallWindowHeight);

    titleLabel_->setText(QString::fromLatin1(kProductName) + QStringLiteral(" V") +
                         programVersion());
    setWindowTitle(titleLabel_->text());
    showResultColumns();
    cityEdit_->clear();
    keywordEdit_->clear();
    // Has to run before announceInterruptedRun: it decides which source buttons are hidden, and
    // showRequest does not tick a hidden one.
    applyEdition();

    try {
        // open fails in two ways: an exception ends the preparation here, while a problem with the
        // store itself is kept in storeProblem() and looked at next.
        session_.open();
    } catch (const std::exception &e) {
        showNotice(this, QString::fromStdString(e.what()));
        return false;
    }
    // Another program uses the folder: this one ends before it touches the store.
    if (session_.storeProblem().kind == StoreProblem::InUse) {
        showNotice(this, storeProblemText(session_.storeProblem()));
        return false;
    }
    // Before setDialogs there is no settings dialog, so this passes the full-record duplicate
    // check; setDialogs passes the filters again with the dialog's own mode.
    session_.setFilters(recordFilters());
    // Unreadable settings do not end the start: the message does not block, and the window goes
    // on.
    if (const QString problem = session_.settings().readProblem(); !problem.isEmpty())
        showProblem(problem);
    showStoreProblem();
    // With a broken store the steps below are left out: the interrupted run, the report and the
    // test for the store file.
    if (session_.storeProblem())
        return true;
    announceInterruptedRun();
    // Forced, because the report is not the current page at this point and would otherwise be
    // skipped.
    refreshReport(true);
    // A program started from inside an archive finds no store where it keeps it (which need
    // not be the working directory: a launcher may start it from the home folder).
    if (!QFileInfo::exists(session_.paths().storePath)) {
        showNotice(this, QStringLiteral("不要在压缩包里运行，请正确解压软件到文件夹"));
        return false;
    }
    return true;
}

// Any of the three may be null, and each use of them in this class tests for that. The window
// keeps plain pointers and does not delete them. Call it once: a second call would add the
// connections again, and each signal would be handled twice.
void MainWindow::setDialogs(CityDialog *cityDialog, SettingsDialog *settingsDialog,
                            QWidget *exportDialog)
{
    cityDialog_ = cityDialog;
    settingsDialog_ = settingsDialog;
    exportDialog_ = exportDialog;
    if (cityDialog_) {
        cityDialog_->setErrorHandler([this](const QString &m) { showNotice(this, m); });
        // The ticks are read again when the dialog closes, whichever way it is closed.
        connect(cityDialog_, &QDialog::finished, this, &MainWindow::showTickedCities);
    }
    // The interrupted run's ticks, now that there is a dialog to hold them.
    if (cityDialog_ && interrupted_) {
        // Setting the ticks can throw. The ticks are then reported as a problem, and the settings
        // dialog below is still connected.
        try {
            cityDialog_->setTickedCities(interruptedRequest_.tickedCities);
        } catch (const std::exception &e) {
            showProblem(QString::fromStdString(e.what()));
        }
    }
    showTickedCities();
    if (settingsDialog_) {
        settingsDialog_->setErrorHandler([this](const QString &m) { showNotice(this, m); });
        // The dialog's controls are the live settings, unsaved changes included.
        connect(settingsDialog_, &SettingsDialog::dedupModeChanged, this,
                [this] { session_.setFilters(recordFilters()); });
        connect(settingsDialog_, &SettingsDialog::tencentKeyEdited, &session_,
                &CollectionSession::setTencentKey);
        // A run whose keys all rest goes on once keys are saved.
        connect(settingsDialog_, &SettingsDialog::saved, &session_, &CollectionSession::keysAdded);
        connect(settingsDialog_, &SettingsDialog::saved, sharedPage_,
                &SharedQueuePage::readAddress);
        // Repeats what prepare did, now with the duplicate mode the dialog holds.
        session_.setFilters(recordFilters());
    }
}

void MainWindow::showResultColumns()
{
    const ResultModel &grid = session_.resultModel();
    for (int c = 0; c < ResultModel::kColumns; ++c) {
        const int w = grid.columnWidth(c);
        // A width of 0 in the model means that the column is not shown. It is hidden rather than
        // sized to 0, and a column that is shown again gets its width back below.
        resultTable_->setColumnHidden(c, w == 0);
        if (w > 0)
            resultTable_->setColumnWidth(c, w);
    }
    resultTable_->clearSelection();
    // An invalid index leaves no current cell, so no focus frame is drawn; clearing the selection
    // alone would keep it.
    resultTable_->setCurrentIndex({});
}

// Renames, hides and places the source buttons for the running edition. The captions keep the
// table's order whatever slots the buttons move to, so the shared index with sourceTable() still
// holds.
void MainWindow::applyEdition()
{
    const EditionTraits edition = currentEdition();
    const std::span<const SourceProfile> sources = sourceTable();
    const bool numbered = edition.sourceNames == EditionTraits::SourceNames::Numbers;
    for (size_t i = 0; i < sources.size(); ++i) {
        sourceButtons_[i]->setText(sourceCaption(sources[i], edition));
        // Only the numbered editions leave sources out; in the others every source is visible.
        sourceButtons_[i]->setVisible(!numbered || sources[i].names.numberedSlot >= 0);
    }
    placeSourceButtons(numbered);
    if (edition.letterHints) {
        // The indexes are those of the texts array in buildHelpPage: 1 is the first answer, 4 the
        // third question.
        helpLabels_[1]->setText(
            QStringLiteral("建议选择城市而不是手动输入城市。不能只输入省份，要指定到城市，不然采集"
                           "不到数据。数据源A和数据源E建议只输入城市名如 广州市"));
        helpLabels_[4]->setText(QStringLiteral("3.采集完一个数据源切换到另外一个，数据是否去重？"));
    }
}

// An exception must not travel out of a slot into Qt's event loop. This runs the handler at once
// and shows the message of a std::exception; what the handler had already done stays done, and its
// remaining steps are skipped.
void MainWindow::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        showNotice(this, QString::fromStdString(e.what()));
    }
}

// The session's problem signal ends here. The box does not block, so a problem during a run does
// not make the run wait for an answer.
void MainWindow::showProblem(const QString &message)
{
    MessageBoxes::showNonBlocking(this, QStringLiteral("提示"), message);
}

// Brings the bar in line with the session's present state, so it is called again after each
// attempt to mend the store.
void MainWindow::showStoreProblem()
{
    const StoreProblem &problem = session_.storeProblem();
    storeBar_->setVisible(bool(problem));
    if (!problem)
        return;
    storeBarText_->setText(storeProblemText(problem));
    // The caption has to match what resolveStoreProblem does; both ask canReset().
    storeBarButton_->setText(problem.canReset() ? QStringLiteral("新建数据文件")
                                                : QStringLiteral("重试"));
}

void MainWindow::resolveStoreProblem()
{
    // If the reset or the opening throws, showStoreProblem is not reached: the message appears and
    // the bar stays as it was.
    guarded([this] {
        if (session_.storeProblem().canReset())
            session_.resetStore();
        else
            session_.open();
        showStoreProblem();
    });
}

// Reads the boxes and the settings dialog as they are now, saved or not. Without a dialog the
// duplicate check compares full records.
RecordFilters MainWindow::recordFilters() const
{
    RecordFilters filters;
    filters.requireContact = requireContactBox_->isChecked();
    filters.noLandline = noLandlineBox_->isChecked();
    filters.dedup = settingsDialog_ ? settingsDialog_->dedupMode() : DedupMode::FullRecord;
    return filters;
}

// Takes the inputs as they stand, without checking them: the source list or the texts may be
// empty, and the session decides what to do with that. The shared task page uses it too, for the
// sources alone.
RunRequest MainWindow::runRequest() const
{
    RunRequest request;
    const std::span<const SourceProfile> sources = sourceTable();
    for (size_t i = 0; i < sources.size(); ++i) {
        // isHidden and not !isVisible: a button on a tab that is not in front is not visible
        // either, while isHidden is true only for one hidden on purpose, as applyEdition does.
        if (sourceButtons_[i]->isChecked() && !sourceButtons_[i]->isHidden())
            request.sources.append(sources[i].number);
    }
    request.cityText = cityEdit_->toPlainText();
    if (cityDialog_)
        request.tickedCities = cityDialog_->tickedCities();
    request.keywordText = keywordEdit_->toPlainText();
    request.excludedTitleWords = excludedTitleEdit_->text();
    request.excludedAddressWords = excludedAddressEdit_->text();
    request.countyLevel = countyLevelBox_->isChecked();
    request.filters = recordFilters();
    if (settingsDialog_)
        request.tencentKey = settingsDialog_->keyText();
    return request;
}

// Compares the inputs with those of the interrupted run, asks whether to continue if they match,
// starts or resumes, and then handles the outcome. The start button itself is switched by
// runningChanged, not here.
void MainWindow::startRun()
{
    guarded([this] {
        const RunRequest request = runRequest();
        // The inputs of the interrupted run: asked once whether to go on from where it was.
        bool resume = false;
        // Any changed input means a new run, so there is nothing to ask. The tasks left would not
        // fit the new inputs.
        if (interrupted_ && !session_.isRunning() && sameRunInputs(request, interruptedRequest_)) {
            const int choice = MessageBoxes::choose(
                this, QStringLiteral("提示"),
                QStringLiteral("这些城市和关键词的采集上次没有完成，还剩 %1 个任务。\n"
                               "要继续剩下的任务，还是从第一个任务重新开始？")
                    .arg(interrupted_->tasksLeft),
                {QStringLiteral("继续剩下的任务"), QStringLiteral("从头开始")});
            // A negative choice is a box closed without an answer: neither kind of run is started.
            if (choice < 0)
                return;
            resume = choice == 0;
        }
        // Resuming takes only the key from the window, as the key may have been replaced since;
        // the other inputs come from the stored run.
        const StartResult result =
            resume ? session_.resume(request.tencentKey) : session_.start(request);
        if (result.started()) {
            // A continued run goes on with its own filters: the boxes show them.
            if (resume)
                showRequest(interruptedRequest_);
            // Forgotten only after a start that worked. When the start is refused or lacks a key,
            // the next press of the button can still offer to continue.
            interrupted_.reset();
        }
        // The settings dialog shows the key the run uses.
        if (settingsDialog_ && !result.completedTencentKey.isEmpty() &&
            result.completedTencentKey != settingsDialog_->trimmedKeyText())
            settingsDialog_->setKeyText(result.completedTencentKey);
        switch (result.outcome) {
        case StartResult::Started:
        case StartResult::AlreadyRunning: break;
        case StartResult::Refused: showNotice(this, result.message); break;
        // The dialog is where the key is entered; the user then presses start again.
        case StartResult::NeedsTencentKey: openSettings(); break;
        }
    });
}

// Loads the unfinished run from the session. interruptedRequest_ holds a meaningful value only
// while interrupted_ is set, so test interrupted_ before reading it.
bool MainWindow::takeInterruptedRun()
{
    interrupted_ = session_.interruptedRun();
    if (!interrupted_)
        return false;
    const std::optional<RunRequest> request = runRequestFromJson(interrupted_->request);
    // A stored request that cannot be parsed, or a source this program does not know, counts as no
    // interrupted run: it could be neither shown nor continued.
    if (!request || !findSource(interrupted_->source)) {
        interrupted_.reset();
        return false;
    }
    interruptedRequest_ = *request;
    return true;
}

// Puts the interrupted run's inputs back into the widgets and tells of it in the status line. With
// the inputs unchanged, pressing start finds them equal and asks the question; nothing is started
// here.
void MainWindow::announceInterruptedRun()
{
    if (!takeInterruptedRun())
        return;
    QStringList labels;
    for (const int number : std::as_const(interruptedRequest_.sources)) {
        // A source number that is no longer known is left out of the list of names.
        if (const SourceProfile *source = findSource(number))
            labels.append(sourceLabel(*source, currentEdition()));
    }
    showRequest(interruptedRequest_);
    // The arg call with two strings fills %1 and %2 in one pass, so a percent sign in a source
    // name is not taken for a place to fill; the number then goes into %3.
    session_.status().setStatus(
        QStringLiteral("上次的采集没有完成：%1，%2 开始，还剩 %3 个任务。按“开始采集”可以继续。")
            .arg(labels.join(u'、'),
                 interrupted_->startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
            .arg(interrupted_->tasksLeft));
}

// The reverse of runRequest, except for the key, which it leaves alone. Changing the filter boxes
// emits toggled, so the session receives the new filters along the way.
void MainWindow::showRequest(const RunRequest &request)
{
    const std::span<const SourceProfile> sources = sourceTable();
    // Comes before the buttons: its toggled signal runs setMultiSource, which lifts or restores
    // exclusivity. Ticking two sources while the buttons are still exclusive would leave only the
    // second one.
    multiSourceBox_->setChecked(request.sources.size() > 1);
    for (size_t i = 0; i < sources.size(); ++i) {
        const bool ticked =
            request.sources.contains(sources[i].number) && !sourceButtons_[i]->isHidden();
        // One source: checking it unchecks the others.
        if (ticked || request.sources.size() > 1)
            sourceButtons_[i]->setChecked(ticked);
    }
    cityEdit_->setPlainText(request.cityText);
    keywordEdit_->setPlainText(request.keywordText);
    excludedTitleEdit_->setText(request.excludedTitleWords);
    excludedAddressEdit_->setText(request.excludedAddressWords);
    countyLevelBox_->setChecked(request.countyLevel);
    requireContactBox_->setChecked(request.filters.requireContact);
    noLandlineBox_->setChecked(request.filters.noLandline);
    if (settingsDialog_)
        settingsDialog_->setDedupMode(request.filters.dedup);
    if (cityDialog_) {
        try {
            // A failure here costs only the ticked cities; the widgets above are already filled.
            cityDialog_->setTickedCities(request.tickedCities);
        } catch (const std::exception &e) {
            showProblem(QString::fromStdString(e.what()));
        }
    }
    // The label otherwise follows the closing of the dialog, and here the ticks changed without it
    // being opened.
    showTickedCities();
}

// Building the report costs a query of the session, and the timer asks every second, so a page
// that is not in front is skipped. Nothing is lost by that: changing tabs calls this again.
void MainWindow::refreshReport(bool evenWhenHidden)
{
    if (!evenWhenHidden && pages_->currentWidget() != reportPage_)
        return;
    reportPage_->showTasks(session_.runReport());
}

void MainWindow::stopRun()
{
    guarded([this] { session_.stop(); });
}

void MainWindow::clearRecords()
{
    guarded([this] {
        // Nothing of what is cleared can be had back: asked first.
        if (!session_.isRunning() &&
            MessageBoxes::choose(this, QStringLiteral("提示"),
                                 QStringLiteral("确定要清空全部 %1 条数据吗？清空后不能恢复。")
                                     .arg(session_.storedRecordCount()),
                                 {QStringLiteral("清空"), QStringLiteral("取消")}) != 0)
            return;
        // The session has the last word: false means it refused because a run is going on.
        if (!session_.clearRecords()) {
            showNotice(this, QStringLiteral("采集中不能清空"));
            return;
        }
        resultTable_->viewport()->update();
    });
}

void MainWindow::openSettings()
{
    guarded([this] {
        if (!settingsDialog_)
            return;
        // Fills in the default key only when the field is empty, so a key the user has typed is
        // not overwritten.
        if (settingsDialog_->keyText().isEmpty())
            settingsDialog_->setKeyText(session_.settings().defaultTencentKey());
        settingsDialog_->show();
        // The dialog is not modal and may already be open behind this window; show alone would not
        // bring it to the front.
        settingsDialog_->raise();
    });
}

void MainWindow::openExport()
{
    guarded([this] {
        // Refused here so that the dialog does not even open; this leaves the data of a run out of
        // a half-finished export.
        if (session_.isRunning()) {
            showNotice(this, QStringLiteral("正在采集不能导出数据！"));
            return;
        }
        if (exportDialog_) {
            exportDialog_->show();
            exportDialog_->raise();
        }
    });
}

void MainWindow::showTickedCities()
{
    // What a run takes from the city dialog besides the city box: in sight, the first few named.
    constexpr qsizetype kNamed = 8;
    // A missing dialog counts as no ticked cities, which hides the label.
    const QList<TickedCity> ticked =
        cityDialog_ ? cityDialog_->tickedCities() : QList<TickedCity>{};
    QStringList names;
    // With 10 cities ticked the label gives the number 10, the first 8 names and " 等"; with 8 or
    // fewer it names them all.
    for (qsizetype i = 0; i < ticked.size() && i < kNamed; ++i)
        names.append(ticked[i].city);
    tickedCitiesLabel_->setText(
        QStringLiteral("已选 %1 个城市：%2%3")
            .arg(ticked.size())
            .arg(names.join(QStringLiteral("、")),
                 ticked.size() > kNamed ? QStringLiteral(" 等") : QString()));
    tickedCitiesLabel_->setVisible(!ticked.isEmpty());
}

void MainWindow::openCityDialog()
{
    guarded([this] {
        if (cityDialog_) {
            cityDialog_->show();
            cityDialog_->raise();
        }
    });
}

// The one place where the run controls follow the run. It is called for both directions of the
// change, so each widget set here has to be right for either value.
void MainWindow::showRunning(bool running)
{
    startButton_->setText(running ? QStringLiteral("正在采集") : QStringLiteral("开始采集"));
    startButton_->setEnabled(!running);
    stopButton_->setEnabled(running);
    pauseButton_->setEnabled(running);
    // A run can have no browser pages; the button would then have nothing to show.
    browserButton_->setEnabled(running && !session_.runPages().empty());
    // Sets the caption anew at each start and end, so a run that was stopped while paused does not
    // leave "continue" on the button.
    showPaused(session_.isPaused());
    if (running) {
        progressTimer_.start();
    } else {
        progressTimer_.stop();
        // A run stopped with tasks left can be continued as one interrupted by a crash.
        takeInterruptedRun();
    }
    // After the end the timer no longer ticks, so the final figures have to be drawn here.
    showProgress();
    // At the end the report is refreshed even when hidden, so it holds the final state; at the
    // start only if it is in front.
    refreshReport(!running);
}

void MainWindow::showPaused(bool paused)
{
    pauseButton_->setText(paused ? QStringLiteral("继续采集") : QStringLiteral("暂停采集"));
}

void MainWindow::togglePause()
{
    // The caption is not touched here: the session emits pausedChanged, and showPaused then sets
    // it.
    if (session_.isPaused())
        session_.continueRun();
    else
        session_.pause();
}

void MainWindow::showBrowser()
{
    browserWindow_->showPages();
}

namespace {

QString sourcesProgressText(const QList<SourceProgress> &sources)
{
    QStringList parts;
    for (const SourceProgress &source : sources) {
        QString part = QStringLiteral("%1 %2/%3")
                           .arg(shownSourceLabel(source.label))
                           .arg(source.tasksDone)
                           .arg(source.tasksTotal);
        // Tests whether there is a pace, not whether it is above zero: a pace of 0 is shown as
        // 0.0, an unknown one is left out.
        if (source.recordsPerMinute)
            part += QStringLiteral(" %1 条/分钟").arg(*source.recordsPerMinute, 0, 'f', 1);
        if (source.pause == RunPause::Verification)
            part += QStringLiteral("（等待验证）");
        else if (source.pause == RunPause::KeysRest)
            part += QStringLiteral("（key今天都已用完）");
        else if (source.done)
            part += QStringLiteral("（已完成）");
        parts.append(part);
    }
    return parts.join(QStringLiteral("；"));
}

} // namespace

void MainWindow::showProgress()
{
    const RunProgress progress = session_.progress();
    // With no tasks the label keeps its last text. The test also guards the division by tasksTotal
    // below.
    if (progress.tasksTotal == 0)
        return;
    QString text = QStringLiteral("任务：%1/%2").arg(progress.tasksDone).arg(progress.tasksTotal);
    // Whole-number division rounds down: 37 of 120 gives 3700 / 120 = 30, and 100 appears only
    // when the last task is done. Once the run has ended the percentage is left out.
    if (session_.isRunning())
        text += QStringLiteral("（%1%）").arg(progress.tasksDone * 100 / progress.tasksTotal);
    // The records accepted are the big counter's: one count, not a second one a second late.
    if (progress.recordsPerMinute)
        text += QStringLiteral("　　速度：%1 条/分钟").arg(*progress.recordsPerMinute, 0, 'f', 1);
    // The time left is shown only when the session has an estimate.
    if (progress.msLeft)
        text += QStringLiteral("　　预计还要：%1").arg(durationText(*progress.msLeft));
    text += QStringLiteral("　　用时：%1").arg(durationText(progress.elapsedMs));
    if (progress.tasksNeedingAttention > 0)
        text += QStringLiteral("　　%1 个任务受限或出错（见“采集报告”）")
                    .arg(progress.tasksNeedingAttention);
    if (progress.problemCount > 0)
        text += QStringLiteral("　　服务出错 %1 次，最近一次：%2")
                    .arg(progress.problemCount)
                    .arg(progress.lastProblem);
    // A run of several sources: each one's tasks and pace, and which one waits.
    if (progress.sources.size() > 1)
        text += u'\n' + sourcesProgressText(progress.sources);
    progressLabel_->setText(text);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the window is shown again, and the update check must start
    // only once.
    if (shown_)
        return;
    shown_ = true;
    // Only the edition that updates itself looks for a newer version.
    if (updateWindow_)
        updateCheck_ = startUpdateCheck(this, updateWindow_, session_.paths().workingDirectory);
}

// Asks first when a run is active, then writes out what is pending and ends the program.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (session_.isRunning() &&
        MessageBoxes::choose(this, QStringLiteral("提示"),
                             QStringLiteral("正在采集。关闭后采集会停下，已采集的数据都会保留，"
                                            "下次启动后按“开始采集”可以继续剩下的任务。\n"
                                            "确定要关闭吗？"),
                             {QStringLiteral("关闭"), QStringLiteral("取消")}) != 0) {
        // An event that is not accepted keeps the window open, and the run goes on untouched.
        event->ignore();
        return;
    }
    if (updateCheck_)
        updateCheck_->cancel();
    try {
        // A failed flush is reported but does not keep the window open.
        session_.flush();
    } catch (const std::exception &e) {
        showNotice(this, QString::fromStdString(e.what()));
    }
    event->accept();
    // Ends the event loop explicitly, so a dialog or browser window that is still open does not
    // keep the program running.
    QCoreApplication::quit();
}

} // namespace torvane
