// Local stand-ins for the map services.
#include "support/FakeMapServices.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <chrono>
#include <thread>

namespace torvane::test {

namespace {

QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

quint32 mix(const QString &region, const QString &keyword, int i)
{
    return quint32(qHash(region + u'|' + keyword, 0x5eed) ^ (quint32(i) * 2654435761u));
}

} // namespace

FakeMapServices::FakeMapServices()
{
    auto &r = server_.routes();
    r.Get("/ws/place/v1/search", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        Failure failure;
        if (failNow(&failure)) {
            switch (failure) {
            case Failure::Http500: res.status = 500; return;
            case Failure::CloseConnection:
                res.set_content_provider(1000, "application/json",
                                         [](size_t, size_t, httplib::DataSink &) { return false; });
                return;
            case Failure::Slow:
                std::this_thread::sleep_for(std::chrono::milliseconds(slowMs_.load()));
                break;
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
            case Failure::None: break;
            }
        }
        const QString keyword = fromStd(req.get_param_value("keyword")).trimmed();
        QString region = fromStd(req.get_param_value("boundary"));
        if (region.startsWith(QStringLiteral("region(")))
            region = region.mid(7).section(u',', 0, 0);
        const int pageSize = std::max(1, std::stoi("0" + req.get_param_value("page_size")));
        const int page = std::max(1, std::stoi("0" + req.get_param_value("page_index")));
        const int count = countFor(region);
        QJsonArray data;
        for (int i = (page - 1) * pageSize; i < std::min(count, page * pageSize); ++i) {
            QJsonObject place{{"title", title(region, keyword, i)},
                              {"address", QString(region + QStringLiteral("路%1号").arg(i + 1))}};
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
        res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
    });

    r.Get("/data/qpoi", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        Failure failure;
        if (failNow(&failure)) {
            switch (failure) {
            case Failure::Http500: res.status = 500; return;
            case Failure::CloseConnection:
                res.set_content_provider(1000, "application/json",
                                         [](size_t, size_t, httplib::DataSink &) { return false; });
                return;
            case Failure::Slow:
                std::this_thread::sleep_for(std::chrono::milliseconds(slowMs_.load()));
                break;
            case Failure::MalformedJson:
                res.set_content("{\"pois\":[{\"name\":", "application/json");
                return;
            case Failure::WrongKey:
                res.set_content("{\"msg\":\"权限验证失败\",\"returncode\":\"403\"}",
                                "application/json");
                return;
            case Failure::Empty: res.set_content("{\"pois\":[]}", "application/json"); return;
            case Failure::None: break;
            }
        }
        const QJsonDocument post =
            QJsonDocument::fromJson(QByteArray::fromStdString(req.get_param_value("postStr")));
        if (!post.isObject()) {
            res.set_content("{\"resultType\":0,\"msg\":\"bad postStr\"}", "application/json");
            return;
        }
        const QJsonObject q = post.object();
        const QStringList words = q.value("keyWord").toString().split(u' ', Qt::SkipEmptyParts);
        const QString region = words.value(0);
        const QString keyword = words.mid(1).join(u' ');
        const int start = samePlaces_ ? 0 : q.value("start").toInt();
        const int size = q.value("count").toInt();
        const int count = countFor(region);
        QJsonArray pois;
        QString separator;
        {
            std::lock_guard lock(mutex_);
            separator = lonLatSeparator_;
        }
        for (int i = start; i < std::min(count, start + size); ++i) {
            QJsonObject poi{{"name", title(region, keyword, i)},
                            {"address", QString(region + QStringLiteral("街%1号").arg(i + 1))}};
            if (noPhoneEvery_ == 0 || (i + 1) % noPhoneEvery_ != 0)
                poi.insert("phone", mobile(region, keyword, i));
            if (noLocationEvery_ == 0 || (i + 1) % noLocationEvery_ != 0)
                poi.insert("lonlat",
                           QString(QString::number(113.3 + i * 0.001, 'f', 6) + separator +
                                   QString::number(23.1 + i * 0.001, 'f', 6)));
            pois.append(poi);
        }
        const QJsonObject answer{{"resultType", 1}, {"count", count}, {"pois", pois}};
        res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
    });
}

FakeMapServices::~FakeMapServices()
{
    server_.stop();
}

QString FakeMapServices::start()
{
    return server_.start();
}

void FakeMapServices::pointSettingsAt(const QString &workingFolder) const
{
    QDir(workingFolder).mkpath(QStringLiteral("app"));
    QSettings ini(QDir(workingFolder).filePath(QStringLiteral("app/app.ini")),
                  QSettings::IniFormat);
    ini.setValue(QStringLiteral("Hosts/tencent"), base());
    ini.setValue(QStringLiteral("Hosts/tianditu"), base());
    ini.sync();
}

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

int FakeMapServices::countFor(const QString &region) const
{
    std::lock_guard lock(mutex_);
    for (auto it = counts_.constBegin(); it != counts_.constEnd(); ++it) {
        if (region.startsWith(it.key()))
            return it.value();
    }
    return defaultCount_;
}

bool FakeMapServices::failNow(Failure *failure)
{
    std::lock_guard lock(mutex_);
    *failure = failure_;
    if (failure_ == Failure::None || failuresLeft_ == 0)
        return false;
    if (failuresLeft_ > 0)
        --failuresLeft_;
    return true;
}

void FakeMapServices::record(const httplib::Request &req)
{
    Request r;
    r.path = fromStd(req.path);
    for (const auto &[key, value] : req.params)
        r.params.insert(fromStd(key), fromStd(value));
    std::lock_guard lock(mutex_);
    requests_.append(r);
}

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

void FakeMapServices::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

QString FakeMapServices::title(const QString &region, const QString &keyword, int i)
{
    return region + keyword + QStringLiteral("店%1").arg(i + 1);
}

QString FakeMapServices::mobile(const QString &region, const QString &keyword, int i)
{
    // Unique within a search (i below 10,000), and most likely across searches.
    const quint32 search = mix(region, keyword, 0) % 100000u;
    return QStringLiteral("13%1%2")
        .arg(search, 5, 10, QChar(u'0'))
        .arg(i % 10000, 4, 10, QChar(u'0'));
}

} // namespace torvane::test
