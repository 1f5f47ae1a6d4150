// A lane's stall watchdog.
#include "collection/Watchdog.h"

#include <algorithm>

namespace torvane {

WatchdogLimits WatchdogLimits::scaledTo(std::chrono::milliseconds interval) const
{
    if (checkInterval.count() <= 0 || interval.count() <= 0)
        return *this;
    const auto scale = [&](std::chrono::milliseconds limit) {
        return std::chrono::milliseconds(limit.count() * interval.count() / checkInterval.count());
    };
    return {scale(stalled), scale(idle), interval, scale(pageEndStall), scale(turnWaitCounted)};
}

void Watchdog::skipSince(quint32 fromMs, quint32 nowMs)
{
    const qint64 sinceCheck = qint64(quint32(nowMs - lastCheckMs_));
    const qint64 waited = std::clamp<qint64>(qint32(nowMs - fromMs), 0, sinceCheck);
    lastCheckMs_ += quint32(waited);
}

void Watchdog::restart(quint32 nowMs)
{
    lastCheckMs_ = nowMs;
    stalledMs_ = 0;
    idleMs_ = 0;
    progressed_ = false;
}

bool Watchdog::reached(qint64 counted, std::chrono::milliseconds limit) const
{
    // With checks 1000 ms apart and a limit of 3000, a count of 2500 is enough.
    return limit.count() > 0 && counted + limits_.checkInterval.count() / 2 >= limit.count();
}

bool Watchdog::check(quint32 nowMs, bool working)
{
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 is 16 ms.
    const qint64 passed = qint64(quint32(nowMs - lastCheckMs_));
    lastCheckMs_ = nowMs;
    bool fired = false;
    if (working || limits_.idle.count() == 0) {
        idleMs_ = 0;
        // Progress made while the lane waited for its page counts at its first working check.
        stalledMs_ = progressed_ ? 0 : stalledMs_ + passed;
        progressed_ = false;
        fired = reached(stalledMs_, limits_.stalled);
    } else {
        idleMs_ += passed;
        fired = reached(idleMs_, limits_.idle);
    }
    if (fired)
        restart(nowMs);
    return fired;
}

} // namespace torvane
