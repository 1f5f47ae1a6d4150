// The Sogou map source.
#include "sources/browser/SogouSource.h"

#include "collection/Lane.h"
#include "collection/RunController.h"
#include "collection/RunState.h"
#include "collection/Sources.h"
#include "sources/browser/ScriptText.h"

namespace torvane {

namespace {

// The injected library becomes $j, and the page gets its own $ back (kept in aaa at load end).
const QString kTakeLibraryScript = QStringLiteral("if(!$j){var $j=$.noConflict();    $=aaa;}");
// Without the library in the page, asks for it.
const QString kAskForLibraryScript = QStringLiteral("if(!$j){app.updateStep(\"20\");};");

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
QString cityScript(const TaskFields &task)
{
    return QStringLiteral("$j(\"#query\").val(") + jsString(task.city) +
           QStringLiteral("); $j(\"#map_submit\").click();app.updateStep(\"21\");");
}

// Once the map's city box names a city the task's city contains, the real search; until then
// the search with the city in front, which moves the map on.
QString cityCheckScript(const TaskFields &task)
{
    return QStringLiteral("var city=$j(\"#cityBox\").text(); if(") + jsString(task.city) +
           QStringLiteral(".lastIndexOf(city)>=0){") + QStringLiteral(" $j(\"#query\").val(") +
           jsString(task.area + u' ' + task.keyword + u' ') +
           QStringLiteral("); $j(\"#map_submit\").click(); app.updateStep(\"3\");    }else{ ") +
           QStringLiteral(" $j(\"#query\").val(") +
           jsString(task.city + u' ' + task.area + u' ' + task.keyword + u' ') +
           QStringLiteral("); $j(\"#map_submit\").click();  ") + QStringLiteral("};");
}

} // namespace

TOBJSogou::TOBJSogou(SourceContext context, Lane &laneA, Lane &laneB,
                     std::function<QString()> libraryScript, QObject *parent)
    : QObject(parent), context_(std::move(context)), laneA_(laneA), laneB_(laneB),
      libraryScript_(std::move(libraryScript)),
      cycle_(context_, laneB,
             {kDeadLimit, false, [this] {
                  cycle_.reloadAfterPause(sourceStartPage(kSourceSogou, *context_.settings));
              }})
{
}

void TOBJSogou::processDituSogou()
{
    RunState &s = *context_.state;
    if (context_.controller->commonDetectDead(kDeadLimit))
        s.stepA = kStepTaskDone;
    if (s.stepA == kStepTaskDone) {
        context_.controller->commonCompletedQuery();
        return;
    }
    collect(Which::A, laneA_, s.stepA, {s.currentCity, s.currentArea, s.currentKeyword});
}

void TOBJSogou::processDituSogouBBB()
{
    if (cycle_.waiting())
        return;
    RunState &s = *context_.state;
    // This is also how lane B takes its first task: its step stays below 1 until then, and the
    // watchdog fires after 12 such ticks.
    if (detectDead(kDeadLimit))
        s.stepB = kStepTaskDone;
    if (s.stepB == kStepTaskDone) {
        completedQuery();
        return;
    }
    collect(Which::B, laneB_, s.stepB, {s.laneBCity, s.laneBArea, s.laneBKeyword});
}

void TOBJSogou::collect(Which which, Lane &lane, int &step, const TaskFields &task)
{
    const RunState &s = *context_.state;
    if (step == 0 || step == kStepNewTask || (step == -1 && s.currentSource == kSourceSogou)) {
        lane.runScript(kTakeLibraryScript);
        lane.runScript(kAskForLibraryScript);
        lane.runScript(cityScript(task));
    }
    if (step == kStepNeedsLibrary) {
        try {
            lane.runScript(libraryScript_());
            step = kStepNewTask;
        } catch (const std::exception &e) {
            // The step stays: the next tick reads the library again, and the watchdog ends the
            // task when it never comes.
            context_.controller->log(QStringLiteral("library: ") +
                                     QString::fromStdString(e.what()));
        }
    }
    if (step == kStepCityCheck) {
        if (which == Which::B && s.laneBCity.isEmpty()) {
            completedQuery();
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
