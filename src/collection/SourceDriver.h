// A map source as a run drives it: a tick operation per lane and hooks at the moments of a run
// where a source has something of its own to do. A driver works through its DriverHost and
// keeps everything only its source knows (its steps, its page counters, its start page).
#pragma once

#include "collection/LaneState.h"

#include <QString>

namespace torvane {

struct RunRequest;

class SourceDriver {
public:
    virtual ~SourceDriver() = default;

    // Before a run starts: checks the request and may complete it (a key from the settings).
    // Returns the reason the run cannot start, or nothing.
    enum class Refusal { None, NeedsTencentKey };
    virtual Refusal checkRequest(RunRequest &) { return Refusal::None; }
    // The run has started with lane A's first task (or goes on after a verification with lane
    // A's task from its start): the start page is loaded, counters reset.
    virtual void runStarted() {}
    // The run has ended (stopped, failed or completed).
    virtual void runEnded() {}
    // A lane has taken a new task (its step is kStepNewTask).
    virtual void taskTaken(LaneId) {}

    // The tick operation of lane A (or of a source without a browser).
    virtual void tickLaneA() = 0;
    // The second operation of a two-lane source, run after lane A's in the same tick.
    virtual void tickLaneB() {}

    // A lane's page handed over a record of the lane's task, before any filter.
    virtual void recordOffered(LaneId) {}
    // The source's own clean-up of a record's title and address.
    virtual void cleanUpRecord(QString & /*title*/, QString & /*address*/) const {}
    // A CSS selector of an entry of the result list the source's pages show; empty for none.
    // A page that shows one is a page of results, whatever its words.
    virtual QString resultEntrySelector() const { return {}; }
};

} // namespace torvane
