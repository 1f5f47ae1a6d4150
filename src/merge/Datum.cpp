// Conversions between WGS-84, GCJ-02 and BD-09.
#include "merge/Datum.h"

#include <cmath>
#include <numbers>

namespace torvane {

namespace {

// Brings coordinates from several datums to WGS-84 and back, and measures distances between them.
// recordPlace is the way in for a record's texts: it parses and checks them, then hands the point
// to toWgs84. GCJ-02 is the middle step, so BD-09 is reached through it in both directions. The
// functions keep no state between calls.
constexpr double kPi = std::numbers::pi;
// The ellipsoid the GCJ-02 offset is computed on (Krasovsky 1940).
constexpr double kSemiMajorAxis = 6378245.0;
constexpr double kEccentricitySquared = 0.00669342162296594323;
// BD-09's own factor.
constexpr double kBaiduPi = kPi * 3000.0 / 180.0;
constexpr double kEarthRadius = 6371008.8;

// Takes degrees east of 105 and north of 35, and gives a northward shift in metres. At that
// reference point the sines vanish and -100 remains; offsetLng gives 300 there.
double offsetLat(double x, double y)
{
    double r =
        -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
    r += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    return r;
}

double offsetLng(double x, double y)
{
    double r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
    r += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return r;
}

} // namespace

bool outsideChina(LngLat p)
{
    return p.lng < 72.004 || p.lng > 137.8347 || p.lat < 0.8293 || p.lat > 55.8271;
}

LngLat wgs84ToGcj02(LngLat p)
{
    if (outsideChina(p))
        return p;
    double dLat = offsetLat(p.lng - 105.0, p.lat - 35.0);
    double dLng = offsetLng(p.lng - 105.0, p.lat - 35.0);
    const double radLat = p.lat / 180.0 * kPi;
    double magic = std::sin(radLat);
    magic = 1 - kEccentricitySquared * magic * magic;
    const double sqrtMagic = std::sqrt(magic);
    // Divides metres by the ellipsoid's radius of curvature at this latitude to get degrees; the
    // next line does so along the parallel, which shrinks with the cosine. At 105, 35 the shifts
    // come to about -0.0009 degrees of latitude and 0.0033 of longitude.
    dLat = (dLat * 180.0) /
           ((kSemiMajorAxis * (1 - kEccentricitySquared)) / (magic * sqrtMagic) * kPi);
    dLng = (dLng * 180.0) / (kSemiMajorAxis / sqrtMagic * std::cos(radLat) * kPi);
    return {p.lng + dLng, p.lat + dLat};
}

LngLat gcj02ToWgs84(LngLat p)
{
    if (outsideChina(p))
        return p;
    // The offset changes slowly: a few steps of "subtract what the forward offset adds" bring
    // the point to within millimetres.
    LngLat w = p;
    // The first pass takes the offset at p itself: from 105, 35 it steps to about 104.9967,
    // 35.0009. Later passes correct what is left, and eight bound the loop if the tolerance is not
    // met.
    for (int i = 0; i < 8; ++i) {
        const LngLat g = wgs84ToGcj02(w);
        const double dLng = g.lng - p.lng;
        const double dLat = g.lat - p.lat;
        w.lng -= dLng;
        w.lat -= dLat;
        if (std::abs(dLng) < 1e-9 && std::abs(dLat) < 1e-9)
            break;
    }
    return w;
}

LngLat gcj02ToBd09(LngLat p)
{
    const double z =
        std::sqrt(p.lng * p.lng + p.lat * p.lat) + 0.00002 * std::sin(p.lat * kBaiduPi);
    const double theta = std::atan2(p.lat, p.lng) + 0.000003 * std::cos(p.lng * kBaiduPi);
    return {z * std::cos(theta) + 0.0065, z * std::sin(theta) + 0.006};
}

// Takes off the fixed shift first, then the small changes to radius and angle. These are computed
// from the BD-09 side, so a round trip comes back very close, not exactly.
LngLat bd09ToGcj02(LngLat p)
{
    const double x = p.lng - 0.0065;
    const double y = p.lat - 0.006;
    const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kBaiduPi);
    const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kBaiduPi);
    return {z * std::cos(theta), z * std::sin(theta)};
}

LngLat toWgs84(CoordinateDatum datum, LngLat p)
{
    switch (datum) {
    case CoordinateDatum::Gcj02: return gcj02ToWgs84(p);
    case CoordinateDatum::Bd09: return gcj02ToWgs84(bd09ToGcj02(p));
    case CoordinateDatum::None:
    case CoordinateDatum::Wgs84: break;
    }
    return p;
}

LngLat fromWgs84(CoordinateDatum datum, LngLat p)
{
    switch (datum) {
    case CoordinateDatum::Gcj02: return wgs84ToGcj02(p);
    case CoordinateDatum::Bd09: return gcj02ToBd09(wgs84ToGcj02(p));
    case CoordinateDatum::None:
    case CoordinateDatum::Wgs84: break;
    }
    return p;
}

double distanceMetres(LngLat a, LngLat b)
{
    const double lat1 = a.lat * kPi / 180.0;
    const double lat2 = b.lat * kPi / 180.0;
    const double dLat = lat2 - lat1;
    const double dLng = (b.lng - a.lng) * kPi / 180.0;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLng / 2) * std::sin(dLng / 2);
    // Rounding can lift the root just above 1 for points on opposite sides of the globe, where
    // asin would give NaN.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

std::optional<LngLat> recordPlace(const QString &x, const QString &y, CoordinateDatum datum,
                                  bool latitudeFirst)
{
    if (datum == CoordinateDatum::None)
        return std::nullopt;
    bool okX = false, okY = false;
    const double first = x.trimmed().toDouble(&okX);
    const double second = y.trimmed().toDouble(&okY);
    if (!okX || !okY)
        return std::nullopt;
    LngLat p = latitudeFirst ? LngLat{second, first} : LngLat{first, second};
    // NaN compares false with any limit, so the range tests alone would let it through. The pair
    // 0, 0 counts as no place. Limits are checked before the conversion, on the source's own
    // values.
    if (!std::isfinite(p.lng) || !std::isfinite(p.lat) || std::abs(p.lng) > 180 ||
        std::abs(p.lat) > 90 || (p.lng == 0 && p.lat == 0))
        return std::nullopt;
    return toWgs84(datum, p);
}

} // namespace torvane
