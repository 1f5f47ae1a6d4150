// The store ziv.db: the task queue keywordMeta and the record table ditudata.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace torvane {

class SqliteDb;

// A task as the queue holds it: its id (the row's), its key ("city@@@district@@@keyword") and
// its source number.
struct QueuedTask {
    qint64 id = 0;
    QString key;
    int source = 0;
    bool operator==(const QueuedTask &) const = default;
};

// One attempt to claim the first waiting task.
struct ClaimAttempt {
    enum Outcome { Claimed, QueueEmpty, Lost }; // Lost: another connection claimed it first
    Outcome outcome = QueueEmpty;
    QueuedTask task; // when Claimed
};

// Every operation opens the file, works on that connection and closes it before returning,
// also when it raises StoreError. Text columns hold GBK (GB18030) bytes.
class TaskStore {
public:
    explicit TaskStore(const QString &path = defaultPath());

    // "ziv.db" in the folder of the running executable.
    static QString defaultPath();
    QString path() const { return path_; }

    // Creates the tables (and their indexes) that do not exist yet, and the columns of this
    // version that an earlier store's run tables lack; alters nothing else. The program start
    // uses prepareStore (store/StoreFile.h), which checks the file first.
    void createTables();
    // The same on an open connection.
    static void createTablesIn(SqliteDb &db);
    // Empties the task queue.
    void clearQueue();
    // Queues the tasks under their ids, all or nothing, each waiting (status 1, type 1). The
    // queue is taken in the order of the ids.
    void enqueue(const QList<QueuedTask> &tasks);
    // The same on an open connection, in its transaction.
    static void enqueueIn(SqliteDb &db, const QList<QueuedTask> &tasks);
    // Empties the queue and queues the tasks, on an open connection in its transaction.
    static void replaceQueueIn(SqliteDb &db, const QList<QueuedTask> &tasks);
    // Runs the write on a connection of its own to the store at the path, in one transaction:
    // all or nothing. Any thread; call prepareWrite() on the owner's first.
    static void writeAt(const QString &path, const std::function<void(SqliteDb &)> &write);
    // Queues taken tasks again under their ids, all or nothing (tasks to be done again). As the
    // queue is taken in the order of the ids, a task taken before lies ahead of every task still
    // waiting, and is taken next.
    void requeue(const QList<QueuedTask> &tasks);
    // Claims the first waiting task (of the source, when given) once.
    ClaimAttempt tryClaimTask(std::optional<int> source = {});
    // Claims the next task (of the source, when given), trying again (a bounded number of
    // times) while another connection takes the one it found; nothing when none is left.
    std::optional<QueuedTask> claimNextTask(std::optional<int> source = {});
    // Empties the record table and the task queue, both or neither.
    void clearAll();

    // Called before every operation that writes, so that another connection of this process
    // (the record writer's) can commit first instead of holding the write lock this one would
    // wait for. The store runs in WAL mode: readers (an export) never hold up a write.
    void setBeforeWrite(std::function<void()> hook) { beforeWrite_ = std::move(hook); }

    // Has the other connection commit first (setBeforeWrite); every write of this class does.
    void prepareWrite() const
    {
        if (beforeWrite_)
            beforeWrite_();
    }

private:
    QString path_;
    std::function<void()> beforeWrite_;
};

} // namespace torvane
