// The Mapbar source.
#include "sources/browser/MapbarDriver.h"

#include "collection/Lane.h"
#include "collection/RunController.h"
#include "common/AppSettings.h"
#include "common/UrlEncoding.h"

namespace torvane {

namespace {

// Hands over every entry of the result list, with the address of its own page.
const QString kScrapeScript = QStringLiteral(
    "$(\"#olResult li\").each( function(){ var t=$(this).find(\"h2 a\")[0];var "
    "a=$(this).find(\"p\").last().prev().prev();var p=$(this).find(\"p\").last().prev(); var "
    "s=$(this).find(\"h2 a\")[1];var title=\"\";var addr=\"\";var phone=\"\";var "
    "src=\"\";if(t){title=t.innerText;};  if(p){phone=p.text()};  if(a){addr=a.text()}; "
    "if(s){src=s.href};app.setDataRow(title,phone,addr,src,\"\",\"\");}); ");

// Clicks the pager's link ">" and reports step 1.
const QString kPageTurnScript =
    QStringLiteral(" $(\"div#pnBar a\").each(function(){if(this.innerText==\">\"){ this.click(); "
                   "app.updateStep(\"1\"); return false;}}); ");

} // namespace

MapbarDriver::MapbarDriver(const DriverContext &context, QObject *parent)
    : QObject(parent), context_(context)
{
}

void MapbarDriver::laneATookTask()
{
    context_.controller.reloadLaneA(kStepBlank, QString());
}

QString MapbarDriver::searchAddress() const
{
    const Task &task = context_.controller.laneA().task;
    // District and keyword are one query, without a blank between them (the keyword alone for
    // a whole city). The values are encoded so that none of them can add or split a pair.
    const QString query = task.area + task.keyword;
    return context_.settings.host(Service::Mapbar) + QStringLiteral("/search/#c=") +
           encodeFragmentValue(task.city) + QStringLiteral("&k=") + encodeFragmentValue(query) +
           QStringLiteral("&pn=1&rn=10&wf=ls");
}

void MapbarDriver::tickLaneA()
{
    LaneProgress &lane = context_.controller.laneA();
    // At the start of a run (-2) and after a task change (-4, or -3 once the blank page has
    // loaded): open the search and do nothing else this tick.
    if (lane.step <= kStepLoading) {
        context_.laneA.loadUrl(searchAddress());
        lane.step = kStepOpened;
        return;
    }
    // A task given up here is followed by the blank page: nothing more this tick.
    if (context_.controller.checkStall(kDeadLimit))
        return;
    if (lane.step >= kStepOpened && lane.step <= kStepNewTask) {
        context_.laneA.runScript(kScrapeScript);
        context_.laneA.runScript(kPageTurnScript);
    }
}

} // namespace torvane
