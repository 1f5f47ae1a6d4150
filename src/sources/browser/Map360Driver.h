// The 360 map source: fills the search box of the map's classic page, scrapes the result list
// and turns its pages, in lane A on the run's task and in lane B on a task of its own.
#pragma once

#include "collection/SourceDriver.h"

#include <QObject>

namespace torvane {

class DriverHost;

class Map360Driver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    // The search was sent: every tick scrapes the page on show and turns to the next one.
    static constexpr int kStepScrape = 3;
    // The site answered and the page on show was its last (or said it found nothing): the task
    // ends as finished.
    static constexpr int kStepLastPage = 9;

    explicit Map360Driver(DriverHost &host, QObject *parent = nullptr);

    void runStarted() override;
    void taskTaken(LaneId lane) override;
    QString resultEntrySelector() const override;
    void tickLaneA() override;
    void tickLaneB() override;
    // The list's "- 详情>>" and "地址：" are no part of a title or an address.
    void cleanUpRecord(QString &title, QString &address) const override;

    // The classic page every task starts from, in both lanes.
    QString startPage() const;

private:
    // One tick's page work in a lane at its step, for its task. A lane whose watchdog fired
    // ends its task instead, and takes the next, whose page is on its way.
    void collect(LaneId lane);

    DriverHost &host_;
};

} // namespace torvane
