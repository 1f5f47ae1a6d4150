// The page "共享任务": the window as one worker of a shared task queue ([Queue] address). It
// joins and leaves the queue, tells what this machine is doing, shows the shared progress (the
// tasks of every source by state, the records, the machines and the pace), the report of the
// run being worked, and exports the shared records. The worker collects into a store of its
// own beside the window's, so the window's own records are never touched; the queue is read in
// the background every two seconds while the page is shown or the worker works.
#pragma once

#include "common/BackgroundTask.h"
#include "queue/QueueAddress.h"
#include "session/SharedWorker.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace torvane {

class CollectionSession;
class RunReportPage;
class SharedQueue;

class SharedQueuePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 2000;

    // session: the window's; the worker's session shares its folders' settings and browser.
    explicit SharedQueuePage(CollectionSession &session, QWidget *parent = nullptr);
    ~SharedQueuePage() override;

    // The sources the worker takes tasks of: those the window has chosen (all when unset).
    void setSourcesChooser(std::function<QList<int>()> chooser);
    // Where "导出共享数据" writes; an empty answer cancels. A file dialog by default.
    using FileChooser = std::function<QString(QWidget *parent)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // Reads the queue's address from the settings again (after they were saved).
    void readAddress();
    // "加入队列": connects (in the background), then works as one worker.
    void join();
    // "退出队列": hands the held task back and stops working.
    void leave();
    bool isWorking() const;
    bool isJoining() const { return joining_.isRunning(); }
    // Reads the queue's progress and report in the background.
    void refresh();
    // "导出共享数据".
    void exportShared();

    // What the page tells, for the tests.
    QString workerText() const;
    QString summaryText() const;
    QString problemText() const;
    const QTableWidget &progressTable() const { return *progressTable_; }
    const RunReportPage &report() const { return *report_; }

Q_SIGNALS:
    void workingChanged(bool working);
    // A refresh has been shown (or its failure).
    void refreshed();
    // An export has ended; the message says what it wrote or why it did not.
    void exported(bool ok, const QString &message);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startWorking(std::unique_ptr<SharedQueue> queue);
    void onEnded(SharedWorker::End end);
    void showProblem(const QString &text);
    void updateButtons();
    void updateRefreshing();

    CollectionSession &session_;
    std::optional<QueueAddress> address_;
    std::function<QList<int>()> chooseSources_;
    FileChooser chooseFile_;
    // Made when the page first joins, and kept: its store and pages serve every later join.
    std::unique_ptr<CollectionSession> workerSession_;
    std::unique_ptr<SharedQueue> workerQueue_; // used on this thread only
    std::unique_ptr<SharedWorker> worker_;
    // The connection the work of reading_ reads with, kept from one reading to the next.
    std::shared_ptr<SharedQueue> reader_;
    std::optional<qint64> shownRun_;
    BackgroundTask joining_;
    BackgroundTask reading_;
    BackgroundTask exporting_;
    QTimer refreshTimer_;

    QLabel *addressLabel_ = nullptr;
    QLabel *workerLabel_ = nullptr;
    QLabel *problemLabel_ = nullptr;
    QLabel *summaryLabel_ = nullptr;
    QPushButton *joinButton_ = nullptr;
    QPushButton *leaveButton_ = nullptr;
    QPushButton *exportButton_ = nullptr;
    QTableWidget *progressTable_ = nullptr;
    QTableWidget *workersTable_ = nullptr;
    RunReportPage *report_ = nullptr;
};

} // namespace torvane
