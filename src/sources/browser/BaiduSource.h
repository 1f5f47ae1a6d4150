// The Baidu source: the map page in lane A runs the search, its own search requests are
// captured as lane A makes them, and workers fetch and page those addresses directly.
#pragma once

#include "collection/SourceDriver.h"
#include "sources/web/WorkerSet.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>

namespace torvane {

class Lane;

class TOBJBaidu : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kDeadLimit = 10;

    // libraryScript gives the script library's text, read afresh (it may throw when missing).
    TOBJBaidu(SourceContext context, Lane &laneA, std::function<QString()> libraryScript,
              QObject *parent = nullptr);
    ~TOBJBaidu() override;

    void tickLaneA() override { processDituBaidu(); }
    void processDituBaidu();

    // From any thread (the browser engine's): a request that lane A's page makes. Keeps the
    // first of the page's search requests while the search of the current task is running.
    void captureRequest(const QString &url);
    // The same for an address as the engine gives it; it is kept in its encoded form, the one
    // it was requested with.
    void captureRequest(const QUrl &url) { captureRequest(url.toString(QUrl::FullyEncoded)); }
    QStringList capturedSearchUrls() const;

private:
    void startFetch(const QString &url);
    void setCaptured(QStringList urls);

    SourceContext context_;
    Lane &laneA_;
    std::function<QString()> libraryScript_;
    const QString baiduHost_; // read once: captures come from another thread
    WorkerSet workers_;
    mutable std::mutex mutex_;
    QStringList captured_;
    // Whether requests are taken now: from the search of a task until the task changes.
    std::atomic<bool> armed_{false};
    int lastTask_ = -1;
    quint64 lastRun_ = 0;
    // The current task's workers that have not ended yet (main thread only).
    quint64 taskGeneration_ = 0;
    int taskWorkers_ = 0;
};

} // namespace torvane
