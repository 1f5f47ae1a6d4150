// The Baidu source.
#include "sources/browser/BaiduSource.h"

#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/RunController.h"
#include "collection/RunState.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "sources/browser/ScriptText.h"
#include "sources/web/BaiduPages.h"

#include <QDateTime>

namespace torvane {

// Runs the map search of the current task in lane A and fetches its result pages with workers.
// processDituBaidu is the tick: it reads and sets stepA in the shared run state, sends the search,
// turns pages and passes a captured address to startFetch. Captures arrive on the engine's thread,
// so the list is guarded by the mutex, while the worker count belongs to the main thread. Workers
// go back to the main thread to store rows and to report their end. Any change of the running
// state disarms capturing and drops the captured address, and a stop also ends the workers.
TOBJBaidu::TOBJBaidu(SourceContext context, Lane &laneA, std::function<QString()> libraryScript,
                     QObject *parent)
    : QObject(parent), context_(std::move(context)), laneA_(laneA),
      libraryScript_(std::move(libraryScript)), baiduHost_(context_.settings->host(Service::Baidu))
{
    connect(context_.controller, &RunController::runningChanged, this, [this](bool running) {
        armed_ = false;
        setCaptured({});
        if (!running)
            workers_.stopAll();
    });
}

TOBJBaidu::~TOBJBaidu() = default;

void TOBJBaidu::setCaptured(QStringList urls)
{
    std::lock_guard lock(mutex_);
    captured_ = std::move(urls);
}

QStringList TOBJBaidu::capturedSearchUrls() const
{
    std::lock_guard lock(mutex_);
    return captured_;
}

void TOBJBaidu::captureRequest(const QString &url)
{
    if (!armed_ || !isBaiduSearchAddress(url, baiduHost_))
        return;
    std::lock_guard lock(mutex_);
    // Only the first search address is kept until the tick clears the list.
    if (captured_.isEmpty())
        captured_.append(url);
}

void TOBJBaidu::processDituBaidu()
{
    RunState &s = *context_.state;
    RunController &controller = *context_.controller;
    workers_.reap();
    // A new task never pages the previous task's search.
    auto forgetOnTaskChange = [&] {
        // Both numbers are compared, so a new run counts as a change even when its task count
        // matches the last one.
        if (controller.tasksStarted() == lastTask_ && controller.runId() == lastRun_)
            return;
        lastTask_ = controller.tasksStarted();
        lastRun_ = controller.runId();
        // A worker of the earlier task compares its own number with this one and then leaves the
        // new count untouched.
        ++taskGeneration_;
        taskWorkers_ = 0;
        armed_ = false;
        setCaptured({});
    };
    forgetOnTaskChange();
    // While the task's own workers still fetch, the task is not given up: their records would
    // otherwise be cut off when the last task ends the run.
    if (taskWorkers_ > 0)
        s.stepDeadDetect = 0;
    controller.commonDetectDead(kDeadLimit);
    // The dead check can move on to another task, whose search must not start with the old address
    // or count.
    forgetOnTaskChange();

    if (s.stepA == 0 || s.stepA == 1) {
        // Takes the library as $j and gives $ back to the page from aaa, where the load-end
        // preparation kept it. The var is hoisted, so testing a missing $j gives undefined and
        // does not throw.
        laneA_.runScript(QStringLiteral("if(!$j){var $j=$.noConflict();    $=aaa;};"));
        // A separate script, so it still runs when the one above throws because there is no $
        // either; step 20 then asks for the library.
        laneA_.runScript(QStringLiteral("if(!$j){app.updateStep(\"20\");};"));
        const QString query = s.currentCity + u' ' + s.currentArea + u' ' + s.currentKeyword + u' ';
        laneA_.runScript(QStringLiteral("$j(\"#sole-input\").val(") + jsString(query) +
                         QStringLiteral("); $j(\"#search-button\").click(); "
                                        "app.updateStep(\"15\");"));
        // From now until the task changes, the page's search requests may be captured.
        armed_ = true;
    }
    if (s.stepA == 20) {
        laneA_.runScript(libraryScript_());
        // Step 1 makes the next tick repeat the search, now with the library in the page.
        s.stepA = 1;
    }

    QStringList captured = capturedSearchUrls();
    // Steps 15, 16 and 19 qualify; at 17 a worker already pages the search.
    if (s.stepA > 14 && s.stepA != 17 && !captured.isEmpty()) {
        s.stepDeadDetect = 0;
        bool firstTaken = false, pagingTaken = false;
        for (const QString &url : captured) {
            if (url.contains(QStringLiteral("searchBox")) && url.contains(QStringLiteral("nn=0")) &&
                !firstTaken) {
                startFetch(url);
                firstTaken = true;
            } else if (url.contains(QStringLiteral("pn=1")) &&
                       url.contains(QStringLiteral("nn=")) && !pagingTaken) {
                // Leaves the page-turning steps, so no further next-page click is sent while the
                // worker pages.
                s.stepA = 17;
                startFetch(url);
                pagingTaken = true;
            }
        }
        setCaptured({});
        return;
    }
    // No request came from the last turn, so the step returns to 15 and the next page is asked for
    // again in this tick.
    if (s.stepA == 16 && captured.isEmpty())
        s.stepA = 15;
    if (s.stepA == 15) {
        // Set ahead of the script, whose step 19 for a missing next-page link must come last.
        s.stepA = 16;
        laneA_.runScript(QStringLiteral(
            "if($j(\"a[tid=toNextPage]\").length>0){  $j(\"a[tid=toNextPage]\")[0].click();  "
            "}else{app.updateStep(\"19\");}"));
    } else if (s.stepA == 19 && taskWorkers_ == 0) {
        // The last page alone is not enough: ending the task earlier could cut off the records of
        // its running workers.
        controller.commonCompletedQuery();
    }
}

void TOBJBaidu::startFetch(const QString &url)
{
    // The records are filed under the task that asked for them, and only while its run lasts.
    const quint64 runId = context_.controller->runId();
    // City and keyword are copied now, because the state may hold another task's values when the
    // records arrive.
    const QString city = context_.state->currentCity;
    const QString industry = context_.state->currentKeyword + u' ';
    SourceContext context = context_;
    const quint64 generation = taskGeneration_;
    // Counted before the worker starts, so its closing decrement always finds it counted.
    ++taskWorkers_;
    workers_.start([this, url, runId, city, industry, context, generation](HttpClient &http) {
        fetchBaiduAddress(
            http, url,
            [&](const QList<Record> &records) {
                bool running = false;
                // The block writes to running by reference and the result is read right after, so
                // this relies on onMainThread not returning while the block can still run.
                const bool ran = workers_.onMainThread([&] {
                    running =
                        context.controller->isRunning() && context.controller->runId() == runId;
                    // Rows of a run that has stopped or been replaced are dropped as a whole page.
                    if (!running)
                        return;
                    for (Record record : records) {
                        // Each record is a copy, so the task's city and keyword can be filled in
                        // without changing the fetched list.
                        record.zone = city;
                        record.industry = industry;
                        context.intake->addRowFromRun(runId, record);
                    }
                });
                // False tells the fetch that its run is over or the main thread was not reached.
                return ran && running;
            },
            [] { return QDateTime::currentSecsSinceEpoch(); });
        // The count changes on the main thread only, and only if the task that started this worker
        // is still the current one.
        workers_.onMainThread([this, generation] {
            if (generation == taskGeneration_)
                --taskWorkers_;
        });
    });
}

} // namespace torvane
