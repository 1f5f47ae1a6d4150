// The coordinate systems the map services give their places in, and the conversions between
// them. Chinese services publish positions shifted from WGS-84 by the national GCJ-02 offset
// (and Baidu by its own BD-09 on top of it); the conversions are the well-known published
// formulas, with the GCJ-02 inverse found by iteration.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace torvane {

enum class CoordinateDatum {
    None,  // the source gives no coordinates
    Wgs84, // GPS; Tianditu's CGCS2000 is taken as this (they differ by centimetres)
    Gcj02, // the national offset (AMap, Tencent)
    Bd09,  // Baidu's offset on top of GCJ-02, in degrees
};

// How a source gives its coordinates.
struct SourceCoordinates {
    CoordinateDatum datum = CoordinateDatum::None;
    bool latitudeFirst = false;
};

// The coordinates of the source that wrote that label into its records.
using CoordinatesOfSource = std::function<SourceCoordinates(const QString &label)>;

struct LngLat {
    double lng = 0;
    double lat = 0;
};

// True outside the box in which the GCJ-02 offset is applied; there every datum is WGS-84.
bool outsideChina(LngLat p);

LngLat wgs84ToGcj02(LngLat p);
// The inverse of wgs84ToGcj02, to well under a metre.
LngLat gcj02ToWgs84(LngLat p);
LngLat gcj02ToBd09(LngLat p);
LngLat bd09ToGcj02(LngLat p);

LngLat toWgs84(CoordinateDatum datum, LngLat p);
LngLat fromWgs84(CoordinateDatum datum, LngLat p);

// The great-circle distance in metres.
double distanceMetres(LngLat a, LngLat b);

// The place a record gives, in WGS-84: its two coordinate texts (latitude first when the source
// gives them so) in the source's datum. Nothing when either text is not a number, the datum is
// None, or the place lies outside any longitude and latitude.
std::optional<LngLat> recordPlace(const QString &x, const QString &y, CoordinateDatum datum,
                                  bool latitudeFirst);

} // namespace torvane
