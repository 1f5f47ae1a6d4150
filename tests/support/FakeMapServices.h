// Local stand-ins for the map services on 127.0.0.1: the Tencent place search, the Tianditu
// POI query, the AMap JavaScript API (its loader script and the searches it calls), the Baidu
// map page with its search endpoint, and the Sogou, 360 and Mapbar pages, answering from a
// deterministic generator, with switches for failures.
#pragma once

#include "support/LocalHttpServer.h"

#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace torvane::test {

class FakeMapServices {
public:
    enum class Failure {
        None,
        Http500,
        CloseConnection,
        Slow,
        MalformedJson,
        WrongKey,
        Empty,
        EndlessBody, // a body without a length that never ends
        LargeBody,   // a body of largeBodyBytes, with its length
        Trickle,     // two bytes every tenth of a second, never ending
        NoAnswer,    // not one byte
        InvalidUtf8, // the usual answer, with one byte that is not UTF-8 in its first title
    };

    struct Request {
        QString path;
        QMap<QString, QString> params; // decoded
        QString userAgent;
        qint64 atMs = 0; // when it came, on a monotonic clock
    };

    FakeMapServices();
    ~FakeMapServices();

    // Starts serving; the base address, such as "http://127.0.0.1:40123".
    QString start();
    QString base() const { return server_.base(); }
    // Sogou's pages, on a server of their own (its home page is "/" as Baidu's is).
    QString sogouBase() const { return sogouServer_.base(); }
    // Writes the [Hosts] of <folder>/app/app.ini to point here.
    void pointSettingsAt(const QString &workingFolder) const;
    // The jQuery the program ships as its script library, which the stand-in pages use as
    // theirs; empty when it cannot be read.
    static QByteArray jqueryLibrary();

    // Switches, safe to change while serving. The failures reach the Tencent and Tianditu
    // services, and those AMap reports.
    void setFailure(Failure failure, int times = -1); // times: for how many requests (-1: all)
    // Tencent: a search asked with one of these keys is answered that the key's daily quota is
    // used up (status 121).
    void setKeysOutOfDailyQuota(const QStringList &keys)
    {
        std::lock_guard lock(mutex_);
        keysOutOfQuota_ = keys;
    }
    // Tencent: the next `searches` searches (-1: all) are answered that the key asks too often
    // (status 120).
    void setPerSecondRefusals(int searches) { perSecondRefusals_ = searches; }
    void setSlowMs(int ms) { slowMs_ = ms; }
    void setLargeBodyBytes(qint64 bytes) { largeBodyBytes_ = bytes; }
    // Tencent, AMap and the Baidu search endpoint: every answer comes this much later (0: at
    // once).
    void setAnswerDelayMs(int ms) { answerDelayMs_ = ms; }
    // The number of places a search finds; by the region's start (city), else the default.
    void setCount(const QString &regionStart, int count);
    void setDefaultCount(int count) { defaultCount_ = count; }
    // Every n-th place (1-based) has no location / no phone (0: none).
    void setNoLocationEvery(int n) { noLocationEvery_ = n; }
    void setNoPhoneEvery(int n) { noPhoneEvery_ = n; }
    // Tianditu: every page answers with the same places.
    void setSamePlacesEveryPage(bool on) { samePlaces_ = on; }
    // Tianditu: the blanks between longitude and latitude.
    void setLonLatSeparator(const QString &separator);

    // The five page sources (Sogou, 360, Mapbar, Baidu, AMap): after this many searches (-1:
    // never) every search answers with a page that asks who is there ("安全验证", a button
    // "#verifyButton"), until that button is clicked; then searches answer with results again,
    // and no verification comes back. A search is a new query, not the turn of its pages.
    void setVerificationAfter(int searches) { verificationAfter_ = searches; }
    // The page sources' searches that find nothing show nothing at all, not even the site's
    // no-result message (as a site that quietly withholds its results).
    void setEmptyAnswersSilent(bool silent) { emptyAnswersSilent_ = silent; }
    // The searches answered with the verification page ("region keyword", in order), how many
    // answers it took, and whether its button was clicked.
    QStringList refusedSearches() const
    {
        std::lock_guard lock(mutex_);
        return refusedSearches_;
    }
    int verificationPagesShown() const { return verificationPagesShown_; }
    bool verificationPassed() const { return verificationPassed_; }

    // Sogou: the page's city box stays empty, and its map stays in 北京市 unless a search names
    // its own city.
    void setSogouCityBoxBlank(bool on) { sogouBoxBlank_ = on; }

    // AMap: the places a search around one district centre finds.
    void setNearbyCount(int count) { nearbyCount_ = count; }
    // AMap: every n-th place of a search around a centre lies in another city (0: none).
    void setOtherCityEvery(int n) { otherCityEvery_ = n; }
    // AMap: the subdivisions the district search gives every city: level-one names, each with
    // the names of its business areas (none: the level-one entry is searched itself).
    struct AmapDistrict {
        QString name;
        QStringList areas;
    };
    static QList<AmapDistrict> amapDistricts();
    // AMap: the centre of a subdivision of a city, as the district search gives it.
    static QPair<double, double> amapCentre(const QString &city, const QString &name);
    // AMap: the city name of the places that lie outside the searched city.
    static QString amapOtherCity() { return QStringLiteral("外市"); }

    QList<Request> requests(const QString &path = QString()) const;
    void clearRequests();

    // Baidu: the search endpoint's address prefix, and its page size.
    static QString baiduSearchPrefix()
    {
        return QStringLiteral("/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=");
    }
    static constexpr int kBaiduPageSize = 10;
    // Baidu: place i of a search lies at this x and y (hundredths of Mercator metres).
    static QPair<qint64, qint64> baiduMercator(int i)
    {
        return {1295816400 + qint64(i) * 100, 483687600};
    }

    // Sogou, 360 and Mapbar: the id of place i of a search (Mapbar links to "/poi/<id>").
    static QString pagePlaceId(const QString &region, const QString &keyword, int i);

    // The generated place i (0-based) of a search, as the services would describe it.
    static QString title(const QString &region, const QString &keyword, int i);
    static QString mobile(const QString &region, const QString &keyword, int i);

private:
    void addBaiduRoutes();
    void addPageRoutes();
    // The verification page's script: askWhoIsThere(verifyAddress) replaces the page's body.
    static QString verificationPageScript();
    // Whether this search is answered with the verification page; a new search (not the turn
    // of a page) counts towards setVerificationAfter.
    bool asksWhoIsThere(const QString &region, const QString &keyword, bool newSearch);
    void delayAnswer() const;
    bool failNow(Failure *failure);
    // Tencent and Tianditu: answers the failures both share; false when the answer is still to
    // be given.
    bool answerBrokenly(Failure failure, httplib::Response &res);
    bool outOfDailyQuota(const QString &key)
    {
        std::lock_guard lock(mutex_);
        return keysOutOfQuota_.contains(key);
    }
    // Puts a byte that is not UTF-8 right after the title in the answer.
    static void spoilTitle(std::string &body, const QString &title);
    void record(const httplib::Request &req);
    int countFor(const QString &region) const;

    LocalHttpServer server_;
    LocalHttpServer sogouServer_;
    mutable std::mutex mutex_;
    QList<Request> requests_;
    QMap<QString, int> counts_;
    QMap<QString, QPair<QString, QString>> centres_; // AMap centre -> city and subdivision
    Failure failure_ = Failure::None;
    QStringList keysOutOfQuota_;
    std::atomic<int> perSecondRefusals_{0};
    int failuresLeft_ = -1;
    QString lonLatSeparator_ = QStringLiteral(" ");
    std::atomic<int> slowMs_{12000};
    std::atomic<qint64> largeBodyBytes_{40 * 1024 * 1024};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> sogouBoxBlank_{false};
    std::atomic<int> answerDelayMs_{0};
    std::atomic<int> defaultCount_{45};
    std::atomic<int> noLocationEvery_{0};
    std::atomic<int> noPhoneEvery_{0};
    std::atomic<bool> samePlaces_{false};
    std::atomic<int> nearbyCount_{60};
    std::atomic<int> otherCityEvery_{0};
    std::atomic<int> verificationAfter_{-1};
    std::atomic<bool> emptyAnswersSilent_{false};
    std::atomic<int> pageSearches_{0};
    std::atomic<int> verificationPagesShown_{0};
    std::atomic<bool> verificationPassed_{false};
    QStringList refusedSearches_;    // under mutex_
    QSet<QString> baiduSearchTimes_; // under mutex_: a Baidu search's "t", its page's and ours
};

} // namespace torvane::test
