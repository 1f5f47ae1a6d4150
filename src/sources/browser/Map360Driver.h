// The 360 map source: fills the search box of the map's classic page, scrapes the result list
// and turns its pages, in lane A on the run's task and in lane B on a task of its own.
#pragma once

#include "collection/SourceDriver.h"
#include "sources/browser/LaneBCycle.h"

#include <QObject>

namespace torvane {

class Lane;
struct Task;

class Map360Driver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kDeadLimit = 4;
    // The search was sent: every tick scrapes the page on show and turns to the next one.
    static constexpr int kStepScrape = 3;

    explicit Map360Driver(const DriverContext &context, QObject *parent = nullptr);

    void runStarted() override;
    void laneATookTask() override;
    void tickLaneA() override;
    void tickLaneB() override;
    // The list's "- 详情>>" and "地址：" are no part of a title or an address.
    void cleanUpRecord(QString &title, QString &address) const override;

    // The classic page every task starts from, in both lanes.
    QString startPage() const;
    const LaneBCycle &laneBCycle() const { return cycle_; }
    LaneBCycle &laneBCycle() { return cycle_; }

private:
    // One tick's page work in a lane at the given step, for its task.
    void collect(Lane &lane, int step, const Task &task);
    void afterLaneBTookTask();

    DriverContext context_;
    LaneBCycle cycle_;
};

} // namespace torvane
