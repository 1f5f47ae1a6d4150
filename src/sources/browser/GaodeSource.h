// The AMap source: runs AMap's own place search through its JavaScript API on the host page in
// lane A, city-wide first and, when a city has too many results, around the centre of each of
// its districts and business areas.
#pragma once

#include "collection/Clock.h"
#include "collection/LaneReload.h"
#include "collection/SourceDriver.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace torvane {

class Lane;
class StatusBoard;

class TOBJGaode : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr quint32 kReloadPeriodMs = 180000;
    static constexpr int kDeadLimit = 30;

    // Steps of lane A for this source.
    static constexpr int kStepDistricts = 5;
    static constexpr int kStepNextArea = 3;
    static constexpr int kStepNearby = 4;
    static constexpr int kStepCityDone = 20;
    // The district search runs; its answer posts step 3.
    static constexpr int kStepAwaitDistricts = 6;

    TOBJGaode(SourceContext context, Lane &laneA, StatusBoard *status, QObject *parent = nullptr);
    ~TOBJGaode() override;

    void tickLaneA() override { ProcessGaoDeDitu(); }
    QString hostPageHtml() const override;

    void ProcessGaoDeDitu();
    // The watchdog: true when it gave the task up.
    bool detectDead();

    // Lane A's page finished loading; ticks held for a reload of the host page go on.
    void laneLoadFinished(bool, const QUrl &url) { reload_.loadFinished(url.toString()); }
    bool reloading() const { return reload_.busy(); }

    // The scripts, for the current task and the given page.
    QString cityScript(int page) const;
    QString districtScript() const;
    QString nearbyScript(int page) const;

    QString districtCity() const { return districtCity_; }
    QString districtLng() const { return districtLng_; }
    QString districtLat() const { return districtLat_; }

    // Tests only: the clock the reload period is measured with.
    void setClockForTests(const Clock *clock) { clock_ = clock; }

private:
    void step();
    void reloadHostPage();
    QString recordHandOver() const;

    SourceContext context_;
    Lane &laneA_;
    StatusBoard *status_;
    // The monotonic clock's milliseconds now, as the run's tick count reads them.
    class MonotonicClock : public SystemClock {
    public:
        quint32 tickCount() const override;
    };
    MonotonicClock systemClock_;
    const Clock *clock_;
    int previousStep_ = 0;
    QString districtCity_;
    QString districtLng_;
    QString districtLat_;
    LaneReload reload_;
};

} // namespace torvane
