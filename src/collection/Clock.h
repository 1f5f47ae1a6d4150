// Time as the run sees it: a millisecond tick count and the local wall clock. Tests replace it.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>

namespace torvane {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic clock, wrapping at 2^32 like a system tick count.
    virtual quint32 tickCount() const = 0;
    virtual QDateTime now() const = 0;
};

class SystemClock : public Clock {
public:
    SystemClock() { timer_.start(); }
    quint32 tickCount() const override { return quint32(timer_.msecsSinceReference()); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer timer_;
};

} // namespace torvane
