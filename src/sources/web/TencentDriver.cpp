// The Tencent place-search source.
#include "sources/web/TencentDriver.h"

#include "collection/RecordIntake.h"
#include "collection/ResultLimits.h"
#include "collection/RunController.h"
#include "collection/RunRequest.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "common/UrlEncoding.h"
#include "sources/web/WebClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace torvane {

QString tencentKeyForRun(const QString &typed, const AppSettings &settings)
{
    const QString key = trimText(typed);
    return key.size() >= kMinTencentKeyLength ? key : settings.defaultTencentKey();
}

TencentDriver::TencentDriver(const DriverContext &context, QObject *parent)
    : QObject(parent), context_(context)
{
    // A stopped run's transfers are not waited for.
    connect(&context_.controller, &RunController::runningChanged, this, [this](bool running) {
        if (!running)
            fetches_.stopAll();
    });
}

TencentDriver::~TencentDriver() = default;

SourceDriver::Refusal TencentDriver::checkRequest(RunRequest &request)
{
    request.tencentKey = tencentKeyForRun(request.tencentKey, context_.settings);
    return trimText(request.tencentKey).size() < kMinTencentKeyLength ? Refusal::NeedsTencentKey
                                                                      : Refusal::None;
}

void TencentDriver::tickLaneA()
{
    RunController &controller = context_.controller;
    LaneProgress &lane = controller.laneA();
    const bool firstPageAwaited = lane.step == kStepPaging && count_ == kCountUnknown;
    if (controller.checkStall(kDeadLimit, RunController::OnStall::LeaveToDriver)) {
        // A query whose first page never came is the service's failure, told before the next
        // task starts (or the run ends); the page's own failure, should it come later, is not
        // told again.
        if (firstPageAwaited) {
            unansweredQuery_ = queryId_;
            controller.reportSourceProblem(QStringLiteral("腾讯地图：没有及时回答"));
        }
        controller.advanceToNextTask();
    }
    const QString key = controller.tencentKey();
    // The task may have changed inside the watchdog: the query is always the current task's.
    if (lane.step <= kStepNewTask) {
        lane.step = kStepPaging;
        pageIndex_ = 1;
        count_ = kCountUnknown; // a new query learns its own count
        ++queryId_;
        pendingPages_ = 0;
        startPage(1, key);
    }
    if (lane.step != kStepPaging || count_ == kCountUnknown)
        return;
    // One page holds everything (or the first page failed, or found nothing): the query is
    // done.
    if (count_ <= kPageSize) {
        controller.advanceToNextTask();
        return;
    }
    requestNextPage(key);
}

void TencentDriver::requestNextPage(const QString &key)
{
    const int pages = (count_ - 1) / kPageSize + 1;
    if (pageIndex_ < pages && pageIndex_ < kMaxPages) {
        ++pageIndex_;
        startPage(pageIndex_, key);
        return;
    }
    // Every page is asked for; the query ends once the last of them is in (the watchdog still
    // moves on from a page that never answers).
    if (pendingPages_ > 0)
        return;
    context_.controller.advanceToNextTask();
}

QString TencentDriver::buildSearchUrl(const QString &region, const QString &keyword,
                                      const QString &key, int pageIndex) const
{
    return context_.settings.host(Service::Tencent) +
           encodeAddress(QStringLiteral("/ws/place/v1/search?keyword=")) +
           encodeQueryComponent(keyword) + QStringLiteral("&boundary=region(") +
           encodeQueryComponent(region) + QStringLiteral(",0)&key=") + encodeQueryComponent(key) +
           QStringLiteral("&page_size=20&page_index=") + QString::number(pageIndex) +
           QStringLiteral("&orderby=_distance");
}

namespace {

// What one page request brought back.
struct TencentPage {
    QString problem; // the service's own complaint, or empty
    bool quotaUsedUp = false;
    int count = 0; // the query's total, read from its first page only
    QList<Record> places;
};

TencentPage readTencentPage(const HttpText &reply, bool firstPage, const QString &city,
                            const QString &keyword)
{
    TencentPage page;
    if (!reply.ok) {
        page.problem = QStringLiteral("腾讯地图：") + requestFailureText(reply);
        return page;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonObject answer = document.object();
    const QJsonValue data = answer.value(QStringLiteral("data"));
    if (!reply.body.contains("query ok") || !document.isObject() || !data.isArray()) {
        // The service's own message, such as a wrong or exhausted key; or an answer that is
        // not one (cut short, or of something else).
        // 120 and 121: the key's per-second and daily quotas.
        const int status = answer.value(QStringLiteral("status")).toInt();
        page.quotaUsedUp = status == 120 || status == 121;
        page.problem = QStringLiteral("腾讯地图：") +
                       (document.isObject() && answer.contains(QStringLiteral("message"))
                            ? answer.value(QStringLiteral("message")).toString() +
                                  QStringLiteral("（状态 %1）")
                                      .arg(answer.value(QStringLiteral("status")).toInt())
                            : QStringLiteral("无法识别的回答"));
        return page;
    }
    if (firstPage && answer.contains(QStringLiteral("count")))
        page.count = answer.value(QStringLiteral("count")).toInt();
    for (const QJsonValue &item : data.toArray()) {
        if (item.isNull() || !item.isObject())
            continue;
        const QJsonObject place = item.toObject();
        Record record;
        record.title = place.value(QStringLiteral("title")).toString();
        record.phone = place.value(QStringLiteral("tel")).toString();
        record.address = place.value(QStringLiteral("address")).toString();
        record.city = city;
        record.keyword = keyword;
        if (place.contains(QStringLiteral("location"))) {
            const QJsonObject location = place.value(QStringLiteral("location")).toObject();
            // The latitude first: the column holds what this source has always written there.
            record.x = QString::number(location.value(QStringLiteral("lat")).toDouble(), 'g', 15);
            record.y = QString::number(location.value(QStringLiteral("lng")).toDouble(), 'g', 15);
        }
        page.places.append(record);
    }
    return page;
}

} // namespace

void TencentDriver::startPage(int pageIndex, const QString &key)
{
    // The places are filed under the task that asked for them, and only while its run lasts.
    const Task &task = context_.controller.laneA().task;
    // Page 1 asks for the keyword as typed, the later pages with a blank after it.
    const QString url = buildSearchUrl(
        task.city + task.area, pageIndex == 1 ? task.keyword : task.keyword + u' ', key, pageIndex);
    const bool firstPage = pageIndex == 1;
    const quint64 runId = context_.controller.runId();
    const quint64 queryId = queryId_;
    const QString city = task.city;
    const QString keyword = task.keyword + u' ';
    const RequestLimits limits = context_.settings.requestLimits();
    ++pendingPages_;
    const int held = context_.controller.report().hold(task);
    fetches_.start([this, url, firstPage, runId, queryId, city, keyword, limits, task,
                    held](BackgroundTask &work, std::stop_token stop) {
        HttpClient http;
        const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
        prepareWebClient(http, limits);
        const HttpText reply = httpGetWithRetry(http, url, 2);
        if (stop.stop_requested())
            return; // a stopped run: nothing waits for this page any more
        const TencentPage page = readTencentPage(reply, firstPage, city, keyword);
        // The page is taken in as a whole, so no tick can end its query half way through it.
        work.post([this, queryId, runId, firstPage, page, task, held] {
            const bool currentQuery = queryId == queryId_;
            if (currentQuery)
                --pendingPages_;
            RunController &controller = context_.controller;
            if (!controller.isRunning() || controller.runId() != runId)
                return;
            if (!page.problem.isEmpty() && queryId != unansweredQuery_)
                controller.reportSourceProblem(page.problem, task);
            // A first page that failed counts nothing: its query ends at the next tick.
            if (currentQuery && firstPage)
                count_ = std::max(page.count, 0);
            if (page.quotaUsedUp)
                controller.report().limitReached(task,
                                                 resultLimitName(ResultLimit::TencentKeyQuota));
            if (page.problem.isEmpty()) {
                RunReport &report = controller.report();
                report.pageSeen(task);
                if (firstPage)
                    report.totalReported(task, page.count);
                // The service gives no more than its pages hold, whatever its total says.
                if (firstPage && page.count > kMaxPages * kPageSize)
                    report.limitReached(task, resultLimitName(ResultLimit::TencentPages));
            }
            for (const Record &record : page.places)
                context_.intake.offerFromRun(runId, record, task);
            controller.report().release(held);
        });
    });
}

} // namespace torvane
