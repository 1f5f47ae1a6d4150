// One machine's share of a shared run, on the command line.
#include "app/CliWorker.h"

#include "app/CliOutput.h"
#include "app/CliRun.h"
#include "session/CollectionSession.h"
#include "sources/SourceTable.h"

#include <QCoreApplication>

namespace torvane {

namespace {

SharedWorkerOptions workerOptions(const CliOptions &options)
{
    // The values are matched by position, so their order here must follow the member order of
    // SharedWorkerOptions.
    return {options.workerName, options.sources, options.key, options.paceMs, options.follow};
}

} // namespace

// Only references to the options and the queue are kept, so both must outlive this object. The
// worker's options are built from the constructor's parameter, not from a member.
CliWorker::CliWorker(const CliOptions &options, CollectionSession &session, SharedQueue &queue)
    : options_(options), queue_(queue), worker_(session, queue, workerOptions(options))
{
    connect(&session, &CollectionSession::problem, this,
            [](const QString &message) { say(QStringLiteral("torvane-cli: ") + message); });
    // Positions count from 0 and are told from 1: position 0 reads as task 1. Without a district
    // the line has just city and keyword, so no stray space appears between them.
    connect(&worker_, &SharedWorker::taskTaken, this, [](const HeldTask &held) {
        say(tr("task %1 of run %2: %3 %4 %5 (attempt %6)")
                .arg(held.position + 1)
                .arg(held.run)
                .arg(QString::fromLatin1(findSource(held.task.source)->name), held.task.city,
                     held.task.district.isEmpty() ? held.task.keyword
                                                  : held.task.district + u' ' + held.task.keyword)
                .arg(held.attempts));
    });
    connect(&worker_, &SharedWorker::taskDropped, this, [this](const HeldTask &held) {
        say(tr("worker %1: task %2 was taken over; it is dropped here")
                .arg(worker_.name())
                .arg(held.position + 1));
    });
    // A result that was kept gets no line; only the loss of one is told.
    connect(&worker_, &SharedWorker::taskHandedIn, this, [this](const HeldTask &held, bool kept) {
        if (!kept)
            say(tr("worker %1: task %2 was taken over; what it found here is not kept")
                    .arg(worker_.name())
                    .arg(held.position + 1));
    });
    connect(&worker_, &SharedWorker::ended, this, &CliWorker::onEnded);
    // Watching starts before exec(), so a signal that comes between the two is still seen by the
    // check there.
    watchTerminationSignals();
    // The timer runs only once exec() starts it. The isWorking() check keeps a worker that is no
    // longer working from being stopped; onEnded() later turns Stopped into 130.
    connect(&signalWatch_, &QTimer::timeout, this, [this] {
        if (signalReceived() && worker_.isWorking()) {
            say(tr("torvane-cli: interrupted, handing the task back"));
            worker_.stop(SharedWorker::End::Stopped);
        }
    });
}

int CliWorker::exec()
{
    say(tr("worker %1 takes tasks of %2 from the shared queue at %3")
            .arg(worker_.name(),
                 options_.sources.isEmpty() ? tr("every source") : tr("its sources"),
                 queue_.connection().address().hostText()));
    // A signal that came before the start ends the program here, before the worker is started.
    if (signalReceived())
        return CliRun::kSignalled;
    signalWatch_.start(100);
    worker_.start();
    const int loop = QCoreApplication::exec();
    // A nonzero code set by onEnded() wins; otherwise the loop's own value counts, which is 0
    // after NoTaskLeft.
    return exitCode_ != 0 ? exitCode_ : loop;
}

// Sets the exit code for the end, then leaves the event loop that exec() waits in: Verification
// sets 4, the loop returns, and exec() returns 4.
void CliWorker::onEnded(SharedWorker::End end)
{
    switch (end) {
    case SharedWorker::End::NoTaskLeft:
        say(tr("worker %1: no task is left; %2 tasks done here")
                .arg(worker_.name())
                .arg(worker_.tasksDone()));
        exitCode_ = 0;
        break;
    // No line here, since the signal timer has already told of the interruption.
    case SharedWorker::End::Stopped: exitCode_ = CliRun::kSignalled; break;
    case SharedWorker::End::Verification:
        say(tr("torvane-cli: the map site asks for a verification; the task goes back to the "
               "queue"));
        exitCode_ = CliRun::kVerification;
        break;
    case SharedWorker::End::KeysUsedUp:
        say(tr("torvane-cli: every key has used up its daily quota; the task goes back to the "
               "queue"));
        exitCode_ = CliRun::kKeysUsedUp;
        break;
    case SharedWorker::End::CannotStart:
        say(QStringLiteral("torvane-cli: ") + worker_.message());
        exitCode_ = CliRun::kCannotStart;
        break;
    case SharedWorker::End::QueueFailed:
        say(QStringLiteral("torvane-cli: ") + worker_.message());
        exitCode_ = CliRun::kFatal;
        break;
    }
    QCoreApplication::exit(exitCode_);
}

} // namespace torvane
