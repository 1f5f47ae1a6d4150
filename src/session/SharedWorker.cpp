// One machine's share of a shared run.
#include "session/SharedWorker.h"

#include "collection/RunRequest.h"
#include "common/AppSettings.h"
#include "session/CollectionSession.h"
#include "session/StoredRecords.h"
#include "sources/SourceTable.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace torvane {

SharedWorker::SharedWorker(CollectionSession &session, SharedQueue &queue,
                           SharedWorkerOptions options, QObject *parent)
    : QObject(parent), session_(session), queue_(queue), options_(std::move(options))
{
    host_ = QSysInfo::machineHostName();
    name_ = options_.name.isEmpty()
                ? host_ + u'-' + QString::number(QCoreApplication::applicationPid())
                : options_.name;
    sources_ = options_.sources;
    if (sources_.isEmpty()) {
        for (const SourceProfile &source : sourceTable())
            sources_.append(source.number);
    }
    lease_ = std::chrono::seconds(session.settings().queueLeaseSeconds());
    attempts_ = session.settings().queueAttempts();
    // A renewal every third of the lease: two may fail before the lease is out.
    renewal_.setInterval(int(lease_.count() / 3));
    connect(&renewal_, &QTimer::timeout, this, &SharedWorker::renew);
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleLookMs);
    connect(&idle_, &QTimer::timeout, this, &SharedWorker::takeNext);
    connect(&session_, &CollectionSession::runningChanged, this, [this](bool running) {
        if (!running && held_)
            taskEnded();
    });
    connect(&session_, &CollectionSession::verificationRequested, this,
            [this] { stop(End::Verification); });
    connect(&session_, &CollectionSession::keysRest, this, [this] { stop(End::KeysUsedUp); });
}

SharedWorker::~SharedWorker()
{
    // A worker that goes while it holds a task hands it back: it would wait out its lease
    // otherwise. Those it told of its work are told nothing more: they may be going too.
    blockSignals(true);
    if (working_)
        stop(End::Stopped);
}

void SharedWorker::start()
{
    if (working_ || ended_)
        return;
    working_ = true;
    QTimer::singleShot(0, this, &SharedWorker::takeNext);
}

void SharedWorker::logQueueError(const QueueError &e)
{
    session_.log(e.logText());
}

void SharedWorker::heartbeat(const QString &state)
{
    try {
        queue_.heartbeat(name_, host_, sources_, state);
    } catch (const QueueError &e) {
        logQueueError(e);
    }
}

void SharedWorker::takeNext()
{
    if (!working_)
        return;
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
            if (open == 0 && !options_.follow)
                return stop(End::NoTaskLeft);
            // Others hold the rest: one may go away and its task come back.
            Q_EMIT waiting();
            idle_.start();
            return;
        }
    } catch (const QueueError &e) {
        logQueueError(e);
        message_ = e.message();
        return stop(End::QueueFailed);
    }
    startHeld();
}

void SharedWorker::startHeld()
{
    const HeldTask held = *held_;
    Q_EMIT taskTaken(held);
    heartbeat(QStringLiteral("working"));
    QByteArray request;
    try {
        request = queue_.request(held.run);
        const std::optional<RunRequest> shared = runRequestFromJson(request);
        runSources_ = shared ? int(shared->sources.size()) : 1;
        phoneMode_ = shared && shared->filters.dedup == DedupMode::Phone;
        // This worker's copy of the task starts afresh: what it found before is in the queue.
        session_.clearRecords();
    } catch (const QueueError &e) {
        logQueueError(e);
        message_ = e.message();
        return stop(End::QueueFailed);
    } catch (const std::exception &e) {
        message_ = QString::fromUtf8(e.what());
        return stop(End::QueueFailed);
    }
    const StartResult started = session_.startSharedTask(
        request, held.task, options_.key.value_or(QString()), options_.paceMs);
    if (!started.started()) {
        message_ = started.message;
        try {
            queue_.fail(held, started.message, attempts_);
        } catch (const QueueError &e) {
            logQueueError(e);
        }
        held_.reset();
        return stop(End::CannotStart);
    }
    renewal_.start();
}

void SharedWorker::renew()
{
    if (!held_)
        return;
    try {
        if (!queue_.renew(*held_, lease_)) {
            droppedHeld_ = true;
            Q_EMIT taskDropped(*held_);
            session_.stop();
        }
        heartbeat(QStringLiteral("working"));
    } catch (const QueueError &e) {
        // The server may be back before the lease is out.
        logQueueError(e);
    }
}

bool SharedWorker::handIn()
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

void SharedWorker::taskEnded()
{
    renewal_.stop();
    if (!working_) // stopping: the task was handed back
        return;
    const HeldTask held = *held_;
    if (!droppedHeld_) {
        try {
            const bool kept = handIn();
            if (kept)
                ++tasksDone_;
            Q_EMIT taskHandedIn(held, kept);
        } catch (const std::exception &e) {
            message_ = QString::fromUtf8(e.what());
            held_.reset();
            return stop(End::QueueFailed);
        }
    }
    held_.reset();
    QTimer::singleShot(0, this, &SharedWorker::takeNext);
}

void SharedWorker::stop(End end)
{
    if (ended_)
        return;
    ended_ = true;
    working_ = false;
    idle_.stop();
    renewal_.stop();
    if (held_) {
        try {
            queue_.giveBack(*held_);
        } catch (const QueueError &e) {
            logQueueError(e);
        }
        held_.reset();
    }
    heartbeat(QStringLiteral("stopped"));
    if (session_.isRunning())
        session_.stop();
    Q_EMIT ended(end);
}

} // namespace torvane
