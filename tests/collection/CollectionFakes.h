// Stand-ins for the lanes, the clock and the drivers around the run controller and the intake.
#pragma once

#include "collection/Clock.h"
#include "collection/Lane.h"
#include "collection/RunController.h"
#include "collection/SourceDriver.h"

#include <QStringList>
#include <QTest>

#include <functional>
#include <stdexcept>

namespace torvane::test {

// A place as a result list gives it: a title and a phone, nothing else.
inline Record listing(const QString &title, const QString &phone)
{
    Record record;
    record.title = title;
    record.phone = phone;
    return record;
}

// Records every call in order, as "url <address>", "html <base>" or "script <text>".
class RecordingLane : public Lane {
public:
    void loadUrl(const QString &url) override
    {
        calls.append(QStringLiteral("url ") + url);
        if (loadsAtOnce)
            Q_EMIT loadFinished(true, QUrl(url));
    }
    void loadHtml(const QString &html, const QString &baseUrl) override
    {
        calls.append(QStringLiteral("html ") + baseUrl);
        lastHtml = html;
    }
    void runScript(const QString &script) override
    {
        if (refusesScripts)
            throw std::runtime_error("the page is gone");
        calls.append(QStringLiteral("script ") + script);
    }
    void setResourceRequestHook(std::function<void(const QUrl &)> hook) override
    {
        resourceHook = std::move(hook);
    }
    QString verificationPatternOnShow(const VerificationLook &what) const override
    {
        return what.patternIn(title);
    }
    QStringList calls;
    QString lastHtml;
    QString title; // of the page on show
    // Records the page hands over, as one list, without their task's city and keyword.
    void handOver(const QList<Record> &records) { Q_EMIT recordsFound(records); }
    // A step a script of the page posts.
    void post(int step) { Q_EMIT stepPosted(step); }
    // A page that finishes loading as soon as it is asked for.
    bool loadsAtOnce = false;
    // A page that refuses every script.
    bool refusesScripts = false;
    std::function<void(const QUrl &)> resourceHook;
};

class FakeClock : public Clock {
public:
    quint32 tickCount() const override { return ticks; }
    QDateTime now() const override { return when; }
    quint32 ticks = 1000;
    QDateTime when = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 0));
};

// A driver whose tick runs a test's function and that counts the hooks it hears.
class ScriptedDriver : public SourceDriver {
public:
    void runStarted() override { ++runsStarted; }
    void runEnded() override { ++runsEnded; }
    void taskTaken(LaneId lane) override
    {
        if (lane == LaneId::B) {
            ++tasksTakenB;
            return;
        }
        ++tasksTaken;
        if (onTaskTaken)
            onTaskTaken();
    }
    void tickLaneA() override
    {
        ++ticksA;
        if (onTickA)
            onTickA();
    }
    void tickLaneB() override { ++ticksB; }
    std::function<void()> onTickA;
    std::function<void()> onTaskTaken;
    int ticksA = 0;
    int ticksB = 0;
    int runsStarted = 0;
    int runsEnded = 0;
    int tasksTaken = 0;
    int tasksTakenB = 0;
};

// A started run makes and queues its tasks off the main thread: waits until the lanes have them
// (or the run has ended).
inline void waitForTasks(RunController &controller)
{
    if (!QTest::qWaitFor([&] { return !controller.isPreparing(); }, 30000))
        throw std::runtime_error("the run's tasks were not queued");
}

} // namespace torvane::test
