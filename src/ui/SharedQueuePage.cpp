// The window's share of a shared run.
#include "ui/SharedQueuePage.h"

#include "common/AppSettings.h"
#include "common/Edition.h"
#include "export/ExportWriters.h"
#include "queue/SharedQueue.h"
#include "session/BusinessMerge.h"
#include "session/CollectionSession.h"
#include "session/StoreProblemText.h"
#include "sources/SourceTable.h"
#include "ui/RunReportPage.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace torvane {

namespace {

// What one reading of the queue found.
struct QueueReading {
    QueueStatus status;
    // Empty when the queue holds no run yet; tasks then stays empty too, while status is still
    // filled so that the machines can be shown.
    std::optional<qint64> run;
    QList<TaskReport> tasks;
};

// Starts with no rows: refresh() sets the row count to fit each reading before it fills the cells.
// The parent widget owns the table.
QTableWidget *table(const QStringList &captions, const QString &name, QWidget *parent)
{
    auto *t = new QTableWidget(0, int(captions.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(captions);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// The row must already exist, because setItem() puts nothing into a row outside the table. The
// table takes ownership of the new items and deletes those they replace, so refilling a row on
// every reading leaks nothing. The texts come in the order of the captions.
void fillRow(QTableWidget *t, int row, const QStringList &texts)
{
    for (int column = 0; column < texts.size(); ++column)
        t->setItem(row, column, new QTableWidgetItem(texts.at(column)));
}

// The worker's session: the window's settings, division list and browser, a store (and a log)
// of its own in a folder of its own beside the window's store, whose lock it never meets.
SessionPaths workerPaths(const SessionPaths &window)
{
    // Starting from a copy keeps the other paths the same as the window's. With the window's store
    // at /data/a.db, the worker's store becomes /data/shared/ziv-shared.db and its logs go to
    // /data/shared. The folder is only named here; startWorking() creates it before the store is
    // opened.
    SessionPaths paths = window;
    const QDir folder(QFileInfo(window.storePath).dir().filePath(QStringLiteral("shared")));
    paths.storePath = folder.filePath(QStringLiteral("ziv-shared.db"));
    paths.logFolder = folder.path();
    return paths;
}

} // namespace

SharedQueuePage::SharedQueuePage(CollectionSession &session, QWidget *parent)
    : QWidget(parent), session_(session)
{
    setObjectName(QStringLiteral("sharedQueuePage"));
    addressLabel_ = new QLabel(this);
    addressLabel_->setObjectName(QStringLiteral("queueAddressLabel"));
    addressLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    joinButton_ = new QPushButton(QStringLiteral("加入队列"), this);
    joinButton_->setObjectName(QStringLiteral("joinQueueButton"));
    leaveButton_ = new QPushButton(QStringLiteral("退出队列"), this);
    leaveButton_->setObjectName(QStringLiteral("leaveQueueButton"));
    exportButton_ = new QPushButton(QStringLiteral("导出共享数据"), this);
    exportButton_->setObjectName(QStringLiteral("exportSharedButton"));
    workerLabel_ = new QLabel(QStringLiteral("本机没有加入队列"), this);
    workerLabel_->setObjectName(QStringLiteral("queueWorkerLabel"));
    problemLabel_ = new QLabel(this);
    problemLabel_->setObjectName(QStringLiteral("queueProblemLabel"));
    problemLabel_->setStyleSheet(QStringLiteral("color: #C00000;"));
    problemLabel_->setWordWrap(true);
    problemLabel_->hide();
    summaryLabel_ = new QLabel(this);
    summaryLabel_->setObjectName(QStringLiteral("queueSummaryLabel"));
    progressTable_ =
        table({QStringLiteral("数据源"), QStringLiteral("等待"), QStringLiteral("进行中"),
               QStringLiteral("已完成"), QStringLiteral("失败")},
              QStringLiteral("queueProgressTable"), this);
    workersTable_ = table({QStringLiteral("机器"), QStringLiteral("主机"), QStringLiteral("数据源"),
                           QStringLiteral("状态"), QStringLiteral("上次联系")},
                          QStringLiteral("queueWorkersTable"), this);
    report_ = new RunReportPage(this);
    report_->setObjectName(QStringLiteral("sharedReport"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addressLabel_, 1);
    buttons->addWidget(joinButton_);
    buttons->addWidget(leaveButton_);
    buttons->addWidget(exportButton_);
    auto *tables = new QHBoxLayout;
    tables->addWidget(progressTable_, 1);
    tables->addWidget(workersTable_, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(workerLabel_);
    layout->addWidget(problemLabel_);
    layout->addWidget(summaryLabel_);
    layout->addLayout(tables, 1);
    layout->addWidget(report_, 3);

    connect(joinButton_, &QPushButton::clicked, this, &SharedQueuePage::join);
    connect(leaveButton_, &QPushButton::clicked, this, &SharedQueuePage::leave);
    connect(exportButton_, &QPushButton::clicked, this, &SharedQueuePage::exportShared);
    // Sets the interval without starting the timer; updateRefreshing() decides when it runs.
    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &SharedQueuePage::refresh);
    // Runs after failed and successful connections alike. The join button was disabled when the
    // connecting began, so the buttons have to be worked out again here in both cases.
    connect(&joining_, &BackgroundTask::finished, this, [this] {
        if (!joining_.error().isEmpty())
            showProblem(joining_.error());
        updateButtons();
    });
    // An export reports its outcome through exported(), so all that is left to do here is to give
    // the button back.
    connect(&exporting_, &BackgroundTask::finished, this, &SharedQueuePage::updateButtons);
    // refreshed() follows a failed reading as well, after its error is on the page, so whoever
    // waits for a refresh is not left waiting when the queue cannot be read.
    connect(&reading_, &BackgroundTask::finished, this, [this] {
        if (!reading_.error().isEmpty())
            showProblem(reading_.error());
        Q_EMIT refreshed();
    });
    // Comes last because it writes to the address label, the buttons and the timer, which must all
    // exist by now.
    readAddress();
}

SharedQueuePage::~SharedQueuePage()
{
    // The held task goes back before the worker's session and connection go.
    worker_.reset();
}

void SharedQueuePage::setSourcesChooser(std::function<QList<int>()> chooser)
{
    chooseSources_ = std::move(chooser);
}

void SharedQueuePage::readAddress()
{
    // Read from the file: the settings window wrote it through settings of its own.
    const QString text = AppSettings(session_.paths().workingDirectory).queueAddress();
    QString error;
    // An empty setting and an unreadable one both leave address_ empty, which disables joining,
    // exporting and refreshing. They differ in the label alone: error holds a reason just for text
    // that could not be parsed.
    address_ = text.isEmpty() ? std::nullopt : QueueAddress::parse(text, &error);
    if (!address_) {
        addressLabel_->setText(
            text.isEmpty() ? QStringLiteral("没有设置共享任务队列：请在「参数设置」里填写它的地址")
                           : QStringLiteral("共享任务队列的地址不对：%1").arg(error));
    } else {
        addressLabel_->setText(QStringLiteral("共享任务队列：%1").arg(address_->shownText()));
    }
    // A reader of the address before reads no more.
    if (!reading_.isRunning())
        reader_.reset();
    updateButtons();
    updateRefreshing();
}

// False without a worker, and also for a worker that has been made but not yet started, as while
// its session's lanes are still getting ready.
bool SharedQueuePage::isWorking() const
{
    return worker_ && worker_->isWorking();
}

// An empty text clears the message and hides the label, so that it takes no room in the layout.
void SharedQueuePage::showProblem(const QString &text)
{
    problemLabel_->setText(text);
    problemLabel_->setVisible(!text.isEmpty());
}

// Has to be called after every change to address_, the worker, or the joining and exporting tasks,
// since nothing else keeps the buttons in step. Exporting depends on the address and not on the
// worker: shared records can be saved without joining the queue.
void SharedQueuePage::updateButtons()
{
    const bool working = isWorking();
    joinButton_->setEnabled(address_ && !working && !joining_.isRunning());
    leaveButton_->setEnabled(working);
    exportButton_->setEnabled(address_ && !exporting_.isRunning());
}

// The timer runs while there is an address and either the page is visible or the worker works, so
// a hidden page without a worker causes no queue traffic. Call it whenever one of these conditions
// may have changed.
void SharedQueuePage::updateRefreshing()
{
    if (address_ && (isVisible() || isWorking())) {
        // Starting reads at once instead of leaving the tables empty or old for the first
        // interval. A timer that already runs is left alone, so repeated calls neither restart its
        // interval nor cause extra readings.
        if (!refreshTimer_.isActive()) {
            refreshTimer_.start();
            refresh();
        }
    } else {
        refreshTimer_.stop();
    }
}

void SharedQueuePage::showEvent(QShowEvent *event)
{
    // Qt has already updated isVisible() when it delivers show and hide events, so
    // updateRefreshing() sees the new state here and in hideEvent().
    QWidget::showEvent(event);
    updateRefreshing();
}

void SharedQueuePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateRefreshing();
}

void SharedQueuePage::join()
{
    // The button is disabled in these cases, but join() is public and can be called without it.
    if (!address_ || isWorking() || joining_.isRunning())
        return;
    showProblem(QString());
    workerLabel_->setText(QStringLiteral("正在连接共享任务队列…"));
    // The background work gets its own copy, because readAddress() may replace address_ on the
    // window's thread while the connection is being made.
    const QueueAddress address = *address_;
    joining_.start([this, address](BackgroundTask &task, std::stop_token) {
        try {
            // A lambda that holds a unique_ptr cannot be copied. The shared holder makes the
            // posted call copyable, and startWorking() then moves the connection out of it, so it
            // still has a single owner.
            auto queue = std::make_shared<std::unique_ptr<SharedQueue>>(
                std::make_unique<SharedQueue>(address));
            task.post([this, queue] { startWorking(std::move(*queue)); });
        } catch (const QueueError &e) {
            const QString text =
                QStringLiteral("连不上共享任务队列（%1）：%2").arg(address.hostText(), e.message());
            // Widgets belong to the window's thread, so the label is put back by a posted call.
            // The exception thrown next carries the text that the finished handler shows as the
            // problem.
            task.post([this, text] { workerLabel_->setText(QStringLiteral("本机没有加入队列")); });
            throw QueueError(text);
        }
    });
    updateButtons();
}

// Runs on the window's thread, posted by join(). The order matters: the session and its open store
// first, then the queue, then the worker that refers to both. If the store cannot be used, the
// method returns early and the connection is closed along with the parameter.
void SharedQueuePage::startWorking(std::unique_ptr<SharedQueue> queue)
{
    if (!workerSession_) {
        workerSession_ = std::make_unique<CollectionSession>(workerPaths(session_.paths()),
                                                             session_.browserProfile());
        // The folder must exist before open() below creates the store in it. mkpath() also
        // succeeds when it is already there.
        QDir().mkpath(QFileInfo(workerSession_->paths().storePath).path());
    }
    // A session kept from an earlier join is normally open already. One whose opening failed is
    // tried again here, so the user can remove the cause and join once more without restarting the
    // program.
    if (!workerSession_->isOpen()) {
        try {
            if (const StoreProblem problem = workerSession_->open()) {
                workerLabel_->setText(QStringLiteral("本机没有加入队列"));
                return showProblem(QStringLiteral("本机采集共享任务的数据文件不能用：") +
                                   storeProblemText(problem));
            }
        } catch (const std::exception &e) {
            workerLabel_->setText(QStringLiteral("本机没有加入队列"));
            return showProblem(QString::fromUtf8(e.what()));
        }
    }
    // The worker is given a reference to this queue, so the page must own it before the worker is
    // made and keep it while the worker works.
    workerQueue_ = std::move(queue);
    SharedWorkerOptions options;
    // Asked anew at each join, so a changed choice of sources takes effect the next time the
    // machine joins. An empty list stands for all sources.
    options.sources = chooseSources_ ? chooseSources_() : QList<int>();
    worker_ = std::make_unique<SharedWorker>(*workerSession_, *workerQueue_, options);
    connect(worker_.get(), &SharedWorker::taskTaken, this, [this](const HeldTask &held) {
        // From now on refresh() and exportShared() use the run being worked on instead of the
        // newest one. The value stays after the worker has ended, so the page goes on showing that
        // run.
        shownRun_ = held.run;
        workerLabel_->setText(
            QStringLiteral("本机正在采集运行 %1 的第 %2 个任务：%3 %4 %5 %6（第 %7 次）")
                .arg(held.run)
                .arg(held.position + 1)
                .arg(sourceText(held.task.source), held.task.city, held.task.district,
                     held.task.keyword)
                .arg(held.attempts));
    });
    connect(worker_.get(), &SharedWorker::taskDropped, this, [this](const HeldTask &held) {
        workerLabel_->setText(
            QStringLiteral("第 %1 个任务已被别的机器接手，本机不再采集它").arg(held.position + 1));
    });
    // Shows the new counts without waiting for the next tick. If a reading is under way, refresh()
    // returns at once and a later tick brings them.
    connect(worker_.get(), &SharedWorker::taskHandedIn, this,
            [this](const HeldTask &, bool) { refresh(); });
    connect(worker_.get(), &SharedWorker::waiting, this, [this] {
        workerLabel_->setText(QStringLiteral("本机已完成 %1 个任务；别的机器还在采集，等它们的任务")
                                  .arg(worker_->tasksDone()));
    });
    connect(worker_.get(), &SharedWorker::ended, this, &SharedQueuePage::onEnded);
    // The worker's pages load their first page before its first task.
    const auto begin = [this] {
        // Checked when it runs, not when it is connected, since begin may be called much later
        // through lanesReady.
        if (worker_ && !worker_->isWorking())
            worker_->start();
        updateButtons();
        updateRefreshing();
        Q_EMIT workingChanged(true);
    };
    if (workerSession_->lanesAreReady()) {
        begin();
    } else {
        workerLabel_->setText(QStringLiteral("正在准备采集…"));
        // The worker is the context object, so the connection goes with it: a worker destroyed
        // before the lanes are ready is not started. Being single-shot, it also ignores any later
        // lanesReady of the session, which outlives the worker.
        connect(workerSession_.get(), &CollectionSession::lanesReady, worker_.get(), begin,
                Qt::SingleShotConnection);
    }
}

void SharedQueuePage::onEnded(SharedWorker::End end)
{
    // Read first, because worker_ is empty once the worker has been released below.
    const int done = worker_->tasksDone();
    QString text;
    switch (end) {
    case SharedWorker::End::NoTaskLeft:
        text = QStringLiteral("队列里没有任务了：本机完成了 %1 个任务").arg(done);
        break;
    case SharedWorker::End::Stopped:
        text = QStringLiteral("本机已退出队列（完成了 %1 个任务）").arg(done);
        break;
    case SharedWorker::End::Verification:
        text = QStringLiteral("地图网站要求验证：手上的任务已交回队列，本机已退出队列");
        break;
    case SharedWorker::End::KeysUsedUp:
        text =
            QStringLiteral("腾讯地图的所有key今天都已用完：手上的任务已交回队列，本机已退出队列");
        break;
    case SharedWorker::End::CannotStart:
        text = QStringLiteral("任务开始不了，本机已退出队列");
        showProblem(worker_->message());
        break;
    case SharedWorker::End::QueueFailed:
        text = QStringLiteral("共享任务队列出错，本机已退出队列");
        showProblem(worker_->message());
        break;
    }
    workerLabel_->setText(text);
    // The worker goes once it has told everyone; its session stays for the next join.
    worker_.release()->deleteLater();
    workerQueue_.reset();
    updateButtons();
    updateRefreshing();
    // The timer may just have been stopped because the page is hidden, so the final state is asked
    // for explicitly.
    refresh();
    Q_EMIT workingChanged(false);
}

void SharedQueuePage::leave()
{
    // The page's own clean-up is not done here but in onEnded(), when the worker reports its end.
    if (isWorking())
        worker_->stop(SharedWorker::End::Stopped);
}

void SharedQueuePage::refresh()
{
    // One reading at a time: a tick that comes while a slow queue is still answering is dropped,
    // so readings do not pile up and the kept connection is not used by two of them at once.
    if (!address_ || reading_.isRunning())
        return;
    const QueueAddress address = *address_;
    const std::optional<qint64> wanted = shownRun_;
    std::shared_ptr<SharedQueue> reader = reader_;
    // The lambda is mutable because it may put a new connection into its own copy of reader. The
    // member reader_ is touched on the window's thread alone, through posted calls.
    reading_.start([this, address, wanted, reader](BackgroundTask &task, std::stop_token) mutable {
        QueueReading reading;
        try {
            if (!reader)
                reader = std::make_shared<SharedQueue>(address);
            // Without a run from the worker, the newest one is shown. This may be empty too, and
            // then the task list is not asked for.
            reading.run = wanted ? wanted : reader->newestRun();
            reading.status = reader->status(reading.run);
            if (reading.run)
                reading.tasks = reader->tasks(*reading.run);
        } catch (const QueueError &e) {
            const QString text = QStringLiteral("共享任务队列（%1）读不出来：%2")
                                     .arg(address.hostText(), e.message());
            // A connection that failed is made anew next time.
            task.post([this] { reader_.reset(); });
            throw QueueError(text);
        }
        // The whole result is shown in one call on the window's thread, so tables, summary and
        // report come from the same reading. It also hands the connection back for the next
        // reading and clears an earlier problem.
        task.post([this, reader, reading] {
            reader_ = reader;
            showProblem(QString());
            progressTable_->setRowCount(int(reading.status.tasks.size()));
            for (int row = 0; row < reading.status.tasks.size(); ++row) {
                const QueueStatus::Tasks &t = reading.status.tasks.at(row);
                fillRow(progressTable_, row,
                        {sourceText(t.source), QString::number(t.pending), QString::number(t.held),
                         QString::number(t.done), QString::number(t.failed)});
            }
            workersTable_->setRowCount(int(reading.status.workers.size()));
            for (int row = 0; row < reading.status.workers.size(); ++row) {
                const QueueStatus::Worker &w = reading.status.workers.at(row);
                fillRow(workersTable_, row,
                        {w.name, w.host, w.sources, w.state,
                         QStringLiteral("%1 秒前").arg(w.secondsSinceHeartbeat)});
            }
            QString summary = reading.run ? QStringLiteral("运行 %1：共享数据 %2 条")
                                                .arg(*reading.run)
                                                .arg(reading.status.records)
                                          : QStringLiteral("队列里还没有运行");
            // The estimate is left out when there is none. A pace of 2.34 tasks a minute with 41.6
            // minutes left is shown as 2.3 and 42.
            if (const std::optional<double> left = reading.status.minutesLeft())
                summary += QStringLiteral("；最近十分钟每分钟完成 %1 个任务，还要约 %2 分钟")
                               .arg(reading.status.tasksPerMinute(), 0, 'f', 1)
                               .arg(*left, 0, 'f', 0);
            summaryLabel_->setText(summary);
            report_->showTasks(reading.tasks);
        });
    });
}

void SharedQueuePage::exportShared()
{
    if (!address_ || exporting_.isRunning())
        return;
    const QString path =
        chooseFile_
            ? chooseFile_(this)
            : QFileDialog::getSaveFileName(
                  this, QStringLiteral("导出共享数据"), QString(),
                  QStringLiteral("Excel (*.xlsx);;CSV (*.csv);;vCard (*.vcf);;文本 (*.txt);;"
                                 "GeoJSON (*.geojson);;KML (*.kml)"));
    if (path.isEmpty())
        return;
    // The file name decides the format, whichever filter was picked in the dialog. An unknown
    // ending is reported through exported() right away, without starting the background task.
    const std::optional<ExportFormat> format = exportFormatForFile(path);
    if (!format) {
        Q_EMIT exported(
            false,
            QStringLiteral("不认识这种文件：请用 .xlsx、.csv、.vcf、.txt、.geojson 或 .kml"));
        return;
    }
    const QueueAddress address = *address_;
    const std::optional<qint64> run = shownRun_;
    exporting_.start([this, address, run, path, format](BackgroundTask &task, std::stop_token) {
        QString message;
        bool ok = false;
        try {
            // A connection of its own: the page's reader may be reading meanwhile.
            SharedQueue queue(address);
            // Settled once before the records are read, so a run that starts during the export
            // does not change which records are written.
            const std::optional<qint64> shown = run ? run : queue.newestRun();
            // Hands the records to the writer one by one as the queue delivers them. Capturing by
            // reference works because exportToFile() uses the source and returns while queue and
            // shown are still alive.
            const RecordSource records = [&](const RecordVisitor &visit) {
                queue.forEachRecord(shown, visit);
            };
            ExportOptions options;
            options.format = *format;
            options.locationColumns = exportShowsLocationColumns();
            options.sources = coordinatesOfSources(); // for the map formats
            const ExportResult result = exportToFile(records, options, path, true);
            // Reached when the writing did not throw; after an exception ok stays false and the
            // message tells why.
            ok = true;
            message =
                QStringLiteral("已导出 %1 条共享数据到 %2").arg(result.recordsWritten()).arg(path);
            if (result.withoutCoordinates > 0)
                message +=
                    QStringLiteral("；另有 %1 条没有坐标，没有导出").arg(result.withoutCoordinates);
        } catch (const std::exception &e) {
            message = QStringLiteral("导出失败：%1").arg(QString::fromUtf8(e.what()));
        }
        task.post([this, ok, message] { Q_EMIT exported(ok, message); });
    });
    // Disables the export button now that the task has started; the finished handler enables it
    // again.
    updateButtons();
}

QString SharedQueuePage::workerText() const
{
    return workerLabel_->text();
}

QString SharedQueuePage::summaryText() const
{
    return summaryLabel_->text();
}

QString SharedQueuePage::problemText() const
{
    // isHidden() tells whether the label itself was hidden, so a problem is also returned while
    // the page is not on screen, where isVisible() would be false.
    return problemLabel_->isHidden() ? QString() : problemLabel_->text();
}

} // namespace torvane
