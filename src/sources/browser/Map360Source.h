// The 360 map source: fills the search box of the map's classic page, scrapes the result list
// and turns its pages, in lane A on the run's task and in lane B on a task of its own.
#pragma once

#include "collection/SourceDriver.h"
#include "sources/browser/LaneBCycle.h"

#include <QObject>

namespace torvane {

class Lane;
class StatusBoard;
struct TaskFields;

class TOBJ360 : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kDeadLimit = 4;
    // The search was sent: every tick scrapes the page on show and turns to the next one.
    static constexpr int kStepScrape = 3;

    TOBJ360(SourceContext context, Lane &laneA, Lane &laneB, StatusBoard *status,
            QObject *parent = nullptr);

    void tickLaneA() override { processDitu360(); }
    void tickLaneB() override { processDitu360BBB(); }
    void processDitu360();
    void processDitu360BBB();

    // Lane B's task cycle.
    void completedQuery() { cycle_.completedQuery(); }
    bool detectDead(int dcLimit) { return cycle_.detectDead(dcLimit); }
    const LaneBCycle &laneBCycle() const { return cycle_; }
    // Lane B's main frame finished loading `url`.
    void laneBLoadFinished(bool, const QUrl &url) { cycle_.laneLoadFinished(url); }

private:
    // One tick's page work in a lane at the given step, for its task.
    void collect(Lane &lane, int step, const TaskFields &task);
    void afterLaneBTookTask();

    SourceContext context_;
    Lane &laneA_;
    Lane &laneB_;
    StatusBoard *status_;
    LaneBCycle cycle_;
};

} // namespace torvane
