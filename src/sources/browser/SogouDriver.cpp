// The Sogou map source.
#include "sources/browser/SogouDriver.h"

#include "collection/Lane.h"
#include "common/AppSettings.h"
#include "sources/browser/ScriptText.h"

namespace torvane {

namespace {

// Expands the list while it shows a "more" button; then hands over every entry.
const QString kScrapeScript =
    QStringLiteral("if($j(\"#searchResult div.morebtn\").length>0){$j(\"#searchResult "
                   "div.morebtn\").click();}else {$j(\"#searchResult div.rstOne\").each( "
                   "function(){ var t=$j(this).find(\"div[class='title']\")[0];var "
                   "a=$j(this).find(\".address.apfloat.apright\")[0];var "
                   "p=$j(this).find(\".phone.apfloat.apright\")[0];var title=\"\";var "
                   "addr=\"\";var phone=\"\";if(t){title=t.firstChild.innerText;}if(p){phone=p."
                   "innerText};if(a){addr=a.innerText}; "
                   "app.setDataRow(title,phone,addr,\"\",\"\",\"\");}); app.updateStep(\"%1\");  }")
        .arg(SogouDriver::kStepNextPage);

// The next result page, or the task's end on the last one.
const QString kNextPageScript =
    QStringLiteral("if($j(\"#nextpage\").length>0){   "
                   "$j(\"#nextpage\").click();app.updateStep(\"%1\");   }else "
                   "if($j(\"#prepage\").length>0){app.updateStep(\"%2\");}")
        .arg(SogouDriver::kStepScrape)
        .arg(SogouDriver::kStepTaskDone);

// Searches for the city alone, which moves the map there.
QString cityScript(const Task &task)
{
    return QStringLiteral("$j(\"#query\").val(") + jsString(task.city) +
           QStringLiteral("); $j(\"#map_submit\").click();app.updateStep(\"%1\");")
               .arg(SogouDriver::kStepCityCheck);
}

// Once the map's city box names a city the task's city contains, the real search; until then
// the search with the city in front, which moves the map on. An empty or missing box names no
// city: the map may show any.
QString cityCheckScript(const Task &task)
{
    return QStringLiteral("var city=$j(\"#cityBox\").text(); if(city&&") + jsString(task.city) +
           QStringLiteral(".lastIndexOf(city)>=0){") + QStringLiteral(" $j(\"#query\").val(") +
           jsString(task.district + u' ' + task.keyword + u' ') +
           QStringLiteral("); $j(\"#map_submit\").click(); app.updateStep(\"%1\");    }else{ ")
               .arg(SogouDriver::kStepScrape) +
           QStringLiteral(" $j(\"#query\").val(") +
           jsString(task.city + u' ' + task.district + u' ' + task.keyword + u' ') +
           QStringLiteral("); $j(\"#map_submit\").click();  ") + QStringLiteral("};");
}

} // namespace

SogouDriver::SogouDriver(DriverHost &host, QObject *parent) : QObject(parent), host_(host) {}

QString SogouDriver::startPage() const
{
    return host_.settings().host(Service::Sogou) + u'/';
}

void SogouDriver::runStarted()
{
    ending_[0] = ending_[1] = TaskEnding::finished();
    host_.page(LaneId::A).loadUrl(startPage());
}

void SogouDriver::taskTaken(LaneId lane)
{
    ending_[index(lane)] = TaskEnding::finished();
    if (lane == LaneId::A)
        host_.reloadLane(LaneId::A, kStepLoading, LanePage{startPage(), {}});
    else
        host_.reloadLane(LaneId::B, std::nullopt, LanePage{startPage(), {}});
}

void SogouDriver::giveUp(LaneId lane)
{
    const Task &task = host_.task(lane);
    ending_[index(lane)] = TaskEnding::watchdog();
    // A task that never got past the city check never searched: its map never named its city.
    if (host_.step(lane) == kStepCityCheck && !task.isEmpty())
        ending_[index(lane)] =
            TaskEnding::error(tr("搜狗地图：地图没有显示任务的城市（%1）").arg(task.city));
    host_.setStep(lane, kStepTaskDone);
}

void SogouDriver::tick(LaneId lane)
{
    // For lane B this is also how it takes its first task: its step stays below 1 until then,
    // and its watchdog fires once its page has not come for its idle time.
    if (lane == LaneId::B && host_.reloading(lane))
        return;
    if (host_.stalled(lane))
        giveUp(lane);
    if (host_.step(lane) == kStepTaskDone) {
        host_.endTask(lane, ending_[index(lane)]);
        return;
    }
    collect(lane);
}

void SogouDriver::collect(LaneId lane)
{
    Lane &page = host_.page(lane);
    const int step = host_.step(lane);
    if (step == 0 || step == kStepNewTask || step == -1) {
        page.runScript(kTakeLibraryScript);
        page.runScript(kAskForLibraryScript);
        page.runScript(withLibrary(cityScript(host_.task(lane))));
    }
    if (step == kStepNeedsLibrary) {
        try {
            page.runScript(host_.readLibrary());
            host_.setStep(lane, kStepNewTask);
        } catch (const std::exception &e) {
            // The step stays: the next tick reads the library again, and the watchdog ends the
            // task when it never comes.
            host_.log(QStringLiteral("library: ") + QString::fromStdString(e.what()));
        }
    }
    if (step == kStepCityCheck) {
        if (lane == LaneId::B && host_.task(lane).isEmpty()) {
            host_.takeNextTask(lane);
            return;
        }
        page.runScript(cityCheckScript(host_.task(lane)));
    }
    if (step == kStepScrape)
        page.runScript(kScrapeScript);
    if (step == kStepNextPage)
        page.runScript(kNextPageScript);
}

} // namespace torvane
