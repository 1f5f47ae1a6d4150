// Memory of this process and of the browser engine's processes below it, read from /proc.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace torvane::bench {

// A field of a /proc file in kB ("Pss:", "VmRSS:"), 0 when missing.
inline qint64 procKb(const QString &file, const QByteArray &field)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// This process's resident memory in kB.
inline qint64 ownRssKb()
{
    return procKb(QStringLiteral("/proc/self/status"), "VmRSS:");
}

// The processes below this one (the browser engine's), as process ids.
inline QList<qint64> descendants()
{
    QHash<qint64, qint64> parentOf;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const qint64 pid = it.fileName().toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the command may hold blanks, so read after its ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parentOf.insert(pid, rest.value(1).toLongLong());
    }
    QList<qint64> found;
    const qint64 self = getpid();
    for (auto i = parentOf.cbegin(); i != parentOf.cend(); ++i) {
        for (qint64 p = i.value(), hops = 0; p > 1 && hops < 16; p = parentOf.value(p), ++hops) {
            if (p == self) {
                found.append(i.key());
                break;
            }
        }
    }
    return found;
}

// The browser engine's memory over its processes: proportional (shared pages counted once
// over the processes) and resident (counted in each), in kB.
struct EngineMemory {
    qint64 pssKb = 0;
    qint64 rssKb = 0;
};
inline EngineMemory engineMemory()
{
    EngineMemory m;
    for (const qint64 pid : descendants()) {
        const QString base = QStringLiteral("/proc/%1/").arg(pid);
        m.pssKb += procKb(base + QStringLiteral("smaps_rollup"), "Pss:");
        m.rssKb += procKb(base + QStringLiteral("status"), "VmRSS:");
    }
    return m;
}

// Samples the engine's memory twice a second and keeps the peak.
class MemorySampler {
public:
    MemorySampler()
    {
        timer_.setInterval(500);
        QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
        timer_.start();
    }
    void sample()
    {
        const EngineMemory now = engineMemory();
        peakPssKb = std::max(peakPssKb, now.pssKb);
        peakRssKb = std::max(peakRssKb, now.rssKb);
    }
    qint64 peakPssKb = 0, peakRssKb = 0;

private:
    QTimer timer_;
};

} // namespace torvane::bench
