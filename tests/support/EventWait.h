// Waiting in a test or a benchmark with the event loop running as it runs in the program.
//
// QTest::qWaitFor and QTest::qWait let events through in passes with a sleep of 10 ms between
// them, and a pass handles only what was posted before it began. The browser engine posts its
// work on the main thread one task at a time, so under them it gets one task done every 10 ms:
// a page that loads in 30 ms in the program takes two seconds, and every further page working
// at the same time makes all of them slower still. A wait on pages, or on a run that drives
// them, goes through these instead.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace torvane::test {

// Runs the event loop until done() holds (true) or timeoutMs have passed (false).
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs = 5000)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer look;
    look.setInterval(5);
    bool met = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || deadline.hasExpired())
            loop.quit();
    });
    look.start();
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return met || done();
}

// Runs the event loop for ms.
inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace torvane::test
