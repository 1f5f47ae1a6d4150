// The AMap source.
#include "sources/browser/GaodeSource.h"

#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/RunController.h"
#include "collection/RunState.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "common/Text.h"
#include "sources/browser/ScriptText.h"
#include "ui/MessageBoxes.h"

#include <QElapsedTimer>

namespace torvane {

// Collects places from AMap one tick at a time by sending generated scripts to lane A's host page.
// The answers come back through the page's app object as records, search areas or a new step
// number, so control alternates between step() and the scripts. A task pages through the whole
// city first, and a result too large for that switches it to a queue of areas, each searched
// around its centre. The shared run state holds the step, the page number and that queue, while
// the centre being searched is kept here. A periodic page reload and a watchdog run ahead of the
// step on each tick.
TOBJGaode::TOBJGaode(SourceContext context, Lane &laneA, StatusBoard *status, QObject *parent)
    : QObject(parent), context_(std::move(context)), laneA_(laneA), status_(status),
      clock_(&systemClock_), reload_(laneA)
{
}

TOBJGaode::~TOBJGaode() = default;

// The cast keeps the low 32 bits, so the count wraps after about 49.7 days. Callers must compare
// ticks by unsigned subtraction.
quint32 TOBJGaode::MonotonicClock::tickCount() const
{
    QElapsedTimer now;
    // The reading below is the moment of the last start, so a fresh start on every call makes it
    // the current time.
    now.start();
    return quint32(now.msecsSinceReference());
}

QString TOBJGaode::hostPageHtml() const
{
    // Host and key end up inside a double-quoted src attribute, so both are escaped to keep a
    // quote or ampersand in them from breaking the tag.
    const QString loader = context_.settings->host(Service::AmapApi).toHtmlEscaped() +
                           QStringLiteral("/maps?v=1.4.9&key=") +
                           context_.settings->amapJsApiKey().toHtmlEscaped();
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><meta "
                          "http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">") +
           QStringLiteral("<meta name=\"viewport\" content=\"initial-scale=1.0, "
                          "user-scalable=no, width=device-width\">") +
           QStringLiteral("<script type=\"text/javascript\" src=\"") + loader +
           QStringLiteral("\"></script>") + QStringLiteral("</head><body></body></html>");
}

// This is a fragment, not a whole script: the code around it must already have defined poi and
// addr. Adding "" turns the coordinates into text, as bridge arguments are strings.
QString TOBJGaode::recordHandOver() const
{
    const QString placePage =
        context_.settings->host(Service::AmapSite) + QStringLiteral("/place/");
    return QStringLiteral("app.setDataRow(poi.name, poi.tel, addr,") + jsString(placePage) +
           QStringLiteral("+poi.id ,poi.location.lng+\"\",poi.location.lat+\"\");  ");
}

// The page number is also written into the script's own condition. With 1200 results, page 17
// still hands over records because 17<18, while page 18 fails both halves of the test and posts
// step 5. An answer without results posts step 20. The address gets the city name in front only
// when it does not contain it yet.
QString TOBJGaode::cityScript(int page) const
{
    const RunState &s = *context_.state;
    const QString p = QString::number(page);
    return QStringLiteral("AMap.service([\"AMap.PlaceSearch\"], function() {") +
           QStringLiteral("var placeSearch = new AMap.PlaceSearch({ ") +
           QStringLiteral("pageSize: 50,pageIndex: ") + p +
           QStringLiteral(",extensions:\"all\",city:") + jsString(s.currentCity) +
           QStringLiteral("});") + QStringLiteral("placeSearch.search(") +
           jsString(s.currentKeyword) + QStringLiteral(", function(status, result) {") +
           QStringLiteral("if(result.info==\"OK\" && result.poiList.count>0&& "
                          "(result.poiList.count<800||") +
           p + QStringLiteral("<18) ){") +
           QStringLiteral("for(var i=0; i<result.poiList.pois.length; i++){") +
           QStringLiteral("var poi=result.poiList.pois[i];") +
           QStringLiteral("var addr=poi.adname+poi.address;if(addr&&addr.lastIndexOf(poi."
                          "cityname)<0){addr=poi.cityname+addr;};") +
           recordHandOver() + QStringLiteral("}}") +
           QStringLiteral("else if(result.info==\"OK\" && "
                          "result.poiList.count>=800){app.updateStep(\"5\");}") +
           QStringLiteral("else{app.updateStep(\"20\");}") + QStringLiteral(" });});");
}

// Areas are queued only when the city name matches exactly one district. An area with children
// queues each child under its own name, and one without queues itself with "NA" in the middle
// place. Step 3 is posted in either case, so a search that finds nothing leads to an empty queue
// and the end of the task.
QString TOBJGaode::districtScript() const
{
    // Step 3 is posted once the district answer has handed over its areas, so that the areas
    // are queued before the driver looks for them, however long the answer takes.
    return QStringLiteral("AMap.plugin('AMap.DistrictSearch', function (){") +
           QStringLiteral(" var districtSearch = new AMap.DistrictSearch({level: 'biz_area', "
                          "subdistrict: 2});") +
           QStringLiteral(" districtSearch.search(") + jsString(context_.state->currentCity) +
           QStringLiteral(", function(status, result) { ") +
           QStringLiteral(" if(result.districtList&&result.districtList.length==1&&result."
                          "districtList[0].districtList){") +
           QStringLiteral("   for(var i=0;i<result.districtList[0].districtList.length;i++){") +
           QStringLiteral("     var area=result.districtList[0].districtList[i];") +
           QStringLiteral("if(area.districtList){") +
           QStringLiteral("  for(var j=0;j<area.districtList.length;j++){") +
           QStringLiteral("app.setSearchArea(result.districtList[0].name,area.name,area."
                          "districtList[j].name,area.districtList[j].center.lng+'',area."
                          "districtList[j].center.lat+''); }") +
           QStringLiteral("}else{") +
           QStringLiteral("app.setSearchArea(result.districtList[0].name,\"NA\",area.name,area."
                          "center.lng+'',area.center.lat+'');") +
           QStringLiteral("}") + QStringLiteral(" }") + QStringLiteral(" }") +
           QStringLiteral(" app.updateStep(\"3\");})});");
}

// The 6000 metre circle can reach into a neighbouring city, so places whose city name differs from
// the area's are skipped. Only an empty result list posts step 3 and moves on; a page whose places
// were all skipped does not end the area.
QString TOBJGaode::nearbyScript(int page) const
{
    const RunState &s = *context_.state;
    return QStringLiteral("AMap.service([\"AMap.PlaceSearch\"], function() {") +
           QStringLiteral(" var placeSearch = new AMap.PlaceSearch({ pageSize: 50,pageIndex: ") +
           QString::number(page) + QStringLiteral(",extensions:\"all\"});") +
           QStringLiteral("placeSearch.searchNearBy(") + jsString(s.currentKeyword) +
           QStringLiteral(", new AMap.LngLat(") + jsNumber(districtLng_) + QStringLiteral(", ") +
           jsNumber(districtLat_) + QStringLiteral("), 6000, function(status, result) {") +
           QStringLiteral(" if(result.info==\"OK\" && result.poiList.pois.length>0){") +
           QStringLiteral("for(var i=0; i<result.poiList.pois.length; i++){") +
           QStringLiteral("var poi=result.poiList.pois[i];") +
           QStringLiteral("if((poi.cityname==") + jsString(districtCity_) + QStringLiteral(") ){") +
           QStringLiteral("var addr=poi.adname+poi.address;if(addr&&addr.lastIndexOf(poi."
                          "cityname)<0){addr=poi.cityname+addr;};") +
           recordHandOver() + QStringLiteral("  }") + QStringLiteral("}}") +
           QStringLiteral("else{app.updateStep(\"3\");}") + QStringLiteral(" });});");
}

void TOBJGaode::ProcessGaoDeDitu()
{
    if (reloading())
        return;
    try {
        RunState &s = *context_.state;
        const quint32 now = clock_->tickCount();
        // Unsigned subtraction stays right across the wrap: a last reload at 4294967290 and a
        // present tick of 5000 give 5006 ms.
        if (quint32(now - s.gaodeReloadTick) > kReloadPeriodMs) {
            s.gaodeReloadTick = now;
            reloadHostPage();
            // The tick ends here so that no script is sent to the page being replaced, and neither
            // the page number nor the watchdog count moves.
            return;
        }
        detectDead();
        step();
    } catch (const std::exception &) {
        MessageBoxes::showNonBlocking(nullptr, QStringLiteral("提示"),
                                      QStringLiteral("软件遇到异常"));
    }
}

void TOBJGaode::reloadHostPage()
{
    // The ticks wait for the fresh page: scripts run on a page whose API is still loading would
    // fail and their pages would be lost.
    reload_.start([this] {
        return LaneReload::Page{QStringLiteral("about:blank"), hostPageHtml()};
    });
}

// Counts ticks in a row on which both the step and the success count stood still; a change in
// either starts again from 0. The 31st such tick gives the task up. This also ends a district
// search that never answers, since step() does nothing in the waiting step.
bool TOBJGaode::detectDead()
{
    RunState &s = *context_.state;
    const QString countText = QString::number(context_.intake->successCount());
    if (s.stepA == previousStep_ && countText == s.lastCountText)
        ++s.stepDeadDetect;
    else
        s.stepDeadDetect = 0;
    bool dead = false;
    if (s.stepDeadDetect > kDeadLimit) {
        s.stepDeadDetect = 0;
        context_.controller->commonCompletedQuery();
        dead = true;
    }
    // Read after the task may have been given up, so the next tick compares with the step that
    // call left behind.
    previousStep_ = s.stepA;
    s.lastCountText = countText;
    return dead;
}

// The checks run in sequence, not as alternatives, so one tick can take an area from the queue and
// also request its first page. Each tick asks for the next page without waiting for the previous
// answer.
void TOBJGaode::step()
{
    RunState &s = *context_.state;
    if (s.stepA >= -1 && s.stepA <= 1) {
        ++s.gaodePage;
        laneA_.runScript(cityScript(s.gaodePage));
    }
    if (s.stepA == kStepDistricts) {
        laneA_.runScript(districtScript());
        // The script posts step 3 with its answer; until then the districts are not asked again.
        s.stepA = kStepAwaitDistricts;
    }
    if (s.stepA == kStepNextArea) {
        // Every area counts its pages from 1 again, because the nearby search raises the number
        // before using it.
        s.gaodePage = 0;
        if (s.areaQueue.isEmpty()) {
            context_.controller->commonCompletedQuery();
            // Without this return, the checks below would act in the same tick on whatever step
            // the completed task left.
            return;
        }
        const QStringList parts = splitByDelimiter(s.areaQueue.takeFirst(), QStringLiteral("@"));
        // An entry needs five parts: city, parent area, area, longitude and latitude. Any other
        // entry is dropped with the step unchanged, so the next tick takes the one after it.
        if (parts.size() == 5) {
            districtCity_ = parts[0];
            s.currentArea = parts[2];
            districtLng_ = parts[3];
            districtLat_ = parts[4];
            s.stepA = kStepNearby;
        }
    }
    if (s.stepA == kStepNearby) {
        ++s.gaodePage;
        if (status_)
            status_->setStatus(QStringLiteral("正在采集：") + s.currentCity + u' ' + s.currentArea +
                               u' ' + s.currentKeyword);
        laneA_.runScript(nearbyScript(s.gaodePage));
    }
    if (s.stepA == kStepCityDone)
        context_.controller->commonCompletedQuery();
}

} // namespace torvane
