// The Baidu source: the map page in lane A runs the search, its own search requests are
// captured as lane A makes them, and background fetches get and page those addresses directly.
// A task ends once its page has no next page and its fetches are done; it waits for them at
// most the task limit of the settings.
#pragma once

#include "collection/Record.h"
#include "collection/SourceDriver.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace torvane {

class Lane;

class DriverHost;

class BaiduDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    // Steps of lane A for this source.
    static constexpr int kStepPageReady = 0;     // the page has loaded: search
    static constexpr int kStepSearching = 15;    // the search was sent; next, turn the page
    static constexpr int kStepTurningPage = 16;  // the next result page was asked for
    static constexpr int kStepPaging = 17;       // a fetch pages through the captured search
    static constexpr int kStepLastPage = 19;     // no next page: the task ends with its fetches
    static constexpr int kStepNeedsLibrary = 20; // the page lacks the script library
    // A script on its way, until it posts what it did: the search, the turn to the next page.
    static constexpr int kStepSearchSent = 25;
    static constexpr int kStepTurnSent = 26;

    explicit BaiduDriver(DriverHost &host, QObject *parent = nullptr);
    ~BaiduDriver() override;

    void runStarted() override;
    void runEnded() override;
    void taskTaken(LaneId lane) override;
    void tickLaneA() override;

    // The map page every task starts from.
    QString startPage() const;

    // From any thread (the browser engine's): a request that lane A's page makes. Keeps the
    // first of the page's search requests while the search of the current task is running.
    void captureRequest(const QString &url);
    // The same for an address as the engine gives it; it is kept in its encoded form, the one
    // it was requested with.
    void captureRequest(const QUrl &url) { captureRequest(url.toString(QUrl::FullyEncoded)); }
    QStringList capturedSearchUrls() const;

private:
    // Lane A's page captures its requests for the driver.
    void hookPage();
    // A new task (or run) never pages the previous task's search.
    void forgetOnTaskChange();
    // The task's fetches have run for longer than a task may wait: true when they were stopped
    // and the task ended.
    bool fetchesTooLong();
    void search();
    // The script goes to the page; the lane waits at `waitingStep` until it posts.
    void send(int waitingStep, const QString &script);
    // The script the lane waits for has posted: a search or a page turn it made is a request.
    void noteAnswer();
    // Turns to the next result page once the lane's turn is due: its request shows the
    // address that pages the search. A turn whose request never shows is made again.
    void turnPage();
    // Fetches the captured search addresses once the search is sent; true when it did.
    bool fetchCaptured(const QStringList &captured);
    void startFetch(const QString &url);
    // A page of the task's search arrived: the report counts it unless a page began so before.
    void pageFetched(TaskId task, const QList<Record> &records);
    void setCaptured(QStringList urls);

    DriverHost &host_;
    Lane *hooked_ = nullptr;  // the page that captures the requests
    const QString baiduHost_; // read once: captures come from another thread
    mutable std::mutex mutex_;
    QStringList captured_;
    // Whether requests are taken now: from the search of a task until the task changes.
    std::atomic<bool> armed_{false};
    quint64 run_ = 0;
    TaskId lastTask_ = kNoTask;
    quint64 lastRun_ = 0;
    // The current task's fetches that have not ended yet, and when the first of them started
    // (main thread only).
    quint64 taskGeneration_ = 0;
    int taskFetches_ = 0;
    quint32 fetchesStartedAt_ = 0;
    // The script on its way (0: none), and when it went; when the page was last turned.
    int waitingStep_ = 0;
    quint32 sentAt_ = 0;
    quint32 turnedAt_ = 0;
    // The first places of the pages of the task that fetched last.
    TaskId pagesOfTask_ = kNoTask;
    QSet<QString> pageFirstTitles_;
};

} // namespace torvane
