// Shared entry for the benchmarks: runs them, keeps each result, then prints the ratios.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace torvane::bench {

// Seconds per iteration of every finished benchmark, by its full name ("BM_X/100000").
using Results = std::map<std::string, double>;

// Registered by a benchmark file; prints the figures the goals are judged by.
void setSummary(std::function<void(const Results &)> summary);

} // namespace torvane::bench
