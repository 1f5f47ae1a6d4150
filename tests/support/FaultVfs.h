// A SQLite file layer for tests that fails on demand. While a FaultVfs lives it is SQLite's
// default: every connection opened meanwhile goes through it, and it passes every call on to
// the system's own layer until it is told to fail.
#pragma once

#include <atomic>

namespace torvane::test {

class FaultVfs {
public:
    FaultVfs();
    // The system's layer is the default again.
    ~FaultVfs();
    FaultVfs(const FaultVfs &) = delete;
    FaultVfs &operator=(const FaultVfs &) = delete;

    // The writes to databases and their logs after the next `writes` ones fail with
    // SQLITE_FULL, as on a full disk.
    void failWritesAfter(int writes);
    // Writes succeed again.
    void stopFailing();
    // Databases opened from now on are opened for reading only, as a write-protected file is.
    void setReadOnly(bool on);
    // The writes that failed so far.
    int failedWrites() const;
};

} // namespace torvane::test
