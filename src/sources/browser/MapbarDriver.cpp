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

// An entry of the result list.
const QString kResultEntry = QStringLiteral("#olResult li");

// The lane's looks at its result page: the list's parts, and what a look posts.
ResultPageLook resultPageLook()
{
    return {kScrapeScript,
            {kResultEntry, QStringLiteral("div#pnBar a"), QStringLiteral(">")},
            {.waiting = kStepNewTask,
             .turned = MapbarDriver::kStepTurned,
             .last = MapbarDriver::kStepLastPage},
            MapbarDriver::kStepLooking};
}

} // namespace

MapbarDriver::MapbarDriver(DriverHost &host, QObject *parent)
    : QObject(parent), host_(host), look_(resultPageLook())
{
}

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
    // At the start of a run (-2) and after a task change (-4, or -3 once the blank page has
    // loaded): open the search once the lane's turn is due, and do nothing else this tick.
    if (host_.step(A) <= kStepLoading) {
        if (!host_.takeTurn(A))
            return;
        look_.asked(host_, A);
        host_.page(A).loadUrl(searchAddress(host_.task(A)));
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
    // The last look turned the page: it asked the site when it went out. No list came from the
    // page since: the lists shown so far are those before its click.
    if (host_.step(A) == kStepTurned) {
        look_.turned(host_, A);
        host_.setStep(A, kStepNewTask);
    }
    // Once the search page has loaded (its load end raises the step to 0): a look before would
    // go to the page before it.
    if (host_.step(A) == 0 || host_.step(A) == kStepNewTask)
        look_.look(host_, A);
}

} // namespace torvane
