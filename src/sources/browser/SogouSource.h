// The Sogou map source: types into the map page's search box, first the city so that the map
// moves there, then the search; scrapes the result list and walks its pages, in lane A on the
// run's task and in lane B on a task of its own.
#pragma once

#include "collection/SourceDriver.h"
#include "sources/browser/LaneBCycle.h"

#include <QObject>
#include <QString>

#include <functional>

namespace torvane {

class Lane;
struct TaskFields;

class TOBJSogou : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kDeadLimit = 9;

    // Steps of both lanes for this source.
    static constexpr int kStepScrape = 3;
    static constexpr int kStepNextPage = 4;
    static constexpr int kStepTaskDone = 9;
    static constexpr int kStepNeedsLibrary = 20;
    static constexpr int kStepCityCheck = 21;

    // libraryScript gives the script library's text, read afresh (it may throw when missing).
    TOBJSogou(SourceContext context, Lane &laneA, Lane &laneB,
              std::function<QString()> libraryScript, QObject *parent = nullptr);

    void tickLaneA() override { processDituSogou(); }
    void tickLaneB() override { processDituSogouBBB(); }
    void processDituSogou();
    void processDituSogouBBB();

    // Lane B's task cycle.
    void completedQuery() { cycle_.completedQuery(); }
    bool detectDead(int dcLimit) { return cycle_.detectDead(dcLimit); }
    const LaneBCycle &laneBCycle() const { return cycle_; }
    // Lane B's main frame finished loading `url`.
    void laneBLoadFinished(bool, const QUrl &url) { cycle_.laneLoadFinished(url); }

private:
    enum class Which { A, B };
    // The steps a lane takes in one tick, for its task; step is the lane's step counter.
    void collect(Which which, Lane &lane, int &step, const TaskFields &task);

    SourceContext context_;
    Lane &laneA_;
    Lane &laneB_;
    std::function<QString()> libraryScript_;
    LaneBCycle cycle_;
};

} // namespace torvane
