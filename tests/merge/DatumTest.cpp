// The conversions between WGS-84, GCJ-02 and BD-09.
#include "merge/Datum.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

TEST(DatumTest, ForwardConversionsGiveThePublishedValues)
{
    // The values the published formulas give for a point in Beijing.
    const LngLat p{116.404, 39.915};
    const LngLat gcj = wgs84ToGcj02(p);
    EXPECT_NEAR(gcj.lng, 116.41024449916938, 1e-9);
    EXPECT_NEAR(gcj.lat, 39.91640428150164, 1e-9);
    const LngLat bd = gcj02ToBd09(p);
    EXPECT_NEAR(bd.lng, 116.41036949371029, 1e-9);
    EXPECT_NEAR(bd.lat, 39.92133699351021, 1e-9);
    const LngLat back = bd09ToGcj02(p);
    EXPECT_NEAR(back.lng, 116.39762729119315, 1e-9);
    EXPECT_NEAR(back.lat, 39.90865673957631, 1e-9);
    // The offset is some hundreds of metres there.
    EXPECT_GT(distanceMetres(p, gcj), 300);
    EXPECT_LT(distanceMetres(p, gcj), 800);
}

TEST(DatumTest, RoundTripsOverAGridCoveringChina)
{
    double worstWgs = 0, worstBaidu = 0;
    for (double lng = 73.5; lng <= 135.0; lng += 0.5) {
        for (double lat = 18.0; lat <= 53.5; lat += 0.5) {
            const LngLat wgs{lng, lat};
            worstWgs = std::max(worstWgs, distanceMetres(wgs, gcj02ToWgs84(wgs84ToGcj02(wgs))));
            const LngLat gcj = wgs84ToGcj02(wgs);
            worstBaidu = std::max(worstBaidu, distanceMetres(gcj, bd09ToGcj02(gcj02ToBd09(gcj))));
            const LngLat bd = gcj02ToBd09(gcj);
            EXPECT_LT(distanceMetres(wgs, toWgs84(CoordinateDatum::Bd09, bd)), 2.0)
                << lng << "," << lat;
        }
    }
    EXPECT_LT(worstWgs, 2.0);
    EXPECT_LT(worstBaidu, 1.0);
}

TEST(DatumTest, OutsideChinaNothingMoves)
{
    const LngLat tokyo{139.7, 35.7};
    EXPECT_TRUE(outsideChina(tokyo));
    EXPECT_DOUBLE_EQ(wgs84ToGcj02(tokyo).lng, tokyo.lng);
    EXPECT_DOUBLE_EQ(gcj02ToWgs84(tokyo).lat, tokyo.lat);
}

TEST(DatumTest, RecordPlacesReadEachSourcesColumns)
{
    const LngLat wgs{113.3245, 23.1291};
    const LngLat gcj = wgs84ToGcj02(wgs);
    const LngLat bd = gcj02ToBd09(gcj);
    const auto text = [](double v) { return QString::number(v, 'f', 8); };
    const struct {
        QString x, y;
        SourceCoordinates source;
        bool found;
    } cases[] = {
        {text(gcj.lng), text(gcj.lat), {CoordinateDatum::Gcj02, false}, true},
        {text(gcj.lat), text(gcj.lng), {CoordinateDatum::Gcj02, true}, true}, // Tencent
        {text(bd.lng), text(bd.lat), {CoordinateDatum::Bd09, false}, true},
        {text(wgs.lng), text(wgs.lat), {CoordinateDatum::Wgs84, false}, true},
        {text(wgs.lng), text(wgs.lat), {CoordinateDatum::None, false}, false},
        {QString(), QString(), {CoordinateDatum::Gcj02, false}, false},
        {QStringLiteral("abc"), text(wgs.lat), {CoordinateDatum::Gcj02, false}, false},
        {QStringLiteral("0"), QStringLiteral("0"), {CoordinateDatum::Wgs84, false}, false},
        {QStringLiteral("200"), QStringLiteral("23"), {CoordinateDatum::Wgs84, false}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.x + u',' + c.y).toStdString());
        const auto place = recordPlace(c.x, c.y, c.source.datum, c.source.latitudeFirst);
        ASSERT_EQ(place.has_value(), c.found);
        if (place) {
            EXPECT_LT(distanceMetres(*place, wgs), 2.0);
        }
    }
}

} // namespace
} // namespace torvane
