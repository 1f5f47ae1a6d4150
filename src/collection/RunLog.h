// Diagnostic lines of the run, kept in a size-bounded file (logs/torvane.log in the data folder).
#pragma once

#include <QFile>
#include <QString>

namespace torvane {

class RunLog {
public:
    static constexpr qint64 kDefaultMaxBytes = 2 * 1024 * 1024;

    // An empty folder keeps no file (the lines are dropped).
    explicit RunLog(const QString &folder, qint64 maxBytes = kDefaultMaxBytes);
    ~RunLog();

    void log(const QString &line);
    void flush();
    QString filePath() const { return path_; }

private:
    void rotate();

    QString path_;
    qint64 maxBytes_;
    QFile file_;
};

} // namespace torvane
