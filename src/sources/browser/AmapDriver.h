// The AMap source: runs AMap's own place search through its JavaScript API on the host page in
// lane A, city-wide first and, when a city has too many results, around the centre of each of
// its districts and business areas. The areas belong to the driver's search inside the task:
// the task stays the city's, and so do the records of every area.
//
// The answers come back whenever the service gives them, possibly after the next tick has
// moved on. Every script therefore tells the page which task and which phase of it (the city
// pages, the district search, the search around one area) is current, and its answer only
// counts while that is still so: records while their task is current, steps and areas while
// their phase is. The areas belong to their task: a new task starts with none.
#pragma once

#include "collection/SourceDriver.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace torvane {

class Lane;

class DriverHost;

class AmapDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr quint32 kReloadPeriodMs = 180000;
    // How long the district search may take to answer before the task goes on without areas.
    static constexpr quint32 kDistrictAnswerWaitMs = 10000;

    // Steps of lane A for this source. -1 to 1: the next page of the city-wide search.
    static constexpr int kStepNextArea = 3;  // search around the next queued area
    static constexpr int kStepNearby = 4;    // the next page around the current area
    static constexpr int kStepDistricts = 5; // too many results: ask for the districts
    // The district search runs; its answer posts step 3.
    static constexpr int kStepAwaitDistricts = 6;
    static constexpr int kStepCityDone = 20;
    // The host page could not load the map's API from its service.
    static constexpr int kStepApiUnreachable = 30;
    // The host page's API is there: the searches may begin.
    static constexpr int kStepApiLoaded = 31;
    // The page has run the first script of a new task or phase: what it posted before belongs
    // to the one before.
    static constexpr int kStepPhaseBegun = 32;

    explicit AmapDriver(DriverHost &host, QObject *parent = nullptr);
    ~AmapDriver() override;

    void runStarted() override;
    void runEnded() override { running_ = false; }
    void taskTaken(LaneId lane) override;
    void tickLaneA() override;
    // A record reaching the intake shows the search goes on.
    void recordOffered(LaneId lane) override;

    // The watchdog: true when it gave the task up.
    bool checkStall();
    bool reloading() const;
    // The host page is loaded afresh at the next tick, as when its period is over.
    void reloadAtNextTick();
    // The page of the current search.
    int page() const { return page_; }

    // The host page that loads AMap's JavaScript API.
    QString hostPageHtml() const;
    // The scripts, for the current task, its current phase and the given page. The lane gets
    // them behind searchScriptPrologue().
    QString cityScript(int page) const;
    QString districtScript() const;
    QString nearbyScript(int page) const;
    // Tells the page the current task and phase, and after a change of phase the step the
    // driver set: a step an earlier phase's answer set just before the page learned of the
    // change is put right by it, as the page's calls arrive in the order it made them.
    QString searchScriptPrologue(bool confirmStep) const;

    // The areas still to be searched around, and the one searched now (empty before the first).
    QStringList areaQueue() const { return areaQueue_; }
    QString area() const { return area_; }
    QString districtCity() const { return districtCity_; }
    QString districtLng() const { return districtLng_; }
    QString districtLat() const { return districtLat_; }

private:
    // Takes the areas lane A's page offers.
    void followPage();
    void step();
    // The areas of a city with too many results, once its districts are asked for.
    void askForDistricts();
    // The next area to search around; the task ends when none is left.
    void nextArea();
    void reloadHostPage();
    QString recordHandOver() const;
    // A new task, with no areas yet; a new phase of the current task.
    void beginTask();
    void beginPhase();
    // The script behind the prologue, in lane A.
    void runSearchScript(const QString &script);
    // Whether the host page's API is known to be there. Until it is, the page is asked (no
    // request of the lane) and nothing is searched: a search without it fails, and its page
    // would be lost.
    bool apiOnPage();
    // The page's answer only counts while its task, or its phase, is still the current one.
    QString taskGuard() const;
    QString stepPost(int step) const;

    DriverHost &host_;
    Lane *followed_ = nullptr; // the page whose areas are taken
    QMetaObject::Connection areas_;
    bool running_ = false;
    int page_ = 0;
    quint64 task_ = 0;
    quint64 phase_ = 0;
    bool stepToConfirm_ = false;
    bool apiLoaded_ = false;           // the host page shown has said its API is there
    int stepBeforeApi_ = kStepLoading; // the step the lane goes on at once it has
    quint32 districtsAskedAt_ = 0;
    QStringList areaQueue_;
    QString area_;
    QString districtCity_;
    QString districtLng_;
    QString districtLat_;
    // The host page is loaded afresh every kReloadPeriodMs.
    quint32 reloadTick_ = 0;
    // The step at the watchdog's last check: a new step is progress.
    int previousStep_ = 0;
};

} // namespace torvane
