// Answers of a broken service, for the local test servers: a body that never ends, one that
// trickles in a few bytes at a time, and no answer at all. Each goes on until the client leaves
// or `until` is set (a server sets it before it stops, so that none of its threads is held).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace torvane::test {

// Blocks of 64 KiB, without a length, for as long as the client reads them.
inline void answerEndlessly(httplib::Response &res, const std::atomic<bool> &until)
{
    res.set_chunked_content_provider("application/json", [&until](size_t, httplib::DataSink &sink) {
        static const std::string block(64 * 1024, ' ');
        return !until.load() && sink.write(block.data(), block.size());
    });
}

// Two bytes every tenth of a second, without a length, for as long as the client reads them.
inline void answerTrickling(httplib::Response &res, const std::atomic<bool> &until)
{
    res.set_chunked_content_provider("application/json", [&until](size_t, httplib::DataSink &sink) {
        for (int i = 0; i < 10 && !until.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !until.load() && sink.write("  ", 2);
    });
}

// Holds the request without sending a byte.
inline void answerNothing(const std::atomic<bool> &until)
{
    while (!until.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace torvane::test
