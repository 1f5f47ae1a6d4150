// The Sogou map source.
#include "sources/browser/SogouDriver.h"

#include "collection/Lane.h"
#include "collection/RunController.h"
#include "common/AppSettings.h"
#include "sources/browser/ScriptText.h"

namespace torvane {

namespace {

// Expands the list while it shows a "more" button; then hands over every entry.
const QString kScrapeScript = QStringLiteral(
    "if($j(\"#searchResult div.morebtn\").length>0){$j(\"#searchResult "
    "div.morebtn\").click();}else {$j(\"#searchResult div.rstOne\").each( function(){ var "
    "t=$j(this).find(\"div[class='title']\")[0];var "
    "a=$j(this).find(\".address.apfloat.apright\")[0];var "
    "p=$j(this).find(\".phone.apfloat.apright\")[0];var title=\"\";var addr=\"\";var "
    "phone=\"\";if(t){title=t.firstChild.innerText;}if(p){phone=p.innerText};if(a){addr=a."
    "innerText}; app.setDataRow(title,phone,addr,\"\",\"\",\"\");}); app.updateStep(\"4\");  }");

// The next result page, or the task's end on the last one.
const QString kNextPageScript = QStringLiteral(
    "if($j(\"#nextpage\").length>0){   $j(\"#nextpage\").click();app.updateStep(\"3\");   }else "
    "if($j(\"#prepage\").length>0){app.updateStep(\"9\");}");

// Searches for the city alone, which moves the map there.
QString cityScript(const Task &task)
{
    return QStringLiteral("$j(\"#query\").val(") + jsString(task.city) +
           QStringLiteral("); $j(\"#map_submit\").click();app.updateStep(\"21\");");
}

// Once the map's city box names a city the task's city contains, the real search; until then
// the search with the city in front, which moves the map on. An empty or missing box names no
// city: the map may show any.
QString cityCheckScript(const Task &task)
{
    return QStringLiteral("var city=$j(\"#cityBox\").text(); if(city&&") + jsString(task.city) +
           QStringLiteral(".lastIndexOf(city)>=0){") + QStringLiteral(" $j(\"#query\").val(") +
           jsString(task.area + u' ' + task.keyword + u' ') +
           QStringLiteral("); $j(\"#map_submit\").click(); app.updateStep(\"3\");    }else{ ") +
           QStringLiteral(" $j(\"#query\").val(") +
           jsString(task.city + u' ' + task.area + u' ' + task.keyword + u' ') +
           QStringLiteral("); $j(\"#map_submit\").click();  ") + QStringLiteral("};");
}

} // namespace

SogouDriver::SogouDriver(const DriverContext &context, QObject *parent)
    : QObject(parent), context_(context),
      cycle_(context_, {kDeadLimit, false, [this] { cycle_.reloadAfterPause(startPage()); }})
{
}

QString SogouDriver::startPage() const
{
    return context_.settings.host(Service::Sogou) + u'/';
}

void SogouDriver::runStarted()
{
    context_.laneA.loadUrl(startPage());
}

void SogouDriver::laneATookTask()
{
    context_.controller.reloadLaneA(kStepLoading, startPage());
}

void SogouDriver::taskGivenUp(LaneProgress &lane)
{
    // A task that never got past the city check never searched: its map never named its city.
    if (lane.step == kStepCityCheck && !lane.task.city.isEmpty())
        context_.controller.reportSourceProblem(
            QStringLiteral("搜狗地图：地图没有显示任务的城市（") + lane.task.city +
            QStringLiteral("）"));
    lane.step = kStepTaskDone;
}

void SogouDriver::tickLaneA()
{
    LaneProgress &lane = context_.controller.laneA();
    if (context_.controller.checkStall(kDeadLimit, RunController::OnStall::LeaveToDriver))
        taskGivenUp(lane);
    if (lane.step == kStepTaskDone) {
        context_.controller.advanceToNextTask();
        return;
    }
    collect(Which::A, context_.laneA, lane.step, lane.task);
}

void SogouDriver::tickLaneB()
{
    if (cycle_.waiting())
        return;
    LaneProgress &lane = context_.controller.laneB();
    // This is also how lane B takes its first task: its step stays below 1 until then, and the
    // watchdog fires after 12 such ticks.
    if (cycle_.checkStall(kDeadLimit))
        taskGivenUp(lane);
    if (lane.step == kStepTaskDone) {
        cycle_.completedQuery();
        return;
    }
    collect(Which::B, context_.laneB, lane.step, lane.task);
}

void SogouDriver::collect(Which which, Lane &lane, int &step, const Task &task)
{
    if (step == 0 || step == kStepNewTask || step == -1) {
        lane.runScript(kTakeLibraryScript);
        lane.runScript(kAskForLibraryScript);
        lane.runScript(withLibrary(cityScript(task)));
    }
    if (step == kStepNeedsLibrary) {
        try {
            lane.runScript(context_.readLibrary());
            step = kStepNewTask;
        } catch (const std::exception &e) {
            // The step stays: the next tick reads the library again, and the watchdog ends the
            // task when it never comes.
            context_.controller.log(QStringLiteral("library: ") + QString::fromStdString(e.what()));
        }
    }
    if (step == kStepCityCheck) {
        if (which == Which::B && context_.controller.laneB().task.city.isEmpty()) {
            cycle_.completedQuery();
            return;
        }
        lane.runScript(cityCheckScript(task));
    }
    if (step == kStepScrape)
        lane.runScript(kScrapeScript);
    if (step == kStepNextPage)
        lane.runScript(kNextPageScript);
}

} // namespace torvane
