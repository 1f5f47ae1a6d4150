// The store ziv.db: the task queue keywordMeta and the record table ditudata.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace torvane {

// Every operation opens the file, works on that connection and closes it before returning,
// also when it raises StoreError. Text columns hold GBK (GB18030) bytes.
class DBconn {
public:
    explicit DBconn(const QString &path = defaultPath());

    // "ziv.db" in the folder of the running executable.
    static QString defaultPath();
    QString path() const { return path_; }

    // Creates the tables (and their indexes) that do not exist yet; never alters a table.
    void initDB();
    // Empties the task queue.
    void clearKeyword();
    // Queues the task keys in list order, all or nothing, each waiting (status 1, type 1).
    void addKeyword(int dituType, const QStringList &hybridList);
    // Claims the first waiting task: [task key, source number as text]; ["0"] when the queue
    // is empty; nothing when the claim changed no row.
    std::optional<QStringList> peakOneKeyword();
    // The next task [task key, source number as text], or nothing when none is left.
    std::optional<QStringList> nextKeyword();
    // Empties the record table and the task queue.
    void clearData();

    // Called before every operation that writes, so that another connection of this process
    // can commit first instead of holding a lock this one would wait for.
    void setBeforeWrite(std::function<void()> hook) { beforeWrite_ = std::move(hook); }

private:
    void prepareWrite() const
    {
        if (beforeWrite_)
            beforeWrite_();
    }

    QString path_;
    std::function<void()> beforeWrite_;
};

} // namespace torvane
