// The Tencent place-search source.
#include "sources/web/TencentDriver.h"

#include "collection/DriverHost.h"
#include "collection/RunRequest.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "common/UrlEncoding.h"
#include "sources/web/WebClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace torvane {

QString tencentKeyForRun(const QString &typed, const AppSettings &settings)
{
    const QString key = trimText(typed);
    return key.size() >= AppSettings::kMinTencentKeyLength ? key : settings.defaultTencentKey();
}

namespace {

constexpr LaneId A = LaneId::A;

} // namespace

TencentDriver::TencentDriver(DriverHost &host, QObject *parent) : QObject(parent), host_(host) {}

TencentDriver::~TencentDriver() = default;

SourceDriver::Refusal TencentDriver::checkRequest(RunRequest &request)
{
    request.tencentKey = tencentKeyForRun(request.tencentKey, host_.settings());
    return trimText(request.tencentKey).size() < AppSettings::kMinTencentKeyLength
               ? Refusal::NeedsTencentKey
               : Refusal::None;
}

void TencentDriver::tickLaneA()
{
    const bool firstPageAwaited = host_.step(A) == kStepPaging && count_ == kCountUnknown;
    if (host_.stalled(A)) {
        // A query whose first page never came is the service's failure, told before the next
        // task starts (or the run ends); the page's own failure, should it come later, is not
        // told again.
        if (firstPageAwaited) {
            unansweredQuery_ = queryId_;
            host_.endTask(A, TaskEnding::error(tr("腾讯地图：没有及时回答")));
        } else {
            host_.endTask(A, TaskEnding::watchdog());
        }
    }
    const QString key = host_.serviceKey();
    // The task may have changed inside the watchdog: the query is always the current task's.
    if (host_.step(A) <= kStepNewTask) {
        host_.setStep(A, kStepPaging);
        pageIndex_ = 1;
        count_ = kCountUnknown; // a new query learns its own count
        ++queryId_;
        pendingPages_ = 0;
        startPage(1, key);
    }
    if (host_.step(A) != kStepPaging || count_ == kCountUnknown)
        return;
    // One page holds everything (or the first page failed, or found nothing): the query is
    // done.
    if (count_ <= kPageSize) {
        host_.endTask(A, TaskEnding::finished());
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
    host_.endTask(A, TaskEnding::finished());
}

QString TencentDriver::buildSearchUrl(const QString &region, const QString &keyword,
                                      const QString &key, int pageIndex) const
{
    return host_.settings().host(Service::Tencent) +
           encodeAddress(QStringLiteral("/ws/place/v1/search?keyword=")) +
           encodeQueryComponent(keyword) + QStringLiteral("&boundary=region(") +
           encodeQueryComponent(region) + QStringLiteral(",0)&key=") + encodeQueryComponent(key) +
           QStringLiteral("&page_size=20&page_index=") + QString::number(pageIndex) +
           QStringLiteral("&orderby=_distance");
}

// What one page request brought back.
struct TencentDriver::Page {
    QString problem; // the service's own complaint, or empty
    bool quotaUsedUp = false;
    int count = 0; // the query's total, read from its first page only
    QList<Record> places;
};

namespace {

TencentDriver::Page readTencentPage(const HttpText &reply, bool firstPage)
{
    TencentDriver::Page page;
    if (!reply.ok) {
        page.problem = QCoreApplication::translate("torvane::TencentDriver", "腾讯地图：%1")
                           .arg(requestFailureText(reply));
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
        page.problem =
            document.isObject() && answer.contains(QStringLiteral("message"))
                ? QCoreApplication::translate("torvane::TencentDriver", "腾讯地图：%1（状态 %2）")
                      .arg(answer.value(QStringLiteral("message")).toString(),
                           QString::number(status))
                : QCoreApplication::translate("torvane::TencentDriver", "腾讯地图：无法识别的回答");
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
    // The places are filed under the task that asked for them.
    const Task &task = host_.task(A);
    // Page 1 asks for the keyword as typed, the later pages with a blank after it.
    const QString url =
        buildSearchUrl(task.city + task.district,
                       pageIndex == 1 ? task.keyword : task.keyword + u' ', key, pageIndex);
    const bool firstPage = pageIndex == 1;
    const quint64 queryId = queryId_;
    const TaskId taskId = task.id;
    const RequestLimits limits = host_.settings().requestLimits();
    ++pendingPages_;
    host_.fetch(
        taskId,
        [this, url, firstPage, queryId, taskId, limits](const DriverHost::Deliver &deliver,
                                                        std::stop_token stop) {
            HttpClient http;
            const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
            prepareWebClient(http, limits);
            const HttpText reply = httpGetWithRetry(http, url, 2);
            if (stop.stop_requested())
                return; // a stopped run: nothing waits for this page any more
            // The page is taken in as a whole, so no tick can end its query half way through.
            deliver([this, queryId, taskId, firstPage, page = readTencentPage(reply, firstPage)] {
                pageArrived(queryId, taskId, firstPage, page);
            });
        },
        [this, queryId] {
            if (queryId == queryId_)
                --pendingPages_;
        });
}

void TencentDriver::pageArrived(quint64 queryId, TaskId task, bool firstPage, const Page &page)
{
    if (!page.problem.isEmpty() && queryId != unansweredQuery_)
        host_.problemMet(task, page.problem);
    // A first page that failed counts nothing: its query ends at the next tick.
    if (queryId == queryId_ && firstPage)
        count_ = std::max(page.count, 0);
    if (page.quotaUsedUp)
        host_.limitReached(task, ResultLimit::TencentKeyQuota);
    if (page.problem.isEmpty()) {
        // A page that lists places; the answer of a query that found none is no result page.
        if (!page.places.isEmpty())
            host_.pageSeen(task);
        if (firstPage)
            host_.totalReported(task, page.count);
        // The service gives no more than its pages hold, whatever its total says.
        if (firstPage && page.count > kMaxPages * kPageSize)
            host_.limitReached(task, ResultLimit::TencentPages);
    }
    for (const Record &record : page.places)
        host_.offerRecord(task, record);
}

} // namespace torvane
