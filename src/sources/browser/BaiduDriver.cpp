// The Baidu source.
#include "sources/browser/BaiduDriver.h"

#include "collection/Clock.h"
#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/RunController.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "sources/browser/ScriptText.h"
#include "sources/web/BaiduPages.h"
#include "sources/web/WebClient.h"

#include <QDateTime>

namespace torvane {

BaiduDriver::BaiduDriver(const DriverContext &context, QObject *parent)
    : QObject(parent), context_(context), baiduHost_(context_.settings.host(Service::Baidu))
{
    connect(&context_.controller, &RunController::runningChanged, this, [this](bool running) {
        armed_ = false;
        setCaptured({});
        if (!running)
            fetches_.stopAll();
    });
    context_.laneA.setResourceRequestHook([this](const QUrl &url) { captureRequest(url); });
}

BaiduDriver::~BaiduDriver()
{
    context_.laneA.setResourceRequestHook({}); // the driver goes before the lane
}

QString BaiduDriver::startPage() const
{
    return context_.settings.host(Service::Baidu) + u'/';
}

void BaiduDriver::runStarted()
{
    context_.laneA.loadUrl(startPage());
}

void BaiduDriver::laneATookTask()
{
    context_.controller.reloadLaneA(kStepLoading, startPage());
}

void BaiduDriver::setCaptured(QStringList urls)
{
    std::lock_guard lock(mutex_);
    captured_ = std::move(urls);
}

QStringList BaiduDriver::capturedSearchUrls() const
{
    std::lock_guard lock(mutex_);
    return captured_;
}

void BaiduDriver::captureRequest(const QString &url)
{
    if (!armed_ || !isBaiduSearchAddress(url, baiduHost_))
        return;
    std::lock_guard lock(mutex_);
    if (captured_.isEmpty())
        captured_.append(url);
}

void BaiduDriver::tickLaneA()
{
    RunController &controller = context_.controller;
    LaneProgress &lane = controller.laneA();
    Lane &page = context_.laneA;
    // A new task never pages the previous task's search.
    auto forgetOnTaskChange = [&] {
        const int task = controller.progress().tasksStarted;
        if (task == lastTask_ && controller.runId() == lastRun_)
            return;
        lastTask_ = task;
        lastRun_ = controller.runId();
        ++taskGeneration_;
        taskFetches_ = 0;
        armed_ = false;
        setCaptured({});
    };
    forgetOnTaskChange();
    if (taskFetches_ > 0) {
        const RequestLimits limits = context_.settings.requestLimits();
        if (quint32(context_.clock.tickCount() - fetchesStartedAt_) >
            quint32(limits.taskLimitMs())) {
            // Answers that trickle or never end do not hold the run: the task's fetches are
            // stopped (by then no other task's are running) and the task ends.
            fetches_.stopAll();
            ++taskGeneration_;
            taskFetches_ = 0;
            controller.reportSourceProblem(
                QStringLiteral("百度地图：翻页超过 %1 秒没有结束，已停止")
                    .arg(limits.taskLimitSeconds));
            controller.advanceToNextTask();
            return;
        }
        // While the task's own fetches still run, the task is not given up: their records would
        // otherwise be cut off when the last task ends the run.
        lane.deadCount = 0;
    }
    controller.checkStall(kDeadLimit);
    forgetOnTaskChange();

    if (lane.step == kStepPageReady || lane.step == kStepNewTask) {
        page.runScript(kTakeLibraryScript);
        page.runScript(kAskForLibraryScript);
        const QString query =
            lane.task.city + u' ' + lane.task.area + u' ' + lane.task.keyword + u' ';
        page.runScript(withLibrary(QStringLiteral("$j(\"#sole-input\").val(") + jsString(query) +
                                   QStringLiteral("); $j(\"#search-button\").click(); "
                                                  "app.updateStep(\"15\");")));
        armed_ = true;
    }
    if (lane.step == kStepNeedsLibrary) {
        page.runScript(context_.readLibrary());
        lane.step = kStepNewTask;
    }

    QStringList captured = capturedSearchUrls();
    if (lane.step >= kStepSearching && lane.step != kStepPaging && !captured.isEmpty()) {
        lane.deadCount = 0;
        bool firstTaken = false, pagingTaken = false;
        for (const QString &url : captured) {
            if (url.contains(QStringLiteral("searchBox")) && url.contains(QStringLiteral("nn=0")) &&
                !firstTaken) {
                startFetch(url);
                firstTaken = true;
            } else if (url.contains(QStringLiteral("pn=1")) &&
                       url.contains(QStringLiteral("nn=")) && !pagingTaken) {
                lane.step = kStepPaging;
                startFetch(url);
                pagingTaken = true;
            }
        }
        setCaptured({});
        return;
    }
    if (lane.step == kStepTurningPage && captured.isEmpty())
        lane.step = kStepSearching;
    if (lane.step == kStepSearching) {
        lane.step = kStepTurningPage;
        page.runScript(QStringLiteral(
            "if($j(\"a[tid=toNextPage]\").length>0){  $j(\"a[tid=toNextPage]\")[0].click();  "
            "}else{app.updateStep(\"19\");}"));
    } else if ((lane.step == kStepLastPage || lane.step == kStepPaging) && taskFetches_ == 0) {
        // Nothing is left to turn or to fetch.
        controller.advanceToNextTask();
    }
}

void BaiduDriver::startFetch(const QString &url)
{
    // The records are filed under the task that asked for them, and only while its run lasts.
    const quint64 runId = context_.controller.runId();
    const QString city = context_.controller.laneA().task.city;
    const QString keyword = context_.controller.laneA().task.keyword + u' ';
    const quint64 generation = taskGeneration_;
    if (taskFetches_++ == 0)
        fetchesStartedAt_ = context_.clock.tickCount();
    const RequestLimits limits = context_.settings.requestLimits();
    const Task from = context_.controller.laneA().task;
    const int held = context_.controller.report().hold(from);
    fetches_.start([this, url, runId, city, keyword, generation, limits, from,
                    held](BackgroundTask &task, std::stop_token stop) {
        HttpClient http;
        const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
        prepareWebClient(http, limits);
        const QString problem = fetchBaiduAddress(
            http, url,
            [&](const QList<Record> &records) {
                task.post([this, records, runId, city, keyword, from] {
                    RunController &controller = context_.controller;
                    if (!controller.isRunning() || controller.runId() != runId)
                        return;
                    for (Record record : records) {
                        record.city = city;
                        record.keyword = keyword;
                        context_.intake.offerFromRun(runId, record, from);
                    }
                });
                return !stop.stop_requested();
            },
            [] { return QDateTime::currentSecsSinceEpoch(); });
        task.post([this, generation, runId, problem, from, held] {
            if (generation == taskGeneration_)
                --taskFetches_;
            RunController &controller = context_.controller;
            if (!problem.isEmpty() && controller.isRunning() && controller.runId() == runId)
                controller.reportSourceProblem(QStringLiteral("百度地图：") + problem, from);
            if (controller.isRunning() && controller.runId() == runId)
                controller.report().release(held);
        });
    });
}

} // namespace torvane
