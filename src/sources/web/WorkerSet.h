// Worker threads of a web source: each runs one request, hands its results to the main thread
// and waits there until they are taken in. Stopping aborts the transfers, releases the waiting
// workers and joins them, so no worker outlives the objects it calls.
#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace torvane {

class HttpClient;

class WorkerSet : public QObject {
    Q_OBJECT
public:
    explicit WorkerSet(QObject *parent = nullptr);
    ~WorkerSet() override;

    // Starts a worker. Its function gets the worker's own HTTP client (aborted on stop).
    void start(std::function<void(HttpClient &http)> work);
    // From a worker: runs `work` on the main thread and waits for it. False when the set was
    // stopped before `work` ran (the worker should then give up).
    bool onMainThread(std::function<void()> work);
    // Joins the workers that have finished.
    void reap();
    // Aborts every transfer and releases every waiting worker without waiting for them; they
    // end on their own and are joined by reap() or the destructor.
    void stopAll();
    int running() const;

private:
    struct Worker;
    mutable std::mutex mutex_;
    std::condition_variable handedOver_;
    bool stopping_ = false;
    std::list<std::unique_ptr<Worker>> workers_;
};

} // namespace torvane
