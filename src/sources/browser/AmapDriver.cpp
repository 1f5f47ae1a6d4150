// The AMap source.
#include "sources/browser/AmapDriver.h"

#include "collection/Clock.h"
#include "collection/Lane.h"
#include "collection/LaneProgress.h"
#include "collection/RecordIntake.h"
#include "collection/ResultLimits.h"
#include "collection/RunController.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "common/Text.h"
#include "sources/browser/ScriptText.h"

namespace torvane {

AmapDriver::AmapDriver(const DriverContext &context, QObject *parent)
    : QObject(parent), context_(context), reload_(context.laneA)
{
    // The ticks held for a reload of the host page go on once it has loaded.
    connect(&context_.laneA, &Lane::loadFinished, this,
            [this](bool, const QUrl &url) { reload_.loadFinished(url.toString()); });
    // Areas only come from the answer of the district search the current task waits for.
    connect(&context_.laneA, &Lane::searchAreaOffered, this, [this](const QString &area) {
        const RunController &controller = context_.controller;
        if (controller.isRunning() && controller.laneA().step == kStepAwaitDistricts)
            areaQueue_.append(area);
    });
}

AmapDriver::~AmapDriver() = default;

void AmapDriver::beginTask()
{
    areaQueue_.clear();
    page_ = 0;
    ++task_;
    beginPhase();
}

void AmapDriver::beginPhase()
{
    ++phase_;
    stepToConfirm_ = true;
}

void AmapDriver::runStarted()
{
    beginTask();
    reloadTick_ = context_.clock.tickCount();
    context_.laneA.loadHtml(hostPageHtml(), QStringLiteral("about:blank"));
}

void AmapDriver::laneATookTask()
{
    beginTask();
    // At once: an answer for the task that ended must not count for this one until the next
    // tick.
    runSearchScript(QString());
}

QString AmapDriver::searchScriptPrologue(bool confirmStep) const
{
    QString prologue =
        QStringLiteral("window.torvaneSearch={task:%1,phase:%2};").arg(task_).arg(phase_);
    if (confirmStep)
        prologue += QStringLiteral("app.updateStep(\"%1\");").arg(context_.controller.laneA().step);
    return prologue;
}

void AmapDriver::runSearchScript(const QString &script)
{
    context_.laneA.runScript(searchScriptPrologue(stepToConfirm_) + script);
    stepToConfirm_ = false;
}

QString AmapDriver::taskGuard() const
{
    return QStringLiteral("if(!window.torvaneSearch||window.torvaneSearch.task!==%1){return;}")
        .arg(task_);
}

QString AmapDriver::stepPost(const char *step) const
{
    return QStringLiteral("if(window.torvaneSearch.phase===%1){app.updateStep(\"%2\");}")
        .arg(phase_)
        .arg(QLatin1String(step));
}

void AmapDriver::recordOffered()
{
    context_.controller.laneA().deadCount = 0;
}

QString AmapDriver::hostPageHtml() const
{
    const QString loader = context_.settings.host(Service::AmapApi).toHtmlEscaped() +
                           QStringLiteral("/maps?v=1.4.9&key=") +
                           context_.settings.amapJsApiKey().toHtmlEscaped();
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><meta "
                          "http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">") +
           QStringLiteral("<meta name=\"viewport\" content=\"initial-scale=1.0, "
                          "user-scalable=no, width=device-width\">") +
           QStringLiteral("<script type=\"text/javascript\" src=\"") + loader +
           QStringLiteral("\"></script>") + QStringLiteral("</head><body></body></html>");
}

QString AmapDriver::recordHandOver() const
{
    const QString placePage = context_.settings.host(Service::AmapSite) + QStringLiteral("/place/");
    return QStringLiteral("app.setDataRow(poi.name, poi.tel, addr,") + jsString(placePage) +
           QStringLiteral("+poi.id ,poi.location.lng+\"\",poi.location.lat+\"\");  ");
}

QString AmapDriver::cityScript(int page) const
{
    const Task &task = context_.controller.laneA().task;
    const QString p = QString::number(page);
    return QStringLiteral("AMap.service([\"AMap.PlaceSearch\"], function() {") +
           QStringLiteral("var placeSearch = new AMap.PlaceSearch({ ") +
           QStringLiteral("pageSize: 50,pageIndex: ") + p +
           QStringLiteral(",extensions:\"all\",city:") + jsString(task.city) +
           QStringLiteral("});") + QStringLiteral("placeSearch.search(") + jsString(task.keyword) +
           QStringLiteral(", function(status, result) {") + taskGuard() +
           QStringLiteral("if(result.info==\"OK\" && result.poiList.count>0&& "
                          "(result.poiList.count<800||") +
           p + QStringLiteral("<18) ){") +
           QStringLiteral("for(var i=0; i<result.poiList.pois.length; i++){") +
           QStringLiteral("var poi=result.poiList.pois[i];") +
           QStringLiteral("var addr=poi.adname+poi.address;if(addr&&addr.lastIndexOf(poi."
                          "cityname)<0){addr=poi.cityname+addr;};") +
           recordHandOver() + QStringLiteral("}}") +
           QStringLiteral("else if(result.info==\"OK\" && result.poiList.count>=800){") +
           stepPost("5") + QStringLiteral("}else{") + stepPost("20") + QStringLiteral("} });});");
}

QString AmapDriver::districtScript() const
{
    // Step 3 is posted once the district answer has handed over its areas, so that the areas
    // are queued before the driver looks for them. An answer that comes after the driver gave
    // up waiting for it hands over nothing.
    return QStringLiteral("AMap.plugin('AMap.DistrictSearch', function (){") +
           QStringLiteral(" var districtSearch = new AMap.DistrictSearch({level: 'biz_area', "
                          "subdistrict: 2});") +
           QStringLiteral(" districtSearch.search(") +
           jsString(context_.controller.laneA().task.city) +
           QStringLiteral(", function(status, result) { ") +
           QStringLiteral("if(!window.torvaneSearch||window.torvaneSearch.phase!==%1){return;}")
               .arg(phase_) +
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

QString AmapDriver::nearbyScript(int page) const
{
    const Task &task = context_.controller.laneA().task;
    return QStringLiteral("AMap.service([\"AMap.PlaceSearch\"], function() {") +
           QStringLiteral(" var placeSearch = new AMap.PlaceSearch({ pageSize: 50,pageIndex: ") +
           QString::number(page) + QStringLiteral(",extensions:\"all\"});") +
           QStringLiteral("placeSearch.searchNearBy(") + jsString(task.keyword) +
           QStringLiteral(", new AMap.LngLat(") + jsNumber(districtLng_) + QStringLiteral(", ") +
           jsNumber(districtLat_) + QStringLiteral("), 6000, function(status, result) {") +
           taskGuard() +
           QStringLiteral(" if(result.info==\"OK\" && result.poiList.pois.length>0){") +
           QStringLiteral("for(var i=0; i<result.poiList.pois.length; i++){") +
           QStringLiteral("var poi=result.poiList.pois[i];") +
           QStringLiteral("if((poi.cityname==") + jsString(districtCity_) + QStringLiteral(") ){") +
           QStringLiteral("var addr=poi.adname+poi.address;if(addr&&addr.lastIndexOf(poi."
                          "cityname)<0){addr=poi.cityname+addr;};") +
           recordHandOver() + QStringLiteral("  }") + QStringLiteral("}}") +
           QStringLiteral("else{") + stepPost("3") + QStringLiteral("} });});");
}

void AmapDriver::tickLaneA()
{
    if (reloading())
        return;
    try {
        const quint32 now = context_.clock.tickCount();
        if (quint32(now - reloadTick_) > kReloadPeriodMs) {
            reloadTick_ = now;
            reloadHostPage();
            return;
        }
        checkStall();
        step();
    } catch (const std::exception &) {
        context_.controller.reportTickFailure(QStringLiteral("软件遇到异常"));
    }
}

void AmapDriver::reloadHostPage()
{
    // The ticks wait for the fresh page: scripts run on a page whose API is still loading would
    // fail and their pages would be lost.
    reload_.start([this] {
        return LaneReload::Page{QStringLiteral("about:blank"), hostPageHtml()};
    });
}

bool AmapDriver::checkStall()
{
    LaneProgress &lane = context_.controller.laneA();
    const QString countText = QString::number(context_.intake.successCount());
    if (lane.step == previousStep_ && countText == lastCountText_)
        ++lane.deadCount;
    else
        lane.deadCount = 0;
    bool dead = false;
    if (lane.deadCount > kDeadLimit) {
        lane.deadCount = 0;
        context_.controller.noteLaneAStalled();
        context_.controller.advanceToNextTask();
        dead = true;
    }
    previousStep_ = lane.step;
    lastCountText_ = countText;
    return dead;
}

void AmapDriver::step()
{
    LaneProgress &lane = context_.controller.laneA();
    if (lane.step >= -1 && lane.step <= 1) {
        ++page_;
        context_.controller.report().pageSeen(lane.task);
        runSearchScript(cityScript(page_));
    }
    if (lane.step == kStepDistricts) {
        context_.controller.report().limitReached(lane.task,
                                                  resultLimitName(ResultLimit::AmapCitySwitch));
        // The script posts step 3 with its answer; until then the districts are not asked again.
        lane.step = kStepAwaitDistricts;
        beginPhase();
        districtsAskedAt_ = context_.clock.tickCount();
        runSearchScript(districtScript());
    }
    if (lane.step == kStepAwaitDistricts &&
        quint32(context_.clock.tickCount() - districtsAskedAt_) > kDistrictAnswerWaitMs) {
        // No answer: the task goes on with the areas it has (none), and a late answer counts
        // for nothing.
        context_.controller.reportSourceProblem(QStringLiteral("高德地图：区县查询没有回答（") +
                                                lane.task.city + QStringLiteral("）"));
        lane.step = kStepNextArea;
        beginPhase();
    }
    if (lane.step == kStepNextArea) {
        page_ = 0;
        if (areaQueue_.isEmpty()) {
            context_.controller.advanceToNextTask();
            return;
        }
        const QStringList parts = splitByDelimiter(areaQueue_.takeFirst(), QStringLiteral("@"));
        if (parts.size() == 5) {
            districtCity_ = parts[0];
            lane.task.area = parts[2];
            districtLng_ = parts[3];
            districtLat_ = parts[4];
            lane.step = kStepNearby;
            beginPhase();
        }
    }
    if (lane.step == kStepNearby) {
        ++page_;
        context_.status.setStatus(QStringLiteral("正在采集：") + lane.task.city + u' ' +
                                  lane.task.area + u' ' + lane.task.keyword);
        runSearchScript(nearbyScript(page_));
    }
    if (lane.step == kStepCityDone)
        context_.controller.advanceToNextTask();
}

} // namespace torvane
