// Work off the main thread, the one way the program does it: a task runs one function on a
// thread of its own; what the function hands back reaches the task's owner on the owner's
// thread as queued calls; stopping is a request the function watches; and the thread is
// always joined before the task object goes.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

namespace torvane {

class BackgroundTask : public QObject {
    Q_OBJECT
public:
    // The work: runs on the task's thread. It hands results over with post() and ends early
    // once stop is requested (a stop_callback can abort a blocking transfer).
    using Work = std::function<void(BackgroundTask &task, std::stop_token stop)>;

    explicit BackgroundTask(QObject *parent = nullptr);
    // Requests a stop and joins the thread. Calls posted but not yet delivered are dropped.
    ~BackgroundTask() override;
    BackgroundTask(const BackgroundTask &) = delete;
    BackgroundTask &operator=(const BackgroundTask &) = delete;

    // Starts the work; false (and nothing started) while an earlier work has not finished.
    bool start(Work work);
    // Asks the running work to end. Any thread.
    void requestStop();
    // From the work: runs `call` on the thread the task belongs to, after every call posted
    // before it and before finished().
    void post(std::function<void()> call);
    // From start() until finished() has been delivered.
    bool isRunning() const { return running_; }
    // What escaped the last work, empty when nothing did.
    QString error() const { return error_; }

Q_SIGNALS:
    // The work has ended and every call it posted has been delivered.
    void finished();

private:
    void join();

    std::jthread thread_;
    bool running_ = false;
    QString error_;
    // Bumped by every start: a late end of an earlier work is not taken for the current one.
    quint64 generation_ = 0;
};

// Several tasks at once, each deleted once it has finished; for sources that fetch many pages
// side by side. Stopping asks every running task to end; the destructor joins them.
class BackgroundTaskSet : public QObject {
    Q_OBJECT
public:
    explicit BackgroundTaskSet(QObject *parent = nullptr);
    ~BackgroundTaskSet() override;

    // Starts the work in a task of its own; the task belongs to the set.
    void start(BackgroundTask::Work work);
    // Asks every running task to end. Their posted calls that are not yet delivered still come,
    // so the receivers check whether they still want them.
    void stopAll();
    // Tasks started whose finished() has not been delivered yet.
    int running() const { return int(tasks_.size()); }

private:
    std::list<std::unique_ptr<BackgroundTask>> tasks_;
};

} // namespace torvane
