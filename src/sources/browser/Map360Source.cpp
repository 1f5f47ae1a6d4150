// The 360 map source.
#include "sources/browser/Map360Source.h"

#include "collection/Lane.h"
#include "collection/RunController.h"
#include "collection/RunState.h"
#include "collection/Sources.h"
#include "collection/StatusBoard.h"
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
QString searchScript(const TaskFields &task)
{
    return QStringLiteral("$(\"#keywordTxt\").val(") +
           jsString(task.city + u' ' + task.area + u' ' + task.keyword + u' ') +
           QStringLiteral("); $(\"#searchButton\").click(); app.updateStep(\"3\");");
}

} // namespace

TOBJ360::TOBJ360(SourceContext context, Lane &laneA, Lane &laneB, StatusBoard *status,
                 QObject *parent)
    : QObject(parent), context_(std::move(context)), laneA_(laneA), laneB_(laneB), status_(status),
      cycle_(context_, laneB, {kDeadLimit, true, [this] { afterLaneBTookTask(); }})
{
}

void TOBJ360::collect(Lane &lane, int step, const TaskFields &task)
{
    if (step == 0 || step == kStepNewTask) {
        lane.runScript(searchScript(task));
    } else if (step == kStepScrape) {
        lane.runScript(kScrapeScript);
        lane.runScript(kPageTurnScript);
    }
}

void TOBJ360::processDitu360()
{
    // A task given up here is followed by the reload of the page: nothing more this tick.
    if (context_.controller->commonDetectDead(kDeadLimit))
        return;
    const RunState &s = *context_.state;
    collect(laneA_, s.stepA, {s.currentCity, s.currentArea, s.currentKeyword});
}

void TOBJ360::processDitu360BBB()
{
    if (cycle_.waiting())
        return;
    const RunState &s = *context_.state;
    // Lane B's first task, and its check of the queue once it has run empty.
    if (s.laneBCity.isEmpty()) {
        completedQuery();
        return;
    }
    if (detectDead(kDeadLimit))
        return; // it took the next task, whose page is on its way
    collect(laneB_, s.stepB, {s.laneBCity, s.laneBArea, s.laneBKeyword});
}

void TOBJ360::afterLaneBTookTask()
{
    const RunState &s = *context_.state;
    if (status_ && !trimText(s.currentCity).isEmpty())
        status_->setStatus(QStringLiteral("正在采集：") + s.currentCity + u' ' + s.currentKeyword);
    if (s.currentSource == kSource360)
        cycle_.reloadAfterPause(sourceStartPage(kSource360, *context_.settings));
}

} // namespace torvane
