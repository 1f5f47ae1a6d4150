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

// Shows all results when the list offers it and clicks the link "下一页" (next page).
const QString kPageTurnScript = QStringLiteral("$(\"div.show-all-poi\").click();") +
                                QStringLiteral(" $(\"div[class='list_page'] a\").each(") +
                                QStringLiteral("function(){") +
                                QStringLiteral("if(this.innerText==\"下一页\"){ this.click(); "
                                               "return false;}") +
                                QStringLiteral("});");

// An entry of the result list.
const QString kResultEntry = QStringLiteral("div.list_item_details");

// Tells the lane when the page on show is the search's last.
const QString &lastPageCheck()
{
    static const QString script =
        lastPageScript({kResultEntry, QStringLiteral("div[class='list_page'] a"),
                        QStringLiteral("下一页"), QStringLiteral("div.show-all-poi")},
                       Map360Driver::kStepLastPage);
    return script;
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

Map360Driver::Map360Driver(DriverHost &host, QObject *parent) : QObject(parent), host_(host) {}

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
    const int step = host_.step(lane);
    Lane &page = host_.page(lane);
    if (step == 0 || step == kStepNewTask) {
        page.runScript(searchScript(host_.task(lane)));
    } else if (step == kStepScrape) {
        page.runScript(kScrapeScript);
        page.runScript(lastPageCheck());
        page.runScript(kPageTurnScript);
    }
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
