// A map source as the run controller drives it on every timer tick.
#pragma once

#include <QString>

#include <functional>

namespace torvane {

class AppSettings;
class RecordIntake;
class RunController;
struct RunState;

// What a driver works with: the run, its controller and intake, the settings file, and the
// Tencent key as the settings dialog holds it (trimmed, unsaved changes included).
struct SourceContext {
    RunState *state = nullptr;
    RunController *controller = nullptr;
    RecordIntake *intake = nullptr;
    const AppSettings *settings = nullptr;
    std::function<QString()> tencentKey;
};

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
