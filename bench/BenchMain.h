// Shared entry for the benchmarks: runs them, keeps each result, then prints the ratios.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

namespace torvane::bench {

// Seconds per iteration of every finished benchmark, by its full name ("BM_X/100000").
using Results = std::map<std::string, double>;

// Registered by a benchmark file; prints the figures the goals are judged by.
void setSummary(std::function<void(const Results &)> summary);

// Watches the main thread while it runs the event loop: the longest gap between the ticks of a
// fast timer (how long the window went without handling events) and the share of the wall
// time the thread spent on the processor.
class MainThreadProbe {
public:
    MainThreadProbe();
    void start();
    void stop();
    double worstStallMs() const { return double(worst_); }
    double busyShare() const;

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
    qint64 wallNs_ = 0;
    qint64 cpuStartNs_ = 0;
    qint64 cpuNs_ = 0;
};

} // namespace torvane::bench
