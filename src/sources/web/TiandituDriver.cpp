// The Tianditu POI source.
#include "sources/web/TiandituDriver.h"

#include "collection/DriverHost.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "common/UrlEncoding.h"
#include "sources/web/WebClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace torvane {

namespace {

constexpr LaneId A = LaneId::A;

} // namespace

TiandituDriver::TiandituDriver(DriverHost &host, QObject *parent) : QObject(parent), host_(host) {}

TiandituDriver::~TiandituDriver() = default;

void TiandituDriver::runStarted()
{
    ++run_;
    pending_ = false;
    startQuery();
}

void TiandituDriver::startQuery()
{
    pageIndex_ = 0;
    ++queryId_;
    queryFailed_ = false;
    lastAccepted_ = 0;
    quietTurns_ = 0;
}

void TiandituDriver::tickLaneA()
{
    host_.log(QStringLiteral("Tianditu: page %1 of the query").arg(pageIndex_));
    // A page still on its way: this tick neither counts for the watchdog nor asks again.
    if (pending_ && pendingRun_ == run_) {
        host_.watchdog(A).skip(host_.now());
        return;
    }
    // The service failed the query (its problem is reported): the next pages would fare no
    // better.
    if (queryFailed_) {
        host_.endTask(A, TaskEnding::finished());
        return;
    }
    if (!host_.turnDue(A) || quietQueryEnded())
        return;
    host_.requestSent(A, host_.now());
    requestPage(buildQueryUrl(pageIndex_));
    ++pageIndex_;
}

bool TiandituDriver::quietQueryEnded()
{
    const qint64 accepted = host_.recordsAccepted(host_.task(A).id);
    quietTurns_ = accepted != lastAccepted_ ? 0 : quietTurns_ + 1;
    lastAccepted_ = accepted;
    if (quietTurns_ < kQuietTurnsThatEndAQuery)
        return false;
    // No new record for a while is how a query of this service ends: not the watchdog's end of
    // a task, as the report would otherwise say of every task.
    host_.endTask(A, TaskEnding::finished());
    return true;
}

QString TiandituDriver::buildQueryUrl(int pageIndex) const
{
    const Task &task = host_.task(A);
    const QString searchText = task.city + u' ' + task.district + u' ' + task.keyword + u' ';
    return host_.settings().host(Service::Tianditu) +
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

// What one page request brought back.
struct TiandituDriver::Page {
    QString problem; // what went wrong, or empty
    QList<Record> places;
    qsizetype count = -1; // the places of the answer; -1 when it had no list
};

namespace {

TiandituDriver::Page readTiandituPage(const HttpText &reply)
{
    TiandituDriver::Page page;
    if (!reply.ok) {
        page.problem = QCoreApplication::translate("torvane::TiandituDriver", "天地图：%1")
                           .arg(requestFailureText(reply));
        return page;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonObject answer = document.object();
    const QJsonValue pois = answer.value(QStringLiteral("pois"));
    if (!document.isObject() || (answer.contains(QStringLiteral("pois")) && !pois.isArray())) {
        page.problem =
            QCoreApplication::translate("torvane::TiandituDriver", "天地图：无法识别的回答");
        return page;
    }
    if (!pois.isArray()) {
        // No list: the service's own message, when it gives one; else nothing was found.
        const QString message = answer.value(QStringLiteral("msg"))
                                    .toString(answer.value(QStringLiteral("message")).toString());
        if (!message.isEmpty())
            page.problem =
                QCoreApplication::translate("torvane::TiandituDriver", "天地图：%1").arg(message);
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
    pendingRun_ = run_;
    const quint64 run = run_;
    const quint64 queryId = queryId_;
    const TaskId task = host_.task(A).id;
    const RequestLimits limits = host_.settings().requestLimits();
    host_.fetch(
        task,
        [this, url, queryId, task, limits](const DriverHost::Deliver &deliver,
                                           std::stop_token stop) {
            HttpClient http;
            const std::stop_callback abortOnStop(stop, [&http] { http.abort(); });
            prepareWebClient(http, limits);
            const HttpText reply = httpGetWithRetry(http, url, 2);
            if (stop.stop_requested())
                return; // a stopped run: nothing waits for this page any more
            deliver([this, queryId, task, page = readTiandituPage(reply)] {
                pageArrived(queryId, task, page);
            });
        },
        // Its fetch ended, whether it handed anything over or not.
        [this, run] {
            if (pendingRun_ == run)
                pending_ = false;
        });
}

void TiandituDriver::pageArrived(quint64 queryId, TaskId task, const Page &page)
{
    if (!page.problem.isEmpty()) {
        host_.problemMet(task, page.problem);
        if (queryId == queryId_)
            queryFailed_ = true;
    } else if (page.count > 0) {
        // A page that lists places; the empty ones that end a query are none.
        host_.pageSeen(task);
        host_.totalReported(task, page.count);
    }
    if (page.count > 0)
        host_.log(QStringLiteral("Tianditu: %1 places on the page").arg(page.count));
    for (const Record &record : page.places)
        host_.offerRecord(task, record);
}

} // namespace torvane
