// The AMap source: runs AMap's own place search through its JavaScript API on the host page in
// lane A, city-wide first and, when a city has too many results, around the centre of each of
// its districts and business areas.
#pragma once

#include "collection/Clock.h"
#include "collection/LaneReload.h"
#include "collection/SourceDriver.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace torvane {

class AmapDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr quint32 kReloadPeriodMs = 180000;
    static constexpr int kDeadLimit = 30;

    // Steps of lane A for this source. -1 to 1: the next page of the city-wide search.
    static constexpr int kStepNextArea = 3;  // search around the next queued area
    static constexpr int kStepNearby = 4;    // the next page around the current area
    static constexpr int kStepDistricts = 5; // too many results: ask for the districts
    // The district search runs; its answer posts step 3.
    static constexpr int kStepAwaitDistricts = 6;
    static constexpr int kStepCityDone = 20;

    explicit AmapDriver(const DriverContext &context, QObject *parent = nullptr);
    ~AmapDriver() override;

    void runStarted() override;
    void laneATookTask() override { page_ = 0; }
    void tickLaneA() override;
    // A record reaching the intake shows the search goes on.
    void recordOffered() override;

    // The watchdog: true when it gave the task up.
    bool checkStall();
    bool reloading() const { return reload_.busy(); }
    // The host page is loaded afresh at the next tick, as when its period is over.
    void reloadAtNextTick() { reloadTick_ = context_.clock.tickCount() - kReloadPeriodMs - 1; }
    // The page of the current search.
    int page() const { return page_; }

    // The host page that loads AMap's JavaScript API.
    QString hostPageHtml() const;
    // The scripts, for the current task and the given page.
    QString cityScript(int page) const;
    QString districtScript() const;
    QString nearbyScript(int page) const;

    // The areas still to be searched around.
    QStringList areaQueue() const { return areaQueue_; }
    QString districtCity() const { return districtCity_; }
    QString districtLng() const { return districtLng_; }
    QString districtLat() const { return districtLat_; }

private:
    void step();
    void reloadHostPage();
    QString recordHandOver() const;

    DriverContext context_;
    int page_ = 0;
    QStringList areaQueue_;
    QString districtCity_;
    QString districtLng_;
    QString districtLat_;
    // The host page is loaded afresh every kReloadPeriodMs.
    quint32 reloadTick_ = 0;
    LaneReload reload_;
    // The watchdog's view at its last check: the step and the accepted count.
    int previousStep_ = 0;
    QString lastCountText_;
};

} // namespace torvane
