// The merge kept in the store: written by the record writer, read back, rebuilt, read out.
#include "merge/StoredMerge.h"

#include "store/BusinessTables.h"
#include "store/RecordWriter.h"
#include "store/SqliteDb.h"
#include "store/StoreFile.h"
#include "store/StoreSnapshot.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using test::u;

CoordinatesOfSource testSources()
{
    return [](const QString &label) {
        if (label == u("高德"))
            return SourceCoordinates{CoordinateDatum::Gcj02, false};
        if (label == u("腾讯"))
            return SourceCoordinates{CoordinateDatum::Gcj02, true};
        if (label == u("百度"))
            return SourceCoordinates{CoordinateDatum::Bd09, false};
        return SourceCoordinates{};
    };
}

StoredRecord record(const char *title, const char *mobile, const char *phone, const char *address,
                    const char *source, std::optional<LngLat> wgs = {})
{
    StoredRecord r;
    r.createTime = QStringLiteral("2027-01-05 10:00:00");
    r.title = u(title);
    r.mobile = u(mobile);
    r.phone = u(phone);
    r.address = u(address);
    r.city = u("广州市");
    r.keyword = u("火锅 ");
    r.datasource = u(source);
    if (wgs) {
        const SourceCoordinates how = testSources()(r.datasource);
        const LngLat p = fromWgs84(how.datum, *wgs);
        const auto text = [](double v) { return QString::number(v, 'f', 8); };
        r.x = text(how.latitudeFirst ? p.lat : p.lng);
        r.y = text(how.latitudeFirst ? p.lng : p.lat);
    }
    return r;
}

class StoredMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(prepareStore(path_));
        writer_ = std::make_unique<RecordWriter>(path_);
    }
    void store(const StoredRecord &r) { writer_->append(r); }
    // What the store's tables say, through a connection of their own.
    std::vector<std::pair<qint64, qint64>> kept()
    {
        writer_->flush();
        SqliteDb db(path_, SqliteDb::Mode::ReadOnly);
        return readBusinessesIn(db);
    }
    std::vector<MergedBusiness> merged()
    {
        writer_->flush();
        StoreSnapshot snapshot(path_);
        std::vector<MergedBusiness> rows;
        forEachMergedBusiness(snapshot, testSources(),
                              [&](const MergedBusiness &b) { rows.push_back(b); });
        return rows;
    }
    std::unique_ptr<BusinessMerger> read(bool afresh)
    {
        writer_->flush();
        SqliteDb db(path_, SqliteDb::Mode::ReadOnly);
        return readMerge(db, testSources(), afresh);
    }
    void write(BusinessMerger &merger, bool whole = false)
    {
        if (!whole) {
            if (auto w = takeMergeWrite(merger))
                writer_->appendWrite(std::move(w));
            return;
        }
        // A new merge of everything writes itself, in steps, on a connection of its own.
        writer_->flush();
        SqliteDb db(path_);
        writeMergeInSteps(db, merger, true);
    }

    test::TempDir dir_;
    QString path_ = dir_.file(QStringLiteral("ziv.db"));
    std::unique_ptr<RecordWriter> writer_;
};

const LngLat kShop{113.3245, 23.1291};

TEST_F(StoredMergeTest, OneRowABusinessWithWhatItsRecordsSayTogether)
{
    store(
        record("海底捞火锅（天河店）", "13812345678", "020-12345678", "天河路1号", "高德", kShop));
    store(record("小肥羊", "", "020-99998888", "中山大道8号", "高德", LngLat{113.40, 23.13}));
    store(record("海底捞火锅", "13812345678 13900001111", "(020)12345678",
                 "广州市天河区天河路1号正佳广场", "百度", kShop));
    store(record("海底捞(天河店)", "", "020-12345678转801", "天河路1号", "腾讯", kShop));
    std::unique_ptr<BusinessMerger> merger = read(false);
    ASSERT_TRUE(merger);
    write(*merger);

    const std::vector<MergedBusiness> rows = merged();
    ASSERT_EQ(rows.size(), 2u);
    const MergedBusiness &shop = rows[0];
    EXPECT_EQ(shop.business, 1);
    EXPECT_EQ(shop.records, 3);
    EXPECT_EQ(shop.title, u("海底捞火锅（天河店）"));
    EXPECT_EQ(shop.sources, test::uList({"高德", "百度", "腾讯"}));
    EXPECT_EQ(shop.mobiles, QStringList({"13812345678", "13900001111"}));
    EXPECT_EQ(shop.landlines, QStringList({"020-12345678"}));
    EXPECT_EQ(shop.address, u("广州市天河区天河路1号正佳广场"));
    EXPECT_EQ(shop.keywords, test::uList({"火锅"}));
    ASSERT_TRUE(shop.place);
    EXPECT_LT(distanceMetres(*shop.place, kShop), 2.0);
    EXPECT_EQ(rows[1].records, 1);

    const StoredRecord row = exportRowOf(shop);
    EXPECT_EQ(row.datasource, u("高德、百度、腾讯"));
    EXPECT_EQ(row.mobile, u("13812345678 13900001111"));
    EXPECT_EQ(row.x.toDouble(), std::round(kShop.lng * 1e6) / 1e6);
}

TEST_F(StoredMergeTest, TheKeptMergeIsReadBackAndNewRecordsJoinIt)
{
    store(record("海底捞火锅", "13812345678", "", "天河路1号", "高德", kShop));
    store(record("海底捞火锅", "13812345678", "", "天河路1号", "腾讯", kShop));
    {
        std::unique_ptr<BusinessMerger> merger = read(false);
        write(*merger);
        merger->decide(1, 2, PairDecision::NotSame); // the user says no, later
        writer_->appendWrite(decisionWrite(1, 2, PairDecision::NotSame));
    }
    EXPECT_EQ(kept(), (std::vector<std::pair<qint64, qint64>>{{1, 1}, {2, 1}}));
    store(record("海底捞", "13812345678", "", "天河路1号", "百度", kShop));

    // Read back: what was kept stays as it was kept; the new record is matched.
    std::unique_ptr<BusinessMerger> again = read(false);
    EXPECT_EQ(again->businessOf(2), 1);
    EXPECT_EQ(again->businessOf(3), 1);
    write(*again);
    EXPECT_EQ(kept().size(), 3u);

    // Matched afresh, the decision holds: 2 is no longer 1's, 3 still is.
    std::unique_ptr<BusinessMerger> rebuilt = read(true);
    EXPECT_EQ(rebuilt->businessOf(2), 2);
    EXPECT_EQ(rebuilt->businessOf(3), 1);
    write(*rebuilt, true);
    EXPECT_EQ(kept(), (std::vector<std::pair<qint64, qint64>>{{1, 1}, {2, 2}, {3, 1}}));
}

TEST_F(StoredMergeTest, NewRecordsAreTakenABatchAtATime)
{
    for (int i = 0; i < 5; ++i)
        store(record("海底捞火锅", "13812345678", "", "天河路1号", "高德", kShop));
    writer_->flush();
    SqliteDb db(path_, SqliteDb::Mode::ReadOnly);
    BusinessMerger merger;
    EXPECT_EQ(mergeNewRecords(db, merger, testSources(), 2), 2);
    EXPECT_EQ(mergeNewRecords(db, merger, testSources(), 2), 2);
    EXPECT_EQ(mergeNewRecords(db, merger, testSources(), 2), 1);
    EXPECT_EQ(mergeNewRecords(db, merger, testSources(), 2), 0);
    EXPECT_EQ(merger.businessOf(5), 1);
}

TEST_F(StoredMergeTest, PossiblePairsAndDecisionsAreKept)
{
    store(record("天河宏发电器城商场", "", "", "天河路100号A座", "高德", kShop));
    store(record("天河宏发电器城商行", "", "", "天河路100号A座", "百度", kShop));
    std::unique_ptr<BusinessMerger> merger = read(false);
    write(*merger);
    writer_->flush();
    {
        SqliteDb db(path_, SqliteDb::Mode::ReadOnly);
        const auto pairs = readPairsIn(db);
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].state, StoredPairState::Possible);
    }
    EXPECT_EQ(read(false)->possiblePairs().size(), 1u);
    writer_->appendWrite(decisionWrite(2, 1, PairDecision::Merge));
    std::unique_ptr<BusinessMerger> decided = read(true);
    EXPECT_TRUE(decided->possiblePairs().empty());
    EXPECT_EQ(decided->businessOf(2), 1);
}

} // namespace
} // namespace torvane
