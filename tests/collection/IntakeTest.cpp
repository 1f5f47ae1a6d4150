// The record intake: clean-up, filters, mobile numbers, de-duplication, the grid bound and the
// store copy.
#include "collection/RecordIntake.h"

#include "CollectionFakes.h"
#include "collection/RunInput.h"
#include "collection/SourceDriver.h"
#include "collection/StatusBoard.h"
#include "common/Edition.h"
#include "store/RecordWriter.h"
#include "store/StoreFile.h"
#include "store/TaskStore.h"
#include "support/FaultVfs.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Offers hand-made records to the intake and reads the outcome from the grid, the status line, the
// counters and the store. The fixture puts an intake and its writer over a store file in a
// temporary folder and begins a run, after which a test may change filters or exclusion words and
// offer records. A record is cleaned, filtered, split into mobile numbers and remainder and
// compared with earlier ones before it becomes a row and goes to the writer. Writes become visible
// to other connections only when committed, so store checks use a flush, a wait or a second
// connection.
Record rec(const char *title, const char *phones, const char *address = "天河路1号")
{
    // The keyword ends in a blank on purpose: the grid and the store are both expected to keep it,
    // while titles and addresses are trimmed.
    return {u(title),   u(phones), u(address), u("广州市"),
            u("酒店 "), "113.3",   "23.1",     "https://example.com/p/1"};
}

class IntakeTest : public ::testing::Test {
protected:
    IntakeTest()
    {
        // This TaskStore lives for one statement. It makes the tables in the file before the
        // writer opens it.
        TaskStore(dbPath()).createTables();
        writer = std::make_unique<RecordWriter>(dbPath());
        intake = std::make_unique<RecordIntake>(grid, status, clock, writer.get());
        intake->setLog([this](const QString &line) { logLines.append(line); });
        input.sourceLabel = u("百度");
        // The intake reads the run input through this pointer, so a test can still set exclusion
        // words afterwards. Without a driver there is no clean-up particular to a source.
        intake->beginRun(&input, nullptr);
    }

    // Changes the filters as the check boxes and the settings dialog do.
    void filter(const std::function<void(RecordFilters &)> &change)
    {
        // Starts from the filters in force, so that several calls add up: the phone mode test sets
        // the mode in one call and drops the contact rule in the next.
        RecordFilters filters = intake->filters();
        change(filters);
        intake->setFilters(filters);
    }

    QString dbPath() const { return dir.file("ziv.db"); }
    // Needs at least one row, because an empty grid would give row -1.
    QString lastCell(int column) const { return grid.cell(grid.rowCount() - 1, column); }

    // Members are destroyed in reverse order. The intake thus goes before the writer it points to
    // and before the grid, status board and clock it works on, and the folder goes last, after the
    // database is closed.
    TempDir dir;
    RunInput input;
    ResultModel grid;
    StatusBoard status;
    FakeClock clock;
    std::unique_ptr<RecordWriter> writer;
    std::unique_ptr<RecordIntake> intake;
    QStringList logLines;
};

// Phone text in, mobile list and remainder out (or rejected).
struct PhoneCase {
    const char *name;
    const char *phones;
    // When this is false no row is made, and the two texts below are not compared.
    bool accepted;
    const char *mobile;
    const char *remainder;
};
// GoogleTest finds this function by argument-dependent lookup and shows the case name in its
// messages; otherwise it would print the struct as raw bytes.
void PrintTo(const PhoneCase &c, std::ostream *os)
{
    *os << c.name;
}

// Takes WithParamInterface and not TestWithParam, because IntakeTest already derives from Test and
// a second Test base would be ambiguous.
class PhoneSplitTest : public IntakeTest, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(PhoneSplitTest, SplitsMobilesFromTheRest)
{
    const PhoneCase &c = GetParam();
    intake->offer(rec("店", c.phones));
    ASSERT_EQ(grid.rowCount(), c.accepted ? 1 : 0);
    if (!c.accepted)
        return;
    EXPECT_EQ(lastCell(3), u(c.mobile));
    EXPECT_EQ(lastCell(4), u(c.remainder));
}

// The cases fix how the text is cut. The short label is dropped, but a longer label or a note in
// Chinese rejects the record even when it holds a valid number. A mobile number is eleven digits
// with no check of what follows, so 138001380001 gives 13800138000 and the remainder 1. Separators
// become blanks, a trailing one disappears, and a repeated mobile number stays twice. Quotes
// remain in the remainder, and digits parted by quotes are not joined into a number.
INSTANTIATE_TEST_SUITE_P(
    Phones, PhoneSplitTest,
    ::testing::Values(PhoneCase{"LabelAndMobile", "电话：13800138000", true, "13800138000", ""},
                      PhoneCase{"AsciiLabel", "电话:13800138000", true, "13800138000", ""},
                      PhoneCase{"LongerChineseLabel", "联系电话：13800138000", false, "", ""},
                      PhoneCase{"TwoMobilesAndLandline", "13800138000,13900139000;020-87654321",
                                true, "13800138000 13900139000", "020-87654321"},
                      PhoneCase{"LandlineWithChineseNote", "020-87654321(总机)", false, "", ""},
                      PhoneCase{"TwelveDigits", "138001380001", true, "13800138000", "1"},
                      PhoneCase{"LandlineOnly", "020-87654321", true, "", "020-87654321"},
                      PhoneCase{"FullWidthCommaAndBars", "13800138000，020-1|020-2/13700137000",
                                true, "13800138000 13700137000", "020-1 020-2"},
                      PhoneCase{"BracketGetsABlank", "020-1(8)", true, "", "020-1 (8)"},
                      PhoneCase{"TrailingSemicolon", "020-87654321;", true, "", "020-87654321"},
                      PhoneCase{"SameMobileTwice", "13800138000 13800138000", true,
                                "13800138000 13800138000", ""},
                      PhoneCase{"QuotedItems", "\"13800138000 020-1\",\"1380013\"\"8000\"", true,
                                "13800138000", "\" 020-1\" \"1380013\"\"8000\""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IntakeTest, AcceptedRowHasEveryColumnAndCounts)
{
    intake->offer(rec("  好运酒店 ", "13800138000", " 天河路1号 "));
    ASSERT_EQ(grid.rowCount(), 1);
    const ResultModel::Row &row = grid.row(0);
    EXPECT_EQ(row[0], "");
    EXPECT_EQ(row[1], "1");
    EXPECT_EQ(row[2], u("好运酒店"));
    EXPECT_EQ(row[3], "13800138000");
    EXPECT_EQ(row[4], "");
    EXPECT_EQ(row[5], u("天河路1号"));
    EXPECT_EQ(row[6], u("广州市"));
    // The keyword keeps its trailing blank, unlike the title and the address above.
    EXPECT_EQ(row[7], u("酒店 "));
    // The source label comes from the run input; the record itself carries none.
    EXPECT_EQ(row[8], u("百度"));
    EXPECT_EQ(row[9], "113.3,23.1");
    EXPECT_EQ(row[10], "https://example.com/p/1");
    EXPECT_EQ(intake->successCount(), 1);
    EXPECT_EQ(intake->rowCount(), 1);
}

TEST_F(IntakeTest, CoordinatesNeedBothValues)
{
    Record r = rec("店", "13800138000");
    r.y.clear();
    intake->offer(r);
    EXPECT_EQ(lastCell(9), "");
}

TEST_F(IntakeTest, RecordsWithoutContactAreRejectedWithTheTitleNamed)
{
    intake->offer(rec("无电话店", "   "));
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(status.detail(), u("过滤没有联系方式数据：无电话店"));

    // Emptied so that the next check cannot be met by the message of the previous record.
    status.setDetail("");
    intake->offer(rec("  ", ""));
    EXPECT_EQ(status.detail(), ""); // no title, no message

    filter([](RecordFilters &f) { f.requireContact = false; });
    intake->offer(rec("无电话店", ""));
    EXPECT_EQ(grid.rowCount(), 1);
}

TEST_F(IntakeTest, EmptyTitleIsRejectedSilently)
{
    // With the contact rule off and a phone number given, the blank title is the one reason left
    // for refusing the record.
    filter([](RecordFilters &f) { f.requireContact = false; });
    intake->offer(rec(" \t", "13800138000"));
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(status.detail(), "");
}

TEST_F(IntakeTest, ExclusionWordsRejectWithTheirReason)
{
    // The empty word must be skipped. Every text contains the empty string, so otherwise the last
    // record of this test would be rejected too.
    input.titleExclusions = {"", u("酒店")};
    input.addressExclusions = {u("白云")};
    intake->offer(rec(" 好运酒店 ", "13800138000"));
    EXPECT_EQ(status.detail(), u("标题排除：好运酒店"));
    intake->offer(rec(" 好运饭店 ", "13800138000", " 白云区1号 "));
    // Both texts in the message are already trimmed; the two blanks between address and title
    // belong to the message.
    EXPECT_EQ(status.detail(), u("地址排除：白云区1号  好运饭店"));
    EXPECT_EQ(grid.rowCount(), 0);
    intake->offer(rec("好运饭店", "13800138000"));
    EXPECT_EQ(grid.rowCount(), 1);
}

// The filter looks at what is left once the mobile numbers are taken out. Without a mobile number
// the whole record goes; with one, the record stays and loses just its remainder.
TEST_F(IntakeTest, LandlineFilterRejectsOrEmptiesTheRemainder)
{
    filter([](RecordFilters &f) { f.noLandline = true; });
    intake->offer(rec("座机店", "020-87654321"));
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(status.detail(), u("过滤座机数据：座机店 020-87654321"));
    intake->offer(rec("手机店", "13800138000;020-87654321"));
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(lastCell(3), "13800138000");
    EXPECT_EQ(lastCell(4), "");
}

// A source that cleans its records up its own way.
class CleaningDriver : public SourceDriver {
public:
    void tickLaneA() override {}
    void cleanUpRecord(QString &title, QString &address) const override
    {
        title.remove(u("【广告】"));
        address.remove(u("地址："));
    }
};

TEST_F(IntakeTest, TheSourceCleansItsRecords)
{
    CleaningDriver driver;
    // Begins the run anew, this time with a driver, so that its clean-up is applied to the record
    // offered next.
    intake->beginRun(&input, &driver);
    intake->offer(rec("好运酒店【广告】", "13800138000", "地址：天河路1号"));
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(lastCell(2), u("好运酒店"));
    EXPECT_EQ(lastCell(5), u("天河路1号"));
}

TEST_F(IntakeTest, FullModeIgnoresCityKeywordAndCoordinates)
{
    Record a = rec("好运酒店", "13800138000");
    Record b = a;
    b.city = u("深圳市");
    b.keyword = u("宾馆 ");
    b.x = "1";
    b.y = "2";
    intake->offer(a);
    intake->offer(b);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(status.detail(), u("去重：好运酒店"));
    // Same title and phones at another address is a new record, so the address does belong to the
    // full comparison.
    intake->offer(rec("好运酒店", "13800138000", "别的地址"));
    EXPECT_EQ(grid.rowCount(), 2);
}

TEST_F(IntakeTest, PhoneModeComparesPhonesAndFallsBackWithoutThem)
{
    filter([](RecordFilters &f) { f.dedup = DedupMode::Phone; });
    filter([](RecordFilters &f) { f.requireContact = false; });
    intake->offer(rec("甲", "13800138000;020-1"));
    intake->offer(rec("乙", "13800138000 020-1", "别处")); // same phones
    EXPECT_EQ(grid.rowCount(), 1);
    // The record has no mobile number, so the remainder alone decides, and 020-1 was seen in the
    // first row.
    intake->offer(rec("丙", "020-1")); // only the remainder, seen before
    EXPECT_EQ(grid.rowCount(), 1);
    intake->offer(rec("丁", "13800138000")); // only the mobile list, seen in 甲's row
    EXPECT_EQ(grid.rowCount(), 1);
    intake->offer(rec("戊", "13900139000;020-2"));
    // Both records have both parts, so both must match: 020-3 differs from 020-2 and the record is
    // kept. The grid then holds three rows.
    intake->offer(rec("己", "13900139000;020-3")); // same mobile, other landline
    EXPECT_EQ(grid.rowCount(), 3);
    // With no phone text at all, title and address decide. The first two differ in their address
    // and make rows 4 and 5; the third repeats the first and is dropped.
    intake->offer(rec("无号", ""));
    intake->offer(rec("无号", "", "别处"));
    intake->offer(rec("无号", ""));
    EXPECT_EQ(grid.rowCount(), 5); // full comparison without phone text
}

TEST_F(IntakeTest, SwitchingModeAppliesAtOnceToEarlierRecords)
{
    intake->offer(rec("甲", "13800138000"));
    intake->offer(rec("乙", "13800138000"));
    EXPECT_EQ(grid.rowCount(), 2);
    // The second record was accepted under the full comparison. Its phones were remembered all the
    // same, so the new mode needs no fresh start and refuses the third record at once.
    filter([](RecordFilters &f) { f.dedup = DedupMode::Phone; });
    intake->offer(rec("丙", "13800138000"));
    EXPECT_EQ(grid.rowCount(), 2);
}

// The grid holds at most 5000 rows. The next accepted record empties it and becomes row 1, while
// the success count goes on to 5001. The shared phone number does no harm because the full
// comparison is in force and the titles differ.
TEST_F(IntakeTest, The5001stRecordStartsTheGridAgainButKeepsCountingAndDeduplicating)
{
    for (int i = 0; i < 5000; ++i)
        intake->offer(rec(QString("店%1").arg(i).toUtf8().constData(), "13800138000"));
    ASSERT_EQ(grid.rowCount(), 5000);
    intake->offer(rec("第5001家", "13800138000"));
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(lastCell(1), "1");
    EXPECT_EQ(intake->successCount(), 5001);
    // Records that left the grid still count as seen.
    intake->offer(rec("店42", "13800138000"));
    EXPECT_EQ(grid.rowCount(), 1);
    // Still 5001, so the repeated record did not reach the store either.
    EXPECT_EQ(writer->storedCount(), 5001);
}

TEST_F(IntakeTest, EditionsWithoutLocationEmptyCoordinatesAndUrl)
{
    for (const char *edition : {"pellora", "velsted", "mirfane"}) {
        setEditionOverrideForTests(edition);
        // The edition's name serves as the title, which keeps the offers from being dropped as
        // duplicates of each other.
        intake->offer(rec(edition, "13800138000"));
        EXPECT_EQ(lastCell(9), "") << edition;
        EXPECT_EQ(lastCell(10), "") << edition;
    }
    setEditionOverrideForTests("brindo");
    intake->offer(rec("brindo", "13800138000"));
    EXPECT_EQ(lastCell(10), "https://example.com/p/1");
    setEditionOverrideForTests("");
}

TEST_F(IntakeTest, AcceptedRecordsAreStoredAndCommittedOnFlush)
{
    intake->offer(rec("好运酒店", "13800138000;020-1"));
    // A second connection sees nothing until the batch is committed.
    RecordWriter other(dbPath());
    EXPECT_EQ(other.storedCount(), 0);
    intake->flush();
    QList<StoredRecord> stored;
    other.forEachStored([&](const StoredRecord &r) { stored.append(r); });
    ASSERT_EQ(stored.size(), 1);
    const StoredRecord &r = stored[0];
    // A fixed text can be expected here because the intake takes the time from the fake clock.
    EXPECT_EQ(r.createTime, "2026-12-13 10:15:00");
    EXPECT_EQ(r.title, u("好运酒店"));
    EXPECT_EQ(r.mobile, "13800138000");
    EXPECT_EQ(r.phone, "020-1");
    EXPECT_EQ(r.qq, "");
    EXPECT_EQ(r.city, u("广州市"));
    EXPECT_EQ(r.keyword, u("酒店 "));
    EXPECT_EQ(r.datasource, u("百度"));
    EXPECT_EQ(r.x, "113.3");
    EXPECT_EQ(r.y, "23.1");
    EXPECT_EQ(r.url, "https://example.com/p/1");
}

TEST_F(IntakeTest, TheFlushTimerCommitsWithinASecond)
{
    intake->offer(rec("好运酒店", "13800138000"));
    RecordWriter other(dbPath());
    EXPECT_EQ(other.storedCount(), 0);
    // The wait runs the event loop, without which the timer could not fire. The 5000 ms are an
    // upper limit for slow machines; the wait ends as soon as the record is visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.storedCount() == 1; }, 5000));
}

TEST_F(IntakeTest, KeptRecordsDeduplicateAfterARestart)
{
    intake->offer(rec("好运酒店", "13800138000"));
    // The intake goes before the writer, because it commits through the writer on its way out.
    intake.reset(); // program exit commits
    writer.reset();

    writer = std::make_unique<RecordWriter>(dbPath());
    ResultModel freshGrid;
    RecordIntake restarted(freshGrid, status, clock, writer.get());
    restarted.beginRun(&input, nullptr);
    // Loading fills the de-duplication memory and nothing else: it reports one record, yet the
    // grid stays empty and the success count at 0.
    EXPECT_EQ(restarted.loadKeptRecords(), 1);
    EXPECT_EQ(freshGrid.rowCount(), 0);
    EXPECT_EQ(restarted.successCount(), 0);
    restarted.offer(rec("好运酒店", "13800138000"));
    EXPECT_EQ(freshGrid.rowCount(), 0);
    restarted.offer(rec("新店", "13800138000"));
    EXPECT_EQ(freshGrid.rowCount(), 1);
}

// A run of several sources keeps what each one found: a record is a duplicate only of records
// of its own source, those kept from earlier runs too; a run of one source goes on as before.
TEST_F(IntakeTest, ARunOfSeveralSourcesTellsDuplicatesApartBySource)
{
    intake->offer(rec("好运酒店", "13800138000")); // 百度, an earlier run's
    intake.reset();
    writer.reset();
    writer = std::make_unique<RecordWriter>(dbPath());
    ResultModel freshGrid;
    RecordIntake restarted(freshGrid, status, clock, writer.get());
    ASSERT_EQ(restarted.loadKeptRecords(), 1);

    const RecordOrigin baidu{u("百度"), nullptr}, tencent{u("腾讯"), nullptr};
    restarted.beginRun(&input, nullptr, true);
    restarted.offer(rec("好运酒店", "13800138000"), kNoTask, &baidu);
    EXPECT_EQ(freshGrid.rowCount(), 0) << "the earlier run's record of the same source";
    restarted.offer(rec("好运酒店", "13800138000"), kNoTask, &tencent);
    ASSERT_EQ(freshGrid.rowCount(), 1);
    EXPECT_EQ(freshGrid.cell(0, 8), u("腾讯"));
    restarted.offer(rec("好运酒店", "13800138000"), kNoTask, &tencent);
    EXPECT_EQ(freshGrid.rowCount(), 1) << "found twice by one source";
    EXPECT_EQ(restarted.rejections(RecordIntake::Duplicate), 2);

    // One source again: a duplicate of any record kept.
    restarted.beginRun(&input, nullptr);
    restarted.offer(rec("好运酒店", "13800138000"), kNoTask, &baidu);
    EXPECT_EQ(freshGrid.rowCount(), 1);
    restarted.flush();
    EXPECT_EQ(writer->storedCount(), 2);
}

TEST_F(IntakeTest, ClearingForgetsEverything)
{
    intake->offer(rec("好运酒店", "13800138000"));
    intake->clearAll();
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(intake->successCount(), 0);
    intake->offer(rec("好运酒店", "13800138000"));
    EXPECT_EQ(grid.rowCount(), 1);
    // The row number starts again as well.
    EXPECT_EQ(lastCell(1), "1");
}

TEST(IntakeStoreFailureTest, TheCountAndTheMemoryGoBackToWhatTheStoreHolds)
{
    TempDir dir;
    const QString path = dir.file("ziv.db");
    ASSERT_FALSE(prepareStore(path));
    FaultVfs faults;
    RecordWriter writer(path);
    ResultModel grid;
    StatusBoard status;
    FakeClock clock;
    RunInput input;
    RecordIntake intake(grid, status, clock, &writer);
    intake.beginRun(&input, nullptr);
    QSignalSpy failures(&intake, &RecordIntake::storeFailed);
    const auto offer = [&](int i) {
        intake.offer({QStringLiteral("店%1").arg(i), "13800138000", u("路"), u("广州市"),
                      u("酒店 "), "", "", ""});
    };
    // These ten are committed before the fault begins. They are the state the count must return
    // to.
    for (int i = 0; i < 10; ++i)
        offer(i);
    intake.flush();

    faults.failWritesAfter(0);
    for (int i = 10; i < 20; ++i)
        offer(i);
    EXPECT_EQ(intake.successCount(), 20); // counted at acceptance, committed within a second
    writer.waitForCommit();               // the commit fails; its report is on its way
    ASSERT_TRUE(writer.failed());
    // The write has failed but the intake has not been told yet. A record offered in between must
    // be refused, or it would be counted without being stored.
    offer(30);
    EXPECT_EQ(intake.successCount(), 20) << "nothing is counted once a write has failed";

    // The report arrives through the event loop, which wait() runs. Up to here the count still
    // says 20; handling the report takes it back to the 10 committed records.
    ASSERT_TRUE(failures.wait(5000));
    EXPECT_TRUE(failures.front().front().toString().contains(u("磁盘已满")));
    EXPECT_EQ(intake.successCount(), 10);
    EXPECT_EQ(grid.rowCount(), 20); // the lost records stay in sight

    // Forgotten by the de-duplication memory: offered again, the lost records are kept.
    faults.stopFailing();
    // Record 5 was committed and is still a duplicate. Record 15 was lost with the failed commit,
    // so it is accepted, which makes 10 + 1 = 11.
    offer(5);
    offer(15);
    EXPECT_EQ(intake.successCount(), 11);
    intake.flush();
    EXPECT_EQ(writer.storedCount(), 11);
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(IntakeTest, RemainderIsLogged)
{
    intake->offer(rec("店", "13800138000;020-1"));
    // The log shows the remainder before it is trimmed. The semicolon has become the leading
    // blank, which the stored phone text no longer has.
    EXPECT_TRUE(logLines.contains("phone text besides the mobile numbers: \" 020-1\""))
        << logLines.join('|').toStdString();
}

} // namespace
