// A map source as the run controller drives it: a tick operation per lane and hooks at the
// moments of a run where a source has something of its own to do.
#pragma once

#include <QString>

#include <functional>

namespace torvane {

class AppSettings;
class Clock;
class Lane;
class RecordIntake;
class RunController;
class StatusBoard;
struct RunRequest;

// What a driver works with.
struct DriverContext {
    RunController &controller;
    RecordIntake &intake;
    StatusBoard &status;
    const AppSettings &settings;
    const Clock &clock;
    Lane &laneA;
    Lane &laneB;
    // The script library's text, read afresh; throws FileError when it cannot be read.
    std::function<QString()> readLibrary;
};

class SourceDriver {
public:
    virtual ~SourceDriver() = default;

    // Before a run starts: checks the request and may complete it (a key from the settings).
    // Returns the reason the run cannot start, or nothing.
    enum class Refusal { None, NeedsTencentKey };
    virtual Refusal checkRequest(RunRequest &) { return Refusal::None; }
    // The run has started with its first task: the start page is loaded, counters reset.
    virtual void runStarted() {}
    // Lane A has taken a new task (its step is kStepNewTask).
    virtual void laneATookTask() {}

    // The tick operation of lane A (or of a source without a browser).
    virtual void tickLaneA() = 0;
    // The second operation of a two-lane source, run after lane A's in the same tick.
    virtual void tickLaneB() {}

    // A record of this source reaches the intake, before any filter.
    virtual void recordOffered() {}
    // The source's own clean-up of a record's title and address.
    virtual void cleanUpRecord(QString & /*title*/, QString & /*address*/) const {}
};

} // namespace torvane
