// The runs of a store and the report of each of their tasks, kept in tables of their own beside
// the record table and the queue: what a run was asked to do, how far it came, and what every
// task found. A run that the program left while it went on, or that was stopped with tasks
// still waiting, can be continued from them.
#pragma once

#include "store/TaskReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace torvane {

class SqliteDb;

// Every operation opens the file and closes it before returning, like the queue's.
class RunHistory {
public:
    explicit RunHistory(const QString &path) : path_(path) {}
    QString path() const { return path_; }

    // Creates the run tables (and their indexes) that do not exist yet, and adds the columns
    // that the task reports of an earlier version's store lack.
    static void createTablesIn(SqliteDb &db);

    // Keeps a new run, still without its tasks; the runs before it that could still be
    // continued are given up (the queue is the new run's now). Its id.
    qint64 startRun(int source, const QByteArray &request, const QDateTime &startedAt,
                    qint64 lastRecordBefore);
    // Keeps the tasks of a new run, all or nothing: their ids, searches, sources and states, with
    // nothing found yet (saveTask writes what a task finds). A task kept already keeps its row:
    // its report may have been written first.
    void addTasks(qint64 run, const QList<TaskReport> &tasks);
    // The same on a connection of the caller's, in its transaction (a run of many tasks keeps
    // them off the main thread, with its queue). Many rows a statement.
    static void addTasksIn(SqliteDb &db, qint64 run, const QList<TaskReport> &tasks);
    void setRunState(qint64 run, RunState state, const QDateTime &at = {});
    // The newest run when it can be continued: it was left running, stopped by the user or by a
    // failure, and tasks of it are left.
    std::optional<StoredRun> interruptedRun();
    std::optional<StoredRun> run(qint64 id);
    std::optional<StoredRun> lastRun();
    // The run kept next after the run of that id.
    std::optional<StoredRun> runAfter(qint64 id);
    // The tasks of a run in queue order.
    QList<TaskReport> tasks(qint64 run);

    // Writes one task's report over what was kept of it, on a connection of the caller's (the
    // record writer's, so that a task is never kept finished without its records).
    static void saveTask(SqliteDb &db, qint64 run, const TaskReport &task);

    // The newest record the last finished export of that format ("csv", "xlsx", ...) held, 0
    // when there was none. Each format has its own: an export of phone numbers leaves out what
    // a spreadsheet of the same records holds.
    qint64 exportMark(const QString &format);
    void setExportMark(const QString &format, qint64 lastRecordId);

    // The digests of the service keys that may not ask before a time after `now` (their daily
    // quota is used up); the store never holds a key itself.
    QSet<QByteArray> restingKeys(const QDateTime &now);
    void setKeyResting(const QByteArray &digest, const QDateTime &until);

private:
    QString path_;
};

} // namespace torvane
