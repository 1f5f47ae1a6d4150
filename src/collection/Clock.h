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
    quint32 tickCount() const override
    {
        return quint32(timer_.msecsSinceReference() + timer_.elapsed());
    }
    // Local time. The offset from UTC is looked up at most once a minute: the lookup reads the
    // time-zone files, which would cost more than taking in a record.
    QDateTime now() const override
    {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        if (offsetCheckedAt_ < 0 || ms - offsetCheckedAt_ >= 60000 || ms < offsetCheckedAt_) {
            offsetSeconds_ = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
            offsetCheckedAt_ = ms;
        }
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetSeconds_);
    }

private:
    QElapsedTimer timer_;
    mutable qint64 offsetCheckedAt_ = -1;
    mutable int offsetSeconds_ = 0;
};

} // namespace torvane
