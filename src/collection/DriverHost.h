// What a source driver works a run with, and all it gets of the run: its lanes (their tasks,
// steps, watchdogs and pages), the ends of its tasks, what the report learns of them, records,
// and work in the background. The run gives a driver its host when the driver is made.
#pragma once

#include "collection/Lane.h"
#include "collection/LaneState.h"
#include "collection/Record.h"
#include "collection/ResultLimits.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace torvane {

class AppSettings;

// How a lane's task ended.
struct TaskEnding {
    enum Kind {
        Finished, // the search went through its result pages (also when it found nothing)
        Watchdog, // the lane made no progress for too long and gave the task up
        Error,    // the service answered with an error, or not at all (the message says which)
    };
    Kind kind = Finished;
    QString message;

    static TaskEnding finished() { return {Finished, {}}; }
    static TaskEnding watchdog() { return {Watchdog, {}}; }
    static TaskEnding error(const QString &message) { return {Error, message}; }
};

class DriverHost {
public:
    // Hands a result of background work to the main thread: the call runs there, in the order
    // the work handed its calls over, as long as the run that started the work lasts.
    using Deliver = std::function<void(std::function<void()>)>;
    // Work off the main thread; it ends early once `stop` is requested (the run stopped).
    using BackgroundWork = std::function<void(const Deliver &deliver, std::stop_token stop)>;

    virtual ~DriverHost() = default;

    // ---- The lanes. A lane with no task holds an empty one.
    virtual const Task &task(LaneId lane) const = 0;
    virtual int step(LaneId lane) const = 0;
    virtual void setStep(LaneId lane, int step) = 0;
    // The lane's step is `then` once its page posts `post`; the steps it posts before come from
    // its work before a script sent now (the last task's answers), and are dropped. A new task
    // and a reload of the page end the wait.
    virtual void awaitPost(LaneId lane, int post, int then) = 0;
    // The lane's page.
    virtual Lane &page(LaneId lane) = 0;
    // One check of the lane's watchdog, once a tick: true when the lane made no progress for
    // the time the source's row allows (the driver then ends or gives up the task).
    virtual bool stalled(LaneId lane) = 0;
    virtual Watchdog &watchdog(LaneId lane) = 0;
    // Blanks the lane's page; after a short pause sets its step (when given) and loads the page
    // (when given), and waits for it. The lane's ticks are not called meanwhile. The load is a
    // request: it waits for the lane's turn.
    virtual void reloadLane(LaneId lane, std::optional<int> step,
                            const std::optional<LanePage> &page) = 0;
    virtual bool reloading(LaneId lane) const = 0;

    // ---- Tasks.
    // The lane's task ended: the lane takes the next one (the driver's taskTaken hears of it),
    // or, when the queue is empty, is done; the run ends when no lane holds a task. A task
    // that ends while its page asks who is there is kept and the run pauses instead.
    virtual void endTask(LaneId lane, const TaskEnding &ending) = 0;
    // A lane that holds no task takes the next one, if there is one.
    virtual void takeNextTask(LaneId lane) = 0;
    // The lane's task goes back to the head of the queue, to be done again from its start; the
    // lane holds no task then.
    virtual void putTaskBack(LaneId lane) = 0;

    // ---- What the report learns of a task.
    virtual void pageSeen(TaskId task) = 0;
    virtual void totalReported(TaskId task, qint64 total) = 0;
    virtual void limitReached(TaskId task, ResultLimit limit) = 0;
    // The service answered the task with an error, or not at all: the run counts a problem, and
    // the task ends as an error whenever it ends.
    virtual void problemMet(TaskId task, const QString &message) = 0;
    // The records of the task accepted so far.
    virtual qint64 recordsAccepted(TaskId task) const = 0;

    // ---- Records and work in the background.
    // A record the task found; its city and keyword are the task's.
    virtual void offerRecord(TaskId task, Record record) = 0;
    // Runs the work on a thread of its own for the task; `ended`, when given, runs on the main
    // thread once the work has ended, however it ended, while the run lasts. The task is not
    // kept ended before the work has ended, so that an interruption has it done again rather
    // than lose what the work would have brought. A stop of the run stops the work.
    virtual void fetch(TaskId task, BackgroundWork work, std::function<void()> ended = {}) = 0;
    // Asks every running work of the run to end; what it handed over before still comes.
    virtual void stopFetches() = 0;

    // ---- The service's keys (Tencent). The run keeps no key itself: the store knows a key by
    // a digest, the report by its last four characters.
    // The key text the run asks its service with ("KEY1|KEY2"); the settings may change it
    // meanwhile.
    virtual QString serviceKey() const = 0;
    // The keys among `keys` that rest: the service answered them with its daily-quota status,
    // in this run or an earlier one, and the China day (UTC+8) has not ended since.
    virtual QStringList restingKeys(const QStringList &keys) = 0;
    // The service answered the key with its daily-quota status: it rests until the China day
    // ends, also for a run continued meanwhile.
    virtual void keyUsedUp(const QString &key) = 0;
    // The key answered a page of the task.
    virtual void keyAnswered(TaskId task, const QString &key) = 0;
    enum class KeyQuota { Daily, PerSecond };
    // A page of the task met a quota of its key (and was asked again, with the same key or the
    // next one).
    virtual void quotaMet(TaskId task, KeyQuota quota) = 0;
    // Every key of the run rests: the run pauses until a key is added or the China day ends;
    // lane A's task is then done again from its first page, as after a verification.
    virtual void pauseForRestingKeys() = 0;
    // The least time between two requests of a lane to the service.
    virtual std::chrono::milliseconds requestGap() const = 0;

    // ---- The pace. A lane asks its service (loads a page, searches, turns a page, fetches) at
    // most once a request gap; everything else a step does runs as soon as what it waits for is
    // there.
    // Whether the lane may send its next request now: the gap has passed since its last one. A
    // lane that may not waits for its turn; its wait past the source's own gap counts for no
    // watchdog.
    virtual bool turnDue(LaneId lane) = 0;
    // The lane sent a request to its service at `at` (a tick count, now()).
    virtual void requestSent(LaneId lane, quint32 at) = 0;
    // The lists of records the lane's page has handed over for its task so far, each unlike
    // the one before: a count that grows once the page shows something new.
    virtual int listsShown(LaneId lane) const = 0;
    // The lane sends a request now if its turn is due: turnDue(), and the request counted.
    bool takeTurn(LaneId lane)
    {
        if (!turnDue(lane))
            return false;
        requestSent(lane, now());
        return true;
    }

    // ---- The run.
    virtual void setStatus(const QString &text) = 0;
    // Something the user should see went wrong in the driver's work; the run goes on.
    virtual void reportFailure(const QString &message) = 0;
    virtual void log(const QString &line) = 0;
    virtual const AppSettings &settings() const = 0;
    // Milliseconds on a monotonic clock, wrapping at 2^32.
    virtual quint32 now() const = 0;
    // The script library's text, read afresh; throws FileError when it cannot be read.
    virtual QString readLibrary() const = 0;
};

} // namespace torvane
