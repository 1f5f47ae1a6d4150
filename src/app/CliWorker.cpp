// One machine's share of a shared run.
#include "app/CliWorker.h"

#include "app/CliOutput.h"
#include "app/CliRun.h"
#include "collection/RunRequest.h"
#include "common/AppSettings.h"
#include "export/ExportWriters.h"
#include "session/CollectionSession.h"
#include "session/StoredRecords.h"
#include "sources/SourceTable.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <csignal>

namespace torvane {

CliWorker::CliWorker(const CliOptions &options, CollectionSession &session, SharedQueue &queue)
    : options_(options), session_(session), queue_(queue)
{
    host_ = QSysInfo::machineHostName();
    name_ = options.workerName.isEmpty()
                ? host_ + u'-' + QString::number(QCoreApplication::applicationPid())
                : options.workerName;
    sources_ = options.sources;
    if (sources_.isEmpty()) {
        for (const SourceProfile &source : sourceTable())
            sources_.append(source.number);
    }
    lease_ = std::chrono::seconds(session.settings().queueLeaseSeconds());
    attempts_ = session.settings().queueAttempts();
    // A renewal every third of the lease: two may fail before the lease is out.
    renewal_.setInterval(int(lease_.count() / 3));
    connect(&renewal_, &QTimer::timeout, this, &CliWorker::renew);
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleLookMs);
    connect(&idle_, &QTimer::timeout, this, &CliWorker::takeNext);
    connect(&session_, &CollectionSession::runningChanged, this, [this](bool running) {
        if (!running && held_)
            taskEnded();
    });
    connect(&session_, &CollectionSession::problem, this,
            [](const QString &message) { say(QStringLiteral("torvane-cli: ") + message); });
    connect(&session_, &CollectionSession::verificationRequested, this, [this] {
        say(tr("torvane-cli: the map site asks for a verification; the task goes back to the "
               "queue"));
        stop(CliRun::kVerification);
    });
    connect(&session_, &CollectionSession::keysRest, this, [this] {
        say(tr("torvane-cli: every key has used up its daily quota; the task goes back to the "
               "queue"));
        stop(CliRun::kKeysUsedUp);
    });
    watchTerminationSignals();
    connect(&signalWatch_, &QTimer::timeout, this, [this] {
        if (signalReceived()) {
            say(tr("torvane-cli: interrupted, handing the task back"));
            stop(CliRun::kSignalled);
        }
    });
}

int CliWorker::exec()
{
    say(tr("worker %1 takes tasks of %2 from the shared queue at %3")
            .arg(name_, options_.sources.isEmpty() ? tr("every source") : tr("its sources"),
                 queue_.connection().address().hostText()));
    signalWatch_.start(100);
    QTimer::singleShot(0, this, &CliWorker::takeNext);
    const int loop = QCoreApplication::exec();
    return exitCode_ != 0 ? exitCode_ : loop;
}

void CliWorker::heartbeat(const QString &state)
{
    try {
        queue_.heartbeat(name_, host_, sources_, state);
    } catch (const QueueError &e) {
        session_.log(e.logText());
    }
}

void CliWorker::takeNext()
{
    if (signalReceived())
        return stop(CliRun::kSignalled);
    try {
        held_ = queue_.claim(name_, sources_, lease_, attempts_);
        droppedHeld_ = false;
        if (!held_) {
            const QueueStatus status = queue_.status();
            qint64 open = 0;
            for (const QueueStatus::Tasks &t : status.tasks) {
                if (sources_.contains(t.source))
                    open += t.pending + t.held;
            }
            heartbeat(QStringLiteral("idle"));
            if (open == 0 && !options_.follow) {
                say(tr("worker %1: no task is left; %2 tasks done here")
                        .arg(name_)
                        .arg(tasksDone_));
                return stop(0);
            }
            // Others hold the rest: one may go away and its task come back.
            idle_.start();
            return;
        }
    } catch (const QueueError &e) {
        session_.log(e.logText());
        say(QStringLiteral("torvane-cli: ") + e.message());
        return stop(CliRun::kFatal);
    }
    startHeld();
}

void CliWorker::startHeld()
{
    const HeldTask &held = *held_;
    say(tr("task %1 of run %2: %3 %4 %5 (attempt %6)")
            .arg(held.position + 1)
            .arg(held.run)
            .arg(QString::fromLatin1(findSource(held.task.source)->name), held.task.city,
                 held.task.district.isEmpty() ? held.task.keyword
                                              : held.task.district + u' ' + held.task.keyword)
            .arg(held.attempts));
    heartbeat(QStringLiteral("working"));
    QByteArray request;
    try {
        request = queue_.request(held.run);
        const std::optional<RunRequest> shared = runRequestFromJson(request);
        runSources_ = shared ? int(shared->sources.size()) : 1;
        phoneMode_ = shared && shared->filters.dedup == DedupMode::Phone;
        // This machine's copy of the task starts afresh: what it found before is in the queue.
        session_.clearRecords();
    } catch (const std::exception &e) {
        say(QStringLiteral("torvane-cli: ") + QString::fromUtf8(e.what()));
        return stop(CliRun::kFatal);
    }
    const StartResult started = session_.startSharedTask(
        request, held.task, options_.key.value_or(QString()), options_.paceMs);
    if (!started.started()) {
        say(QStringLiteral("torvane-cli: ") + started.message);
        try {
            queue_.fail(held, started.message, attempts_);
        } catch (const QueueError &e) {
            session_.log(e.logText());
        }
        return stop(CliRun::kCannotStart);
    }
    renewal_.start();
}

void CliWorker::renew()
{
    if (!held_)
        return;
    try {
        if (!queue_.renew(*held_, lease_)) {
            say(tr("worker %1: task %2 was taken over; it is dropped here")
                    .arg(name_)
                    .arg(held_->position + 1));
            droppedHeld_ = true;
            session_.stop();
        }
        heartbeat(QStringLiteral("working"));
    } catch (const QueueError &e) {
        // The server may be back before the lease is out.
        session_.log(e.logText());
    }
}

bool CliWorker::handIn()
{
    const HeldTask &held = *held_;
    std::vector<StoredRecord> records;
    QStringList keys;
    const TaskReport task = session_.runReport().value(0);
    // As the run's store would tell duplicates: by its mode, and in a run of several sources
    // by source.
    const std::optional<int> bySource =
        runSources_ > 1 ? std::optional<int>(held.task.source) : std::nullopt;
    session_.runRecords()->records()([&](const StoredRecord &record) {
        records.push_back(record);
        keys.append(sharedDedupKey(record, phoneMode_, bySource));
    });
    const std::optional<RecordCounts> counts = queue_.addRecords(held, records, keys);
    if (!counts)
        return false;
    if (task.state == TaskState::Error)
        return queue_.fail(held, task.message, attempts_);
    return queue_.finish(held, task);
}

void CliWorker::taskEnded()
{
    renewal_.stop();
    if (exitCode_ != 0) // stopping: the task was handed back
        return;
    if (!droppedHeld_) {
        try {
            if (!handIn())
                say(tr("worker %1: task %2 was taken over; what it found here is not kept")
                        .arg(name_)
                        .arg(held_->position + 1));
            else
                ++tasksDone_;
        } catch (const std::exception &e) {
            say(QStringLiteral("torvane-cli: ") + QString::fromUtf8(e.what()));
            held_.reset();
            return stop(CliRun::kFatal);
        }
    }
    held_.reset();
    QTimer::singleShot(0, this, &CliWorker::takeNext);
}

void CliWorker::stop(int exitCode)
{
    if (exitCode_ == 0)
        exitCode_ = exitCode;
    idle_.stop();
    renewal_.stop();
    if (held_) {
        try {
            queue_.giveBack(*held_);
        } catch (const QueueError &e) {
            session_.log(e.logText());
        }
        held_.reset();
    }
    heartbeat(QStringLiteral("stopped"));
    if (session_.isRunning())
        session_.stop();
    QCoreApplication::exit(exitCode);
}

} // namespace torvane
