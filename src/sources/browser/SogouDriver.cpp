// The Sogou map source.
#include "sources/browser/SogouDriver.h"

#include "collection/Lane.h"
#include "common/AppSettings.h"
#include "sources/browser/ScriptText.h"

#include <utility>

namespace torvane {

namespace {

// Once the site has answered: expands the list while it shows a "more" button (and looks again),
// else hands over every entry. Before the answer it looks again; the site's no-result message
// ends the task.
const QString &scrapeScript()
{
    static const QString script =
        QStringLiteral(
            "if(%1.test(document.body?String(document.body.innerText||''):'')){"
            "app.updateStep(\"%2\");}else if($j(\"#searchResult div.rstOne\").length==0){"
            "app.updateStep(\"%3\");}else ")
            .arg(kNoResultMessage)
            .arg(SogouDriver::kStepTaskDone)
            .arg(SogouDriver::kStepScrape) +
        QStringLiteral(
            "if($j(\"#searchResult div.morebtn\").length>0){$j(\"#searchResult "
            "div.morebtn\").click();app.updateStep(\"%1\");}else {$j(\"#searchResult "
            "div.rstOne\").each( "
            "function(){ var t=$j(this).find(\"div[class='title']\")[0];var "
            "a=$j(this).find(\".address.apfloat.apright\")[0];var "
            "p=$j(this).find(\".phone.apfloat.apright\")[0];var title=\"\";var "
            "addr=\"\";var phone=\"\";if(t){title=t.firstChild.innerText;}if(p){phone=p."
            "innerText};if(a){addr=a.innerText}; "
            "app.setDataRow(title,phone,addr,\"\",\"\",\"\");}); app.updateStep(\"%2\");  }")
            .arg(SogouDriver::kStepScrape)
            .arg(SogouDriver::kStepNextPage);
    return script;
}

// The next result page when the lane may ask for it (else it waits); the task's end on a page
// without a next one.
QString nextPageScript(bool mayTurn)
{
    return QStringLiteral("if($j(\"#nextpage\").length>0){   ") +
           (mayTurn ? QStringLiteral("$j(\"#nextpage\").click();app.updateStep(\"%1\");")
                          .arg(SogouDriver::kStepScrape)
                    : QStringLiteral("app.updateStep(\"%1\");").arg(SogouDriver::kStepNextPage)) +
           QStringLiteral("   }else{app.updateStep(\"%1\");}").arg(SogouDriver::kStepTaskDone);
}

// Searches for the city alone, which moves the map there; without the library it asks for it.
QString cityScript(const Task &task)
{
    return withLibraryOrAsk(QStringLiteral("$j(\"#query\").val(") + jsString(task.city) +
                            QStringLiteral("); $j(\"#map_submit\").click();app.updateStep(\"%1\");")
                                .arg(SogouDriver::kStepCityCheck));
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
           QStringLiteral("); $j(\"#map_submit\").click(); app.updateStep(\"%1\");};")
               .arg(SogouDriver::kStepCityCheck);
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
    work_[0] = work_[1] = LaneWork{};
    host_.requestSent(LaneId::A, host_.now());
    host_.page(LaneId::A).loadUrl(startPage());
}

void SogouDriver::taskTaken(LaneId lane)
{
    ending_[index(lane)] = TaskEnding::finished();
    work_[index(lane)] = LaneWork{};
    if (lane == LaneId::A)
        host_.reloadLane(LaneId::A, kStepLoading, LanePage{startPage(), {}});
    else
        host_.reloadLane(LaneId::B, std::nullopt, LanePage{startPage(), {}});
}

void SogouDriver::giveUp(LaneId lane)
{
    const Task &task = host_.task(lane);
    const int step = host_.step(lane);
    ending_[index(lane)] = TaskEnding::watchdog();
    // A task that never got past the city check never searched: its map never named its city.
    if ((step == kStepCityCheck || step == kStepCitySearching || step == kStepCityChecking) &&
        !task.isEmpty())
        ending_[index(lane)] =
            TaskEnding::error(tr("搜狗地图：地图没有显示任务的城市（%1）").arg(task.city));
    work_[index(lane)].waitingStep = 0;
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
    noteAnswer(lane);
    collect(lane);
}

void SogouDriver::send(LaneId lane, int waitingStep, const QString &script)
{
    LaneWork &work = work_[index(lane)];
    work.waitingStep = waitingStep;
    work.sentAt = host_.now();
    host_.setStep(lane, waitingStep);
    host_.page(lane).runScript(script);
}

void SogouDriver::noteAnswer(LaneId lane)
{
    LaneWork &work = work_[index(lane)];
    const int step = host_.step(lane);
    if (work.waitingStep == 0 || step == work.waitingStep)
        return;
    const int sent = std::exchange(work.waitingStep, 0);
    // A city search, a search and a page turn asked the site when they went out.
    const bool asked = (sent == kStepCitySearching && step == kStepCityCheck) ||
                       sent == kStepCityChecking || (sent == kStepTurning && step == kStepScrape);
    if (asked) {
        host_.requestSent(lane, work.sentAt);
        work.listsAtRequest = host_.listsShown(lane);
    }
}

void SogouDriver::collect(LaneId lane)
{
    const int step = host_.step(lane);
    if (step == 0 || step == kStepNewTask || step == -1) {
        if (!host_.turnDue(lane))
            return;
        host_.page(lane).runScript(kTakeLibraryScript);
        send(lane, kStepCitySearching, cityScript(host_.task(lane)));
    } else if (step == kStepNeedsLibrary) {
        try {
            host_.page(lane).runScript(host_.readLibrary());
            host_.setStep(lane, kStepNewTask);
        } catch (const std::exception &e) {
            // The step stays: the next tick reads the library again, and the watchdog ends the
            // task when it never comes.
            host_.log(QStringLiteral("library: ") + QString::fromStdString(e.what()));
        }
    } else if (step == kStepCityCheck) {
        if (lane == LaneId::B && host_.task(lane).isEmpty()) {
            host_.takeNextTask(lane);
            return;
        }
        // Either way the check searches again.
        if (host_.turnDue(lane))
            send(lane, kStepCityChecking, cityCheckScript(host_.task(lane)));
    } else if (step == kStepScrape) {
        send(lane, kStepScraping, scrapeScript());
    } else if (step == kStepNextPage) {
        // The next page once its page has shown its list since the last request, and the
        // lane's turn is due; until the list is there the lane looks again.
        if (host_.listsShown(lane) <= work_[index(lane)].listsAtRequest)
            send(lane, kStepScraping, scrapeScript());
        else
            send(lane, kStepTurning, nextPageScript(host_.turnDue(lane)));
    }
}

} // namespace torvane
