// The 360 map source: fills the search box of the map's classic page, scrapes the result list
// and turns its pages, in lane A on the run's task and in lane B on a task of its own. Each lane
// searches once its page has loaded, looks at its page until the answer is there, and turns to
// the next page once that is shown and its turn to ask the site is due.
#pragma once

#include "collection/SourceDriver.h"
#include "sources/browser/ResultPageLook.h"

#include <QObject>

namespace torvane {

class DriverHost;

class Map360Driver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    // The search is on its way.
    static constexpr int kStepSearching = 2;
    // The search was sent: the lane looks at its page.
    static constexpr int kStepScrape = 3;
    // The look clicked the link to the next page.
    static constexpr int kStepTurned = 4;
    // The look clicked the list's "show all".
    static constexpr int kStepShowingAll = 5;
    // A look at the page is on its way.
    static constexpr int kStepLooking = 6;
    // After "show all": the lane waits for the whole page.
    static constexpr int kStepAwaitingWholePage = 7;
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
    static int index(LaneId lane) { return lane == LaneId::B ? 1 : 0; }
    // One tick's page work in a lane at its step, for its task. A lane whose watchdog fired
    // ends its task instead, and takes the next, whose page is on its way.
    void collect(LaneId lane);

    DriverHost &host_;
    ResultPageLook looks_[2];
    int listsAtShowAll_[2] = {}; // the lists a lane's page had shown when it clicked "show all"
};

} // namespace torvane
