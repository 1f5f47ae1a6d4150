// The page "地图" in the real browser engine: the map page and Leaflet from the program's folder
// through the local scheme, every stored record with coordinates a point, filters, a record
// stored while the page is shown, the record shown on a click and the screenshot.
#include "ui/MapPage.h"
#include "merge/Datum.h"
#include "session/BusinessMerge.h"
#include "session/CollectionSession.h"
#include "sources/browser/LocalScheme.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"

#include "support/EventWait.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace torvane {
namespace {

using test::u;

// The path of the command line program is fixed at build time; its folder is what the scheme
// handler of the fixture reads the map page from.
QString programFolder()
{
    return QFileInfo(QStringLiteral(TORVANE_CLI_PATH)).absolutePath();
}

// The engine answers through a callback, so this waits up to ten seconds for `done`. Without an
// answer the test is marked as failed but goes on with an invalid QVariant, which callers read as
// 0, false or an empty string.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!test::waitUntil([&] { return done; }, 10000))
        ADD_FAILURE() << "no answer to " << script.toStdString();
    return result;
}

// A Tencent record (GCJ-02, latitude first), a Baidu one (BD-09) or one without a place.
StoredRecord place(int i, const char *source)
{
    StoredRecord r;
    r.createTime = QStringLiteral("2027-01-05 10:00:00");
    r.title = u("店") + QString::number(i);
    // The number is padded to eight digits: 7 gives 13800000007. The same `i` gives the same
    // title, phone, address and city for any source, which is what lets the merge test expect one
    // business from two records.
    r.mobile = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
    r.address = u("东莞市中路%1号").arg(i);
    r.city = i % 2 ? u("东莞市") : u("中山市");
    r.keyword = i % 3 ? u("酒店") : u("餐饮");
    r.datasource = u(source);
    // A grid of 50 columns, so different numbers never share a spot: 7 lies at 113.707, 23.000 and
    // 57 at 113.707, 23.001. The figures are not converted between the sources' datums.
    const double lng = 113.70 + 0.001 * (i % 50), lat = 23.00 + 0.001 * (i / 50);
    if (r.datasource == u("腾讯")) {
        r.x = QString::number(lat, 'f', 6);
        r.y = QString::number(lng, 'f', 6);
    } else if (r.datasource == u("百度")) {
        r.x = QString::number(lng, 'f', 6);
        r.y = QString::number(lat, 'f', 6);
    }
    return r;
}

// Tests call add() for the first records, then open(), then read the map through settled(). The
// store is a file in a temporary folder that the writer and the session each open by its path.
class MapPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handler = std::make_unique<LocalSchemeHandler>(programFolder());
        profile.installUrlSchemeHandler(kLocalScheme, handler.get());
        store = dir.file("ziv.db");
        TaskStore(store).createTables();
    }
    void TearDown() override
    {
        // The page uses the session and the session was given the profile, so they go in that
        // order; the handler leaves the profile before it is destroyed itself.
        page.reset();
        session.reset();
        profile.removeAllUrlSchemeHandlers();
    }
    void add(const std::vector<StoredRecord> &records)
    {
        RecordWriter writer(store);
        for (const StoredRecord &r : records)
            writer.append(r);
    }
    void open()
    {
        session = std::make_unique<CollectionSession>(
            SessionPaths{store, dir.path(), dir.file("data")}, &profile);
        // A value that counts as true is a failure here.
        ASSERT_FALSE(session->open());
        page = std::make_unique<MapPage>(*session);
        page->resize(900, 600);
        page->show();
        ASSERT_TRUE(test::waitUntil([&] { return page->isReady(); }, 30000));
    }
    // What the map shows once every batch handed over is in.
    QVariantMap settled(qint64 points)
    {
        QVariantMap shown;
        test::waitUntil(
            [&] {
                // An idle page alone is not enough: just after add() it may still report the old
                // state as settled, so the number of points must match too. `points` ignores the
                // filters, `markers` follows them. On a timeout the last state is returned and the
                // caller's own checks fail.
                if (!page->isIdle())
                    return false;
                shown = evaluate(page->page(), "torvaneMap.shown()").toMap();
                return shown.value("settled").toBool() &&
                       shown.value("points").toLongLong() == points;
            },
            20000);
        return shown;
    }
    void choose(const char *box, const QString &text)
    {
        auto *combo = page->findChild<QComboBox *>(box);
        ASSERT_TRUE(combo);
        // findText gives -1 for a text the box does not offer, which fails the test instead of
        // clearing the selection.
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
    }

    test::TempDir dir;
    QString store;
    QWebEngineProfile profile;
    std::unique_ptr<LocalSchemeHandler> handler;
    std::unique_ptr<CollectionSession> session;
    std::unique_ptr<MapPage> page;
};

TEST_F(MapPageTest, ShowsAPointForEveryRecordWithAPlaceAndFiltersThem)
{
    std::vector<StoredRecord> records;
    // 200 Tencent and 100 Baidu records; the two cities alternate, and every third record has the
    // keyword "餐饮".
    for (int i = 0; i < 300; ++i)
        records.push_back(place(i, i < 200 ? "腾讯" : "百度"));
    for (int i = 0; i < 5; ++i)
        records.push_back(place(1000 + i, "搜狗")); // no coordinates
    add(records);
    open();
    QVariantMap shown = settled(300);
    EXPECT_EQ(shown.value("markers").toInt(), 300);
    EXPECT_EQ(page->withoutPlace(), 5);
    // Without tiles the page says why, and names each city at the centre of its records.
    EXPECT_TRUE(
        evaluate(page->page(), "torvaneMap.notice()").toString().contains(u("没有设置底图")));
    EXPECT_EQ(evaluate(page->page(), "document.querySelectorAll('.city-name').length").toInt(), 2);

    choose("mapSourceBox", u("百度"));
    shown = settled(300);
    EXPECT_EQ(shown.value("markers").toInt(), 100);
    choose("mapKeywordBox", u("餐饮"));
    // The filters add up: of the Baidu records 200 to 299, those divisible by 3 remain, 201 to
    // 297, so 33.
    int expected = 0;
    for (int i = 200; i < 300; ++i)
        expected += i % 3 ? 0 : 1;
    EXPECT_EQ(settled(300).value("markers").toInt(), expected);
    // Both boxes go back to "全部" first, or the city would only narrow the previous choice; the odd
    // numbers below 300 make 150.
    choose("mapSourceBox", u("全部"));
    choose("mapKeywordBox", u("全部"));
    choose("mapCityBox", u("东莞市"));
    EXPECT_EQ(settled(300).value("markers").toInt(), 150);
}

TEST_F(MapPageTest, ARecordStoredWhileTheMapIsShownAppearsWithoutAReload)
{
    add({place(1, "腾讯")});
    open();
    ASSERT_EQ(settled(1).value("markers").toInt(), 1);
    // A mark on the window object is lost when the document is loaded again, so finding it later
    // proves that the new points came into the same page.
    evaluate(page->page(), "window.sameDocument = true");
    add({place(2, "腾讯"), place(3, "百度")});
    const QVariantMap shown = settled(3);
    EXPECT_EQ(shown.value("markers").toInt(), 3);
    EXPECT_TRUE(evaluate(page->page(), "window.sameDocument === true").toBool());

    // "清空数据" takes every point away; what is stored after comes as before.
    ASSERT_TRUE(session->clearRecords());
    EXPECT_EQ(settled(0).value("markers").toInt(), 0);
    add({place(4, "腾讯")});
    EXPECT_EQ(settled(1).value("markers").toInt(), 1);
}

TEST_F(MapPageTest, TickedMergedItShowsOnePointABusiness)
{
    // One place found by two maps, and one found by one.
    add({place(7, "腾讯"), place(7, "百度"), place(8, "腾讯")});
    open();
    ASSERT_EQ(settled(3).value("markers").toInt(), 3);
    // The merge is ready only some time after the session opens, and its pointer may still be
    // null, hence the check of it first.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return session->businessMerge() && session->businessMerge()->isReady() &&
                   !session->businessMerge()->isBusy();
        },
        20000));
    auto *merged = page->findChild<QCheckBox *>("mapMergedBox");
    ASSERT_TRUE(merged);
    merged->setChecked(true);
    // The points themselves drop from three to two: both records of number 7 become one and number
    // 8 stays alone.
    const QVariantMap shown = settled(2);
    EXPECT_EQ(shown.value("markers").toInt(), 2);
    // A business found by two sources gets an entry of its own in the source box, with both names
    // joined.
    EXPECT_GE(page->findChild<QComboBox *>("mapSourceBox")->findText(u("腾讯、百度")), 0);
    merged->setChecked(false);
    EXPECT_EQ(settled(3).value("markers").toInt(), 3);
}

TEST_F(MapPageTest, PlacesPointsInTheTilesDatumAndShowsTheRecordAsText)
{
    StoredRecord tencent = place(7, "腾讯");
    tencent.title = u("<b>粗体</b>的店");
    add({tencent});
    // The setting has to be on disk before open() creates the session and the page, so sync()
    // writes it at once.
    QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
    ini.setValue("Map/datum", "wgs84");
    ini.sync();
    open();
    ASSERT_EQ(settled(1).value("markers").toInt(), 1);
    const QVariantList at =
        evaluate(page->page(), "(function(){ var m = torvaneMap.markers()[0].getLatLng(); "
                               "return [m.lat, m.lng]; })()")
            .toList();
    ASSERT_EQ(at.size(), 2);
    // Longitude comes first here, and a Tencent record keeps it in `y`: {113.707, 23.000}. The
    // tolerance of 1e-6 degrees is about a tenth of a metre, while the two datums differ by
    // hundreds of metres in this area, so an unconverted point would fail.
    const LngLat wgs = gcj02ToWgs84({tencent.y.toDouble(), tencent.x.toDouble()});
    EXPECT_NEAR(at.at(0).toDouble(), wgs.lat, 1e-6);
    EXPECT_NEAR(at.at(1).toDouble(), wgs.lng, 1e-6);

    // A click (as the marker passes it on to its group) shows the record; its text is never
    // read as markup.
    evaluate(page->page(), "torvaneMap.markers()[0].fire('click', {}, true)");
    ASSERT_TRUE(test::waitUntil(
        [&] { return evaluate(page->page(), "!!document.querySelector('.record')").toBool(); },
        5000));
    const QString popup =
        evaluate(page->page(), "document.querySelector('.record').textContent").toString();
    // textContent holds the tags literally only if the title went in as text; as markup they would
    // vanish from it and leave a `b` element, which the last check of the popup rules out.
    EXPECT_TRUE(popup.contains(u("<b>粗体</b>的店"))) << popup.toStdString();
    EXPECT_TRUE(popup.contains(tencent.mobile));
    EXPECT_TRUE(popup.contains(u("腾讯")));
    EXPECT_EQ(evaluate(page->page(), "document.querySelectorAll('.record b').length").toInt(), 0);

    ASSERT_TRUE(page->writeScreenshot(dir.file("map.png")));
    // Loading the file again shows that it is a readable image, not just that a file was written.
    const QImage shot(dir.file("map.png"));
    EXPECT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 400);
}

} // namespace
} // namespace torvane
