// The runs of a store and their task reports.
#include "store/RunHistory.h"

#include "store/SqliteDb.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace torvane {

namespace {

const QByteArray kCreateRuns =
    "CREATE TABLE IF NOT EXISTS torvane_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, source "
    "INTEGER NOT NULL, request TEXT NOT NULL, state INTEGER NOT NULL, started_ms INTEGER NOT NULL, "
    "ended_ms INTEGER, last_record_before INTEGER NOT NULL);";
const QByteArray kCreateRunTasks =
    "CREATE TABLE IF NOT EXISTS torvane_run_tasks (run INTEGER NOT NULL, position INTEGER NOT "
    "NULL, city TEXT NOT NULL, district TEXT NOT NULL, keyword TEXT NOT NULL, source INTEGER NOT "
    "NULL, state INTEGER NOT NULL, message TEXT, pages INTEGER NOT NULL, records_seen INTEGER NOT "
    "NULL, accepted INTEGER NOT NULL, rejected TEXT, reported_total INTEGER NOT NULL, "
    "limit_reached TEXT, started_ms INTEGER, ended_ms INTEGER, PRIMARY KEY (run, position));";
// The columns later versions added to the task reports: a new store gets them as an earlier
// version's does, when it is opened.
const std::array<std::pair<const char *, const char *>, 2> kLaterTaskColumns = {
    std::pair{"answered_by", "TEXT NOT NULL DEFAULT ''"},
    std::pair{"quota_met", "TEXT NOT NULL DEFAULT ''"}};
// The service keys that may not ask before a time (their daily quota is used up), by a digest
// of the key: the store never holds a key itself.
const QByteArray kCreateRestingKeys =
    "CREATE TABLE IF NOT EXISTS torvane_resting_keys (key_digest TEXT PRIMARY KEY, "
    "until_ms INTEGER NOT NULL);";
// The mark of older builds, one for every format: a format without a mark of its own starts
// from it.
const QByteArray kCreateExportMark =
    "CREATE TABLE IF NOT EXISTS torvane_export_mark (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "last_record_id INTEGER NOT NULL);";
// With the format as primary key, setExportMark() replaces the earlier mark instead of adding a
// second row.
const QByteArray kCreateExportMarks =
    "CREATE TABLE IF NOT EXISTS torvane_export_marks (format TEXT PRIMARY KEY, "
    "last_record_id INTEGER NOT NULL);";

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// An invalid time is stored as NULL, and timeAt() turns NULL back into an invalid time, so "not
// started" and "not ended" survive the round trip.
void bindTime(SqliteStatement &statement, int index, const QDateTime &time)
{
    if (time.isValid())
        statement.bindInt64(index, time.toMSecsSinceEpoch());
    else
        statement.bindNull(index);
}

QDateTime timeAt(const SqliteStatement &statement, int column)
{
    // The check has to come first: SQLite reads NULL as the integer 0, which would become a valid
    // time at the start of 1970.
    if (statement.columnIsNull(column))
        return {};
    return QDateTime::fromMSecsSinceEpoch(statement.columnInt64(column));
}

// Writes only the reasons that occurred, keyed by name: three duplicates and nothing else give
// {"duplicate":3}, and no rejection gives {}.
QByteArray rejectedJson(const TaskReport &task)
{
    QJsonObject counts;
    for (int i = 0; i < kRejectionReasons; ++i) {
        if (task.rejected[size_t(i)] > 0)
            counts.insert(QLatin1String(rejectionReasonNames()[size_t(i)]),
                          double(task.rejected[size_t(i)]));
    }
    return QJsonDocument(counts).toJson(QJsonDocument::Compact);
}

// A reason absent from the object reads as 0, and so does each reason when the text is not a JSON
// object. The counts therefore overwrite whatever the task held before.
void readRejected(const QByteArray &json, TaskReport &task)
{
    const QJsonObject counts = QJsonDocument::fromJson(json).object();
    for (int i = 0; i < kRejectionReasons; ++i)
        task.rejected[size_t(i)] =
            qint64(counts.value(QLatin1String(rejectionReasonNames()[size_t(i)])).toDouble());
}

// Shared start of the run queries. readRun() reads these columns by number, so a change of their
// order must be made in both places. The text ends in a blank because the callers append their
// WHERE or ORDER BY directly. The two subqueries give the number of tasks and the number still in
// state 0 or 1, counted afresh at each read.
const QByteArray kRunColumns =
    "SELECT r.id, r.source, r.request, r.state, r.started_ms, r.ended_ms, r.last_record_before, "
    "(SELECT count(*) FROM torvane_run_tasks t WHERE t.run = r.id), "
    "(SELECT count(*) FROM torvane_run_tasks t WHERE t.run = r.id AND t.state IN (0, 1)) "
    "FROM torvane_runs r ";

// Steps the query once, so it yields the first row only; no row gives an empty result. The query
// must have been built from kRunColumns and have its parameters bound.
std::optional<StoredRun> readRun(SqliteStatement &query)
{
    if (!query.step())
        return std::nullopt;
    StoredRun run;
    run.id = query.columnInt64(0);
    run.source = int(query.columnInt64(1));
    run.request = query.columnBytes(2);
    run.state = RunState(query.columnInt64(3));
    run.startedAt = timeAt(query, 4);
    run.endedAt = timeAt(query, 5);
    run.lastRecordBefore = query.columnInt64(6);
    run.tasksTotal = int(query.columnInt64(7));
    run.tasksLeft = int(query.columnInt64(8));
    return run;
}

} // namespace

QString taskStateName(TaskState state)
{
    switch (state) {
    case TaskState::NotReached: return QStringLiteral("not reached");
    case TaskState::InProgress: return QStringLiteral("in progress");
    case TaskState::Finished: return QStringLiteral("finished");
    case TaskState::Watchdog: return QStringLiteral("watchdog");
    case TaskState::Error: return QStringLiteral("error");
    }
    // Reached by a value that matches no enumerator, which is possible because tasks() casts the
    // stored number without checking it.
    return QString();
}

const std::array<const char *, kRejectionReasons> &rejectionReasonNames()
{
    static const std::array<const char *, kRejectionReasons> names = {
        QT_TRANSLATE_NOOP("RejectionReason", "no contact"),
        QT_TRANSLATE_NOOP("RejectionReason", "Chinese in phone"),
        QT_TRANSLATE_NOOP("RejectionReason", "no title"),
        QT_TRANSLATE_NOOP("RejectionReason", "title excluded"),
        QT_TRANSLATE_NOOP("RejectionReason", "address excluded"),
        QT_TRANSLATE_NOOP("RejectionReason", "landline only"),
        QT_TRANSLATE_NOOP("RejectionReason", "duplicate")};
    return names;
}

qint64 TaskReport::rejectedCount() const
{
    qint64 sum = 0;
    for (const qint64 n : rejected)
        sum += n;
    return sum;
}

void RunHistory::createTablesIn(SqliteDb &db)
{
    db.exec(kCreateRuns);
    db.exec(kCreateRunTasks);
    db.exec(kCreateExportMark);
    db.exec(kCreateExportMarks);
    db.exec(kCreateRestingKeys);
    const QSet<QString> columns = db.columnNames(QStringLiteral("torvane_run_tasks"));
    for (const auto &[name, type] : kLaterTaskColumns) {
        if (!columns.contains(QLatin1String(name)))
            db.exec(QByteArray("ALTER TABLE torvane_run_tasks ADD COLUMN ") + name + ' ' + type);
    }
}

qint64 RunHistory::startRun(int source, const QByteArray &request, const QDateTime &startedAt,
                            qint64 lastRecordBefore)
{
    SqliteDb db(path_);
    // One transaction for closing the older runs and adding the new one, so that neither is
    // committed without the other.
    SqliteTransaction transaction(db);
    // Moves runs still in state 1, 3 or 4 to state 5. It has to precede the insert, since the new
    // run starts in state 1 and would be caught by it as well.
    db.exec("UPDATE torvane_runs SET state = 5 WHERE state IN (1, 3, 4)");
    SqliteStatement insert =
        db.prepare("INSERT INTO torvane_runs(source, request, state, started_ms, "
                   "last_record_before) VALUES (?, ?, 1, ?, ?)");
    insert.bindInt64(1, source);
    insert.bindText(2, request);
    insert.bindInt64(3, startedAt.toMSecsSinceEpoch());
    insert.bindInt64(4, lastRecordBefore);
    insert.step();
    // SQLite keeps this id per connection, so it must be asked on the connection that did the
    // insert, before another insert is made there.
    SqliteStatement id = db.prepare("SELECT last_insert_rowid()");
    id.step();
    const qint64 run = id.columnInt64(0);
    transaction.commit();
    return run;
}

void RunHistory::addTasks(qint64 run, const QList<TaskReport> &tasks)
{
    SqliteDb db(path_);
    SqliteTransaction transaction(db);
    addTasksIn(db, run, tasks);
    transaction.commit();
}

// A position the run already has is ignored, so adding the same tasks again does not wipe the
// progress saved for them. The caller provides the transaction, if one is wanted.
void RunHistory::addTasksIn(SqliteDb &db, qint64 run, const QList<TaskReport> &tasks)
{
    // What a task has when it is kept: its place and search, the rest as a task not reached.
    constexpr qsizetype kRowsPerStatement = 200;
    // Three encoded texts for each row of a statement. They are bound without a copy and so must
    // outlive the callback that fills them.
    QByteArray texts[kRowsPerStatement][3];
    // Each row has seven parameters and constants for the rest, so a full statement of 200 rows
    // has 1400. The times are not in the column list and stay NULL.
    insertManyRows(db,
                   "INSERT OR IGNORE INTO torvane_run_tasks(run, position, city, district, "
                   "keyword, source, state, message, pages, records_seen, accepted, rejected, "
                   "reported_total, limit_reached)",
                   "(?,?,?,?,?,?,?,'',0,0,0,'{}',-1,'')", tasks.size(), kRowsPerStatement,
                   [&](SqliteStatement &insert, qsizetype index, int first) {
                       const TaskReport &task = tasks.at(index);
                       // The slots are reused from one statement to the next: row 205 takes slot 5
                       // again. This relies on rows 0 to 199 having been written before row 200 is
                       // bound, so the modulus must equal the row count passed to
                       // insertManyRows().
                       QByteArray(&row)[3] = texts[index % kRowsPerStatement];
                       row[0] = utf8(task.city);
                       row[1] = utf8(task.district);
                       row[2] = utf8(task.keyword);
                       // `first` is the number of the row's first parameter; the offsets 0 to 6
                       // follow the seven question marks of the row text.
                       insert.bindInt64(first, run);
                       insert.bindInt64(first + 1, task.id);
                       insert.bindTextNoCopy(first + 2, row[0]);
                       insert.bindTextNoCopy(first + 3, row[1]);
                       insert.bindTextNoCopy(first + 4, row[2]);
                       insert.bindInt64(first + 5, task.source);
                       insert.bindInt64(first + 6, int(task.state));
                   });
}

void RunHistory::setRunState(qint64 run, RunState state, const QDateTime &at)
{
    SqliteDb db(path_);
    SqliteStatement update =
        db.prepare("UPDATE torvane_runs SET state = ?, ended_ms = ? WHERE id = ?");
    update.bindInt64(1, int(state));
    // Going back to Running passes an invalid time, which clears the end time of a run that is
    // continued; `at` is then not used.
    bindTime(update, 2, state == RunState::Running ? QDateTime() : at);
    update.bindInt64(3, run);
    update.step();
}

std::optional<StoredRun> RunHistory::lastRun()
{
    SqliteDb db(path_);
    SqliteStatement query = db.prepare(kRunColumns + "ORDER BY r.id DESC LIMIT 1");
    return readRun(query);
}

std::optional<StoredRun> RunHistory::run(qint64 id)
{
    SqliteDb db(path_);
    SqliteStatement query = db.prepare(kRunColumns + "WHERE r.id = ?");
    query.bindInt64(1, id);
    return readRun(query);
}

// Steps through the runs in id order: pass the id of the last one seen, or 0 for the oldest, until
// the result is empty. A gap in the ids does no harm, as the next larger one is taken.
std::optional<StoredRun> RunHistory::runAfter(qint64 id)
{
    SqliteDb db(path_);
    SqliteStatement query = db.prepare(kRunColumns + "WHERE r.id > ? ORDER BY r.id LIMIT 1");
    query.bindInt64(1, id);
    return readRun(query);
}

// Looks at the newest run only; an older run with tasks left is not offered once another has
// started. A Stopped run with 4 of 10 tasks left is returned, whereas the same run with none left
// is not, whatever its state.
std::optional<StoredRun> RunHistory::interruptedRun()
{
    std::optional<StoredRun> last = lastRun();
    if (!last || last->tasksLeft == 0 ||
        (last->state != RunState::Running && last->state != RunState::Stopped &&
         last->state != RunState::Failed))
        return std::nullopt;
    return last;
}

QList<TaskReport> RunHistory::tasks(qint64 run)
{
    SqliteDb db(path_);
    SqliteStatement query =
        db.prepare("SELECT position, city, district, keyword, source, state, message, pages, "
                   "records_seen, accepted, rejected, reported_total, limit_reached, started_ms, "
                   "ended_ms, answered_by, quota_met FROM torvane_run_tasks WHERE run = ? "
                   "ORDER BY position");
    query.bindInt64(1, run);
    QList<TaskReport> tasks;
    while (query.step()) {
        TaskReport task;
        task.id = int(query.columnInt64(0));
        task.city = QString::fromUtf8(query.columnBytes(1));
        task.district = QString::fromUtf8(query.columnBytes(2));
        task.keyword = QString::fromUtf8(query.columnBytes(3));
        task.source = int(query.columnInt64(4));
        task.state = TaskState(query.columnInt64(5));
        task.message = QString::fromUtf8(query.columnBytes(6));
        task.pages = int(query.columnInt64(7));
        task.recordsSeen = query.columnInt64(8);
        task.accepted = query.columnInt64(9);
        readRejected(query.columnBytes(10), task);
        task.reportedTotal = query.columnInt64(11);
        task.limit = QString::fromUtf8(query.columnBytes(12));
        task.startedAt = timeAt(query, 13);
        task.endedAt = timeAt(query, 14);
        task.answeredBy = QString::fromUtf8(query.columnBytes(15));
        task.quotaMet = QString::fromUtf8(query.columnBytes(16));
        tasks.append(task);
    }
    return tasks;
}

void RunHistory::saveTask(SqliteDb &db, qint64 run, const TaskReport &task)
{
    SqliteStatement save = db.prepare(
        "INSERT OR REPLACE INTO torvane_run_tasks(run, position, city, district, keyword, source, "
        "state, message, pages, records_seen, accepted, rejected, reported_total, limit_reached, "
        "started_ms, ended_ms, answered_by, quota_met) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?)");
    save.bindInt64(1, run);
    save.bindInt64(2, task.id);
    save.bindText(3, utf8(task.city));
    save.bindText(4, utf8(task.district));
    save.bindText(5, utf8(task.keyword));
    save.bindInt64(6, task.source);
    save.bindInt64(7, int(task.state));
    save.bindText(8, utf8(task.message));
    save.bindInt64(9, task.pages);
    save.bindInt64(10, task.recordsSeen);
    save.bindInt64(11, task.accepted);
    save.bindText(12, rejectedJson(task));
    save.bindInt64(13, task.reportedTotal);
    save.bindText(14, utf8(task.limit));
    bindTime(save, 15, task.startedAt);
    bindTime(save, 16, task.endedAt);
    save.bindText(17, utf8(task.answeredBy));
    save.bindText(18, utf8(task.quotaMet));
    save.step();
}

// The format's own mark wins, even when the shared one is higher. With no row for the format and a
// shared mark of 500 the result is 500; with neither it is 0, which lies before the first record
// because SQLite starts the ids at 1.
qint64 RunHistory::exportMark(const QString &format)
{
    SqliteDb db(path_);
    SqliteStatement own =
        db.prepare("SELECT last_record_id FROM torvane_export_marks WHERE format = ?");
    own.bindText(1, utf8(format));
    if (own.step())
        return own.columnInt64(0);
    SqliteStatement shared =
        db.prepare("SELECT last_record_id FROM torvane_export_mark WHERE id = 1");
    return shared.step() ? shared.columnInt64(0) : 0;
}

// Writes the format's own row and leaves the shared mark as it is, so formats that have not been
// marked yet still start from that. The id is stored as given, also when it is lower than the
// previous one.
void RunHistory::setExportMark(const QString &format, qint64 lastRecordId)
{
    SqliteDb db(path_);
    SqliteStatement save = db.prepare(
        "INSERT OR REPLACE INTO torvane_export_marks(format, last_record_id) VALUES (?, ?)");
    save.bindText(1, utf8(format));
    save.bindInt64(2, lastRecordId);
    save.step();
}

QSet<QByteArray> RunHistory::restingKeys(const QDateTime &now)
{
    SqliteDb db(path_);
    SqliteStatement query =
        db.prepare("SELECT key_digest FROM torvane_resting_keys WHERE until_ms > ?");
    query.bindInt64(1, now.toMSecsSinceEpoch());
    QSet<QByteArray> digests;
    while (query.step())
        digests.insert(query.columnBytes(0));
    return digests;
}

void RunHistory::setKeyResting(const QByteArray &digest, const QDateTime &until)
{
    SqliteDb db(path_);
    SqliteTransaction transaction(db);
    // Keys whose rest is over need no row any more.
    SqliteStatement expired = db.prepare("DELETE FROM torvane_resting_keys WHERE until_ms <= ?");
    expired.bindInt64(1, QDateTime::currentMSecsSinceEpoch());
    expired.step();
    SqliteStatement save = db.prepare(
        "INSERT OR REPLACE INTO torvane_resting_keys(key_digest, until_ms) VALUES (?, ?)");
    save.bindText(1, digest);
    save.bindInt64(2, until.toMSecsSinceEpoch());
    save.step();
    transaction.commit();
}

} // namespace torvane
