// The Sogou map source: types into the map page's search box, first the city so that the map
// moves there, then the search; scrapes the result list and walks its pages, in lane A on the
// run's task and in lane B on a task of its own.
#pragma once

#include "collection/SourceDriver.h"
#include "sources/browser/LaneBCycle.h"

#include <QObject>
#include <QString>

namespace torvane {

class Lane;
struct LaneProgress;
struct Task;

class SogouDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kDeadLimit = 9;

    // Steps of both lanes for this source.
    static constexpr int kStepScrape = 3;
    static constexpr int kStepNextPage = 4;
    static constexpr int kStepTaskDone = 9;
    static constexpr int kStepNeedsLibrary = 20;
    static constexpr int kStepCityCheck = 21;

    explicit SogouDriver(const DriverContext &context, QObject *parent = nullptr);

    void runStarted() override;
    void laneATookTask() override;
    void tickLaneA() override;
    void tickLaneB() override;

    // The map page every task starts from, in both lanes.
    QString startPage() const;
    const LaneBCycle &laneBCycle() const { return cycle_; }
    LaneBCycle &laneBCycle() { return cycle_; }

private:
    enum class Which { A, B };
    // The steps a lane takes in one tick, for its task; step is the lane's step counter.
    void collect(Which which, Lane &lane, int &step, const Task &task);
    // The watchdog gave the lane's task up: it ends at once, with the reason when there is one.
    void taskGivenUp(LaneProgress &lane);

    DriverContext context_;
    LaneBCycle cycle_;
};

} // namespace torvane
