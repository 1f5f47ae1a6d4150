// The Tianditu POI source.
#include "sources/web/TiandituSource.h"

#include "collection/RecordIntake.h"
#include "collection/RunController.h"
#include "collection/RunState.h"
#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "common/UrlEncoding.h"
#include "sources/web/TencentSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace torvane {

// Builds the escaped copy one UTF-16 unit at a time and adds no surrounding quotes: buildQueryUrl
// supplies those. Chinese text passes through unchanged.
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

TOBJTian::TOBJTian(SourceContext context, QObject *parent)
    : QObject(parent), context_(std::move(context))
{
    // A stopped worker may hand nothing over, so the flag is cleared here rather than left to its
    // page.
    connect(context_.controller, &RunController::runningChanged, this, [this](bool running) {
        if (!running) {
            workers_.stopAll();
            pending_ = false;
        }
    });
}

TOBJTian::~TOBJTian() = default;

// One tick of the source: at most one page is on its way in a run, and the next is asked for only
// after the stall check lets the query go on.
void TOBJTian::processDitu()
{
    RunState &s = *context_.state;
    context_.controller->log(QString::number(s.currentSource) + QStringLiteral("tianPageIndex:") +
                             QString::number(s.tianPageIndex));
    workers_.reap();
    // Without this the flag would stay set and each later tick of the run would return early.
    if (pending_ && workers_.running() == 0)
        pending_ = false; // its worker ended without handing anything over
    // A page still on its way: this tick neither counts for the watchdog nor asks again.
    if (pending_ && pendingRun_ == context_.controller->runId())
        return;
    // True means the query has just been completed, so this tick must not ask for another of its
    // pages.
    if (MyDetectDead(kDeadLimit))
        return;
    // The index moves on as soon as the page is asked for, so a page that fails is not asked for
    // again by the next tick.
    bd_processData(buildQueryUrl(s.tianPageIndex));
    ++s.tianPageIndex;
}

// Compares the intake's success count with the text kept from the previous check. A changed count
// resets the counter. With dcLimit 3, the fourth unchanged check in a row ends the query.
bool TOBJTian::MyDetectDead(int dcLimit)
{
    RunState &s = *context_.state;
    const QString caption = QString::number(context_.intake->successCount());
    if (caption == s.lastCountText)
        ++s.stepDeadDetect;
    else
        s.stepDeadDetect = 0;
    bool dead = false;
    if (s.stepDeadDetect > dcLimit) {
        context_.controller->log(QStringLiteral("find it dead step=") + QString::number(s.stepA));
        // Reset before the query is completed, so the next one does not inherit the old count of
        // idle checks.
        s.stepDeadDetect = 0;
        s.lastCountText = caption;
        context_.controller->commonCompletedQuery();
        dead = true;
    }
    s.lastCountText = caption;
    return dead;
}

QString TOBJTian::buildQueryUrl(int pageIndex) const
{
    const RunState &s = *context_.state;
    const QString searchText =
        s.currentCity + u' ' + s.currentArea + u' ' + s.currentKeyword + u' ';
    // The search text is escaped for JSON first, then for the address. In the other order a quote
    // in the keyword would already be percent-encoded when the JSON step looked for it, and would
    // end the keyWord string once decoded. Page 0 starts at place 0, page 1 at kPageSize.
    return context_.settings->host(Service::Tianditu) +
           encodeAddress(QStringLiteral(
               "/data/qpoi?postStr={\"yingjiType\":0,\"sourceType\":0,\"keyWord\":\"")) +
           encodeQueryComponent(jsonStringContent(searchText)) +
           encodeQueryText(QStringLiteral("\",\"level\":10,\"mapBound\":\"110.87265,21.82071,"
                                          "114.38828,22.27131\",\"queryType\":1,\"start\":") +
                           QString::number(pageIndex * kPageSize) +
                           QStringLiteral(",\"count\":300,\"queryTerminal\":10000}&type=query"));
}

// "110.87  21.82" gives x "110.87" and y "21.82", kept as text. On false, x and y are left
// untouched, so a record keeps its empty coordinates.
bool TOBJTian::splitLonLat(const QString &lonlat, QString &x, QString &y)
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

void TOBJTian::bd_processData(const QString &purl)
{
    pending_ = true;
    const quint64 runId = context_.controller->runId();
    pendingRun_ = runId;
    // Copied before the worker starts: the task in the run state can change while the page is on
    // its way, and its places belong to the task that asked.
    const QString city = context_.state->currentCity;
    const QString industry = context_.state->currentKeyword + u' ';
    SourceContext context = context_;
    workers_.start([this, purl, runId, city, industry, context](HttpClient &http) {
        prepareWebClient(http);
        const QString body = httpGetWithRetry(http, purl, 2);
        QList<Record> places;
        QString problem;
        const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
        const QJsonObject answer = document.object();
        const QJsonValue pois = answer.value(QStringLiteral("pois"));
        if (body.isEmpty()) {
            problem = QStringLiteral("天地图：请求失败");
        } else if (document.isObject() && !answer.contains(QStringLiteral("pois"))) {
            // Falls back to "message" when "msg" is absent or not a string. With neither, the
            // answer counts as nothing found and no problem is reported.
            const QString message =
                answer.value(QStringLiteral("msg"))
                    .toString(answer.value(QStringLiteral("message")).toString());
            if (!message.isEmpty())
                problem = QStringLiteral("天地图：") + message;
        }
        // A missing or non-array "pois" converts to an empty array, so the loop is simply skipped.
        for (const QJsonValue &item : pois.toArray()) {
            if (item.isNull() || !item.isObject())
                continue;
            const QJsonObject place = item.toObject();
            Record record;
            record.title = place.value(QStringLiteral("name")).toString();
            record.pMobile = place.value(QStringLiteral("phone")).toString();
            record.address = place.value(QStringLiteral("address")).toString();
            record.zone = city;
            record.industry = industry;
            if (place.contains(QStringLiteral("lonlat")))
                splitLonLat(place.value(QStringLiteral("lonlat")).toString(), record.X, record.Y);
            places.append(record);
        }
        const qsizetype count = pois.isArray() ? pois.toArray().size() : -1;
        // The flag, the controller and the intake are touched only here, on the main thread; the
        // worker itself uses its captured copies.
        workers_.onMainThread([this, runId, context, places, problem, count] {
            // A late page of run 4 must not clear the flag once run 5 has set pendingRun_ to 5 for
            // its own request.
            if (pendingRun_ == runId)
                pending_ = false;
            // Checked after the flag is cleared, so a page that is dropped here still frees the
            // next request.
            if (!context.controller->isRunning() || context.controller->runId() != runId)
                return;
            if (!problem.isEmpty())
                context.controller->reportSourceProblem(problem);
            if (count > 0)
                context.controller->log(QStringLiteral("pois count ") + QString::number(count));
            for (const Record &record : places)
                context.intake->addRowFromRun(runId, record);
        });
    });
}

} // namespace torvane
