// The Tencent place-search source.
#include "sources/web/TencentDriver.h"

#include "collection/RecordIntake.h"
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
    const Task &task = context_.controller.laneA().task;
    tick(task.city, task.keyword, context_.controller.tencentKey());
}

void TencentDriver::tick(const QString &city, const QString &keyword, const QString &key)
{
    LaneProgress &lane = context_.controller.laneA();
    context_.controller.checkStall(kDeadLimit);
    if (lane.step <= kStepNewTask) {
        // The task may have changed inside the watchdog: take the current one.
        const bool changed = lane.task.city != city || lane.task.keyword != keyword;
        const QString region = changed ? lane.task.city : city;
        const QString word = changed ? lane.task.keyword : keyword;
        lane.step = kStepPaging;
        pageIndex_ = 1;
        total_ = 0; // a new query learns its own count
        ++queryId_;
        pendingPages_ = 0;
        startPage(buildSearchUrl(region, word, key, 1), true);
    }
    if (lane.step == kStepPaging) {
        if (total_ >= 1 && total_ <= kPageSize) {
            total_ = -1;
            context_.controller.advanceToNextTask();
        } else if (total_ > kPageSize) {
            requestNextPage(lane.task.city, lane.task.keyword, key);
        }
    }
}

void TencentDriver::requestNextPage(const QString &city, const QString &keyword, const QString &key)
{
    const int pages = (total_ - 1) / kPageSize + 1;
    if (pageIndex_ < pages && pageIndex_ < kMaxPages) {
        ++pageIndex_;
        startPage(buildSearchUrl(city + context_.controller.laneA().task.area, keyword + u' ', key,
                                 pageIndex_),
                  false);
        return;
    }
    // Every page is asked for; the query ends once the last of them is in (the watchdog still
    // moves on from a page that never answers).
    if (pendingPages_ > 0)
        return;
    total_ = -1;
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
    int count = 0;   // the query's total, read from its first page only
    QList<Record> places;
};

TencentPage readTencentPage(const QString &body, bool firstPage, const QString &city,
                            const QString &keyword)
{
    TencentPage page;
    if (!body.contains(QStringLiteral("query ok"))) {
        // The service's own message, such as a wrong or exhausted key.
        const QJsonObject answer = QJsonDocument::fromJson(body.toUtf8()).object();
        page.problem = body.isEmpty()
                           ? QStringLiteral("腾讯地图：请求失败")
                           : QStringLiteral("腾讯地图：") +
                                 (answer.contains(QStringLiteral("message"))
                                      ? answer.value(QStringLiteral("message")).toString() +
                                            QStringLiteral("（状态 %1）")
                                                .arg(answer.value(QStringLiteral("status")).toInt())
                                      : QStringLiteral("无法识别的回答"));
        return page;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isObject())
        return page;
    const QJsonObject answer = document.object();
    if (!answer.contains(QStringLiteral("data")))
        return page;
    if (firstPage && answer.contains(QStringLiteral("count")))
        page.count = answer.value(QStringLiteral("count")).toInt();
    for (const QJsonValue &item : answer.value(QStringLiteral("data")).toArray()) {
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

void TencentDriver::startPage(const QString &url, bool firstPage)
{
    // The places are filed under the task that asked for them, and only while its run lasts.
    const quint64 runId = context_.controller.runId();
    const quint64 queryId = queryId_;
    const QString city = context_.controller.laneA().task.city;
    const QString keyword = context_.controller.laneA().task.keyword + u' ';
    ++pendingPages_;
    fetches_.start([this, url, firstPage, runId, queryId, city, keyword](BackgroundTask &task,
                                                                         std::stop_token stop) {
        HttpClient http;
        const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
        prepareWebClient(http);
        const QString body = httpGetWithRetry(http, url, 2);
        if (stop.stop_requested())
            return; // a stopped run: nothing waits for this page any more
        const TencentPage page = readTencentPage(body, firstPage, city, keyword);
        // The page is taken in as a whole, so no tick can end its query half way through it.
        task.post([this, queryId, runId, page] {
            if (queryId == queryId_)
                --pendingPages_;
            RunController &controller = context_.controller;
            if (!controller.isRunning() || controller.runId() != runId)
                return;
            if (!page.problem.isEmpty()) {
                controller.reportSourceProblem(page.problem);
                return;
            }
            if (page.count > 0 && queryId == queryId_ && total_ <= 0)
                total_ = page.count;
            for (const Record &record : page.places)
                context_.intake.offerFromRun(runId, record);
        });
    });
}

} // namespace torvane
