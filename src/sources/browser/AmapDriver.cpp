// The AMap source.
#include "sources/browser/AmapDriver.h"

#include "collection/DriverHost.h"
#include "collection/Lane.h"
#include "common/AppSettings.h"
#include "common/Text.h"
#include "sources/browser/ScriptText.h"

namespace torvane {

namespace {

// Drives a search by writing JavaScript for the host page and reading the step that the page's
// answers leave on lane A. A tick looks at that step and sends the next script, without waiting
// for the answer to the one before. Answers come back through the page's app object as records,
// areas or a new step. The task and phase counters are written into each script, so a change of
// either must come before the script for it is built.
constexpr LaneId A = LaneId::A;

} // namespace

AmapDriver::AmapDriver(DriverHost &host, QObject *parent) : QObject(parent), host_(host)
{
    followPage();
}

void AmapDriver::followPage()
{
    // A run of several sources may give the lane a page of its own: the areas come from it.
    Lane &page = host_.page(A);
    if (followed_ == &page)
        return;
    disconnect(areas_);
    followed_ = &page;
    // Areas only come from the answer of the district search the current task waits for.
    areas_ = connect(&page, &Lane::searchAreaOffered, this, [this](const QString &area) {
        if (running_ && host_.step(A) == kStepAwaitDistricts)
            areaQueue_.append(area);
    });
}

AmapDriver::~AmapDriver() = default;

void AmapDriver::beginTask()
{
    areaQueue_.clear();
    area_.clear();
    page_ = 0;
    // A new task number makes the callbacks of earlier scripts return early, once the page has
    // been told of it by the next prologue.
    ++task_;
    beginPhase();
}

void AmapDriver::beginPhase()
{
    ++phase_;
    // The next script repeats the lane's step to the page once; runSearchScript() clears the flag.
    stepToConfirm_ = true;
}

void AmapDriver::runStarted()
{
    followPage();
    running_ = true;
    apiLoaded_ = false;
    beginTask();
    reloadTick_ = host_.now();
    host_.requestSent(A, host_.now());
    host_.page(A).loadHtml(hostPageHtml(), QStringLiteral("about:blank"));
}

void AmapDriver::taskTaken(LaneId)
{
    // Must come before the script below, whose prologue carries the new task and phase numbers.
    beginTask();
    // At once: an answer for the task that ended must not count for this one until the next
    // tick.
    runSearchScript(QString());
}

bool AmapDriver::reloading() const
{
    return host_.reloading(A);
}

void AmapDriver::reloadAtNextTick()
{
    // Puts the last load just over one period back. With now at 500000 it becomes 319999, and the
    // next tick finds a difference of at least 180001, above the limit of 180000. Unsigned
    // arithmetic gives the same difference when now is smaller than the period.
    reloadTick_ = host_.now() - kReloadPeriodMs - 1;
}

QString AmapDriver::searchScriptPrologue(bool confirmStep) const
{
    QString prologue =
        QStringLiteral("window.torvaneSearch={task:%1,phase:%2};").arg(task_).arg(phase_);
    if (confirmStep) {
        // The steps the page posts until it has run this come from the task or phase before:
        // late answers of pages asked before it.
        host_.awaitPost(A, kStepPhaseBegun, host_.step(A));
        prologue += QStringLiteral("app.updateStep(\"%1\");").arg(kStepPhaseBegun);
    }
    return prologue;
}

// Wraps the script in the else branch that the final brace closes, so an empty script still sends
// the prologue and the check of the API. The arg() call applies only to the literal before it, so
// a percent sign in a keyword inside the script is left alone.
void AmapDriver::runSearchScript(const QString &script)
{
    // Without its API the page can search nothing: the task ends as an error.
    host_.page(A).runScript(
        searchScriptPrologue(stepToConfirm_) +
        QStringLiteral("if(window.torvaneApiUnreachable){app.updateStep(\"%1\");}"
                       "else{")
            .arg(kStepApiUnreachable) +
        script + u'}');
    stepToConfirm_ = false;
}

QString AmapDriver::taskGuard() const
{
    // The return leaves the answer's callback, so this text has to stand inside that function,
    // ahead of the code that hands over records.
    return QStringLiteral("if(!window.torvaneSearch||window.torvaneSearch.task!==%1){return;}")
        .arg(task_);
}

QString AmapDriver::stepPost(int step) const
{
    // Reads torvaneSearch without checking that it exists, so it belongs after taskGuard() in the
    // same callback.
    return QStringLiteral("if(window.torvaneSearch.phase===%1){app.updateStep(\"%2\");}")
        .arg(phase_)
        .arg(step);
}

void AmapDriver::recordOffered(LaneId)
{
    host_.watchdog(A).noteProgress();
}

QString AmapDriver::hostPageHtml() const
{
    const AppSettings &settings = host_.settings();
    const QString loader = settings.host(Service::AmapApi).toHtmlEscaped() +
                           QStringLiteral("/maps?v=1.4.9&key=") +
                           settings.amapJsApiKey().toHtmlEscaped();
    // If the loader script fails, its onerror sets the flag that every search script looks at
    // first, which turns the failure into kStepApiUnreachable.
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><meta "
                          "http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">") +
           QStringLiteral("<meta name=\"viewport\" content=\"initial-scale=1.0, "
                          "user-scalable=no, width=device-width\">") +
           QStringLiteral("<script type=\"text/javascript\" src=\"") + loader +
           QStringLiteral("\" onerror=\"window.torvaneApiUnreachable=true\"></script>") +
           QStringLiteral("</head><body></body></html>");
}

QString AmapDriver::recordHandOver() const
{
    const QString placePage = host_.settings().host(Service::AmapSite) + QStringLiteral("/place/");
    // Relies on the variables poi and addr of the loop it is pasted into. Adding an empty string
    // turns the coordinates into text.
    return QStringLiteral("app.setDataRow(poi.name, poi.tel, addr,") + jsString(placePage) +
           QStringLiteral("+poi.id ,poi.location.lng+\"\",poi.location.lat+\"\");  ");
}

QString AmapDriver::cityScript(int page) const
{
    const Task &task = host_.task(A);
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
           recordHandOver() + QStringLiteral("}") +
           // A city under 800 ends with the page that holds its last place.
           QStringLiteral("if(result.poiList.count<800&&") + p +
           QStringLiteral("*50>=result.poiList.count){") + stepPost(kStepCityDone) +
           QStringLiteral("}}") +
           QStringLiteral("else if(result.info==\"OK\" && result.poiList.count>=800){") +
           stepPost(kStepDistricts) + QStringLiteral("}else{") + stepPost(kStepCityDone) +
           QStringLiteral("} });});");
}

// Offers each business area of each district, or the district itself under "NA" when it has no
// list of its own. If the city name does not match exactly one entry, no area is offered but the
// step is still posted, so nextArea() finds an empty queue and finishes the task.
QString AmapDriver::districtScript() const
{
    // The next-area step is posted once the district answer has handed over its areas, so that
    // the areas are queued before the driver looks for them. An answer that comes after the
    // driver gave up waiting for it hands over nothing.
    return QStringLiteral("AMap.plugin('AMap.DistrictSearch', function (){") +
           QStringLiteral(" var districtSearch = new AMap.DistrictSearch({level: 'biz_area', "
                          "subdistrict: 2});") +
           QStringLiteral(" districtSearch.search(") + jsString(host_.task(A).city) +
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
           QStringLiteral(" app.updateStep(\"%1\");})});").arg(kStepNextArea);
}

// Has no page limit: pages go on until one comes back without places, which posts kStepNextArea. A
// search around a point can reach into a neighbouring city, so places whose city differs from the
// area's are skipped.
QString AmapDriver::nearbyScript(int page) const
{
    const Task &task = host_.task(A);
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
           QStringLiteral("else{") + stepPost(kStepNextArea) + QStringLiteral("} });});");
}

void AmapDriver::tickLaneA()
{
    if (reloading())
        return;
    try {
        const quint32 now = host_.now();
        if (quint32(now - reloadTick_) > kReloadPeriodMs) {
            reloadTick_ = now;
            reloadHostPage();
            return;
        }
        if (checkStall())
            return;
        step();
    } catch (const std::exception &e) {
        host_.log(QStringLiteral("AMap tick: ") + QString::fromStdString(e.what()));
        host_.reportFailure(tr("软件遇到异常"));
    }
}

void AmapDriver::reloadHostPage()
{
    // The ticks wait for the fresh page: scripts run on a page whose API is still loading would
    // fail and their pages would be lost.
    apiLoaded_ = false;
    host_.reloadLane(A, std::nullopt, LanePage{QStringLiteral("about:blank"), hostPageHtml()});
}

bool AmapDriver::apiOnPage()
{
    if (apiLoaded_)
        return true;
    stepBeforeApi_ = host_.step(A);
    host_.page(A).runScript(
        QStringLiteral("if(window.torvaneApiUnreachable){app.updateStep(\"%1\");}"
                       "else if(typeof AMap!==\"undefined\"){app.updateStep(\"%2\");}")
            .arg(kStepApiUnreachable)
            .arg(kStepApiLoaded));
    return false;
}

bool AmapDriver::checkStall()
{
    // A changed step is noted before the limit is checked, so a search that has just moved on is
    // not ended for the quiet time before it.
    if (host_.step(A) != previousStep_)
        host_.watchdog(A).noteProgress();
    previousStep_ = host_.step(A);
    if (!host_.stalled(A))
        return false;
    host_.endTask(A, TaskEnding::watchdog());
    return true;
}

void AmapDriver::askForDistricts()
{
    // A request of its own: it waits for the lane's turn.
    if (!host_.takeTurn(A))
        return;
    host_.limitReached(host_.task(A).id, ResultLimit::AmapCitySwitch);
    // The script posts the next-area step with its answer; until then the districts are not
    // asked again.
    host_.setStep(A, kStepAwaitDistricts);
    beginPhase();
    districtsAskedAt_ = host_.now();
    runSearchScript(districtScript());
}

void AmapDriver::nextArea()
{
    // Page numbers start again for each area; step() raises this to 1 in the same tick.
    page_ = 0;
    if (areaQueue_.isEmpty()) {
        host_.endTask(A, TaskEnding::finished());
        return;
    }
    const QStringList parts = splitByDelimiter(areaQueue_.takeFirst(), QStringLiteral("@"));
    // The parts are city, district, area, longitude and latitude; the district is not used. An
    // entry of another shape is dropped and the step stays at kStepNextArea, so the following tick
    // takes the next one.
    if (parts.size() != 5)
        return;
    districtCity_ = parts[0];
    area_ = parts[2];
    districtLng_ = parts[3];
    districtLat_ = parts[4];
    host_.setStep(A, kStepNearby);
    beginPhase();
}

void AmapDriver::step()
{
    if (host_.step(A) == kStepApiLoaded) {
        apiLoaded_ = true;
        host_.setStep(A, stepBeforeApi_);
    }
    const int step = host_.step(A);
    if (step == kStepApiUnreachable) {
        // The task cannot be searched; the next one tries a fresh page.
        host_.endTask(A, TaskEnding::error(tr("高德地图：无法载入地图接口（%1）")
                                               .arg(host_.settings().host(Service::AmapApi))));
        reloadHostPage();
        return;
    }
    // Every search of a page is a request: one a turn of the lane.
    if (step >= -1 && step <= 1 && apiOnPage() && host_.takeTurn(A)) {
        ++page_;
        runSearchScript(cityScript(page_));
    }
    if (step == kStepDistricts && apiOnPage())
        askForDistricts();
    if (host_.step(A) == kStepAwaitDistricts &&
        quint32(host_.now() - districtsAskedAt_) > kDistrictAnswerWaitMs) {
        // No answer: the task goes on with the areas it has (none), and a late answer counts
        // for nothing.
        const Task &task = host_.task(A);
        host_.problemMet(task.id, tr("高德地图：区县查询没有回答（%1）").arg(task.city));
        host_.setStep(A, kStepNextArea);
        beginPhase();
    }
    if (host_.step(A) == kStepNextArea) {
        nextArea();
        if (host_.step(A) != kStepNearby)
            return;
    }
    if (host_.step(A) == kStepNearby && apiOnPage() && host_.takeTurn(A)) {
        ++page_;
        const Task &task = host_.task(A);
        host_.setStatus(tr("正在采集：%1 %2 %3").arg(task.city, area_, task.keyword));
        runSearchScript(nearbyScript(page_));
    }
    if (host_.step(A) == kStepCityDone)
        host_.endTask(A, TaskEnding::finished());
}

} // namespace torvane
