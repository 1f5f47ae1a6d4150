// The 360 map source.
#include "sources/browser/Map360Driver.h"

#include "collection/DriverHost.h"
#include "collection/Lane.h"
#include "common/AppSettings.h"
#include "common/Text.h"
#include "sources/browser/ScriptText.h"

namespace torvane {

namespace {

// Hands over every result entry of the page on show.
const QString kScrapeScript = QStringLiteral(
    "$(\"div.list_item_details\").each( function(){ var "
    "t=$(this).find(\"h4[class='list_item_title']\")[0];var "
    "a=$(this).find(\"p[class^='list_item_address']\")[0];var "
    "p=$(this).find(\"p[class^='poi_address']\")[0];var title=\"\";var addr=\"\";var "
    "phone=\"\";if(t){title=t.innerText};  if(p){phone=p.innerText};  if(a){addr=a.innerText}; "
    "app.setDataRow(title,phone,addr,\"\",\"\",\"\");});  ");

// An entry of the result list.
const QString kResultEntry = QStringLiteral("div.list_item_details");

// A lane's looks at its result page: the list's parts, and what a look posts.
ResultPageLook resultPageLook()
{
    return {kScrapeScript,
            {kResultEntry, QStringLiteral("div[class='list_page'] a"), QStringLiteral("下一页"),
             QStringLiteral("div.show-all-poi")},
            {Map360Driver::kStepScrape, Map360Driver::kStepShowingAll, Map360Driver::kStepTurned,
             Map360Driver::kStepLastPage},
            Map360Driver::kStepLooking};
}

// City, district and keyword, each followed by a blank, into the search box; then search.
QString searchScript(const Task &task)
{
    return QStringLiteral("$(\"#keywordTxt\").val(") +
           jsString(task.city + u' ' + task.district + u' ' + task.keyword + u' ') +
           QStringLiteral("); $(\"#searchButton\").click(); app.updateStep(\"%1\");")
               .arg(Map360Driver::kStepScrape);
}

} // namespace

Map360Driver::Map360Driver(DriverHost &host, QObject *parent)
    : QObject(parent), host_(host), looks_{resultPageLook(), resultPageLook()}
{
}

QString Map360Driver::startPage() const
{
    return host_.settings().host(Service::Map360) + QStringLiteral("/old");
}

void Map360Driver::runStarted()
{
    // Each lane searches once its own page has loaded, whatever the other lane does meanwhile.
    host_.reloadLane(LaneId::A, kStepNewTask, LanePage{startPage(), {}});
}

void Map360Driver::taskTaken(LaneId lane)
{
    if (lane == LaneId::B) {
        const Task &current = host_.task(LaneId::A);
        if (!trimText(current.city).isEmpty())
            host_.setStatus(tr("正在采集：%1 %2").arg(current.city, current.keyword));
    }
    // The step is set again once the page of the task before has gone: a step it posted on its
    // way out does not end the new task.
    host_.reloadLane(lane, kStepNewTask, LanePage{startPage(), {}});
}

QString Map360Driver::resultEntrySelector() const
{
    return kResultEntry;
}

void Map360Driver::cleanUpRecord(QString &title, QString &address) const
{
    removeFirst(title, QStringLiteral("- 详情>>"));
    removeFirst(title, QStringLiteral("详情"));
    removeFirst(address, QStringLiteral("地址："));
}

void Map360Driver::collect(LaneId lane)
{
    if (host_.step(lane) == kStepLastPage) {
        host_.endTask(lane, TaskEnding::finished());
        return;
    }
    // A task given up here is followed by the reload of the page: nothing more this tick.
    if (host_.stalled(lane)) {
        host_.endTask(lane, TaskEnding::watchdog());
        return;
    }
    ResultPageLook &look = looks_[index(lane)];
    const int step = host_.step(lane);
    if (step == 0 || step == kStepNewTask) {
        // The page has loaded: the search is the lane's next request. Its script says when it
        // has searched; until then nothing more goes to the page.
        if (!host_.takeTurn(lane))
            return;
        look.asked(host_, lane);
        host_.setStep(lane, kStepSearching);
        host_.page(lane).runScript(searchScript(host_.task(lane)));
        return;
    }
    // What the last look did. No list came from the page since it went out: the lists shown
    // so far are those before its click.
    if (step == kStepTurned) {
        look.turned(host_, lane);
        host_.setStep(lane, kStepScrape);
    } else if (step == kStepShowingAll) {
        listsAtShowAll_[index(lane)] = host_.listsShown(lane);
        host_.setStep(lane, kStepAwaitingWholePage);
    }
    if (host_.step(lane) == kStepAwaitingWholePage) {
        // The whole page follows the short list it showed, a moment after.
        const bool shown =
            host_.listsShown(lane) > listsAtShowAll_[index(lane)] ||
            qint64(quint32(host_.now() - look.lookAt())) >= host_.requestGap().count();
        if (!shown) {
            host_.page(lane).runScript(kScrapeScript);
            return;
        }
        host_.setStep(lane, kStepScrape);
    }
    if (host_.step(lane) == kStepScrape)
        look.look(host_, lane);
}

void Map360Driver::tickLaneA()
{
    collect(LaneId::A);
}

void Map360Driver::tickLaneB()
{
    if (host_.reloading(LaneId::B))
        return;
    // Lane B's first task, and its look at the queue once it has run empty.
    if (host_.task(LaneId::B).isEmpty()) {
        host_.takeNextTask(LaneId::B);
        return;
    }
    collect(LaneId::B);
}

} // namespace torvane
