// The pace of a run over its recent tasks: records accepted a minute and the time its tasks left
// will take at that pace.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <deque>
#include <optional>

namespace torvane {

class RunPace {
public:
    // The pace is measured over this many task ends.
    static constexpr size_t kRecentTasks = 20;
    // A rate over less time than this says little.
    static constexpr qint64 kShortestRateSpanMs = 10000;

    // A run starts (or is continued) at that moment, with that many records accepted.
    void start(qint64 atMs, qint64 accepted)
    {
        samples_.clear();
        samples_.push_back({atMs, accepted});
    }
    void taskEnded(qint64 atMs, qint64 accepted)
    {
        samples_.push_back({atMs, accepted});
        if (samples_.size() > kRecentTasks + 1)
            samples_.pop_front();
    }
    // Over the recent tasks up to now, with the records of the tasks under way: a run of long
    // tasks shows its pace as its records arrive. Nothing in the first seconds of a run.
    std::optional<double> recordsPerMinute(qint64 nowMs, qint64 accepted) const
    {
        if (samples_.empty())
            return std::nullopt;
        const qint64 span = nowMs - samples_.front().atMs;
        if (span < kShortestRateSpanMs)
            return std::nullopt;
        return double(accepted - samples_.front().accepted) * 60000.0 / double(span);
    }
    // The time the tasks left will take, less what has passed since the last task ended.
    std::optional<qint64> msLeft(int tasksLeft, qint64 nowMs) const
    {
        const qint64 span = spanMs();
        if (span <= 0)
            return std::nullopt;
        const double perTask = double(span) / double(samples_.size() - 1);
        const qint64 left = qint64(perTask * tasksLeft) - (nowMs - samples_.back().atMs);
        return std::max<qint64>(left, tasksLeft > 0 ? 1000 : 0);
    }

private:
    struct Sample {
        qint64 atMs;
        qint64 accepted;
    };
    qint64 spanMs() const
    {
        return samples_.size() < 2 ? 0 : samples_.back().atMs - samples_.front().atMs;
    }
    std::deque<Sample> samples_;
};

} // namespace torvane
