// Local stand-ins for the map services.
#include "support/FakeMapServices.h"

#include "support/BrokenAnswers.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <chrono>
#include <thread>

namespace torvane::test {

namespace {

// Gives the same number for the same search and place, so a test can work out beforehand what a
// handler will answer. The explicit seed keeps Qt's per-process hash seed out of it. The
// multiplier is odd, so within one search no two values of i share a result; i = 0 leaves the
// plain hash.
quint32 mix(const QString &region, const QString &keyword, int i)
{
    // The bar keeps the two parts apart: without it, region "ab" with keyword "c" would hash like
    // region "a" with keyword "bc".
    return quint32(qHash(region + u'|' + keyword, 0x5eed) ^ (quint32(i) * 2654435761u));
}

// The AMap JavaScript API as far as the AMap source uses it: services and plugins that are
// ready at once, and searches that ask this server. "%1" stands for the server's address.
const char *const kAmapApi = R"JS((function () {
var base = "%1";
function get(path, params, done) {
  var query = [];
  for (var k in params) query.push(encodeURIComponent(k) + '=' + encodeURIComponent(params[k]));
  var x = new XMLHttpRequest();
  x.open('GET', base + path + '?' + query.join('&'));
  x.onload = function () {
    var r;
    try { r = JSON.parse(x.responseText); } catch (e) { r = {info: 'SERVICE_NOT_AVAILABLE'}; }
    // A search refused for a verification is never answered: the page asks instead.
    if (r.verify) askWhoIsThere(base + '/pages/verify');
    else done(r.status || 'error', r);
  };
  x.onerror = function () { done('error', {info: 'NETWORK_ERROR'}); };
  x.send();
}
function PlaceSearch(opts) { this.opts = opts || {}; }
PlaceSearch.prototype.search = function (keyword, cb) {
  var o = this.opts;
  get('/amap/place', {keywords: keyword, city: o.city || '', page: o.pageIndex || 1,
                      size: o.pageSize || 10}, cb);
};
PlaceSearch.prototype.searchNearBy = function (keyword, center, radius, cb) {
  var o = this.opts;
  get('/amap/nearby', {keywords: keyword, lng: center.lng, lat: center.lat, radius: radius,
                       page: o.pageIndex || 1, size: o.pageSize || 10}, cb);
};
function DistrictSearch(opts) { this.opts = opts || {}; }
DistrictSearch.prototype.search = function (keyword, cb) {
  get('/amap/district', {keywords: keyword, level: this.opts.level || '',
                         subdistrict: this.opts.subdistrict || ''}, cb);
};
%2
window.AMap = {
  LngLat: function (lng, lat) { this.lng = lng; this.lat = lat; },
  service: function (names, cb) { setTimeout(cb, 0); },
  plugin: function (names, cb) { setTimeout(cb, 0); },
  PlaceSearch: PlaceSearch,
  DistrictSearch: DistrictSearch
};
})();
)JS";

// Turns a centre into the text under which centres_ holds it. The district handler stores with it
// and the nearby handler looks up with it, so a coordinate that has been through JSON, the page
// and a query string still matches. 104.37 and 32.5 become "104.3700,32.5000".
QString centreKey(double lng, double lat)
{
    return QString::number(lng, 'f', 4) + u',' + QString::number(lat, 'f', 4);
}

void answerJson(httplib::Response &res, const QJsonObject &answer)
{
    // A page from another origin runs the script. Without this header the browser would withhold
    // the answer from it, and the search would end as NETWORK_ERROR.
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json; charset=utf-8");
}

} // namespace

// Configures both servers and registers the handlers. They capture this, so the servers have to
// stop before the members go away, which the destructor sees to.
FakeMapServices::FakeMapServices()
{
    for (httplib::Server *server : {&server_.routes(), &sogouServer_.routes()}) {
        // A browser keeps its few connections open: a new one costs it a quarter of a second.
        server->set_tcp_nodelay(true);
        server->set_keep_alive_max_count(1000000);
        server->set_keep_alive_timeout(60);
        // Every open connection holds a thread: enough for both lanes' pages and the workers.
        server->new_task_queue = [] { return new httplib::ThreadPool(64); };
        // A far service's compression costs its own processors; here it would cost this
        // machine's, brotli at its best about 0.1 s for the page's 89 KB library on every load,
        // and slow the run being measured. The answers go out as they are: the request's wish
        // for a compressed answer is taken away before the server library reads it (the request
        // is the server's own object, given here as const only by its signature).
        server->set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
            const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");
            // Unhandled lets the request go on to its route; Handled would end it here with an
            // empty answer.
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    auto &r = server_.routes();
    addBaiduRoutes();
    addPageRoutes();
    // Tencent's search. The order of the checks matters: a request is recorded even if it is
    // refused, and the two refusals about the key come before failNow(), so they use up none of
    // the failures counted by setFailure().
    r.Get("/ws/place/v1/search", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        delayAnswer();
        // A negative number is never lowered, so it refuses every search until the switch is set
        // again.
        if (perSecondRefusals_ != 0) {
            if (perSecondRefusals_ > 0)
                --perSecondRefusals_;
            res.set_content(
                "{\"status\":120,\"message\":\"此key每秒请求量已达到上限\",\"request_id\":\"1\"}",
                "application/json");
            return;
        }
        if (outOfDailyQuota(fromStd(req.get_param_value("key")))) {
            res.set_content(
                "{\"status\":121,\"message\":\"此key每日调用量已达到上限\",\"request_id\":\"1\"}",
                "application/json");
            return;
        }
        Failure failure;
        const bool failing = failNow(&failure);
        // Slow has only slept when this returns false, so the request goes on to its usual answer.
        if (failing && answerBrokenly(failure, res))
            return;
        if (failing) {
            switch (failure) {
            case Failure::MalformedJson:
                res.set_content("{\"status\":0,\"message\":\"query ok\",\"data\":[{",
                                "application/json");
                return;
            case Failure::WrongKey:
                res.set_content("{\"status\":311,\"message\":\"key格式错误\",\"request_id\":\"1\"}",
                                "application/json");
                return;
            case Failure::Empty:
                res.set_content("{\"status\":0,\"message\":\"query ok\",\"count\":0,\"data\":[]}",
                                "application/json");
                return;
            // Slow and InvalidUtf8 come through here: the first needs nothing more, the second is
            // applied to the finished body below.
            default: break;
            }
        }
        const QString keyword = fromStd(req.get_param_value("keyword")).trimmed();
        QString region = fromStd(req.get_param_value("boundary"));
        // "region(广州,0)" becomes "广州": mid(7) drops "region(" and section() keeps what stands
        // before the first comma. A boundary in another form serves whole as the region.
        if (region.startsWith(QStringLiteral("region(")))
            region = region.mid(7).section(u',', 0, 0);
        // The leading "0" keeps std::stoi from throwing on a missing parameter: "" is read as 0
        // and raised to 1, while "20" is read as "020", which is still 20.
        const int pageSize = std::max(1, std::stoi("0" + req.get_param_value("page_size")));
        const int page = std::max(1, std::stoi("0" + req.get_param_value("page_index")));
        const int count = countFor(region);
        QJsonArray data;
        // Pages count from 1, places from 0. With 45 places and a page size of 20, page 3 gives
        // places 40 to 44, and page 4 starts at 60 and stays empty while "count" still says 45.
        for (int i = (page - 1) * pageSize; i < std::min(count, page * pageSize); ++i) {
            QJsonObject place{{"title", title(region, keyword, i)},
                              {"address", QString(region + QStringLiteral("路%1号").arg(i + 1))}};
            // With 3, the places numbered 3, 6 and 9 lack the field altogether rather than having
            // an empty one. The test for 0 comes first because a remainder by 0 is undefined. The
            // landline's last part lies between 1000000 and 9999999, so it has seven digits
            // whatever the hash.
            if (noPhoneEvery_ == 0 || (i + 1) % noPhoneEvery_ != 0)
                place.insert("tel", QString(mobile(region, keyword, i) +
                                            QStringLiteral(";020-8%1")
                                                .arg(mix(region, keyword, i) % 9000000 + 1000000)));
            if (noLocationEvery_ == 0 || (i + 1) % noLocationEvery_ != 0)
                place.insert("location",
                             QJsonObject{{"lat", 23.1 + i * 0.001}, {"lng", 113.3 + i * 0.001}});
            data.append(place);
        }
        const QJsonObject answer{
            {"status", 0}, {"message", "query ok"}, {"count", count}, {"data", data}};
        std::string body = QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
        // The byte goes into the serialized text because a QString cannot carry it through
        // QJsonDocument. On a page past the end the title is not in the body, which then stays as
        // it was.
        if (failing && failure == Failure::InvalidUtf8 && count > 0)
            spoilTitle(body, title(region, keyword, (page - 1) * pageSize));
        res.set_content(body, "application/json; charset=utf-8");
    });

    // Tianditu's query arrives as a JSON object inside the "postStr" parameter. The Tencent
    // switches for refusals and the answer delay have no effect here.
    r.Get("/data/qpoi", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        Failure failure;
        const bool failing = failNow(&failure);
        if (failing && answerBrokenly(failure, res))
            return;
        if (failing) {
            switch (failure) {
            case Failure::MalformedJson:
                res.set_content("{\"pois\":[{\"name\":", "application/json");
                return;
            case Failure::WrongKey:
                res.set_content("{\"msg\":\"权限验证失败\",\"returncode\":\"403\"}",
                                "application/json");
                return;
            case Failure::Empty: res.set_content("{\"pois\":[]}", "application/json"); return;
            default: break;
            }
        }
        const QJsonDocument post =
            QJsonDocument::fromJson(QByteArray::fromStdString(req.get_param_value("postStr")));
        // The failure switch has been consulted by now, so a request with an unreadable query
        // still uses up one counted failure.
        if (!post.isObject()) {
            res.set_content("{\"resultType\":0,\"msg\":\"bad postStr\"}", "application/json");
            return;
        }
        const QJsonObject q = post.object();
        // The first word is the region and the rest the keyword: "广州 咖啡 店" gives "广州" and "咖啡 店".
        // Runs of blanks count as one, and value(0) gives an empty region when there are no words.
        const QStringList words = q.value("keyWord").toString().split(u' ', Qt::SkipEmptyParts);
        const QString region = words.value(0);
        const QString keyword = words.mid(1).join(u' ');
        // "start" is the number of places to skip, not a page number. Holding it at 0 makes every
        // page repeat the first places while "count" stays the same, so a client that pages by
        // count alone would collect duplicates.
        const int start = samePlaces_ ? 0 : q.value("start").toInt();
        const int size = q.value("count").toInt();
        const int count = countFor(region);
        QJsonArray pois;
        QString separator;
        {
            // The string is copied under the lock because setLonLatSeparator() may replace it
            // meanwhile. countFor() takes the same non-recursive mutex, so calling it inside this
            // block would deadlock.
            std::lock_guard lock(mutex_);
            separator = lonLatSeparator_;
        }
        for (int i = start; i < std::min(count, start + size); ++i) {
            QJsonObject poi{{"name", title(region, keyword, i)},
                            {"address", QString(region + QStringLiteral("街%1号").arg(i + 1))}};
            if (noPhoneEvery_ == 0 || (i + 1) % noPhoneEvery_ != 0)
                poi.insert("phone", mobile(region, keyword, i));
            // Longitude comes first, as text with six decimals: place 0 with a single blank as
            // separator reads "113.300000 23.100000".
            if (noLocationEvery_ == 0 || (i + 1) % noLocationEvery_ != 0)
                poi.insert("lonlat",
                           QString(QString::number(113.3 + i * 0.001, 'f', 6) + separator +
                                   QString::number(23.1 + i * 0.001, 'f', 6)));
            pois.append(poi);
        }
        const QJsonObject answer{{"resultType", 1}, {"count", count}, {"pois", pois}};
        std::string body = QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
        if (failing && failure == Failure::InvalidUtf8 && start < count)
            spoilTitle(body, title(region, keyword, start));
        res.set_content(body, "application/json; charset=utf-8");
    });
    r.Get("/maps", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        res.set_header("Cache-Control", "no-store"); // every host page asks for it again
        // The two-string arg() fills both places in one pass, so a "%1" inside the inserted script
        // would not be replaced in turn. The address is asked for with each request, not when the
        // route is registered.
        res.set_content(
            QString::fromUtf8(kAmapApi).arg(base(), verificationPageScript()).toStdString(),
            "application/javascript; charset=utf-8");
    });

    // An AMap place: region and keyword make its name and phone, i its place in the search.
    const auto amapPoi = [](const QString &region, const QString &keyword, int i,
                            const QString &city, const QString &adname, double lng, double lat) {
        // The id is "B0" and six hexadecimal digits, padded with zeros: a remainder of 0x2a gives
        // "B000002a". The region only feeds the generated values, while the city is what the place
        // claims to lie in; the two differ in a search around a centre.
        return QJsonObject{{"id", QStringLiteral("B0%1").arg(mix(region, keyword, i) % 0xFFFFFF, 6,
                                                             16, QChar(u'0'))},
                           {"name", title(region, keyword, i)},
                           {"tel", mobile(region, keyword, i)},
                           {"adname", adname},
                           {"address", QStringLiteral("路%1号").arg(i + 1)},
                           {"cityname", city},
                           {"location", QJsonObject{{"lng", lng}, {"lat", lat}}}};
    };
    // A failure answers as the API reports one; true when it did.
    const auto amapFailure = [this](httplib::Response &res) {
        // One call per request: failNow() uses up a counted failure.
        Failure failure;
        if (!failNow(&failure))
            return false;
        switch (failure) {
        case Failure::Slow:
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs_.load()));
            // False after the sleep lets the handler give its usual answer, only late.
            return false;
        case Failure::Empty:
            answerJson(res, {{"status", "no_data"},
                             {"info", "OK"},
                             {"poiList", QJsonObject{{"count", 0}, {"pois", QJsonArray()}}}});
            return true;
        case Failure::WrongKey:
            answerJson(res, {{"status", "error"}, {"info", "INVALID_USER_KEY"}});
            return true;
        default:
            // The failures without a case of their own all become a 500. The header is needed even
            // here: with it the script's onload runs, fails to parse the empty body and reports
            // SERVICE_NOT_AVAILABLE; without it a page of another origin would see NETWORK_ERROR.
            res.set_header("Access-Control-Allow-Origin", "*");
            res.status = 500;
            return true;
        }
    };
    const auto pageOf = [](const httplib::Request &req, int *page, int *size) {
        *size = std::max(1, std::stoi("0" + req.get_param_value("size")));
        *page = std::max(1, std::stoi("0" + req.get_param_value("page")));
    };

    // The helper lambdas are locals of the constructor and gone by the time a request comes, so
    // the AMap handlers capture them by value; a reference would dangle.
    r.Get("/amap/place", [=, this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        delayAnswer();
        if (amapFailure(res))
            return;
        const QString city = fromStd(req.get_param_value("city"));
        const QString keyword = fromStd(req.get_param_value("keywords"));
        int page = 1, size = 10;
        pageOf(req, &page, &size);
        // Only page 1 counts as a new search. On "verify" the script calls askWhoIsThere() instead
        // of the search's callback, so the page's code gets no result for this search.
        if (asksWhoIsThere(city, keyword, page == 1)) {
            answerJson(res, {{"verify", true}});
            return;
        }
        const int count = countFor(city);
        QJsonArray pois;
        for (int i = (page - 1) * size; i < std::min(count, page * size); ++i)
            pois.append(amapPoi(city, keyword, i, city, QStringLiteral("中心区"),
                                116.3 + i * 0.0001, 39.9 + i * 0.0001));
        answerJson(res, {{"status", "complete"},
                         {"info", "OK"},
                         {"poiList", QJsonObject{{"count", count},
                                                 {"pageIndex", page},
                                                 {"pageSize", size},
                                                 {"pois", pois}}}});
    });

    // Works only for centres that the district handler has given out before, since that is where
    // centres_ is filled.
    r.Get("/amap/nearby", [=, this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        delayAnswer();
        if (amapFailure(res))
            return;
        const QString keyword = fromStd(req.get_param_value("keywords"));
        const double lng = fromStd(req.get_param_value("lng")).toDouble();
        const double lat = fromStd(req.get_param_value("lat")).toDouble();
        QString city, area;
        {
            std::lock_guard lock(mutex_);
            // An unknown centre yields two empty strings; the empty area then makes the count 0
            // and the status "no_data".
            const QPair<QString, QString> found = centres_.value(centreKey(lng, lat));
            city = found.first;
            area = found.second;
        }
        int page = 1, size = 10;
        pageOf(req, &page, &size);
        // City and area together act as the region, so the areas of one city have titles of their
        // own and count as different searches.
        if (asksWhoIsThere(city + area, keyword, page == 1)) {
            answerJson(res, {{"verify", true}});
            return;
        }
        const int count = area.isEmpty() ? 0 : nearbyCount_.load();
        // Read once, so that the test against 0 and the remainder below use the same number even
        // if the switch changes during the request.
        const int other = otherCityEvery_;
        QJsonArray pois;
        for (int i = (page - 1) * size; i < std::min(count, page * size); ++i) {
            // With 5, places 5, 10 and 15 name the other city. Their title and phone are still
            // made from the searched city and area, so only "cityname" tells them apart.
            const QString in = other > 0 && (i + 1) % other == 0 ? amapOtherCity() : city;
            pois.append(amapPoi(city + area, keyword, i, in, area, lng, lat));
        }
        answerJson(res, {{"status", pois.isEmpty() ? "no_data" : "complete"},
                         {"info", "OK"},
                         {"poiList", QJsonObject{{"count", count},
                                                 {"pageIndex", page},
                                                 {"pageSize", size},
                                                 {"pois", pois}}}});
    });

    r.Get("/amap/district", [=, this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        delayAnswer();
        if (amapFailure(res))
            return;
        const QString city = fromStd(req.get_param_value("keywords"));
        // Gives a subdivision's centre and also notes which city and subdivision it belongs to,
        // for the nearby handler. Asking again for the same city computes the same centre and so
        // the same key.
        const auto centre = [&](const QString &name) {
            const QPair<double, double> c = amapCentre(city, name);
            std::lock_guard lock(mutex_);
            centres_.insert(centreKey(c.first, c.second), {city, name});
            return QJsonObject{{"lng", c.first}, {"lat", c.second}};
        };
        QJsonArray levelOne;
        for (const AmapDistrict &d : amapDistricts()) {
            QJsonObject entry{{"name", d.name}, {"level", "district"}};
            if (d.areas.isEmpty()) {
                entry.insert("center", centre(d.name));
            } else {
                // A district with business areas gets a centre at 0,0 that is not entered in
                // centres_: a search around it finds nothing, and a client has to go through the
                // areas instead.
                entry.insert("center", QJsonObject{{"lng", 0.0}, {"lat", 0.0}});
                QJsonArray areas;
                for (const QString &a : d.areas)
                    areas.append(
                        QJsonObject{{"name", a}, {"level", "biz_area"}, {"center", centre(a)}});
                entry.insert("districtList", areas);
            }
            levelOne.append(entry);
        }
        answerJson(res, {{"status", "complete"},
                         {"info", "OK"},
                         {"districtList",
                          QJsonArray{QJsonObject{
                              {"name", city}, {"level", "city"}, {"districtList", levelOne}}}}});
    });
}

// The flag has to be set before the servers are stopped: the endless, trickling and silent answers
// are given it and have no end of their own.
FakeMapServices::~FakeMapServices()
{
    stopping_ = true; // no handler holds its thread any longer
    server_.stop();
    sogouServer_.stop();
}

// Starts both servers but returns only the main address; Sogou's is to be had from sogouBase().
QString FakeMapServices::start()
{
    sogouServer_.start();
    return server_.start();
}

// The addresses are read at the moment of the call, so call it after start(). Other settings
// already in the file are kept.
void FakeMapServices::pointSettingsAt(const QString &workingFolder) const
{
    QDir(workingFolder).mkpath(QStringLiteral("app"));
    QSettings ini(QDir(workingFolder).filePath(QStringLiteral("app/app.ini")),
                  QSettings::IniFormat);
    // In the INI format the part before the slash becomes the section, so this is the key
    // "tencent" under [Hosts].
    ini.setValue(QStringLiteral("Hosts/tencent"), base());
    ini.setValue(QStringLiteral("Hosts/tianditu"), base());
    ini.setValue(QStringLiteral("Hosts/amapApi"), base());
    ini.setValue(QStringLiteral("Hosts/amapSite"), base());
    ini.setValue(QStringLiteral("Hosts/baidu"), base());
    ini.setValue(QStringLiteral("Hosts/sogou"), sogouBase());
    ini.setValue(QStringLiteral("Hosts/map360"), base());
    ini.setValue(QStringLiteral("Hosts/mapbar"), base());
    // Writes the file now, so that a program started next finds the addresses.
    ini.sync();
}

// Holds up only the thread of the current request. Call it without mutex_ held, or the other
// handlers and the switches would wait as well.
void FakeMapServices::delayAnswer() const
{
    if (const int delay = answerDelayMs_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

// Both values change under one lock, so failNow() cannot pair a new failure with the old count.
void FakeMapServices::setFailure(Failure failure, int times)
{
    std::lock_guard lock(mutex_);
    failure_ = failure;
    failuresLeft_ = times;
}

void FakeMapServices::setCount(const QString &regionStart, int count)
{
    std::lock_guard lock(mutex_);
    counts_.insert(regionStart, count);
}

void FakeMapServices::setLonLatSeparator(const QString &separator)
{
    std::lock_guard lock(mutex_);
    lonLatSeparator_ = separator;
}

// Takes the first key, in sorted order, with which the region starts. A shorter prefix sorts
// before a longer one, so with both "广" and "广州" set, "广州" gets the number of "广". It locks mutex_
// itself, so a caller must not hold it.
int FakeMapServices::countFor(const QString &region) const
{
    std::lock_guard lock(mutex_);
    for (auto it = counts_.constBegin(); it != counts_.constEnd(); ++it) {
        if (region.startsWith(it.key()))
            return it.value();
    }
    return defaultCount_;
}

// True means the response is complete and the handler must return; false means it still has to
// answer, either because the failure is not one of these or because Slow has only waited.
bool FakeMapServices::answerBrokenly(Failure failure, httplib::Response &res)
{
    switch (failure) {
    case Failure::Http500: res.status = 500; return true;
    case Failure::CloseConnection:
        // Announces 1000 bytes and then gives up before the first, so the client sees good headers
        // and a connection cut short of the promised length.
        res.set_content_provider(1000, "application/json",
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
        return true;
    case Failure::Slow:
        std::this_thread::sleep_for(std::chrono::milliseconds(slowMs_.load()));
        return false;
    case Failure::EndlessBody: answerEndlessly(res, stopping_); return true;
    case Failure::LargeBody:
        // Blanks alone are no JSON document, so a client that does read it all still has nothing
        // to parse.
        res.set_content(std::string(size_t(largeBodyBytes_.load()), ' '), "application/json");
        return true;
    case Failure::Trickle: answerTrickling(res, stopping_); return true;
    case Failure::NoAnswer: answerNothing(stopping_); return true;
    default: return false;
    }
}

// 0xFF occurs nowhere in valid UTF-8. It lands inside the JSON string, so the structure around it
// stays whole. The search is for the plain title: one with a quote or backslash is escaped in the
// body and would not be found.
void FakeMapServices::spoilTitle(std::string &body, const QString &title)
{
    const std::string name = title.toStdString();
    const size_t at = body.find(name);
    if (at != std::string::npos)
        body.insert(at + name.size(), "\xFF");
}

// Decides whether this request fails and counts it in the same step, so call it once per request.
// After setFailure(f, 2) it returns true twice, as the count goes from 2 to 1 to 0, and then
// false.
bool FakeMapServices::failNow(Failure *failure)
{
    std::lock_guard lock(mutex_);
    *failure = failure_;
    if (failure_ == Failure::None || failuresLeft_ == 0)
        return false;
    // The -1 for "all" is never lowered and so never runs out.
    if (failuresLeft_ > 0)
        --failuresLeft_;
    return true;
}

// Notes a request for requests(). The handlers here call it first, so delayed, refused and failed
// requests are listed too.
void FakeMapServices::record(const httplib::Request &req)
{
    Request r;
    r.path = fromStd(req.path);
    r.userAgent = fromStd(req.get_header_value("User-Agent"));
    // A steady clock does not jump when the system time is set, but its values mean something only
    // relative to each other: use them for the gap between two requests, not as a time of day.
    r.atMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count();
    // The server library keeps repeated parameters, this map does not: the last value of a name
    // wins.
    for (const auto &[key, value] : req.params)
        r.params.insert(fromStd(key), fromStd(value));
    // The conversions above need no lock; it is held just for the append, so handlers running side
    // by side hardly wait for each other.
    std::lock_guard lock(mutex_);
    requests_.append(r);
}

// Returns a list of its own, which the caller can go through while handlers add further requests.
// The path has to match exactly, without the query; an empty one selects everything.
QList<FakeMapServices::Request> FakeMapServices::requests(const QString &path) const
{
    std::lock_guard lock(mutex_);
    if (path.isEmpty())
        return requests_;
    QList<Request> matching;
    for (const Request &r : requests_) {
        if (r.path == path)
            matching.append(r);
    }
    return matching;
}

// Forgets the recorded requests only; the failure switch, the verification counters and the known
// centres stay as they are.
void FakeMapServices::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

QList<FakeMapServices::AmapDistrict> FakeMapServices::amapDistricts()
{
    // Covers a district with several areas, one with none and one with a single area. That makes 2
    // + 1 + 1 = 4 centres to search per city, so with 60 places around each a full run finds 240.
    return {{QStringLiteral("一区"), {QStringLiteral("一区商圈1"), QStringLiteral("一区商圈2")}},
            {QStringLiteral("二区"), {}},
            {QStringLiteral("三区"), {QStringLiteral("三区商圈1")}}};
}

QPair<double, double> FakeMapServices::amapCentre(const QString &city, const QString &name)
{
    const quint32 h = qHash(city + u'|' + name, 0xa3a9);
    // The two parts use different digits of the hash and give longitudes from 100 to 119.99 and
    // latitudes from 30 to 39.99. A hash of 4005678 gives 1678 and 2, so 116.78 and 30.02. Two
    // decimals fit within the four of centreKey(), so no centre is rounded there.
    return {100.0 + (h % 2000) / 100.0, 30.0 + ((h / 2000) % 1000) / 100.0};
}

// The handlers and spoilTitle()'s callers both take titles from here, so the text searched for in
// a body is the one put into it. Place 0 ends in "店1".
QString FakeMapServices::title(const QString &region, const QString &keyword, int i)
{
    return region + keyword + QStringLiteral("店%1").arg(i + 1);
}

QString FakeMapServices::mobile(const QString &region, const QString &keyword, int i)
{
    // Unique within a search (i below 10,000), and most likely across searches.
    const quint32 search = mix(region, keyword, 0) % 100000u;
    // Two fixed digits, five for the search and four for the place make eleven. The zero padding
    // keeps that length: search 42 and place 7 give "13000420007".
    return QStringLiteral("13%1%2")
        .arg(search, 5, 10, QChar(u'0'))
        .arg(i % 10000, 4, 10, QChar(u'0'));
}

} // namespace torvane::test
