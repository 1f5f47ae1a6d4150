// Tests only: the parts of a collection session that its clients never reach, for the tests
// that look at or drive them directly.
#pragma once

#include "session/CollectionSession.h"

namespace torvane {

class SessionTestSeam {
public:
    static RunController &controller(CollectionSession &session) { return *session.controller_; }
    static RecordIntake &intake(CollectionSession &session) { return *session.intake_; }
    static RecordWriter &recordWriter(CollectionSession &session) { return *session.writer_; }
    static Lane &laneA(CollectionSession &session) { return *session.laneA_; }
    static Lane &laneB(CollectionSession &session) { return *session.laneB_; }
    // The driver of the source of that number; null when there is none.
    static SourceDriver *driver(CollectionSession &session, int source)
    {
        for (const auto &[number, driver] : session.drivers_) {
            if (number == source)
                return driver.get();
        }
        return nullptr;
    }
};

} // namespace torvane
