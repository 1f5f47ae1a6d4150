// Work off the main thread.
#include "common/BackgroundTask.h"

#include <QMetaObject>

#include <exception>

namespace torvane {

// Runs a function on its own thread and brings its results and its end back through the event
// queue of the thread the task object lives in. After the work returns, a last queued call joins
// the thread, clears running_ and emits finished(), so that event loop must run for a task to
// finish. BackgroundTaskSet holds a task for each work and erases it one queued call after
// finished().
BackgroundTask::BackgroundTask(QObject *parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask()
{
    join();
}

void BackgroundTask::join()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

bool BackgroundTask::start(Work work)
{
    if (running_)
        return false;
    join(); // an earlier thread whose end has been delivered
    running_ = true;
    error_.clear();
    const quint64 generation = ++generation_;
    thread_ = std::jthread([this, generation, work = std::move(work)](std::stop_token stop) {
        QString error;
        // An exception that left the thread's function would end the program, so it is kept as
        // text for error().
        try {
            work(*this, stop);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        // Queued behind every call the work posted.
        QMetaObject::invokeMethod(
            this,
            [this, generation, error] {
                if (generation != generation_)
                    return;
                join();
                // Cleared before the signal, so a slot connected to finished() can call start()
                // again at once.
                running_ = false;
                error_ = error;
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void BackgroundTask::requestStop()
{
    thread_.request_stop();
}

void BackgroundTask::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

BackgroundTaskSet::BackgroundTaskSet(QObject *parent) : QObject(parent) {}

BackgroundTaskSet::~BackgroundTaskSet()
{
    // Every task is asked to stop before the first join, so they wind down side by side instead of
    // one after another.
    stopAll();
    tasks_.clear(); // each task joins its thread
}

void BackgroundTaskSet::start(BackgroundTask::Work work)
{
    tasks_.push_back(std::make_unique<BackgroundTask>());
    BackgroundTask *task = tasks_.back().get();
    connect(task, &BackgroundTask::finished, this, [this, task] {
        // Not deleted inside its own signal: removed from the set once the signal is done.
        QMetaObject::invokeMethod(
            this,
            [this, task] {
                for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                    if (it->get() == task) {
                        tasks_.erase(it);
                        return;
                    }
                }
            },
            Qt::QueuedConnection);
    });
    task->start(std::move(work));
}

void BackgroundTaskSet::stopAll()
{
    for (const auto &task : tasks_)
        task->requestStop();
}

} // namespace torvane
