// Worker threads of a web source.
#include "sources/web/WorkerSet.h"

#include "common/HttpClient.h"

#include <QMetaObject>

#include <atomic>

namespace torvane {

// Runs each piece of work on a thread with an HTTP client of its own and passes results to the
// main thread through a queued call, on which the worker blocks. One mutex guards the worker list,
// the stop flag and the state of each hand-over, and one condition variable wakes waiting workers
// both when a hand-over is done and when the set stops. The destructor has to stop before it
// joins, or a worker waiting for the main thread would never end.
struct WorkerSet::Worker {
    HttpClient http;
    std::atomic<bool> finished{false};
    std::thread thread;
};

WorkerSet::WorkerSet(QObject *parent) : QObject(parent) {}

WorkerSet::~WorkerSet()
{
    stopAll();
    std::list<std::unique_ptr<Worker>> all;
    {
        std::lock_guard lock(mutex_);
        // The list is emptied under the lock but joined outside it, because a worker needs the
        // same mutex to leave onMainThread().
        all.swap(workers_);
    }
    for (auto &w : all)
        w->thread.join();
}

void WorkerSet::start(std::function<void(HttpClient &http)> work)
{
    reap();
    auto worker = std::make_unique<Worker>();
    Worker *w = worker.get();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        workers_.push_back(std::move(worker));
    }
    // The plain pointer stays good although the list may change: the worker is held by a
    // unique_ptr, and it is destroyed only after its thread was joined.
    w->thread = std::thread([w, work = std::move(work)] {
        try {
            work(w->http);
        } catch (...) {
            // A failed page adds nothing; the source's watchdog ends a task that stalls.
        }
        w->finished = true;
    });
}

bool WorkerSet::onMainThread(std::function<void()> work)
{
    // The worker's frame outlives `work` only while it waits, so a call the worker gave up on
    // must never run afterwards.
    struct Call {
        bool running = false;
        bool done = false;
        bool abandoned = false;
    };
    auto call = std::make_shared<Call>();
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
    }
    QMetaObject::invokeMethod(
        this,
        [this, call, work = std::move(work)] {
            {
                std::lock_guard lock(mutex_);
                if (call->abandoned)
                    return;
                // From here a stop no longer releases the worker, since `work` may be using
                // variables in the worker's frame.
                call->running = true;
            }
            try {
                work();
            } catch (...) {
                // A failed hand-over ends that record only.
            }
            std::lock_guard lock(mutex_);
            call->done = true;
            handedOver_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    // Three cases: done ends the wait; stopped before the start ends it too, and the call is then
    // marked abandoned; stopped while running waits on until done.
    handedOver_.wait(lock, [&] { return call->done || (stopping_ && !call->running); });
    if (!call->done) {
        call->abandoned = true;
        return false;
    }
    return true;
}

void WorkerSet::reap()
{
    std::list<std::unique_ptr<Worker>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &w : done)
        w->thread.join();
}

void WorkerSet::stopAll()
{
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto &w : workers_)
        w->http.abort();
    handedOver_.notify_all();
}

int WorkerSet::running() const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto &w : workers_)
        n += w->finished ? 0 : 1;
    return n;
}

} // namespace torvane
