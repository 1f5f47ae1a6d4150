// The Mapbar source.
#include "sources/browser/MapbarDriver.h"

#include "collection/DriverHost.h"
#include "collection/Lane.h"
#include "common/AppSettings.h"
#include "common/UrlEncoding.h"
#include "sources/browser/ScriptText.h"

namespace torvane {

namespace {

constexpr LaneId A = LaneId::A;

// Hands over every entry of the result list, with the address of its own page.
const QString kScrapeScript = QStringLiteral(
    "$(\"#olResult li\").each( function(){ var t=$(this).find(\"h2 a\")[0];var "
    "a=$(this).find(\"p\").last().prev().prev();var p=$(this).find(\"p\").last().prev(); var "
    "s=$(this).find(\"h2 a\")[1];var title=\"\";var addr=\"\";var phone=\"\";var "
    "src=\"\";if(t){title=t.innerText;};  if(p){phone=p.text()};  if(a){addr=a.text()}; "
    "if(s){src=s.href};app.setDataRow(title,phone,addr,src,\"\",\"\");}); ");

// Clicks the pager's link ">" and reports that a new page is there.
const QString kPageTurnScript =
    QStringLiteral(" $(\"div#pnBar a\").each(function(){if(this.innerText==\">\"){ this.click(); "
                   "app.updateStep(\"%1\"); return false;}}); ")
        .arg(kStepNewTask);

// An entry of the result list.
const QString kResultEntry = QStringLiteral("#olResult li");

// Tells the lane when the page on show is the search's last.
const QString &lastPageCheck()
{
    static const QString script =
        lastPageScript({kResultEntry, QStringLiteral("div#pnBar a"), QStringLiteral(">")},
                       MapbarDriver::kStepLastPage);
    return script;
}

} // namespace

MapbarDriver::MapbarDriver(DriverHost &host, QObject *parent) : QObject(parent), host_(host) {}

QString MapbarDriver::resultEntrySelector() const
{
    return kResultEntry;
}

void MapbarDriver::taskTaken(LaneId)
{
    host_.reloadLane(A, kStepBlank, std::nullopt);
}

QString MapbarDriver::searchAddress(const Task &task) const
{
    // District and keyword are one query, without a blank between them (the keyword alone for
    // a whole city). The values are encoded so that none of them can add or split a pair.
    const QString query = task.district + task.keyword;
    return host_.settings().host(Service::Mapbar) + QStringLiteral("/search/#c=") +
           encodeFragmentValue(task.city) + QStringLiteral("&k=") + encodeFragmentValue(query) +
           QStringLiteral("&pn=1&rn=10&wf=ls");
}

void MapbarDriver::tickLaneA()
{
    Lane &page = host_.page(A);
    // At the start of a run (-2) and after a task change (-4, or -3 once the blank page has
    // loaded): open the search and do nothing else this tick.
    if (host_.step(A) <= kStepLoading) {
        page.loadUrl(searchAddress(host_.task(A)));
        host_.setStep(A, kStepOpened);
        return;
    }
    if (host_.step(A) == kStepLastPage) {
        host_.endTask(A, TaskEnding::finished());
        return;
    }
    // A task given up here is followed by the blank page: nothing more this tick.
    if (host_.stalled(A)) {
        host_.endTask(A, TaskEnding::watchdog());
        return;
    }
    if (host_.step(A) >= kStepOpened && host_.step(A) <= kStepNewTask) {
        page.runScript(kScrapeScript);
        page.runScript(lastPageCheck());
        page.runScript(kPageTurnScript);
    }
}

} // namespace torvane
