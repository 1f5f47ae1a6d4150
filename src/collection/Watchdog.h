// A lane's stall watchdog: it tells when the lane's task has made no progress for too long.
//
// Two limits, both times: how long a lane that works (its step above 0) may go on without
// progress, and how long a lane may stay at step 0 or below (a page that never comes). Time is
// counted at the checks, one a tick: the time since the last check counts for the limit of the
// state the lane is in at this check. A check that finds progress since the last one counts
// nothing and starts the stall time again; time at step 0 or below is no stall time, and time
// the lane spent waiting (skip()) counts for neither limit.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace torvane {

struct WatchdogLimits {
    // How long a working lane may go without progress; zero: for ever.
    std::chrono::milliseconds stalled{0};
    // How long a lane may stay at step 0 or below; zero: such a lane is watched like a working
    // one (its step says nothing about its progress).
    std::chrono::milliseconds idle{0};
    // The time between two checks (the run's tick). A limit is taken as reached when less than
    // half a check is missing, so that a timer that fires a little early counts its ticks as
    // whole ones.
    std::chrono::milliseconds checkInterval{0};
    // What a page that says it has no further page adds to the stall time.
    std::chrono::milliseconds pageEndStall{0};
    // How long after a lane's request its wait for its next turn still counts: the source's own
    // gap, which a lane waited at every step when it took one step a gap. A slower pace's wait
    // past it counts for neither limit.
    std::chrono::milliseconds turnWaitCounted{0};

    // The same limits for a run that checks every `interval` instead (a test's fast ticks):
    // each limit then takes as many checks as it does at `checkInterval`.
    WatchdogLimits scaledTo(std::chrono::milliseconds interval) const;
};

class Watchdog {
public:
    void setLimits(const WatchdogLimits &limits) { limits_ = limits; }
    const WatchdogLimits &limits() const { return limits_; }

    // A new task, or the counts start again: the next check counts from `nowMs` (a tick count).
    void restart(quint32 nowMs);
    // The lane made progress (a new record title, a page): the next check counts no stall.
    void noteProgress() { progressed_ = true; }
    // Adds to the stall time: a page that says it has no further page brings the end nearer.
    void addStall(std::chrono::milliseconds time) { stalledMs_ += qint64(time.count()); }
    // The time since the last check was spent waiting (for a page on its way, or a paused run):
    // it counts for neither limit.
    void skip(quint32 nowMs) { lastCheckMs_ = nowMs; }
    // The time since `fromMs` was spent waiting: it counts for neither limit, the time before it
    // since the last check counts at the next one.
    void skipSince(quint32 fromMs, quint32 nowMs);
    // One check of a lane that works (step above 0) or waits for its page: true when a limit is
    // reached. Firing starts the counts again.
    bool check(quint32 nowMs, bool working);

    qint64 stalledMs() const { return stalledMs_; }
    qint64 idleMs() const { return idleMs_; }

private:
    bool reached(qint64 counted, std::chrono::milliseconds limit) const;

    WatchdogLimits limits_;
    quint32 lastCheckMs_ = 0;
    qint64 stalledMs_ = 0;
    qint64 idleMs_ = 0;
    bool progressed_ = false;
};

} // namespace torvane
