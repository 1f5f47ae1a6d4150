// The task queue and the record set that several machines share in one PostgreSQL database:
// runs, their tasks (each held by at most one worker at a time, under a lease), the records the
// workers found (each place once, by its de-duplication key) and the workers. Tables of our own,
// made on first use and upgraded in place. The server's clock is the only clock for leases.
// Every write a worker makes for a task names the lease's token and is refused once the task
// was taken over; no transaction stays open across a page fetch.
#pragma once

#include "queue/PgConnection.h"
#include "store/RecordWriter.h"
#include "store/TaskReport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace torvane {

// A task as a plan writes it.
struct PlannedTask {
    int source = 0;
    QString city;
    QString district;
    QString keyword;
};

// A task a worker holds: where it is, and the token of its lease.
struct HeldTask {
    qint64 id = 0;
    qint64 run = 0;
    int position = 0; // its place in its run, from 0
    PlannedTask task;
    int attempts = 0; // counting this one
    QString token;
};

// What a write of records did: how many were new, how many the queue had already.
struct RecordCounts {
    qint64 added = 0;
    qint64 present = 0;
};

struct QueueStatus {
    struct Tasks {
        int source = 0;
        qint64 pending = 0, held = 0, done = 0, failed = 0;
    };
    struct Worker {
        QString name, host, sources, state;
        qint64 secondsSinceHeartbeat = 0;
    };
    QList<Tasks> tasks; // by source
    qint64 records = 0;
    QList<Worker> workers;
    // Tasks that ended (done or failed) in the last ten minutes, by the server's clock.
    qint64 endedLastTenMinutes = 0;

    qint64 open() const; // pending and held
    // Tasks a minute over the last ten minutes; 0 when none ended.
    double tasksPerMinute() const { return double(endedLastTenMinutes) / 10.0; }
    // Minutes until the open tasks are done at that rate; nothing without a rate.
    std::optional<double> minutesLeft() const;
};

class SharedQueue {
public:
    // The version of our tables this program writes; a queue of a newer one is refused.
    static constexpr int kSchemaVersion = 1;
    static constexpr std::chrono::milliseconds kDefaultLease{120000};
    static constexpr int kDefaultAttempts = 3;

    // Connects and makes (or upgrades) the tables. Throws QueueError.
    explicit SharedQueue(const QueueAddress &address);

    // Writes a run (its request as JSON) and its tasks in their order, in one transaction; the
    // run's id.
    qint64 plan(const QByteArray &request, const QList<PlannedTask> &tasks);
    // The request a run was planned with, as JSON; empty when there is no such run.
    QByteArray request(qint64 run);
    // The oldest pending task of those sources, or one whose lease expired, now held by the
    // worker under a new lease; tasks whose lease expired `attempts` times end as failed
    // first. Nothing when no such task is there.
    std::optional<HeldTask> claim(const QString &worker, const QList<int> &sources,
                                  std::chrono::milliseconds lease = kDefaultLease,
                                  int attempts = kDefaultAttempts);
    // Makes the lease last `lease` from now; false when the task was taken over (the worker
    // then drops it and writes nothing more for it).
    bool renew(const HeldTask &held, std::chrono::milliseconds lease = kDefaultLease);
    // Stores the records with their de-duplication keys (a key already there is not stored
    // again), and counts them for the task. Nothing when the task was taken over.
    std::optional<RecordCounts> addRecords(const HeldTask &held,
                                           const std::vector<StoredRecord> &records,
                                           const QStringList &keys);
    // Ends the task with its report; false when it was taken over.
    bool finish(const HeldTask &held, const TaskReport &report);
    // Hands the task back to the queue at once (a worker that stops); the attempt does not
    // count. False when it was taken over.
    bool giveBack(const HeldTask &held);
    // The attempt failed for that reason: the task waits again, or ends as failed once it has
    // had `attempts` attempts. False when it was taken over.
    bool fail(const HeldTask &held, const QString &reason, int attempts = kDefaultAttempts);

    // The worker says it is there.
    void heartbeat(const QString &worker, const QString &host, const QList<int> &sources,
                   const QString &state);
    // The tasks of a run (every run: none) by source and state, its records, and the workers.
    QueueStatus status(std::optional<qint64> run = std::nullopt);
    // The run planned last; nothing when there is none.
    std::optional<qint64> newestRun();
    // The report of every task of a run, in its order: how each stands or ended (a task that
    // failed its attempts reads as ended by an error), what it found and what was new.
    QList<TaskReport> tasks(qint64 run);
    // The records of a run (every run: none) in the order they were stored.
    void forEachRecord(std::optional<qint64> run,
                       const std::function<void(const StoredRecord &)> &visit);

    PgConnection &connection() { return db_; }

private:
    void createTables();

    PgConnection db_;
};

// The key that tells a place from every other in the shared records: by phone numbers (when it
// has any) in phone mode, else by title, address and numbers; with `source` (a run of several
// sources), places of different sources never share one.
QString sharedDedupKey(const StoredRecord &record, bool phoneMode, std::optional<int> source);

} // namespace torvane
