// The Sogou map source: types into the map page's search box, first the city so that the map
// moves there, then the search; scrapes the result list and walks its pages, in lane A on the
// run's task and in lane B on a task of its own.
#pragma once

#include "collection/DriverHost.h"
#include "collection/SourceDriver.h"

#include <QObject>
#include <QString>

namespace torvane {

class SogouDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    // Steps of both lanes for this source.
    static constexpr int kStepScrape = 3;
    static constexpr int kStepNextPage = 4;
    static constexpr int kStepTaskDone = 9;
    static constexpr int kStepNeedsLibrary = 20;
    static constexpr int kStepCityCheck = 21;

    explicit SogouDriver(DriverHost &host, QObject *parent = nullptr);

    void taskTaken(LaneId lane) override;
    void runStarted() override;
    QString resultEntrySelector() const override
    {
        return QStringLiteral("#searchResult div.rstOne");
    }
    void tickLaneA() override { tick(LaneId::A); }
    void tickLaneB() override { tick(LaneId::B); }

    // The map page every task starts from, in both lanes.
    QString startPage() const;

private:
    static int index(LaneId lane) { return lane == LaneId::B ? 1 : 0; }
    void tick(LaneId lane);
    // The steps a lane takes in one tick, for its task.
    void collect(LaneId lane);
    // The watchdog gave the lane's task up: it ends at the step that ends tasks, with the
    // reason when there is one.
    void giveUp(LaneId lane);

    DriverHost &host_;
    // How each lane's task ends when it reaches the step that ends tasks.
    TaskEnding ending_[2];
};

} // namespace torvane
