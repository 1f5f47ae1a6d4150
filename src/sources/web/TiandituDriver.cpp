// The Tianditu POI source.
#include "sources/web/TiandituDriver.h"

#include "collection/RecordIntake.h"
#include "collection/RunController.h"
#include "collection/RunInput.h"
#include "collection/SourceProfile.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "common/UrlEncoding.h"
#include "sources/web/WebClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace torvane {

QString jsonStringContent(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out;
}

TiandituDriver::TiandituDriver(const DriverContext &context, QObject *parent)
    : QObject(parent), context_(context)
{
    connect(&context_.controller, &RunController::runningChanged, this, [this](bool running) {
        if (!running) {
            fetches_.stopAll();
            pending_ = false;
        }
    });
}

TiandituDriver::~TiandituDriver() = default;

void TiandituDriver::startQuery()
{
    pageIndex_ = 0;
    ++queryId_;
    queryFailed_ = false;
}

void TiandituDriver::tickLaneA()
{
    RunController &controller = context_.controller;
    controller.log(QString::number(controller.input().source->number) +
                   QStringLiteral("tianPageIndex:") + QString::number(pageIndex_));
    if (pending_ && fetches_.running() == 0)
        pending_ = false; // its fetch ended without handing anything over
    // A page still on its way: this tick neither counts for the watchdog nor asks again.
    if (pending_ && pendingRun_ == controller.runId())
        return;
    // The service failed the query (its problem is reported): the next pages would fare no
    // better.
    if (queryFailed_) {
        controller.advanceToNextTask();
        return;
    }
    if (checkStall(kDeadLimit))
        return;
    requestPage(buildQueryUrl(pageIndex_));
    ++pageIndex_;
}

bool TiandituDriver::checkStall(int limit)
{
    RunController &controller = context_.controller;
    LaneProgress &lane = controller.laneA();
    const QString countText = QString::number(context_.intake.successCount());
    if (countText == lastCountText_)
        ++lane.deadCount;
    else
        lane.deadCount = 0;
    bool dead = false;
    if (lane.deadCount > limit) {
        controller.log(QStringLiteral("find it dead step=") + QString::number(lane.step));
        lane.deadCount = 0;
        lastCountText_ = countText;
        // No new record for a while is how a query of this service ends: not the watchdog's
        // end of a task, as the report would otherwise say of every task.
        controller.advanceToNextTask();
        dead = true;
    }
    lastCountText_ = countText;
    return dead;
}

QString TiandituDriver::buildQueryUrl(int pageIndex) const
{
    const Task &task = context_.controller.laneA().task;
    const QString searchText = task.city + u' ' + task.area + u' ' + task.keyword + u' ';
    return context_.settings.host(Service::Tianditu) +
           encodeAddress(QStringLiteral(
               "/data/qpoi?postStr={\"yingjiType\":0,\"sourceType\":0,\"keyWord\":\"")) +
           encodeQueryComponent(jsonStringContent(searchText)) +
           encodeQueryText(QStringLiteral("\",\"level\":10,\"mapBound\":\"110.87265,21.82071,"
                                          "114.38828,22.27131\",\"queryType\":1,\"start\":") +
                           QString::number(pageIndex * kPageSize) +
                           QStringLiteral(",\"count\":300,\"queryTerminal\":10000}&type=query"));
}

bool TiandituDriver::splitLonLat(const QString &lonlat, QString &x, QString &y)
{
    QString text = lonlat;
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    const QStringList parts = splitByDelimiter(text, QStringLiteral(" "));
    if (parts.size() != 2)
        return false;
    x = parts[0];
    y = parts[1];
    return true;
}

namespace {

// What one page request brought back.
struct TiandituPage {
    QString problem; // what went wrong, or empty
    QList<Record> places;
    qsizetype count = -1; // the places of the answer; -1 when it had no list
};

TiandituPage readTiandituPage(const HttpText &reply, const QString &city, const QString &keyword)
{
    TiandituPage page;
    if (!reply.ok) {
        page.problem = QStringLiteral("天地图：") + requestFailureText(reply);
        return page;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonObject answer = document.object();
    const QJsonValue pois = answer.value(QStringLiteral("pois"));
    if (!document.isObject() || (answer.contains(QStringLiteral("pois")) && !pois.isArray())) {
        page.problem = QStringLiteral("天地图：无法识别的回答");
        return page;
    }
    if (!pois.isArray()) {
        // No list: the service's own message, when it gives one; else nothing was found.
        const QString message = answer.value(QStringLiteral("msg"))
                                    .toString(answer.value(QStringLiteral("message")).toString());
        if (!message.isEmpty())
            page.problem = QStringLiteral("天地图：") + message;
        return page;
    }
    const QJsonArray list = pois.toArray();
    page.count = list.size();
    for (const QJsonValue &item : list) {
        if (item.isNull() || !item.isObject())
            continue;
        const QJsonObject place = item.toObject();
        Record record;
        record.title = place.value(QStringLiteral("name")).toString();
        record.phone = place.value(QStringLiteral("phone")).toString();
        record.address = place.value(QStringLiteral("address")).toString();
        record.city = city;
        record.keyword = keyword;
        if (place.contains(QStringLiteral("lonlat")))
            TiandituDriver::splitLonLat(place.value(QStringLiteral("lonlat")).toString(), record.x,
                                        record.y);
        page.places.append(record);
    }
    return page;
}

} // namespace

void TiandituDriver::requestPage(const QString &url)
{
    pending_ = true;
    const quint64 runId = context_.controller.runId();
    pendingRun_ = runId;
    const quint64 queryId = queryId_;
    const QString city = context_.controller.laneA().task.city;
    const QString keyword = context_.controller.laneA().task.keyword + u' ';
    const RequestLimits limits = context_.settings.requestLimits();
    const Task from = context_.controller.laneA().task;
    const int held = context_.controller.report().hold(from);
    fetches_.start([this, url, runId, queryId, city, keyword, limits, from,
                    held](BackgroundTask &task, std::stop_token stop) {
        HttpClient http;
        const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
        prepareWebClient(http, limits);
        const HttpText reply = httpGetWithRetry(http, url, 2);
        if (stop.stop_requested())
            return; // a stopped run: nothing waits for this page any more
        const TiandituPage page = readTiandituPage(reply, city, keyword);
        task.post([this, runId, queryId, page, from, held] {
            RunController &controller = context_.controller;
            if (pendingRun_ == runId)
                pending_ = false;
            if (!controller.isRunning() || controller.runId() != runId)
                return;
            if (!page.problem.isEmpty()) {
                controller.reportSourceProblem(page.problem, from);
                if (queryId == queryId_)
                    queryFailed_ = true;
            } else {
                controller.report().pageSeen(from);
                if (page.count > 0)
                    controller.report().totalReported(from, page.count);
            }
            if (page.count > 0)
                controller.log(QStringLiteral("pois count ") + QString::number(page.count));
            for (const Record &record : page.places)
                context_.intake.offerFromRun(runId, record, from);
            controller.report().release(held);
        });
    });
}

} // namespace torvane
