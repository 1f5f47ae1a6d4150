// A map source as the run controller drives it on every timer tick.
#pragma once

#include <QString>

namespace torvane {

class SourceDriver {
public:
    virtual ~SourceDriver() = default;
    // The tick operation of lane A (or of a source without a browser).
    virtual void tickLaneA() = 0;
    // The second operation of a two-lane source, run after lane A's in the same tick.
    virtual void tickLaneB() {}
    // The page text loaded under "about:blank" into lane A when a run starts (AMap only).
    virtual QString hostPageHtml() const { return {}; }
};

} // namespace torvane
