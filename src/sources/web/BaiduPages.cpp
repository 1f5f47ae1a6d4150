// The Baidu search endpoint.
#include "sources/web/BaiduPages.h"

#include "common/HttpClient.h"
#include "common/Text.h"
#include "sources/web/WebClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace torvane {

namespace {

// Pages run from 0 to 80, so the "nn" offset, ten times the page number, goes no higher than 800.
constexpr int kMaxPages = 81;
constexpr int kRepeatsToEnd = 3;

// One latitude band of the conversion. The longitude is linear in x, with c[0] and c[1]; the
// latitude is a polynomial of degree six, with c[2] to c[8], in y divided by c[9].
struct Band {
    // The lowest absolute y, in metres, that the band takes in. The search for a band stops at the
    // first match, so the table must stay sorted from the highest limit down.
    double limit;
    double c[10];
};

// The conversion bands, from the highest latitude down.
constexpr Band kBands[6] = {
    {12890594.86,
     {1.410526172116255e-08, 8.98305509648872e-06, -1.9939833816331, 200.9824383106796,
      -187.2403703815547, 91.6087516669843, -23.38765649603339, 2.57121317296198, -0.03801003308653,
      17337981.2}},
    {8362377.87,
     {-7.435856389565537e-09, 8.983055097726239e-06, -0.78625201886289, 96.32687599759846,
      -1.85204757529826, -59.36935905485877, 47.40033549296737, -16.50741931063887,
      2.28786674699375, 10260144.86}},
    {5591021,
     {-3.030883460898826e-08, 8.98305509983578e-06, 0.30071316287616, 59.74293618442277,
      7.357984074871, -25.38371002664745, 13.45380521110908, -3.29883767235584, 0.32710905363475,
      6856817.37}},
    {3481989.83,
     {-1.981981304930552e-08, 8.983055099779535e-06, 0.03278182852591, 40.31678527705744,
      0.65659298677277, -4.44255534477492, 0.85341911805263, 0.12923347998204, -0.04625736007561,
      4482777.06}},
    {1678043.12,
     {3.09191371068437e-09, 8.983055096812155e-06, 6.995724062e-05, 23.10934304144901,
      -0.00023663490511, -0.6321817810242, -0.00663494467273, 0.03430082397953, -0.00466043876332,
      2555164.4}},
    {0,
     {2.890871144776878e-09, 8.983055095805407e-06, -3.068298e-08, 7.47137025468032,
      -3.53937994e-06, -0.02145144861037, -1.234426596e-05, 0.00010322952773, -3.23890364e-06,
      826088.5}},
};

double toNumber(const QString &text)
{
    bool ok = false;
    const double value = trimText(text).toDouble(&ok);
    if (!ok)
        throw ConversionError("'" + text.toStdString() + "' is not a number");
    return value;
}

QString shortest(double value)
{
    const double rounded = std::round(value * 1e6) / 1e6;
    // A tiny negative value rounds to -0.0, which equals 0 and is replaced here so that no "-0" is
    // written.
    return QString::number(rounded == 0 ? 0.0 : rounded, 'g', QLocale::FloatingPointShortest);
}

// Strings come back unchanged; null, a missing field, an array or an object gives an empty string.
// A large number may come out in exponent form, which toNumber reads back.
QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace

bool isBaiduSearchAddress(const QString &url, const QString &baiduHost)
{
    const QUrl host(baiduHost);
    QString authority = host.host();
    // QUrl gives -1 for an address without a port, and then nothing is appended.
    if (host.port() > 0)
        authority += u':' + QString::number(host.port());
    const QString prefix = QStringLiteral("//") + authority +
                           QStringLiteral("/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=");
    // The "&" after "qt=s" keeps out longer values that merely begin with "s"; "qt=con" has no
    // such end mark.
    return url.contains(prefix) &&
           (url.contains(QStringLiteral("qt=con")) || url.contains(QStringLiteral("qt=s&")));
}

QString baiduPageAddress(const QString &url, int i, qint64 unixSeconds)
{
    static const QRegularExpression pn(QStringLiteral("&pn=\\d+&"));
    static const QRegularExpression nn(QStringLiteral("&nn=\\d+&"));
    static const QRegularExpression t(QStringLiteral("&t=\\d+"));
    QString address = url;
    address.replace(pn, QStringLiteral("&pn=%1&").arg(i));
    // For page 2 the address gets "&pn=2&" and "&nn=20&".
    address.replace(nn, QStringLiteral("&nn=%1&").arg(i * 10));
    // Only an address that already carries a time gets a new one. The three zeros turn seconds
    // into milliseconds: 1700000000 becomes "&t=1700000000000".
    if (t.match(address).hasMatch()) {
        address.remove(t);
        address += QStringLiteral("&t=") + QString::number(unixSeconds) + QStringLiteral("000");
    }
    return address;
}

QString baiduMercatorToLngLat(const QString &x, const QString &y)
{
    const double mx = toNumber(x);
    const double my = toNumber(y);
    // The bands hold metres and positive values only, so the sign is dropped here and put back
    // after the polynomial.
    const double ax = std::fabs(mx) / 100;
    const double ay = std::fabs(my) / 100;
    // The last band's limit is 0, so the loop finds a band for every number; this preset counts
    // only for NaN, which compares false with each limit.
    const Band *band = &kBands[5];
    for (const Band &b : kBands) {
        // A y of 482000000 is 4820000 metres: below 5591021 but above 3481989.83, so the fourth
        // band is used and w is about 1.075.
        if (ay >= b.limit) {
            band = &b;
            break;
        }
    }
    const double *c = band->c;
    double lng = c[0] + c[1] * ax;
    const double w = ay / c[9];
    double lat = c[2] + c[3] * w + c[4] * w * w + c[5] * std::pow(w, 3) + c[6] * std::pow(w, 4) +
                 c[7] * std::pow(w, 5) + c[8] * std::pow(w, 6);
    lng = mx < 0 ? -lng : lng;
    lat = my < 0 ? -lat : lat;
    return shortest(lng) + u'@' + shortest(lat);
}

BaiduAnswer readBaiduAnswer(const QString &body)
{
    BaiduAnswer answer;
    if (body.startsWith(QStringLiteral("{\"result\":"))) {
        answer.ignored = true;
        return answer;
    }
    QString text = unescapeUnicode(body);
    text.remove(QStringLiteral("\\\""));
    text.remove(QStringLiteral("\\/"));
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonValue content = document.object().value(QStringLiteral("content"));
    // Text that is not JSON parses to an empty document, whose missing "content" is no array, so
    // it ends here too.
    if (!content.isArray() || content.toArray().isEmpty()) {
        answer.ignored = true;
        return answer;
    }
    for (const QJsonValue &item : content.toArray()) {
        if (item.isNull() || !item.isObject())
            continue;
        const QJsonObject place = item.toObject();
        Record record;
        record.title = valueText(place.value(QStringLiteral("name")));
        record.phone = valueText(place.value(QStringLiteral("tel")));
        record.address = valueText(place.value(QStringLiteral("addr")));
        record.x = valueText(place.value(QStringLiteral("x")));
        record.y = valueText(place.value(QStringLiteral("y")));
        if (!record.x.isEmpty() && !record.y.isEmpty()) {
            QString lngLat;
            try {
                lngLat = baiduMercatorToLngLat(record.x, record.y);
            } catch (const ConversionError &) {
                // A coordinate that is not a number ends the page; the records before stay.
                break;
            }
            record.x = lngLat.section(u'@', 0, 0);
            record.y = lngLat.section(u'@', 1);
            if (lngLat.size() < 3)
                record.x = record.y = QString();
        }
        // Reached only when the coordinates did not stop the loop, so the record with the bad
        // coordinate is itself left out.
        answer.records.append(record);
    }
    return answer;
}

QString fetchBaiduAddress(HttpClient &http, const QString &url,
                          const std::function<bool(const QList<Record> &)> &handOver,
                          const std::function<qint64()> &now)
{
    QString problem;
    // One page: its first name, or nothing; false when the paging is to end (the run has
    // stopped, or the request failed).
    auto fetchPage = [&](const QString &address, QString &firstName) {
        // A page that fails or lists nothing must not keep the name of the page before.
        firstName.clear();
        const HttpText reply = httpGetWithRetry(http, address, 2);
        if (!reply.ok) {
            // An aborted request is a stopped run, not a problem to report.
            if (reply.failure != HttpFailure::Aborted)
                problem = requestFailureText(reply);
            return false;
        }
        QList<Record> records;
        try {
            records = readBaiduAnswer(reply.text()).records;
        } catch (const std::exception &) {
            // A malformed escape in the answer: the page gives nothing.
        }
        if (!records.isEmpty())
            firstName = records.first().title;
        // An empty page does not end the paging and is not handed over; only the repeat count in
        // the loop below stops a run of them.
        return records.isEmpty() || handOver(records);
    };

    QString firstName;
    if (url.contains(QStringLiteral("searchBox")) && url.contains(QStringLiteral("nn=0"))) {
        fetchPage(url, firstName);
        return problem;
    }
    QString previous;
    int repeats = 0;
    for (int i = 0; i < kMaxPages && !http.isAborted(); ++i) {
        if (!fetchPage(baiduPageAddress(url, i, now()), firstName))
            break;
        // First names A, A, A, A give 0, 1, 2, 3 and end the paging at the fourth page. As
        // previous starts empty, empty pages from the start count from 1 and end it at the third.
        repeats = firstName == previous ? repeats + 1 : 0;
        previous = firstName;
        if (repeats >= kRepeatsToEnd)
            break;
    }
    return problem;
}

} // namespace torvane
