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
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace torvane {

QStringList tencentKeysOf(const QString &keyText)
{
    QStringList keys = trimmedItems(keyText, u'|');
    keys.removeDuplicates();
    return keys;
}

QString tencentKeyForRun(const QString &typed, const AppSettings &settings)
{
    QStringList keys = tencentKeysOf(typed);
    keys.removeIf(
        [](const QString &key) { return key.size() < AppSettings::kMinTencentKeyLength; });
    return keys.isEmpty() ? settings.defaultTencentKey() : keys.join(u'|');
}

namespace {

constexpr LaneId A = LaneId::A;

// The address of one page of a search.
QString searchUrl(const QString &host, const QString &region, const QString &keyword,
                  const QString &key, int pageIndex)
{
    return host + encodeAddress(QStringLiteral("/ws/place/v1/search?keyword=")) +
           encodeQueryComponent(keyword) + QStringLiteral("&boundary=region(") +
           encodeQueryComponent(region) + QStringLiteral(",0)&key=") + encodeQueryComponent(key) +
           QStringLiteral("&page_size=20&page_index=") + QString::number(pageIndex) +
           QStringLiteral("&orderby=_distance");
}

// Waits for `time`, or less when the stop is requested meanwhile.
void waitUnlessStopped(std::chrono::milliseconds time, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, time, [] { return false; });
}

} // namespace

// The run's keys in their order. A key whose daily quota is used up is set aside for the rest
// of the run and the next one asks; the page fetches share the ring from their threads.
class TencentDriver::KeyRing {
public:
    explicit KeyRing(QString keyText) : text_(std::move(keyText)), keys_(tencentKeysOf(text_)) {}
    const QString &text() const { return text_; }
    // The first key not set aside; none when every key is.
    std::optional<QString> current() const
    {
        std::lock_guard lock(mutex_);
        for (const QString &key : keys_) {
            if (!usedUp_.contains(key))
                return key;
        }
        return std::nullopt;
    }
    void setAside(const QString &key)
    {
        std::lock_guard lock(mutex_);
        usedUp_.insert(key);
    }

private:
    const QString text_;
    const QStringList keys_;
    mutable std::mutex mutex_;
    QSet<QString> usedUp_;
};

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
    // A page waits to be asked again (its key's per-second quota): the wait is no stall, and no
    // further page is asked meanwhile.
    if (waitingPages_->load() > 0) {
        host_.watchdog(A).skip(host_.now());
        return;
    }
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
    // The task may have changed inside the watchdog: the query is always the current task's.
    if (host_.step(A) <= kStepNewTask) {
        host_.setStep(A, kStepPaging);
        pageIndex_ = 1;
        count_ = kCountUnknown; // a new query learns its own count
        ++queryId_;
        pendingPages_ = 0;
        startPage(1);
    }
    if (host_.step(A) != kStepPaging || count_ == kCountUnknown)
        return;
    // One page holds everything (or the first page failed, or found nothing): the query is
    // done.
    if (count_ <= kPageSize) {
        host_.endTask(A, TaskEnding::finished());
        return;
    }
    requestNextPage();
}

void TencentDriver::requestNextPage()
{
    const int pages = (count_ - 1) / kPageSize + 1;
    if (pageIndex_ < pages && pageIndex_ < kMaxPages) {
        ++pageIndex_;
        startPage(pageIndex_);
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
    return searchUrl(host_.settings().host(Service::Tencent), region, keyword, key, pageIndex);
}

std::shared_ptr<TencentDriver::KeyRing> TencentDriver::keyRing()
{
    const QString text = host_.serviceKey();
    if (!keys_ || keys_->text() != text)
        keys_ = std::make_shared<KeyRing>(text);
    return keys_;
}

// What one page request brought back.
struct TencentDriver::Page {
    QString problem; // the service's own complaint, or empty
    bool quotaUsedUp = false;
    bool dailyQuotaUsedUp = false; // of the key that asked
    bool perSecondQuotaUsedUp = false;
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
        page.dailyQuotaUsedUp = status == 121;
        page.perSecondQuotaUsedUp = status == 120;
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

void TencentDriver::startPage(int pageIndex)
{
    // The places are filed under the task that asked for them.
    const Task &task = host_.task(A);
    // Page 1 asks for the keyword as typed, the later pages with a blank after it.
    const QString region = task.city + task.district;
    const QString keyword = pageIndex == 1 ? task.keyword : task.keyword + u' ';
    const QString host = host_.settings().host(Service::Tencent);
    const bool firstPage = pageIndex == 1;
    const quint64 queryId = queryId_;
    const TaskId taskId = task.id;
    const RequestLimits limits = host_.settings().requestLimits();
    ++pendingPages_;
    host_.fetch(
        taskId,
        [this, keys = keyRing(), waiting = waitingPages_, host, region, keyword, pageIndex,
         firstPage, queryId, taskId,
         limits](const DriverHost::Deliver &deliver, std::stop_token stop) {
            HttpClient http;
            const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
            prepareWebClient(http, limits);
            Page page = fetchPage(
                http, *keys,
                [&](const QString &key) {
                    return searchUrl(host, region, keyword, key, pageIndex);
                },
                firstPage, *waiting, std::chrono::milliseconds(limits.taskLimitMs()), stop);
            if (stop.stop_requested())
                return; // a stopped run: nothing waits for this page any more
            // The page is taken in as a whole, so no tick can end its query half way through.
            deliver([this, queryId, taskId, firstPage, page = std::move(page)] {
                pageArrived(queryId, taskId, firstPage, page);
            });
        },
        [this, queryId] {
            if (queryId == queryId_)
                --pendingPages_;
        });
}

TencentDriver::Page TencentDriver::fetchPage(HttpClient &http, KeyRing &keys,
                                             const PageAddress &address, bool firstPage,
                                             std::atomic<int> &waiting,
                                             std::chrono::milliseconds patience,
                                             std::stop_token stop)
{
    constexpr std::chrono::milliseconds kFirstWait{1000};
    constexpr std::chrono::milliseconds kLongestWait{8000};
    std::optional<QString> key = keys.current();
    Page page;
    if (!key) {
        page.problem = tr("腾讯地图的所有key今天都已用完");
        page.quotaUsedUp = true;
        return page;
    }
    std::chrono::milliseconds wait = kFirstWait;
    std::chrono::milliseconds waited{0};
    while (key && !stop.stop_requested()) {
        page = readTencentPage(httpGetWithRetry(http, address(*key), 2), firstPage);
        if (page.perSecondQuotaUsedUp && waited + wait <= patience) {
            // Asked too often: the same page again, after a wait that grows while refused.
            ++waiting;
            waitUnlessStopped(wait, stop);
            --waiting;
            waited += wait;
            wait = std::min(wait * 2, kLongestWait);
            continue;
        }
        if (!page.dailyQuotaUsedUp)
            break;
        // The key's day is over: the next key asks for the same page; once every key is used
        // up, the service's answer tells it.
        keys.setAside(*key);
        key = keys.current();
    }
    return page;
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
