// The shared queue's tables and statements.
#include "queue/SharedQueue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace torvane {

namespace {

// Held by whoever makes or upgrades the tables, so that workers starting together do not.
constexpr const char *kSchemaLock = "7340071";
// The tasks one statement of a plan writes.
constexpr qsizetype kTasksPerInsert = 500;

enum QueueTaskState { Pending = 0, Held = 1, Done = 2, Failed = 3 };

const char *const kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS torvane_queue_schema (version integer NOT NULL)",
    "CREATE TABLE IF NOT EXISTS torvane_queue_runs (id bigserial PRIMARY KEY, request text NOT "
    "NULL, created timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS torvane_queue_tasks (id bigserial PRIMARY KEY, run bigint NOT "
    "NULL REFERENCES torvane_queue_runs(id), position integer NOT NULL, source integer NOT NULL, "
    "city text NOT NULL, district text NOT NULL, keyword text NOT NULL, state smallint NOT NULL "
    "DEFAULT 0, attempts integer NOT NULL DEFAULT 0, worker text, lease_token text, "
    "lease_expires timestamptz, message text, pages integer NOT NULL DEFAULT 0, records_seen "
    "bigint NOT NULL DEFAULT 0, accepted bigint NOT NULL DEFAULT 0, present bigint NOT NULL "
    "DEFAULT 0, rejected text, reported_total bigint NOT NULL DEFAULT -1, limit_reached text, "
    "answered_by text, quota_met text, ended_as smallint, started timestamptz, ended "
    "timestamptz, UNIQUE (run, position))",
    "CREATE INDEX IF NOT EXISTS torvane_queue_tasks_waiting ON torvane_queue_tasks (source, "
    "state, id)",
    "CREATE TABLE IF NOT EXISTS torvane_queue_records (id bigserial PRIMARY KEY, run bigint NOT "
    "NULL, task bigint NOT NULL, source integer NOT NULL, stored timestamptz NOT NULL DEFAULT "
    "now(), create_time text NOT NULL, title text NOT NULL, mobile text NOT NULL, phone text NOT "
    "NULL, qq text NOT NULL, address text NOT NULL, url text NOT NULL, city text NOT NULL, "
    "keyword text NOT NULL, datasource text NOT NULL, x text NOT NULL, y text NOT NULL, "
    "dedup_key text NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS torvane_queue_records_dedup ON torvane_queue_records "
    "(dedup_key)",
    "CREATE TABLE IF NOT EXISTS torvane_queue_workers (name text PRIMARY KEY, host text NOT "
    "NULL, sources text NOT NULL, heartbeat timestamptz NOT NULL, state text NOT NULL)",
};

QString number(qint64 value)
{
    return QString::number(value);
}

QString milliseconds(std::chrono::milliseconds ms)
{
    return QString::number(ms.count());
}

// An array of integers as PostgreSQL reads it: "{1,5}".
QString intArray(const QList<int> &values)
{
    QStringList texts;
    for (const int v : values)
        texts.append(QString::number(v));
    return u'{' + texts.join(u',') + u'}';
}

QString rejectedJson(const TaskReport &task)
{
    QJsonObject counts;
    for (int i = 0; i < kRejectionReasons; ++i) {
        if (task.rejected[size_t(i)] > 0)
            counts.insert(QLatin1String(rejectionReasonNames()[size_t(i)]),
                          double(task.rejected[size_t(i)]));
    }
    return QString::fromUtf8(QJsonDocument(counts).toJson(QJsonDocument::Compact));
}

} // namespace

SharedQueue::SharedQueue(const QueueAddress &address) : db_(address)
{
    createTables();
}

void SharedQueue::createTables()
{
    // Tables of this version are there: nothing to make. Making them again would lock them
    // against the workers writing meanwhile.
    if (!db_.exec("SELECT to_regclass('torvane_queue_schema')").isNull(0, 0)) {
        const PgRows version = db_.exec("SELECT max(version) FROM torvane_queue_schema");
        if (!version.isNull(0, 0) && version.number(0, 0) == kSchemaVersion)
            return;
    }
    PgTransaction transaction(db_);
    db_.exec("SELECT pg_advisory_xact_lock($1::bigint)", {QString::fromLatin1(kSchemaLock)});
    for (const char *statement : kCreateTables)
        db_.exec(statement);
    const PgRows version = db_.exec("SELECT max(version) FROM torvane_queue_schema");
    const qint64 found = version.isNull(0, 0) ? 0 : version.number(0, 0);
    if (found > kSchemaVersion)
        throw QueueError(QCoreApplication::translate(
                             "SharedQueue", "the shared queue at %1 belongs to a newer Torvane "
                                            "(tables of version %2, this one knows %3)")
                             .arg(db_.address().hostText())
                             .arg(found)
                             .arg(kSchemaVersion));
    if (found < kSchemaVersion) {
        db_.exec("DELETE FROM torvane_queue_schema");
        db_.exec("INSERT INTO torvane_queue_schema(version) VALUES ($1::integer)",
                 {QString::number(kSchemaVersion)});
    }
    transaction.commit();
}

qint64 SharedQueue::plan(const QByteArray &request, const QList<PlannedTask> &tasks)
{
    PgTransaction transaction(db_);
    const qint64 run = db_.exec("INSERT INTO torvane_queue_runs(request) VALUES ($1) RETURNING id",
                                {QString::fromUtf8(request)})
                           .number(0, 0);
    for (qsizetype from = 0; from < tasks.size(); from += kTasksPerInsert) {
        const qsizetype count = std::min(kTasksPerInsert, tasks.size() - from);
        QByteArray sql = "INSERT INTO torvane_queue_tasks(run, position, source, city, district, "
                         "keyword) VALUES ";
        QList<std::optional<QString>> values;
        for (qsizetype i = 0; i < count; ++i) {
            const PlannedTask &task = tasks[from + i];
            const qsizetype at = values.size();
            sql +=
                (i ? ",(" : "(") + QByteArray("$%1::bigint,$%2::integer,$%3::integer,$%4,$%5,$%6)")
                                       .replace("%1", QByteArray::number(at + 1))
                                       .replace("%2", QByteArray::number(at + 2))
                                       .replace("%3", QByteArray::number(at + 3))
                                       .replace("%4", QByteArray::number(at + 4))
                                       .replace("%5", QByteArray::number(at + 5))
                                       .replace("%6", QByteArray::number(at + 6));
            values << number(run) << number(from + i) << QString::number(task.source) << task.city
                   << task.district << task.keyword;
        }
        db_.exec(sql.constData(), values);
    }
    transaction.commit();
    return run;
}

QByteArray SharedQueue::request(qint64 run)
{
    const PgRows rows =
        db_.exec("SELECT request FROM torvane_queue_runs WHERE id = $1::bigint", {number(run)});
    return rows.count() ? rows.text(0, 0).toUtf8() : QByteArray();
}

std::optional<HeldTask> SharedQueue::claim(const QString &worker, const QList<int> &sources,
                                           std::chrono::milliseconds lease, int attempts)
{
    const QString sourceArray = intArray(sources);
    // A task whose lease ran out on its last attempt is not taken again: it failed.
    db_.exec("UPDATE torvane_queue_tasks SET state = 3, lease_token = NULL, ended = now(), "
             "message = coalesce(message, 'its worker went away before it ended') "
             "WHERE state = 1 AND lease_expires < now() AND attempts >= $1::integer AND source = "
             "ANY($2::integer[])",
             {QString::number(attempts), sourceArray});
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const PgRows rows = db_.exec(
        "UPDATE torvane_queue_tasks t SET state = 1, worker = $1, lease_token = $2, "
        "lease_expires = now() + $3::bigint * interval '1 millisecond', attempts = t.attempts + "
        "1, started = coalesce(t.started, now()) FROM (SELECT id FROM torvane_queue_tasks WHERE "
        "source = ANY($4::integer[]) AND (state = 0 OR (state = 1 AND lease_expires < now())) "
        "AND attempts < $5::integer ORDER BY id FOR UPDATE SKIP LOCKED LIMIT 1) next WHERE t.id "
        "= next.id RETURNING t.id, t.run, t.position, t.source, t.city, t.district, t.keyword, "
        "t.attempts",
        {worker, token, milliseconds(lease), sourceArray, QString::number(attempts)});
    if (rows.count() == 0)
        return std::nullopt;
    HeldTask held;
    held.id = rows.number(0, 0);
    held.run = rows.number(0, 1);
    held.position = int(rows.number(0, 2));
    held.task = {int(rows.number(0, 3)), rows.text(0, 4), rows.text(0, 5), rows.text(0, 6)};
    held.attempts = int(rows.number(0, 7));
    held.token = token;
    return held;
}

bool SharedQueue::renew(const HeldTask &held, std::chrono::milliseconds lease)
{
    return db_.exec("UPDATE torvane_queue_tasks SET lease_expires = now() + $3::bigint * "
                    "interval '1 millisecond' WHERE id = $1::bigint AND lease_token = $2 AND "
                    "state = 1",
                    {number(held.id), held.token, milliseconds(lease)})
               .changed() == 1;
}

std::optional<RecordCounts> SharedQueue::addRecords(const HeldTask &held,
                                                    const std::vector<StoredRecord> &records,
                                                    const QStringList &keys)
{
    PgTransaction transaction(db_);
    // The task's row stays locked until the commit: a take-over waits for this write or comes
    // before it, when this write is refused.
    if (db_.exec("SELECT 1 FROM torvane_queue_tasks WHERE id = $1::bigint AND lease_token = $2 "
                 "AND state = 1 FOR UPDATE",
                 {number(held.id), held.token})
            .count() == 0)
        return std::nullopt;
    RecordCounts counts;
    for (size_t i = 0; i < records.size(); ++i) {
        const StoredRecord &r = records[i];
        const PgRows added = db_.exec(
            "INSERT INTO torvane_queue_records(run, task, source, create_time, title, mobile, "
            "phone, qq, address, url, city, keyword, datasource, x, y, dedup_key) VALUES "
            "($1::bigint, $2::bigint, $3::integer, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
            "$14, $15, $16) ON CONFLICT (dedup_key) DO NOTHING",
            {number(held.run), number(held.id), QString::number(held.task.source), r.createTime,
             r.title, r.mobile, r.phone, r.qq, r.address, r.url, r.city, r.keyword, r.datasource,
             r.x, r.y, keys.value(qsizetype(i))});
        (added.changed() == 1 ? counts.added : counts.present)++;
    }
    db_.exec("UPDATE torvane_queue_tasks SET accepted = accepted + $2::bigint, present = present "
             "+ $3::bigint WHERE id = $1::bigint",
             {number(held.id), number(counts.added), number(counts.present)});
    transaction.commit();
    return counts;
}

bool SharedQueue::finish(const HeldTask &held, const TaskReport &report)
{
    return db_.exec("UPDATE torvane_queue_tasks SET state = 2, lease_token = NULL, ended = now(), "
                    "message = $3, pages = $4::integer, records_seen = $5::bigint, rejected = $6, "
                    "reported_total = $7::bigint, limit_reached = $8, answered_by = $9, "
                    "quota_met = $10, ended_as = $11::smallint WHERE id = $1::bigint AND "
                    "lease_token = $2 AND state = 1",
                    {number(held.id), held.token, report.message, QString::number(report.pages),
                     number(report.recordsSeen), rejectedJson(report), number(report.reportedTotal),
                     report.limit, report.answeredBy, report.quotaMet,
                     QString::number(int(report.state))})
               .changed() == 1;
}

bool SharedQueue::giveBack(const HeldTask &held)
{
    return db_.exec("UPDATE torvane_queue_tasks SET state = 0, lease_token = NULL, lease_expires "
                    "= NULL, worker = NULL, attempts = greatest(attempts - 1, 0) WHERE id = "
                    "$1::bigint AND lease_token = $2 AND state = 1",
                    {number(held.id), held.token})
               .changed() == 1;
}

bool SharedQueue::fail(const HeldTask &held, const QString &reason, int attempts)
{
    return db_.exec("UPDATE torvane_queue_tasks SET state = CASE WHEN attempts >= $4::integer "
                    "THEN 3 ELSE 0 END, ended = CASE WHEN attempts >= $4::integer THEN now() END, "
                    "lease_token = NULL, lease_expires = NULL, message = $3 WHERE id = $1::bigint "
                    "AND lease_token = $2 AND state = 1",
                    {number(held.id), held.token, reason, QString::number(attempts)})
               .changed() == 1;
}

void SharedQueue::heartbeat(const QString &worker, const QString &host, const QList<int> &sources,
                            const QString &state)
{
    db_.exec("INSERT INTO torvane_queue_workers(name, host, sources, heartbeat, state) VALUES ($1, "
             "$2, $3, now(), $4) ON CONFLICT (name) DO UPDATE SET host = excluded.host, sources = "
             "excluded.sources, heartbeat = now(), state = excluded.state",
             {worker, host, intArray(sources), state});
}

QueueStatus SharedQueue::status(std::optional<qint64> run)
{
    const std::optional<QString> runValue =
        run ? std::optional<QString>(number(*run)) : std::nullopt;
    QueueStatus status;
    const PgRows tasks = db_.exec(
        "SELECT source, count(*) FILTER (WHERE state = 0), count(*) FILTER (WHERE state = 1), "
        "count(*) FILTER (WHERE state = 2), count(*) FILTER (WHERE state = 3) FROM "
        "torvane_queue_tasks WHERE $1::bigint IS NULL OR run = $1::bigint GROUP BY source ORDER "
        "BY source",
        {runValue});
    for (int row = 0; row < tasks.count(); ++row)
        status.tasks.append({int(tasks.number(row, 0)), tasks.number(row, 1), tasks.number(row, 2),
                             tasks.number(row, 3), tasks.number(row, 4)});
    status.records = db_.exec("SELECT count(*) FROM torvane_queue_records WHERE $1::bigint IS "
                              "NULL OR run = $1::bigint",
                              {runValue})
                         .number(0, 0);
    status.endedLastTenMinutes =
        db_.exec("SELECT count(*) FROM torvane_queue_tasks WHERE ($1::bigint IS NULL OR run = "
                 "$1::bigint) AND state IN (2, 3) AND ended > now() - interval '10 minutes'",
                 {runValue})
            .number(0, 0);
    const PgRows workers =
        db_.exec("SELECT name, host, sources, state, extract(epoch FROM now() - heartbeat)::bigint "
                 "FROM torvane_queue_workers ORDER BY name");
    for (int row = 0; row < workers.count(); ++row)
        status.workers.append({workers.text(row, 0), workers.text(row, 1), workers.text(row, 2),
                               workers.text(row, 3), workers.number(row, 4)});
    return status;
}

std::optional<qint64> SharedQueue::newestRun()
{
    const PgRows rows = db_.exec("SELECT max(id) FROM torvane_queue_runs");
    if (rows.count() == 0 || rows.isNull(0, 0))
        return std::nullopt;
    return rows.number(0, 0);
}

qint64 QueueStatus::open() const
{
    qint64 n = 0;
    for (const Tasks &t : tasks)
        n += t.pending + t.held;
    return n;
}

std::optional<double> QueueStatus::minutesLeft() const
{
    if (endedLastTenMinutes == 0)
        return std::nullopt;
    return double(open()) / tasksPerMinute();
}

QList<TaskReport> SharedQueue::tasks(qint64 run)
{
    const PgRows rows = db_.exec(
        "SELECT position, city, district, keyword, source, state, ended_as, message, pages, "
        "records_seen, accepted, rejected, reported_total, limit_reached, answered_by, quota_met, "
        "(extract(epoch FROM started) * 1000)::bigint, (extract(epoch FROM ended) * 1000)::bigint "
        "FROM torvane_queue_tasks WHERE run = $1::bigint ORDER BY position",
        {number(run)});
    QList<TaskReport> tasks;
    for (int row = 0; row < rows.count(); ++row) {
        TaskReport t;
        t.id = int(rows.number(row, 0));
        t.city = rows.text(row, 1);
        t.district = rows.text(row, 2);
        t.keyword = rows.text(row, 3);
        t.source = int(rows.number(row, 4));
        switch (rows.number(row, 5)) {
        case Pending: t.state = TaskState::NotReached; break;
        case Held: t.state = TaskState::InProgress; break;
        case Done:
            t.state = rows.isNull(row, 6) ? TaskState::Finished : TaskState(rows.number(row, 6));
            break;
        default: t.state = TaskState::Error; break;
        }
        t.message = rows.text(row, 7);
        t.pages = int(rows.number(row, 8));
        t.recordsSeen = rows.number(row, 9);
        t.accepted = rows.number(row, 10);
        const QJsonObject rejected = QJsonDocument::fromJson(rows.text(row, 11).toUtf8()).object();
        for (int i = 0; i < kRejectionReasons; ++i)
            t.rejected[size_t(i)] =
                qint64(rejected.value(QLatin1String(rejectionReasonNames()[size_t(i)])).toDouble());
        t.reportedTotal = rows.number(row, 12);
        t.limit = rows.text(row, 13);
        t.answeredBy = rows.text(row, 14);
        t.quotaMet = rows.text(row, 15);
        if (!rows.isNull(row, 16))
            t.startedAt = QDateTime::fromMSecsSinceEpoch(rows.number(row, 16));
        if (!rows.isNull(row, 17))
            t.endedAt = QDateTime::fromMSecsSinceEpoch(rows.number(row, 17));
        tasks.append(t);
    }
    return tasks;
}

void SharedQueue::forEachRecord(std::optional<qint64> run,
                                const std::function<void(const StoredRecord &)> &visit)
{
    // A page of records at a time, after the last one read: memory stays bounded however many
    // the queue holds, and no transaction stays open while the caller writes its file.
    constexpr int kRecordsPerPage = 5000;
    const std::optional<QString> runValue =
        run ? std::optional<QString>(number(*run)) : std::nullopt;
    StoredRecord r;
    QString *fields[] = {&r.createTime, &r.title, &r.mobile,  &r.phone,      &r.qq, &r.address,
                         &r.url,        &r.city,  &r.keyword, &r.datasource, &r.x,  &r.y};
    qint64 after = 0;
    for (;;) {
        const PgRows rows =
            db_.exec("SELECT create_time, title, mobile, phone, qq, address, url, city, keyword, "
                     "datasource, x, y, id FROM torvane_queue_records WHERE id > $2::bigint AND "
                     "($1::bigint IS NULL OR run = $1::bigint) ORDER BY id LIMIT $3::integer",
                     {runValue, number(after), QString::number(kRecordsPerPage)});
        for (int row = 0; row < rows.count(); ++row) {
            int column = 0;
            for (QString *field : fields)
                *field = rows.text(row, column++);
            after = rows.number(row, column);
            visit(r);
        }
        if (rows.count() < kRecordsPerPage)
            return;
    }
}

QString sharedDedupKey(const StoredRecord &record, bool phoneMode, std::optional<int> source)
{
    const bool byPhone = phoneMode && (!record.mobile.isEmpty() || !record.phone.isEmpty());
    const QStringList parts =
        byPhone ? QStringList{QStringLiteral("phone"), record.mobile, record.phone}
                : QStringList{QStringLiteral("full"), record.title, record.address, record.mobile,
                              record.phone};
    QString key = parts.join(QChar(0x1F));
    if (source)
        key.prepend(QString::number(*source) + QChar(0x1F));
    // A digest: the index stays small whatever the texts' length.
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace torvane
