// The Sogou map source: types into the map page's search box, first the city so that the map
// moves there, then the search; scrapes the result list and walks its pages, in lane A on the
// run's task and in lane B on a task of its own. Every script a lane sends posts what it did; the
// lane sends nothing more until then, and asks the site once its turn is due.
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
    static constexpr int kStepScrape = 3;   // the search was sent: hand the list over
    static constexpr int kStepNextPage = 4; // the list was handed over: the next page
    static constexpr int kStepTaskDone = 9;
    static constexpr int kStepNeedsLibrary = 20;
    static constexpr int kStepCityCheck = 21; // the city was searched: is the map there?
    // A script on its way, until it posts what it did.
    static constexpr int kStepCitySearching = 22;
    static constexpr int kStepCityChecking = 23;
    static constexpr int kStepScraping = 24;
    static constexpr int kStepTurning = 25;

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
    // The script goes to the lane's page; the lane waits at `waitingStep` until it posts.
    void send(LaneId lane, int waitingStep, const QString &script);
    // The script the lane waits for has posted: a search or a page turn it made is a request.
    void noteAnswer(LaneId lane);
    // The watchdog gave the lane's task up: it ends at the step that ends tasks, with the
    // reason when there is one.
    void giveUp(LaneId lane);

    // What a lane sent its page last.
    struct LaneWork {
        int waitingStep = 0; // the step of the script on its way; 0: none
        quint32 sentAt = 0;
        int listsAtRequest = 0; // the lists its page had shown when it last asked the site
    };
    DriverHost &host_;
    LaneWork work_[2];
    // How each lane's task ends when it reaches the step that ends tasks.
    TaskEnding ending_[2];
};

} // namespace torvane
