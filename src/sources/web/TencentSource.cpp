// The Tencent place-search source.
#include "sources/web/TencentSource.h"

#include "collection/RecordIntake.h"
#include "collection/RunController.h"
#include "collection/RunState.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "common/UrlEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace torvane {

void prepareWebClient(HttpClient &http)
{
    http.setReadTimeoutMs(10000);
    http.setFollowRedirects(false);
    setClassicRequestHeaders(http);
}

TOBJTengxunAPI::TOBJTengxunAPI(SourceContext context, QObject *parent)
    : QObject(parent), context_(std::move(context))
{
    // A stopped run's transfers are not waited for.
    connect(context_.controller, &RunController::runningChanged, this, [this](bool running) {
        if (!running)
            workers_.stopAll();
    });
}

TOBJTengxunAPI::~TOBJTengxunAPI() = default;

void TOBJTengxunAPI::tickLaneA()
{
    const RunState &s = *context_.state;
    processDituTengxun(s.currentCity, s.currentKeyword,
                       context_.tencentKey ? context_.tencentKey() : QString());
}

void TOBJTengxunAPI::processDituTengxun(const QString &city, const QString &keyword,
                                        const QString &key)
{
    RunState &s = *context_.state;
    workers_.reap();
    context_.controller->commonDetectDead(kDeadLimit);
    if (s.stepA <= 1) {
        // The task may have changed inside the watchdog: take the current one.
        const bool changed = s.currentCity != city || s.currentKeyword != keyword;
        const QString region = changed ? s.currentCity : city;
        const QString word = changed ? s.currentKeyword : keyword;
        s.stepA = 2;
        pageIndex_ = 1;
        s.tengxunTotal = 0; // a new query learns its own count
        ++queryId_;
        pendingPages_ = 0;
        startPage(buildSearchUrl(region, word, key, 1), true);
    }
    if (s.stepA == 2) {
        if (s.tengxunTotal >= 1 && s.tengxunTotal <= kPageSize) {
            s.tengxunTotal = -1;
            context_.controller->commonCompletedQuery();
        } else if (s.tengxunTotal > kPageSize) {
            trigerThread(s.currentCity, s.currentKeyword, key);
        }
    }
}

void TOBJTengxunAPI::trigerThread(const QString &city, const QString &keyword, const QString &key)
{
    RunState &s = *context_.state;
    const int pages = (s.tengxunTotal - 1) / kPageSize + 1;
    if (pageIndex_ < pages && pageIndex_ < kMaxPages) {
        ++pageIndex_;
        startPage(buildSearchUrl(city + s.currentArea, keyword + u' ', key, pageIndex_), false);
        return;
    }
    // Every page is asked for; the query ends once the last of them is in (the watchdog still
    // moves on from a page that never answers).
    if (pendingPages_ > 0)
        return;
    s.tengxunTotal = -1;
    context_.controller->commonCompletedQuery();
}

QString TOBJTengxunAPI::buildSearchUrl(const QString &region, const QString &keyword,
                                       const QString &key, int pageIndex) const
{
    return context_.settings->host(Service::Tencent) +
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
                            const QString &industry)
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
        record.pMobile = place.value(QStringLiteral("tel")).toString();
        record.address = place.value(QStringLiteral("address")).toString();
        record.zone = city;
        record.industry = industry;
        if (place.contains(QStringLiteral("location"))) {
            const QJsonObject location = place.value(QStringLiteral("location")).toObject();
            record.X = QString::number(location.value(QStringLiteral("lat")).toDouble(), 'g', 15);
            record.Y = QString::number(location.value(QStringLiteral("lng")).toDouble(), 'g', 15);
        }
        page.places.append(record);
    }
    return page;
}

} // namespace

void TOBJTengxunAPI::startPage(const QString &url, bool firstPage)
{
    // The places are filed under the task that asked for them, and only while its run lasts.
    const quint64 runId = context_.controller->runId();
    const quint64 queryId = queryId_;
    const QString city = context_.state->currentCity;
    const QString industry = context_.state->currentKeyword + u' ';
    SourceContext context = context_;
    ++pendingPages_;
    workers_.start(
        [this, url, firstPage, runId, queryId, city, industry, context](HttpClient &http) {
            prepareWebClient(http);
            const QString body = httpGetWithRetry(http, url, 2);
            if (http.isAborted())
                return; // a stopped run: nothing waits for this page any more
            const TencentPage page = readTencentPage(body, firstPage, city, industry);
            // The page is taken in as a whole, so no tick can end its query half way through it.
            workers_.onMainThread([this, context, queryId, runId, page] {
                if (queryId == queryId_)
                    --pendingPages_;
                if (!context.controller->isRunning() || context.controller->runId() != runId)
                    return;
                if (!page.problem.isEmpty()) {
                    context.controller->reportSourceProblem(page.problem);
                    return;
                }
                if (page.count > 0 && queryId == queryId_ && context.state->tengxunTotal <= 0)
                    context.state->tengxunTotal = page.count;
                for (const Record &record : page.places)
                    context.intake->addRowFromRun(runId, record);
            });
        });
}

} // namespace torvane
