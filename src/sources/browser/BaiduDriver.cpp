// The Baidu source.
#include "sources/browser/BaiduDriver.h"

#include "collection/DriverHost.h"
#include "collection/Lane.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "sources/browser/ScriptText.h"
#include "sources/web/BaiduPages.h"
#include "sources/web/WebClient.h"

#include <QDateTime>

#include <utility>

namespace torvane {

namespace {

// Drives one map search per task through lane A and collects the places it yields. Ticks move the
// lane from sending the search to turning the page, then to paging or the last page. Meanwhile the
// request hook stores a search address under the mutex, and a later tick hands it to a background
// fetch. Results come back through deliver and are filed under the task that asked for them. The
// fetch count and its generation number tell the tick when the current task has nothing left to
// wait for.
constexpr LaneId A = LaneId::A;

} // namespace

BaiduDriver::BaiduDriver(DriverHost &host, QObject *parent)
    : QObject(parent), host_(host), baiduHost_(host.settings().host(Service::Baidu))
{
    hookPage();
}

BaiduDriver::~BaiduDriver()
{
    if (hooked_)
        hooked_->setResourceRequestHook({}); // the driver goes before the lane
}

void BaiduDriver::hookPage()
{
    // A run of several sources may give the lane a page of its own: the capture follows it, and
    // leaves the page it had, which another source may work on now.
    Lane &page = host_.page(A);
    if (hooked_ == &page)
        return;
    if (hooked_)
        hooked_->setResourceRequestHook({});
    page.setResourceRequestHook([this](const QUrl &url) { captureRequest(url); });
    hooked_ = &page;
}

QString BaiduDriver::startPage() const
{
    return host_.settings().host(Service::Baidu) + u'/';
}

void BaiduDriver::runStarted()
{
    hookPage();
    ++run_;
    armed_ = false;
    waitingStep_ = 0;
    setCaptured({});
    host_.requestSent(A, host_.now());
    host_.page(A).loadUrl(startPage());
}

void BaiduDriver::runEnded()
{
    armed_ = false;
    setCaptured({});
}

void BaiduDriver::taskTaken(LaneId)
{
    waitingStep_ = 0;
    host_.reloadLane(A, kStepLoading, LanePage{startPage(), {}});
}

void BaiduDriver::setCaptured(QStringList urls)
{
    std::lock_guard lock(mutex_);
    captured_ = std::move(urls);
}

QStringList BaiduDriver::capturedSearchUrls() const
{
    // The caller gets a copy made under the lock, so the tick can walk it while the engine's
    // thread goes on capturing.
    std::lock_guard lock(mutex_);
    return captured_;
}

void BaiduDriver::captureRequest(const QString &url)
{
    // This test runs without the mutex: armed_ is atomic and baiduHost_ never changes after
    // construction.
    if (!armed_ || !isBaiduSearchAddress(url, baiduHost_))
        return;
    std::lock_guard lock(mutex_);
    // The list holds at most one address; later requests are dropped until fetchCaptured empties
    // it.
    if (captured_.isEmpty())
        captured_.append(url);
}

void BaiduDriver::forgetOnTaskChange()
{
    const TaskId task = host_.task(A).id;
    if (task == lastTask_ && run_ == lastRun_)
        return;
    lastTask_ = task;
    lastRun_ = run_;
    // End callbacks of the previous task's fetches still carry the old number, so they leave the
    // new task's count alone.
    ++taskGeneration_;
    taskFetches_ = 0;
    armed_ = false;
    setCaptured({});
}

bool BaiduDriver::fetchesTooLong()
{
    const RequestLimits limits = host_.settings().requestLimits();
    if (quint32(host_.now() - fetchesStartedAt_) <= quint32(limits.taskLimitMs()))
        return false;
    // Answers that trickle or never end do not hold the run: the task's fetches are stopped (by
    // then no other task's are running) and the task ends.
    host_.stopFetches();
    ++taskGeneration_;
    taskFetches_ = 0;
    host_.endTask(A,
                  TaskEnding::error(
                      tr("百度地图：翻页超过 %1 秒没有结束，已停止").arg(limits.taskLimitSeconds)));
    return true;
}

void BaiduDriver::search()
{
    const Task &task = host_.task(A);
    host_.page(A).runScript(kTakeLibraryScript);
    const QString query = task.city + u' ' + task.district + u' ' + task.keyword + u' ';
    armed_ = true;
    send(kStepSearchSent,
         withLibraryOrAsk(QStringLiteral("$j(\"#sole-input\").val(") + jsString(query) +
                          QStringLiteral("); $j(\"#search-button\").click(); "
                                         "app.updateStep(\"%1\");")
                              .arg(kStepSearching)));
}

void BaiduDriver::send(int waitingStep, const QString &script)
{
    waitingStep_ = waitingStep;
    sentAt_ = host_.now();
    host_.setStep(A, waitingStep);
    host_.page(A).runScript(script);
}

void BaiduDriver::noteAnswer()
{
    const int step = host_.step(A);
    if (waitingStep_ == 0 || step == waitingStep_)
        return;
    const int sent = std::exchange(waitingStep_, 0);
    // A search that ran, and a turn that clicked (or whose request was captured already).
    if ((sent == kStepSearchSent && step == kStepSearching) ||
        (sent == kStepTurnSent && step != kStepLastPage)) {
        host_.requestSent(A, sentAt_);
        if (sent == kStepTurnSent)
            turnedAt_ = sentAt_;
    }
}

void BaiduDriver::turnPage()
{
    if (!host_.turnDue(A))
        return;
    send(kStepTurnSent,
         QStringLiteral("if($j(\"a[tid=toNextPage]\").length>0){  "
                        "$j(\"a[tid=toNextPage]\")[0].click();app.updateStep(\"%1\");  }else{"
                        "app.updateStep(\"%2\");}")
             .arg(kStepTurningPage)
             .arg(kStepLastPage));
}

bool BaiduDriver::fetchCaptured(const QStringList &captured)
{
    // A capture is taken once the script that made it has posted: its step would otherwise
    // overwrite the paging's.
    if (waitingStep_ != 0 || host_.step(A) < kStepSearching || host_.step(A) == kStepPaging ||
        captured.isEmpty())
        return false;
    host_.watchdog(A).noteProgress();
    bool firstTaken = false, pagingTaken = false;
    for (const QString &url : captured) {
        if (url.contains(QStringLiteral("searchBox")) && url.contains(QStringLiteral("nn=0")) &&
            !firstTaken) {
            startFetch(url);
            firstTaken = true;
        } else if (url.contains(QStringLiteral("pn=1")) && url.contains(QStringLiteral("nn=")) &&
                   !pagingTaken) {
            host_.setStep(A, kStepPaging);
            startFetch(url);
            pagingTaken = true;
        }
    }
    setCaptured({});
    return true;
}

void BaiduDriver::tickLaneA()
{
    forgetOnTaskChange();
    if (taskFetches_ > 0) {
        if (fetchesTooLong())
            return;
        // While the task's own fetches still run, the task is not given up: their records would
        // otherwise be cut off when the last task ends the run.
        host_.watchdog(A).noteProgress();
    }
    if (host_.stalled(A))
        host_.endTask(A, TaskEnding::watchdog());
    forgetOnTaskChange();
    noteAnswer();

    // The page has loaded: the search is the lane's next request.
    if ((host_.step(A) == kStepPageReady || host_.step(A) == kStepNewTask) && host_.turnDue(A))
        search();
    if (host_.step(A) == kStepNeedsLibrary) {
        host_.page(A).runScript(host_.readLibrary());
        host_.setStep(A, kStepNewTask);
    }
    const QStringList captured = capturedSearchUrls();
    if (fetchCaptured(captured))
        return;
    // A turn whose request has not shown by the time the lane may ask again is made again.
    if (host_.step(A) == kStepTurningPage && captured.isEmpty() &&
        qint64(quint32(host_.now() - turnedAt_)) >= host_.requestGap().count())
        host_.setStep(A, kStepSearching);
    if (host_.step(A) == kStepSearching) {
        turnPage();
    } else if ((host_.step(A) == kStepLastPage || host_.step(A) == kStepPaging) &&
               taskFetches_ == 0) {
        // Nothing is left to turn or to fetch.
        host_.endTask(A, TaskEnding::finished());
    }
}

void BaiduDriver::pageFetched(TaskId task, const QList<Record> &records)
{
    // The paging starts again at the first page, and asks past the last one, which the service
    // answers with the last page again: a page whose first place a page of the task began with
    // is no new page.
    if (task != pagesOfTask_) {
        pagesOfTask_ = task;
        pageFirstTitles_.clear();
    }
    // Pages beginning with A, B and B count as two; an empty page counts as none.
    if (!records.isEmpty() && !pageFirstTitles_.contains(records.first().title)) {
        pageFirstTitles_.insert(records.first().title);
        host_.pageSeen(task);
    }
}

void BaiduDriver::startFetch(const QString &url)
{
    // The records are filed under the task that asked for them.
    const TaskId task = host_.task(A).id;
    const quint64 generation = taskGeneration_;
    if (taskFetches_++ == 0)
        fetchesStartedAt_ = host_.now();
    const RequestLimits limits = host_.settings().requestLimits();
    host_.fetch(
        task,
        [this, url, limits, task](const DriverHost::Deliver &deliver, std::stop_token stop) {
            HttpClient http;
            const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
            prepareWebClient(http, limits);
            const QString problem = fetchBaiduAddress(
                http, url,
                [&](const QList<Record> &records) {
                    deliver([this, records, task] {
                        pageFetched(task, records);
                        for (const Record &record : records)
                            host_.offerRecord(task, record);
                    });
                    return !stop.stop_requested();
                },
                [] { return QDateTime::currentSecsSinceEpoch(); });
            if (!problem.isEmpty())
                deliver([this, problem, task] {
                    host_.problemMet(task, tr("百度地图：%1").arg(problem));
                });
        },
        [this, generation] {
            if (generation == taskGeneration_)
                --taskFetches_;
        });
}

} // namespace torvane
