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
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

// The run's keys in their order. A key whose daily quota is used up rests, and the next one
// asks; a key that asks too often waits longer between its requests. The page fetches share the
// ring from their threads.
class TencentDriver::KeyRing {
public:
    KeyRing(QString keyText, const QStringList &resting, std::chrono::milliseconds gap)
        : text_(std::move(keyText)), keys_(tencentKeysOf(text_)), baseGap_(gap)
    {
        for (const QString &key : keys_)
            state_.insert(key, {resting.contains(key), gap, {}});
    }
    const QString &text() const { return text_; }
    // The first key that does not rest; none when every key does.
    std::optional<QString> current() const
    {
        std::lock_guard lock(mutex_);
        for (const QString &key : keys_) {
            if (!state_.value(key).resting)
                return key;
        }
        return std::nullopt;
    }
    void setAside(const QString &key)
    {
        std::lock_guard lock(mutex_);
        state_[key].resting = true;
    }
    // Waits until the key may ask again: its gap after its last request (or less, when the
    // stop is requested meanwhile).
    void awaitTurn(const QString &key, std::stop_token stop)
    {
        const auto now = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point turn;
        {
            std::lock_guard lock(mutex_);
            KeyState &state = state_[key];
            turn = std::max(now, state.nextTurn);
            state.nextTurn = turn + state.gap;
        }
        if (turn > now)
            waitUnlessStopped(std::chrono::ceil<std::chrono::milliseconds>(turn - now), stop);
    }
    // The key asked too often: its gap grows by one base gap, up to four.
    void slowDown(const QString &key)
    {
        std::lock_guard lock(mutex_);
        KeyState &state = state_[key];
        state.gap = std::min(state.gap + baseGap_, baseGap_ * 4);
    }

private:
    struct KeyState {
        bool resting = false;
        std::chrono::milliseconds gap{0};
        std::chrono::steady_clock::time_point nextTurn;
    };
    const QString text_;
    const QStringList keys_;
    const std::chrono::milliseconds baseGap_;
    mutable std::mutex mutex_;
    QHash<QString, KeyState> state_;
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
    startNewQuery();
    if (host_.step(A) != kStepPaging || count_ == kCountUnknown)
        return;
    // One page holds everything (or the first page failed, or found nothing): the query is
    // done.
    if (count_ <= kPageSize) {
        endQuery();
        return;
    }
    requestNextPage();
}

void TencentDriver::startNewQuery()
{
    // The query's first page is a request: it waits for the lane's turn.
    if (host_.step(A) > kStepNewTask || host_.task(A).isEmpty() || !host_.takeTurn(A))
        return;
    host_.setStep(A, kStepPaging);
    pageIndex_ = 1;
    count_ = kCountUnknown; // a new query learns its own count
    ++queryId_;
    pendingPages_ = 0;
    startPage(1);
}

void TencentDriver::endQuery()
{
    host_.endTask(A, TaskEnding::finished());
    // The next task's first page goes in this tick: this one asked for nothing, the one before
    // a tick ago.
    startNewQuery();
}

void TencentDriver::requestNextPage()
{
    const int pages = (count_ - 1) / kPageSize + 1;
    if (pageIndex_ < pages && pageIndex_ < kMaxPages) {
        if (!host_.takeTurn(A))
            return;
        ++pageIndex_;
        startPage(pageIndex_);
        return;
    }
    // Every page is asked for; the query ends once the last of them is in (the watchdog still
    // moves on from a page that never answers).
    if (pendingPages_ > 0)
        return;
    endQuery();
}

std::shared_ptr<TencentDriver::KeyRing> TencentDriver::keyRing()
{
    const QString text = host_.serviceKey();
    if (!keys_ || keys_->text() != text)
        keys_ = std::make_shared<KeyRing>(text, host_.restingKeys(tencentKeysOf(text)),
                                          host_.requestGap());
    return keys_;
}

// What one page request brought back.
struct TencentDriver::Page {
    QString problem;               // the service's own complaint, or empty
    bool dailyQuotaUsedUp = false; // of the key that asked last
    bool perSecondQuotaUsedUp = false;
    // Every key of the run rests: the page was not answered, and nothing was asked of the
    // service since the last key was set aside.
    bool allKeysRest = false;
    QString answeredBy;         // the key of the answer that lists places
    QStringList usedUpKeys;     // the keys set aside while the page was asked for
    bool askedTooOften = false; // a request of the page met the key's per-second quota
    int count = 0;              // the query's total, read from its first page only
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
    std::chrono::milliseconds wait = kFirstWait;
    std::chrono::milliseconds waited{0};
    QStringList usedUp;
    bool askedTooOften = false;
    Page page;
    for (std::optional<QString> key = keys.current(); !stop.stop_requested();) {
        if (!key) {
            page = Page();
            page.allKeysRest = true;
            break;
        }
        keys.awaitTurn(*key, stop);
        if (stop.stop_requested())
            break;
        page = readTencentPage(httpGetWithRetry(http, address(*key), 2), firstPage);
        if (page.problem.isEmpty())
            page.answeredBy = *key;
        if (page.perSecondQuotaUsedUp) {
            askedTooOften = true;
            keys.slowDown(*key);
            if (waited + wait <= patience) {
                // The same page again, after a wait that grows while it is refused.
                ++waiting;
                waitUnlessStopped(wait, stop);
                --waiting;
                waited += wait;
                wait = std::min(wait * 2, kLongestWait);
                continue;
            }
        }
        if (!page.dailyQuotaUsedUp)
            break;
        // The key's day is over: the next key asks for the same page.
        keys.setAside(*key);
        usedUp.append(*key);
        key = keys.current();
    }
    page.usedUpKeys = usedUp;
    page.askedTooOften = askedTooOften;
    return page;
}

void TencentDriver::pageArrived(quint64 queryId, TaskId task, bool firstPage, const Page &page)
{
    for (const QString &key : page.usedUpKeys)
        host_.keyUsedUp(key);
    if (page.allKeysRest) {
        // No service error: the task is done again once a key may ask.
        if (queryId == queryId_ && host_.task(A).id == task) {
            ++queryId_; // the query's other pages pause nothing more
            host_.pauseForRestingKeys();
        }
        return;
    }
    if (!page.usedUpKeys.isEmpty())
        host_.quotaMet(task, DriverHost::KeyQuota::Daily);
    if (page.askedTooOften)
        host_.quotaMet(task, DriverHost::KeyQuota::PerSecond);
    if (!page.answeredBy.isEmpty())
        host_.keyAnswered(task, page.answeredBy);
    if (!page.problem.isEmpty() && queryId != unansweredQuery_)
        host_.problemMet(task, page.problem);
    // A first page that failed counts nothing: its query ends at the next tick.
    if (queryId == queryId_ && firstPage)
        count_ = std::max(page.count, 0);
    // A used-up day never stands here (the next key asks, or the run pauses): a key refused for
    // asking too often for longer than a task waits does.
    if (page.perSecondQuotaUsedUp)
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
