// The background helper: results on the owner's thread in order, stop requests, joins.
#include "common/BackgroundTask.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace torvane;

namespace {

TEST(BackgroundTaskTest, PostedCallsArriveOnTheOwnersThreadInOrderBeforeFinished)
{
    BackgroundTask task;
    QStringList seen;
    Qt::HANDLE workThread = nullptr;
    bool allOnOwner = true;
    // Connected before start, so the signal can't come before there is a listener. It appends to
    // the same list as the posted calls, which lets one list prove the order.
    QObject::connect(&task, &BackgroundTask::finished, [&] { seen.append("finished"); });
    ASSERT_TRUE(task.start([&](BackgroundTask &self, std::stop_token) {
        workThread = QThread::currentThreadId();
        // The index is captured by value because each posted call runs later, when the loop has
        // moved on.
        for (int i = 0; i < 50; ++i)
            self.post([&, i] {
                allOnOwner = allOnOwner && QThread::currentThread() == qApp->thread();
                seen.append(QString::number(i));
            });
    }));
    // No events have been processed on this thread yet, so the task still counts as running even
    // if its work function has already returned.
    EXPECT_TRUE(task.isRunning());
    // The wait processes events on the owner's thread, and that is what delivers the posted calls
    // and the end of the task.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task.isRunning(); }, 5000));
    // Fifty posted numbers and one "finished" make 51 entries.
    ASSERT_EQ(seen.size(), 51);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], QString::number(i));
    EXPECT_EQ(seen.last(), "finished");
    EXPECT_TRUE(allOnOwner);
    EXPECT_NE(workThread, QThread::currentThreadId());
    EXPECT_TRUE(task.error().isEmpty());
}

TEST(BackgroundTaskTest, ASecondStartWaitsForTheFirstToFinishAndAnErrorIsKept)
{
    BackgroundTask task;
    // Holds the first work in its loop, so the second start is sure to meet a running task.
    std::atomic<bool> release{false};
    ASSERT_TRUE(task.start([&](BackgroundTask &, std::stop_token) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The exception leaves the work function on its own thread. The task catches it and keeps
        // its text for error().
        throw std::runtime_error("the page was malformed");
    }));
    EXPECT_FALSE(task.start([](BackgroundTask &, std::stop_token) {}));
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task.isRunning(); }, 5000));
    EXPECT_EQ(task.error(), "the page was malformed");
    bool ran = false;
    // A new start is accepted once the first run has ended, and it clears the old error, as the
    // last check shows.
    ASSERT_TRUE(task.start([&](BackgroundTask &, std::stop_token) { ran = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task.isRunning(); }, 5000));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(task.error().isEmpty());
}

TEST(BackgroundTaskTest, DestroyingARunningTaskStopsItsWorkAndDropsWhatItPosted)
{
    std::atomic<bool> stopped{false};
    int delivered = 0;
    {
        BackgroundTask task;
        task.start([&](BackgroundTask &self, std::stop_token stop) {
            self.post([&] { ++delivered; });
            // The work ends only on a stop request, so the destructor has to send one before it
            // joins, or the test would hang here.
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = true;
        });
        // A plain sleep gives the work time to post but processes no events, so the call stays
        // queued on this thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } // joins here, with the posted call still queued
    // Already true on leaving the block, because the destructor waits for the thread to end.
    EXPECT_TRUE(stopped);
    // Processes events after the task is gone. A call that had outlived its task would raise the
    // counter now.
    QTest::qWait(20);
    EXPECT_EQ(delivered, 0);
}

TEST(BackgroundTaskTest, ASetRunsTasksSideBySideAndStopsThemAll)
{
    BackgroundTaskSet set;
    std::atomic<int> ended{0};
    // Each task waits for a stop request, so none can end early and the count of 4 below doesn't
    // depend on timing.
    for (int i = 0; i < 4; ++i)
        set.start([&](BackgroundTask &, std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ended;
        });
    EXPECT_EQ(set.running(), 4);
    set.stopAll();
    // Stopping is a request: the count falls to 0 while events are processed, not necessarily by
    // the time stopAll returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return set.running() == 0; }, 5000));
    EXPECT_EQ(ended.load(), 4);
}

} // namespace
