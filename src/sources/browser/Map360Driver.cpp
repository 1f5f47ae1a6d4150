// The 360 map source.
#include "sources/browser/Map360Driver.h"

#include "collection/Lane.h"
#include "collection/RunController.h"
#include "collection/StatusBoard.h"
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

// City, district and keyword, each followed by a blank, into the search box; then search.
QString searchScript(const Task &task)
{
    return QStringLiteral("$(\"#keywordTxt\").val(") +
           jsString(task.city + u' ' + task.area + u' ' + task.keyword + u' ') +
           QStringLiteral("); $(\"#searchButton\").click(); app.updateStep(\"3\");");
}

} // namespace

Map360Driver::Map360Driver(const DriverContext &context, QObject *parent)
    : QObject(parent), context_(context),
      cycle_(context_, {kDeadLimit, true, [this] { afterLaneBTookTask(); }})
{
}

QString Map360Driver::startPage() const
{
    return context_.settings.host(Service::Map360) + QStringLiteral("/old");
}

void Map360Driver::runStarted()
{
    context_.laneA.loadUrl(startPage());
}

void Map360Driver::laneATookTask()
{
    context_.controller.reloadLaneA(kStepLoading, startPage());
}

void Map360Driver::cleanUpRecord(QString &title, QString &address) const
{
    removeFirst(title, QStringLiteral("- 详情>>"));
    removeFirst(title, QStringLiteral("详情"));
    removeFirst(address, QStringLiteral("地址："));
}

void Map360Driver::collect(Lane &lane, int step, const Task &task)
{
    if (step == 0 || step == kStepNewTask) {
        lane.runScript(searchScript(task));
    } else if (step == kStepScrape) {
        lane.runScript(kScrapeScript);
        lane.runScript(kPageTurnScript);
    }
}

void Map360Driver::tickLaneA()
{
    // A task given up here is followed by the reload of the page: nothing more this tick.
    if (context_.controller.checkStall(kDeadLimit))
        return;
    const LaneProgress &lane = context_.controller.laneA();
    collect(context_.laneA, lane.step, lane.task);
}

void Map360Driver::tickLaneB()
{
    if (cycle_.waiting())
        return;
    const LaneProgress &lane = context_.controller.laneB();
    // Lane B's first task, and its check of the queue once it has run empty.
    if (lane.task.city.isEmpty()) {
        cycle_.completedQuery();
        return;
    }
    if (cycle_.checkStall(kDeadLimit))
        return; // it took the next task, whose page is on its way
    collect(context_.laneB, lane.step, lane.task);
}

void Map360Driver::afterLaneBTookTask()
{
    const Task &current = context_.controller.laneA().task;
    if (!trimText(current.city).isEmpty())
        context_.status.setStatus(QStringLiteral("正在采集：") + current.city + u' ' +
                                  current.keyword);
    cycle_.reloadAfterPause(startPage());
}

} // namespace torvane
