// The export writers: splitting, naming, each format read back (the map formats with GDAL's
// ogrinfo), options and the single-file export of the command line.
#include "export/ExportWriters.h"

#include "ExportReaders.h"
#include "common/Edition.h"
#include "store/TaskStore.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace torvane;
using namespace torvane::test;

namespace {

// A fixed moment keeps the file names predictable: 2026-12-13 10:15:00 becomes the
// torvane_20261213_101500 part of the names that the split tests spell out. Changing it means
// changing those literals too.
const QDateTime kStamp(QDate(2026, 12, 13), QTime(10, 15, 0));

// Record i (from 0): one unique mobile number, fields that tell the record apart.
StoredRecord numbered(qint64 i)
{
    // The record is built from i alone, so a test can call numbered(i) again to get the expected
    // values instead of keeping the list it exported.
    StoredRecord r;
    r.createTime = QStringLiteral("2026-12-13 10:00:00");
    r.title = u("商户") + QString::number(i);
    // The index is padded to eight digits behind 139, so i = 7 gives 13900000007. Up to i =
    // 99999999 the result keeps eleven digits and no two records share a number, which matters for
    // the number list, where a repeated number is written once.
    r.mobile = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    r.phone = QStringLiteral("020-%1").arg(i, 8, 10, QLatin1Char('0'));
    r.address = u("广州市天河区") + QString::number(i) + u("号");
    r.city = u("广州市");
    r.keyword = u("酒店");
    // testSources knows this label as BD-09, longitude first. With x and y below, that gives the
    // record a place on the map, so the map formats write it and the tests for all formats can
    // expect the same entry counts.
    r.datasource = u("百度");
    r.x = QStringLiteral("113.3");
    r.y = QStringLiteral("23.1");
    r.url = QStringLiteral("https://example.invalid/poi/%1").arg(i);
    return r;
}

RecordSource numberedSource(qint64 count)
{
    // A source is a function that hands records to the visitor one at a time. Records are made on
    // the fly, so a run of thousands needs no list, and count is captured by value, so the
    // function can be kept after this call returns. Each call starts again from record 0.
    return [count](const RecordVisitor &visit) {
        for (qint64 i = 0; i < count; ++i)
            visit(numbered(i));
    };
}

RecordSource listSource(QList<StoredRecord> records)
{
    // The list is captured by copy because the returned function outlives the parameter; a
    // reference would dangle by the time the export runs the source.
    return [records](const RecordVisitor &visit) {
        for (const StoredRecord &r : records)
            visit(r);
    };
}

// Records whose text tests quoting, escaping and encodings.
QList<StoredRecord> trickyRecords()
{
    // This title and the fields below hold the characters that mean something to some format:
    // quotes, comma, semicolon, backslash, line break, and an emoji, which takes four octets in
    // UTF-8 and two QChars in a QString.
    StoredRecord a;
    a.title = u("\"老王\"烧烤, 第一家; 分店\\总店\n二楼 😀");
    // Two numbers in one field, separated by a space. The table formats are expected to keep the
    // field as it stands, while the vCard test expects a TEL property for each number.
    a.mobile = QStringLiteral("13800000001 13800000002");
    a.phone = QStringLiteral("020-12345678 02087654321");
    a.address = u("广州市越秀区中山路1号, 2楼;A座");
    a.city = u("广州市");
    a.keyword = u("烧烤,夜宵");
    a.datasource = u("高德");
    a.x = QStringLiteral("113.26");
    a.y = QStringLiteral("23.13");
    a.url = QStringLiteral("https://example.invalid/a?x=1,2");
    StoredRecord b;
    // The leading equals sign makes this the title that CSV is expected to mark with an
    // apostrophe, while Excel is expected to give it back unchanged.
    b.title = u("=HYPERLINK(\"x\")咖啡");
    b.mobile = QStringLiteral("13800000001");
    b.phone = QStringLiteral("0755-8888");
    b.address = u("深圳市");
    b.city = u("深圳市");
    b.x = QStringLiteral("114.05"); // no y: no coordinates
    StoredRecord c;
    // A record with nothing but a title shows what empty fields do: empty cells in the tables, and
    // no TEL or ADR property at all in a vCard.
    c.title = u("无电话的店");
    return {a, b, c};
}

// The datums and orders of the map services, by their labels, as the source table gives them.
CoordinatesOfSource testSources()
{
    // Labels are compared whole. A joined label such as 高德、百度 therefore matches none of them and
    // falls through to the default at the end.
    return [](const QString &label) {
        // The second value says that latitude comes first, so for this source the record's x holds
        // the latitude and its y the longitude. The TencentLatitudeFirst map case depends on it: x
        // is 23.129112 and y is 113.264385.
        if (label == u("腾讯"))
            return SourceCoordinates{CoordinateDatum::Gcj02, true};
        if (label == u("百度"))
            return SourceCoordinates{CoordinateDatum::Bd09, false};
        if (label == u("高德"))
            return SourceCoordinates{CoordinateDatum::Gcj02, false};
        if (label == u("天地图"))
            return SourceCoordinates{CoordinateDatum::Wgs84, false};
        // An unlisted label, for instance 搜狗, gets the default value. The map tests expect a
        // stored record from such a source to be left out and counted rather than placed by a
        // guessed datum.
        return SourceCoordinates{};
    };
}

QStringList filesIn(const QString &folder)
{
    // Hidden is needed because part files start with a dot; without it, the checks that a folder
    // is empty would pass with a part file still lying there. Sorting by name makes the list
    // comparable as it is, and puts a dot file before the torvane_ names.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // can't be used in a function that returns one. If opening fails, the test is marked failed
    // and goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QByteArray withoutBom(const QByteArray &bytes)
{
    // This makes the byte order mark a required part of the CSV file: a file without it fails
    // here. The three octets are cut off before parsing, since they would otherwise count as part
    // of the first caption.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    return bytes.mid(3);
}

// The entries of an exported file as rows: data rows (Excel, CSV; without the header), one
// [FN, TEL CELL..] row per card (vCard), one [number] row per line (TXT), the properties in
// column order per feature (GeoJSON), one [name, 手机 of the description] row per placemark
// (KML).
QList<QStringList> entriesOf(ExportFormat format, const QString &path)
{
    // The tests for all formats compare these rows through titleOf and mobileOf, which rely on the
    // column positions set here. Changing the layout of a row means changing those two functions
    // as well.
    QList<QStringList> rows;
    switch (format) {
    case ExportFormat::Excel: {
        const Worksheet sheet = readWorksheet(path);
        // Row 0 is the header, so a sheet of 2001 rows gives 2000 entries. A sheet with no rows
        // gives none, as the loop does not start.
        for (int r = 1; r < sheet.rows.size(); ++r)
            rows.append(sheet.texts(r));
        break;
    }
    case ExportFormat::Csv:
        rows = parseCsv(withoutBom(readAll(path)));
        // removeFirst must not be called on an empty list. A file that parses to nothing thus
        // shows up as a wrong row count in the test instead of ending the whole run.
        if (!rows.isEmpty())
            rows.removeFirst();
        break;
    case ExportFormat::VCard:
        for (const VCard &card : parseVCards(readAll(path))) {
            // value(0) on an empty list gives a default property, so a card without FN yields an
            // empty title and the numbers still start at index 1.
            QStringList row{properties(card, QStringLiteral("FN")).value(0).text()};
            for (const VCardProperty &tel :
                 properties(card, QStringLiteral("TEL"), QStringLiteral("TYPE=CELL")))
                row.append(tel.text());
            rows.append(row);
        }
        break;
    case ExportFormat::PhoneText:
        for (const QString &line : readCrlfLines(readAll(path)))
            rows.append(QStringList{line});
        break;
    case ExportFormat::GeoJson:
        for (const MapFeature &feature : readMapLayer(path).features) {
            QStringList row;
            // Going through the captions instead of the fields found keeps each value in its
            // place: a missing property becomes an empty string, and 手机 stays at index 2, where
            // mobileOf looks for it.
            for (const QString &caption : exportColumnCaptions(true))
                row.append(feature.field(caption));
            rows.append(row);
        }
        break;
    case ExportFormat::Kml:
        for (const MapFeature &feature : readMapLayer(path).features) {
            // The captions are needed to split the description, because a line that starts with
            // none of them is taken as a continuation of the text above it. If a caption were
            // missing from the list, its line would be added to the previous field.
            const std::map<QString, QString> described = descriptionFields(
                feature.field(QStringLiteral("description")), exportColumnCaptions(true));
            const auto mobile = described.find(u("手机"));
            // A description without a 手机 line gives an empty number rather than a shorter row, so
            // the comparison fails with a readable difference.
            rows.append({feature.field(QStringLiteral("Name")),
                         mobile == described.end() ? QString() : mobile->second});
        }
        break;
    }
    return rows;
}

// The title of an entry row, and its mobile number, whatever the format.
QString titleOf(ExportFormat format, const QStringList &row)
{
    // Index 1 is the 标题名称 column, which follows 编号 in the Excel, CSV and GeoJSON rows. A number
    // list row has one element, so it would give an empty title; the tests that compare titles
    // leave that format out.
    return format == ExportFormat::VCard || format == ExportFormat::Kml ? row.value(0)
                                                                        : row.value(1);
}

QString mobileOf(ExportFormat format, const QStringList &row)
{
    // For a vCard with several numbers this gives the first one, as entriesOf appends them in the
    // order of the card.
    switch (format) {
    case ExportFormat::Excel:
    case ExportFormat::Csv:
    case ExportFormat::GeoJson: return row.value(2);
    case ExportFormat::VCard:
    case ExportFormat::Kml: return row.value(1);
    case ExportFormat::PhoneText: return row.value(0);
    }
    return {};
}

std::string formatName(const testing::TestParamInfo<ExportFormat> &info)
{
    // GoogleTest builds the test's name from this text and accepts only ASCII letters, digits and
    // underscores there. The names must also differ within a suite.
    switch (info.param) {
    case ExportFormat::Excel: return "Excel";
    case ExportFormat::Csv: return "Csv";
    case ExportFormat::VCard: return "VCard";
    case ExportFormat::PhoneText: return "PhoneText";
    case ExportFormat::GeoJson: return "GeoJson";
    case ExportFormat::Kml: return "Kml";
    }
    return "Unknown";
}

// The list shared by the suites that run for every format. A format added here must also be
// handled in entriesOf, titleOf, mobileOf and formatName, or its tests will compare empty rows.
const auto kAllFormats =
    testing::Values(ExportFormat::Excel, ExportFormat::Csv, ExportFormat::VCard,
                    ExportFormat::PhoneText, ExportFormat::GeoJson, ExportFormat::Kml);

ExportOptions optionsFor(ExportFormat format, qint64 perFile = kDefaultRecordsPerFile)
{
    // The datums are set for every format, though the table formats do without them, so that one
    // helper serves all suites. A map format without them is expected to throw for stored records,
    // which the test for missing datums brings about by clearing sources afterwards.
    ExportOptions options;
    options.format = format;
    options.recordsPerFile = perFile;
    options.sources = testSources();
    return options;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Input rules

struct PerFileCase {
    const char *text;
    // No value means that the text must be refused.
    std::optional<qint64> expected;
};

class RecordsPerFileText : public testing::TestWithParam<PerFileCase> {};

TEST_P(RecordsPerFileText, ReadsWholeNumbersAboveZeroOnly)
{
    EXPECT_EQ(parseRecordsPerFile(u(GetParam().text)), GetParam().expected);
}

// Blank text gives the default of 30000 and blanks around a number are ignored, but a blank inside
// it, as in "20 00", is refused. A plus sign is refused too, although integer parsers commonly
// accept it. The last case has 23 digits, more than a 64-bit integer holds, and must be refused
// rather than wrapped or cut to a limit.
INSTANTIATE_TEST_SUITE_P(
    Export, RecordsPerFileText,
    testing::Values(PerFileCase{"", 30000}, PerFileCase{"   ", 30000}, PerFileCase{"20000", 20000},
                    PerFileCase{" 2000 ", 2000}, PerFileCase{"1", 1},
                    PerFileCase{"abc", std::nullopt}, PerFileCase{"0", std::nullopt},
                    PerFileCase{"-5", std::nullopt}, PerFileCase{"1.5", std::nullopt},
                    PerFileCase{"+5", std::nullopt}, PerFileCase{"20 00", std::nullopt},
                    PerFileCase{"99999999999999999999999", std::nullopt}));

TEST(ExportFormatForFile, ChoosesByExtension)
{
    EXPECT_EQ(exportFormatForFile(QStringLiteral("/tmp/a.xlsx")), ExportFormat::Excel);
    // Upper case must be accepted as well. The refused cases further down are near misses: .json
    // is not taken for GeoJSON, .kmz not for KML and .xls not for .xlsx, and a file named just
    // xlsx has no extension.
    EXPECT_EQ(exportFormatForFile(QStringLiteral("A.CSV")), ExportFormat::Csv);
    EXPECT_EQ(exportFormatForFile(QStringLiteral("contacts.vcf")), ExportFormat::VCard);
    EXPECT_EQ(exportFormatForFile(u("手机号.txt")), ExportFormat::PhoneText);
    EXPECT_EQ(exportFormatForFile(QStringLiteral("shops.geojson")), ExportFormat::GeoJson);
    EXPECT_EQ(exportFormatForFile(QStringLiteral("Shops.KML")), ExportFormat::Kml);
    EXPECT_EQ(exportFormatForFile(QStringLiteral("shops.json")), std::nullopt);
    EXPECT_EQ(exportFormatForFile(QStringLiteral("shops.kmz")), std::nullopt);
    EXPECT_EQ(exportFormatForFile(QStringLiteral("a.xls")), std::nullopt);
    EXPECT_EQ(exportFormatForFile(QStringLiteral("xlsx")), std::nullopt);
    EXPECT_EQ(exportFormatForFile(QString()), std::nullopt);
}

TEST(ExportEdition, LocationColumnsAreHiddenInNumberedEditionsAndPellora)
{
    const struct {
        const char *tag;
        bool shows;
    } cases[] = {{"quarnet", true},
                 {"brindo", true},
                 {"velsted", false},
                 {"mirfane", false},
                 {"pellora", false}};
    for (const auto &c : cases) {
        // The override is state that outlasts the call: exportShowsLocationColumns takes no
        // argument and answers for the edition set last.
        setEditionOverrideForTests(QString::fromLatin1(c.tag));
        // A failed EXPECT lets the loop run on to the reset below. An ASSERT would leave the test
        // at once, with the override still set for the tests that follow in the same process.
        EXPECT_EQ(exportShowsLocationColumns(), c.shows) << c.tag;
    }
    // An empty tag takes the override away, so later tests don't run as the last edition in the
    // table.
    setEditionOverrideForTests(QString());
}

// ---------------------------------------------------------------------------------------------
// Splitting and naming, for every format

class ExportSplit : public testing::TestWithParam<ExportFormat> {};

TEST_P(ExportSplit, FourThousandFiveHundredRecordsByTwoThousandMakeThreeFiles)
{
    // 4500 records at 2000 a file give 2000, 2000 and 500, so the test sees two full files and one
    // that is partly filled.
    const ExportFormat format = GetParam();
    TempDir dir;
    const ExportResult result =
        exportToFolder(numberedSource(4500), optionsFor(format, 2000), dir.path(), kStamp);

    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.records, 4500);
    EXPECT_EQ(result.entries, 4500);
    const QString ext = exportFileExtension(format);
    const QStringList names{QStringLiteral("torvane_20261213_101500_1.") + ext,
                            QStringLiteral("torvane_20261213_101500_2.") + ext,
                            QStringLiteral("torvane_20261213_101500_3.") + ext};
    EXPECT_EQ(filesIn(dir.path()), names);
    // This has to be an ASSERT: the loop below indexes three files, and reading past the end of
    // the list would stop the run instead of failing the test.
    ASSERT_EQ(result.files.size(), 3);
    const int sizes[] = {2000, 2000, 500};
    qint64 first = 0;
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(result.files[f], dir.file(names[f]));
        const QList<QStringList> rows = entriesOf(format, result.files[f]);
        // The size is asserted before first() and last() are called, since both need a list that
        // isn't empty.
        ASSERT_EQ(rows.size(), sizes[f]) << names[f].toStdString();
        // The records stay in order across the files; 编号 starts again in every file.
        EXPECT_EQ(mobileOf(format, rows.first()), numbered(first).mobile);
        // For the third file first is 4000 and the size 500, so its last row must be record 4000 +
        // 500 - 1 = 4499, the last one of the source.
        EXPECT_EQ(mobileOf(format, rows.last()), numbered(first + sizes[f] - 1).mobile);
        // Only the rows of these three formats begin with 编号; in the others index 0 is a title or
        // a phone number. ogrinfo prints the GeoJSON number as text, so one string comparison
        // serves all three.
        if (format == ExportFormat::Excel || format == ExportFormat::Csv ||
            format == ExportFormat::GeoJson) {
            EXPECT_EQ(rows.first().value(0), QStringLiteral("1"));
            EXPECT_EQ(rows.last().value(0), QString::number(sizes[f]));
        }
        first += sizes[f];
    }
}

TEST_P(ExportSplit, TakenNamesAreSkippedAndNeverOverwritten)
{
    const ExportFormat format = GetParam();
    TempDir dir;
    const QString ext = exportFileExtension(format);
    const QString taken = QStringLiteral("torvane_20261213_101500_1.") + ext;
    // A file takes number 1 and, below, a folder takes number 3. The export has to step over both
    // kinds, so the three files get the numbers 2, 4 and 5.
    dir.write(taken, "keep me");
    QDir(dir.path()).mkdir(QStringLiteral("torvane_20261213_101500_3.") + ext);

    const ExportResult result =
        exportToFolder(numberedSource(4500), optionsFor(format, 2000), dir.path(), kStamp);

    EXPECT_EQ(dir.read(taken), QByteArray("keep me"));
    EXPECT_EQ(result.files,
              QStringList({dir.file(QStringLiteral("torvane_20261213_101500_2.") + ext),
                           dir.file(QStringLiteral("torvane_20261213_101500_4.") + ext),
                           dir.file(QStringLiteral("torvane_20261213_101500_5.") + ext)}));
    // A skipped number must not cost any records: the first file written still holds the full
    // 2000.
    EXPECT_EQ(entriesOf(format, result.files[0]).size(), 2000);
}

// The formats with titles (the number list has none).
class ExportTitles : public testing::TestWithParam<ExportFormat> {};

TEST_P(ExportTitles, PrefixGoesBeforeEveryTitleAndNoneWhenEmpty)
{
    const ExportFormat format = GetParam();
    for (const QString &prefix : {u("【推荐】"), QString()}) {
        TempDir dir;
        // Three records at two a file put the last title into a second file, so the prefix is also
        // checked after a change of file.
        ExportOptions options = optionsFor(format, 2);
        options.titlePrefix = prefix;
        const ExportResult result = exportToFolder(numberedSource(3), options, dir.path(), kStamp);
        ASSERT_EQ(result.files.size(), 2);
        QStringList titles;
        for (const QString &file : result.files)
            for (const QStringList &row : entriesOf(format, file))
                titles.append(titleOf(format, row));
        EXPECT_EQ(titles, QStringList({prefix + numbered(0).title, prefix + numbered(1).title,
                                       prefix + numbered(2).title}));
    }
}

// A folder export makes a file only when there is something to put in it, so even the table
// formats leave no file with just a header. exportToFile differs: for an empty store it is
// expected to write the file with its header.
TEST_P(ExportSplit, NoRecordsWriteNoFiles)
{
    TempDir dir;
    const ExportResult result =
        exportToFolder(numberedSource(0), optionsFor(GetParam()), dir.path(), kStamp);
    EXPECT_EQ(result.records, 0);
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

TEST_P(ExportSplit, CancelLeavesNoFiles)
{
    TempDir dir;
    std::stop_source stop;
    qint64 lastProgress = 0;
    // At 1000 records a file, the stop at 2500 comes when two files should be complete and a third
    // is being written. The checks at the end therefore cover finished files as well as the part
    // file.
    const ExportResult result = exportToFolder(
        numberedSource(5000), optionsFor(GetParam(), 1000), dir.path(), kStamp,
        [&](qint64 done) {
            lastProgress = done;
            // The comparison is >= because progress need not be reported for each record; a check
            // for exactly 2500 might never be met, and the export would then run to its end.
            if (done >= 2500)
                stop.request_stop();
        },
        stop.get_token());
    EXPECT_TRUE(result.cancelled);
    EXPECT_GE(lastProgress, 2500);
    // The stop has to take effect before the source runs out, so fewer than all 5000 records may
    // be counted.
    EXPECT_LT(result.records, 5000);
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

TEST_P(ExportSplit, FailingSourceLeavesNoFiles)
{
    TempDir dir;
    // The source breaks off by itself after 2500 records, again with two files behind it and a
    // third begun.
    const RecordSource failing = [](const RecordVisitor &visit) {
        for (qint64 i = 0; i < 2500; ++i)
            visit(numbered(i));
        throw std::runtime_error("store gone");
    };
    // The source's own exception must reach the caller as it was thrown, not turned into an
    // ExportError, so the caller can tell a failed store from a failed export.
    EXPECT_THROW(exportToFolder(failing, optionsFor(GetParam(), 1000), dir.path(), kStamp),
                 std::runtime_error);
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

// What a killed export would leave: only complete files carry a final name; the file in the
// writing is a hidden part file.
TEST_P(ExportSplit, AFileTakesItsFinalNameOnlyWhenComplete)
{
    TempDir dir;
    QStringList seenMidway;
    const RecordSource watching = [&](const RecordVisitor &visit) {
        for (qint64 i = 0; i < 2500; ++i) {
            // The look into the folder comes before the visit of record 1500, when 1500 records
            // have been handed over. At 1000 a file, the first file must then be complete and the
            // second still in the writing.
            if (i == 1500)
                seenMidway = filesIn(dir.path());
            visit(numbered(i));
        }
    };
    const ExportResult result =
        exportToFolder(watching, optionsFor(GetParam(), 1000), dir.path(), kStamp);
    const QString name =
        QStringLiteral("torvane_20261213_101500_1.") + exportFileExtension(GetParam());
    // Exactly two names: the finished file and one part file. The hidden name comes first because
    // filesIn sorts by name and a dot sorts before a letter.
    ASSERT_EQ(seenMidway.size(), 2) << seenMidway.join(' ').toStdString();
    EXPECT_EQ(seenMidway[0].left(1), ".");
    EXPECT_TRUE(seenMidway[0].endsWith(".part")) << seenMidway[0].toStdString();
    EXPECT_EQ(seenMidway[1], name);
    EXPECT_EQ(result.files.size(), 3);
    EXPECT_EQ(filesIn(dir.path()).size(), 3); // no part file is left
}

TEST_P(ExportSplit, ProgressRisesToTheRecordCount)
{
    TempDir dir;
    QList<qint64> seen;
    const ExportResult result =
        exportToFolder(numberedSource(1500), optionsFor(GetParam()), dir.path(), kStamp,
                       [&](qint64 done) { seen.append(done); });
    ASSERT_FALSE(seen.isEmpty());
    // is_sorted allows equal neighbours, so a value may be reported twice but must not fall. The
    // checks after it require a last report with the full count, even when 1500 is not a multiple
    // of the reporting step.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.last(), result.records);
    EXPECT_EQ(seen.last(), 1500);
}

TEST_P(ExportSplit, RefusesRecordsPerFileBelowOneAndAMissingFolder)
{
    TempDir dir;
    // The explicit qint64 gives both list elements the type of the parameter. Zero is the border
    // case: a file that may hold no records would never let the export get on.
    for (qint64 bad : {qint64(0), qint64(-5)})
        EXPECT_THROW(
            exportToFolder(numberedSource(10), optionsFor(GetParam(), bad), dir.path(), kStamp),
            ExportError);
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
    EXPECT_THROW(exportToFolder(numberedSource(10), optionsFor(GetParam()),
                                dir.file(QStringLiteral("missing")), kStamp),
                 ExportError);
}

INSTANTIATE_TEST_SUITE_P(Export, ExportSplit, kAllFormats, formatName);
INSTANTIATE_TEST_SUITE_P(Export, ExportTitles,
                         testing::Values(ExportFormat::Excel, ExportFormat::Csv,
                                         ExportFormat::VCard, ExportFormat::GeoJson,
                                         ExportFormat::Kml),
                         formatName);

// ---------------------------------------------------------------------------------------------
// Each format read back

class ExportExcel : public testing::Test {
protected:
    // A member of the fixture, so the folder lives until the test is over and the exported file
    // can still be opened after write has returned, as readCellFormats does.
    TempDir dir;
    Worksheet write(const QList<StoredRecord> &records, bool locationColumns,
                    QString *path = nullptr)
    {
        ExportOptions options = optionsFor(ExportFormat::Excel);
        options.locationColumns = locationColumns;
        const ExportResult result =
            exportToFolder(listSource(records), options, dir.path(), kStamp);
        EXPECT_EQ(result.files.size(), 1);
        if (path)
            *path = result.files.value(0);
        // value(0) gives an empty path when no file was written. The reader then fails on that
        // path, where an index would run past the end of the list.
        return readWorksheet(result.files.value(0));
    }
};

TEST_F(ExportExcel, WritesCaptionsAndEveryFieldExactly)
{
    QString path;
    const QList<StoredRecord> records = trickyRecords();
    const Worksheet sheet = write(records, true, &path);
    // One header row and three records. The ASSERT guards the direct indexing of rows further
    // down.
    ASSERT_EQ(sheet.rows.size(), 4);
    EXPECT_EQ(sheet.texts(0), exportColumnCaptions(true));
    // The captions are compared twice, with the function and with the literal texts. The first
    // check alone would still pass if the function itself returned a changed caption.
    EXPECT_EQ(sheet.texts(0), uList({"编号", "标题名称", "手机", "座机", "地址", "城市", "关键字",
                                     "数据源", "坐标", "来源网址"}));
    const StoredRecord &a = records[0];
    // The 坐标 cell joins x and y with a comma exactly as stored. No datum is converted here, unlike
    // the position in a map file.
    EXPECT_EQ(sheet.texts(1),
              QStringList({QStringLiteral("1"), a.title, a.mobile, a.phone, a.address, a.city,
                           a.keyword, a.datasource, QStringLiteral("113.26,23.13"), a.url}));
    // Without y there are no coordinates; empty fields stay empty.
    QStringList second = sheet.texts(2);
    // A row may end before its empty last cells, since a sheet need not store them. Filling up to
    // ten makes the comparison independent of that.
    while (second.size() < 10)
        second.append(QString());
    // The title that starts with an equals sign comes back without an apostrophe: the cell is
    // typed as a string, so a spreadsheet has no formula to run.
    EXPECT_EQ(second, QStringList({QStringLiteral("2"), records[1].title, records[1].mobile,
                                   records[1].phone, records[1].address, records[1].city, QString(),
                                   QString(), QString(), QString()}));
    EXPECT_EQ(sheet.texts(3).value(1), records[2].title);
    // Streaming mode writes strings inline, never in a shared table.
    EXPECT_EQ(sheet.rows[1][1].type, QStringLiteral("inlineStr"));
}

TEST_F(ExportExcel, HeaderIsBoldAndFrozenAndPhonesAreText)
{
    StoredRecord r = numbered(1);
    r.mobile = QStringLiteral("13800000000");
    r.phone = QStringLiteral("02012345678"); // a leading zero a number would lose
    QString path;
    const Worksheet sheet = write({r}, true, &path);
    const QList<CellFormat> formats = readCellFormats(path);
    ASSERT_EQ(sheet.rows.size(), 2);
    // The style of a cell is an index into the list of formats. An index outside it gives a
    // default format, which is not bold, so a wrong style fails here instead of reading out of
    // range.
    for (const SheetCell &cell : sheet.rows[0])
        EXPECT_TRUE(formats.value(cell.style).bold) << cell.text.toStdString();
    EXPECT_FALSE(formats.value(sheet.rows[1][1].style).bold);
    // Columns 2 and 3, counted from 0, are 手机 and 座机. Both the cell type and the number format are
    // checked, because the format is what keeps a number as text when someone edits the cell.
    for (int column : {2, 3}) {
        const SheetCell &cell = sheet.rows[1][column];
        EXPECT_EQ(cell.type, QStringLiteral("inlineStr"));
        EXPECT_EQ(formats.value(cell.style).numFmtId, 49); // "@", text
    }
    EXPECT_EQ(sheet.rows[1][3].text, QStringLiteral("02012345678"));
    // A2 as the first cell of the scrolling pane means that just the header row stays in place and
    // no column is frozen.
    EXPECT_EQ(sheet.frozenPane, QStringLiteral("A2"));
    EXPECT_EQ(sheet.widthColumns, 10);
}

TEST_F(ExportExcel, EditionsWithoutLocationLeaveOutTheLastTwoColumns)
{
    // The record has coordinates and an address on the web, so a width of eight cells shows that
    // the two columns are gone and not merely empty.
    const Worksheet sheet = write({numbered(0)}, false);
    EXPECT_EQ(sheet.texts(0),
              uList({"编号", "标题名称", "手机", "座机", "地址", "城市", "关键字", "数据源"}));
    EXPECT_EQ(sheet.texts(1).size(), 8);
}

TEST_F(ExportExcel, ControlCharactersAreDroppedSoTheSheetStaysValidXml)
{
    StoredRecord r = numbered(0);
    // XML 1.0 allows tab, line feed and carriage return below U+0020 and nothing else there, so
    // the two other characters must go and the tab must stay. In the literal, a hex escape takes
    // in every hex digit after it; here a Chinese character ends each one.
    r.title = u("坏\x01字\x1F符\t保留");
    const Worksheet sheet = write({r}, true);
    EXPECT_EQ(sheet.texts(1).value(1), u("坏字符\t保留"));
}

class ExportCsv : public testing::Test {
protected:
    TempDir dir;
    QByteArray write(const QList<StoredRecord> &records, bool locationColumns)
    {
        ExportOptions options = optionsFor(ExportFormat::Csv);
        options.locationColumns = locationColumns;
        const ExportResult result =
            exportToFolder(listSource(records), options, dir.path(), kStamp);
        EXPECT_EQ(result.files.size(), 1);
        // The raw bytes are returned, not the parsed rows, so that tests can also look at the byte
        // order mark and the quoting itself.
        return readAll(result.files.value(0));
    }
};

TEST_F(ExportCsv, QuotesAsRfc4180AndKeepsEveryFieldExactly)
{
    const QList<StoredRecord> records = trickyRecords();
    const QByteArray bytes = write(records, true);
    const QList<QStringList> rows = parseCsv(withoutBom(bytes));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], exportColumnCaptions(true));
    const StoredRecord &a = records[0];
    EXPECT_EQ(rows[1],
              QStringList({QStringLiteral("1"), a.title, a.mobile, a.phone, a.address, a.city,
                           a.keyword, a.datasource, QStringLiteral("113.26,23.13"), a.url}));
    // CSV rows are compared without filling up, unlike the sheet's: each record must have all ten
    // fields, even when the last ones are empty. Row 2 is left to the next test, as its title
    // gains an apostrophe.
    EXPECT_EQ(rows[3],
              QStringList({QStringLiteral("3"), records[2].title, QString(), QString(), QString(),
                           QString(), QString(), QString(), QString(), QString()}));
    // Three quotes open the field, one to begin it and two for the quote in the title; the closing
    // quote of the name is doubled in the same way. Parsing alone would not show how the text was
    // quoted.
    EXPECT_TRUE(bytes.contains("\"\"\"\xE8\x80\x81\xE7\x8E\x8B\"\"")); // "老王" doubled quotes
}

TEST_F(ExportCsv, FieldThatWouldRunAsAFormulaGetsAnApostrophe)
{
    const QList<QStringList> rows = parseCsv(withoutBom(write(trickyRecords(), true)));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[2].value(1), QStringLiteral("'") + trickyRecords()[1].title);
}

struct FormulaCase {
    const char *name;
    const char *title;
    // Whether the title must get an apostrophe in front. The rest of the title has to stay the
    // same in either case.
    bool guarded;
};
// GoogleTest finds this function through the namespace of the argument's type and uses it to print
// the parameter. Without it, a failure would show the bytes of the struct, pointers included.
void PrintTo(const FormulaCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one that ExportCsv already has.
class CsvFormulaGuard : public ExportCsv, public testing::WithParamInterface<FormulaCase> {};

TEST_P(CsvFormulaGuard, NeutralisesWhatASpreadsheetWouldRunAndKeepsNumbers)
{
    StoredRecord record;
    record.title = u(GetParam().title);
    const QList<QStringList> rows = parseCsv(withoutBom(write({record}, true)));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value(1),
              (GetParam().guarded ? QStringLiteral("'") : QString()) + record.title);
}

// The cases mark out the rule. A title starting with =, @ or a tab is guarded. After a plus or
// minus the rest decides: -1234 and +86 (20) 8765-4321 are plain numbers and stay, while
// -1+HYPERLINK(...) is guarded, with or without a blank after the sign. An equals sign further in,
// as in A=1+1, does no harm.
INSTANTIATE_TEST_SUITE_P(
    Fields, CsvFormulaGuard,
    testing::Values(FormulaCase{"Equals", "=1+1", true},
                    FormulaCase{"MinusThenFormula", "-1+HYPERLINK(\"http://x\")", true},
                    FormulaCase{"PlusThenFormula", "+1+cmd|' /C calc'!A0", true},
                    FormulaCase{"MinusBlankFormula", "- 1+SUM(A1)", true},
                    FormulaCase{"At", "@SUM(A1)", true}, FormulaCase{"Tab", "\t=1", true},
                    FormulaCase{"InternationalPhone", "+86 (20) 8765-4321", false},
                    FormulaCase{"NegativeNumber", "-1234", false},
                    FormulaCase{"PlainTitle", "好运酒店", false},
                    FormulaCase{"FormulaInside", "A=1+1", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExportCsv, EditionsWithoutLocationLeaveOutTheLastTwoColumns)
{
    const QList<QStringList> rows = parseCsv(withoutBom(write({numbered(0)}, false)));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0],
              uList({"编号", "标题名称", "手机", "座机", "地址", "城市", "关键字", "数据源"}));
    EXPECT_EQ(rows[1].size(), 8);
}

class ExportVCard : public testing::Test {
protected:
    TempDir dir;
    QList<VCard> write(const QList<StoredRecord> &records, const QString &prefix = QString())
    {
        ExportOptions options = optionsFor(ExportFormat::VCard);
        options.titlePrefix = prefix;
        const ExportResult result =
            exportToFolder(listSource(records), options, dir.path(), kStamp);
        EXPECT_EQ(result.files.size(), 1);
        // Parsing also checks the line ends, the line lengths and the encoding, so each test that
        // uses this helper covers those as well.
        return parseVCards(readAll(result.files.value(0)));
    }
};

TEST_F(ExportVCard, OneCardPerRecordWithEscapedValues)
{
    const QList<StoredRecord> records = trickyRecords();
    // The prefix carries a comma and a semicolon of its own, so the test also fails if only the
    // title were escaped and the prefix put in front as it is.
    const QList<VCard> cards = write(records, u("前缀,;"));
    ASSERT_EQ(cards.size(), 3);
    const VCard &card = cards[0];
    const QString title = u("前缀,;") + records[0].title;
    EXPECT_EQ(properties(card, QStringLiteral("VERSION")).value(0).text(), QStringLiteral("3.0"));
    EXPECT_EQ(properties(card, QStringLiteral("FN")).value(0).text(), title);
    // ORG is split at semicolons that aren't escaped. A single component shows that those in the
    // prefix and in the title were escaped; otherwise the name would fall apart into several.
    EXPECT_EQ(properties(card, QStringLiteral("ORG")).value(0).components(), QStringList{title});
    // N has five components, family name first. The whole title goes there and the four others
    // stay empty but present.
    EXPECT_EQ(properties(card, QStringLiteral("N")).value(0).components(),
              QStringList({title, QString(), QString(), QString(), QString()}));
    QStringList cells, works;
    for (const VCardProperty &p : properties(card, QStringLiteral("TEL"), "TYPE=CELL"))
        cells.append(p.text());
    for (const VCardProperty &p : properties(card, QStringLiteral("TEL"), "TYPE=WORK"))
        works.append(p.text());
    EXPECT_EQ(cells, QStringList({QStringLiteral("13800000001"), QStringLiteral("13800000002")}));
    EXPECT_EQ(works, QStringList({QStringLiteral("020-12345678"), QStringLiteral("02087654321")}));
    const QStringList adr = properties(card, QStringLiteral("ADR")).value(0).components();
    // ADR has seven components; counted from 0, the street is number 2 and the city number 3. The
    // ASSERT comes first because both are read by index.
    ASSERT_EQ(adr.size(), 7);
    EXPECT_EQ(adr[2], records[0].address);
    EXPECT_EQ(adr[3], records[0].city);
    EXPECT_EQ(properties(card, QStringLiteral("NOTE")).value(0).text(),
              u("城市：广州市\n关键字：烧烤,夜宵\n数据源：高德"));
    // The raw value carries the escapes the standard asks for.
    const QByteArray raw = properties(card, QStringLiteral("FN")).value(0).raw;
    EXPECT_TRUE(raw.contains("\\,") && raw.contains("\\;") && raw.contains("\\n") &&
                raw.contains("\\\\"))
        << raw.toStdString();

    // The third record has neither numbers nor an address, so the properties must be missing
    // altogether, not present with an empty value.
    EXPECT_TRUE(properties(cards[2], QStringLiteral("TEL")).isEmpty());
    EXPECT_TRUE(properties(cards[2], QStringLiteral("ADR")).isEmpty());
}

TEST_F(ExportVCard, LongLinesFoldAtSeventyFiveOctetsAndUnfoldToTheText)
{
    StoredRecord r = numbered(0);
    // U+5E97 takes three octets in UTF-8. A continuation line starts with one blank, and 24 such
    // characters bring it to 1 + 72 = 73 octets; the two left can't hold another, so the fold must
    // come early rather than split a character. The emojis, four octets each, and the run of
    // single-octet letters shift where later folds fall.
    r.title = QString(100, QChar(0x5E97)) + u("😀") + QString(33, QLatin1Char('a')) + u("😀");
    const QList<VCard> cards = write({r}); // parseVCards checks every physical line
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(properties(cards[0], QStringLiteral("FN")).value(0).text(), r.title);
}

TEST(ExportPhoneText, EveryMobileNumberOnceAcrossTheFiles)
{
    TempDir dir;
    QList<StoredRecord> records;
    // Numbers are told apart by their text: the second record repeats one from the first and adds
    // nothing, while 013800000003 differs from 13800000003 by its zero and counts as new. The
    // empty field adds nothing either.
    for (const char *mobile : {"13800000001 13800000002", "13800000002", "", "13800000003",
                               "13800000001 013800000003", "13800000004"}) {
        StoredRecord r;
        r.mobile = QString::fromLatin1(mobile);
        // A landline in each record shows that the list takes its numbers from the mobile field
        // alone.
        r.phone = QStringLiteral("020-1234567");
        records.append(r);
    }
    const ExportResult result = exportToFolder(
        listSource(records), optionsFor(ExportFormat::PhoneText, 2), dir.path(), kStamp);
    // records counts what was read, entries what was written: six records give five distinct
    // numbers. At two a file that makes files of 2, 2 and 1, and the repeats must be recognised
    // across them.
    EXPECT_EQ(result.records, 6);
    EXPECT_EQ(result.entries, 5);
    QStringList numbers;
    ASSERT_EQ(result.files.size(), 3);
    for (const QString &file : result.files) {
        const QByteArray bytes = readAll(file);
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        numbers += readCrlfLines(bytes);
    }
    EXPECT_EQ(numbers, QStringList({"13800000001", "13800000002", "13800000003", "013800000003",
                                    "13800000004"}));
}

// ---------------------------------------------------------------------------------------------
// The map formats: a record's place in WGS-84, its text, and the records without a place

// Fails the test unless a strict parser reads the file: JSON with a FeatureCollection of
// Point features, or XML whose root is KML 2.2's.
void expectWellFormed(ExportFormat format, const QString &path)
{
    // The ASSERT macros below leave only this function, not the test that called it. The caller
    // goes on, but is already marked as failed.
    const QByteArray bytes = readAll(path);
    if (format == ExportFormat::GeoJson) {
        QJsonParseError error;
        // On a syntax error the document is empty and object() gives an empty object, so it is
        // fine to take it before the error is looked at.
        const QJsonObject collection = QJsonDocument::fromJson(bytes, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(collection.value("type").toString(), QStringLiteral("FeatureCollection"));
        EXPECT_FALSE(collection.contains("crs")); // RFC 7946: WGS-84 goes without saying
        for (const QJsonValue &feature : collection.value("features").toArray()) {
            EXPECT_EQ(feature["type"].toString(), QStringLiteral("Feature"));
            EXPECT_EQ(feature["geometry"]["type"].toString(), QStringLiteral("Point"));
            EXPECT_EQ(feature["geometry"]["coordinates"].toArray().size(), 2);
            // The number must be a JSON number and not a string. ogrinfo's listing read as text
            // would not show the difference.
            EXPECT_TRUE(feature["properties"][u("编号")].isDouble());
        }
    } else {
        QXmlStreamReader xml(bytes);
        ASSERT_TRUE(xml.readNextStartElement()) << xml.errorString().toStdString();
        EXPECT_EQ(xml.name(), QStringLiteral("kml"));
        EXPECT_EQ(xml.namespaceUri(), QStringLiteral("http://www.opengis.net/kml/2.2"));
        // The reader reports an error only when it gets there, so the file is read through to the
        // end. atEnd also becomes true after an error, which ends the loop for broken files too.
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    }
}

const auto kMapFormats = testing::Values(ExportFormat::GeoJson, ExportFormat::Kml);

// A record's texts as a map file gives them back: the GeoJSON properties by caption; the KML
// name as 标题名称 and the description's fields.
std::map<QString, QString> mapTexts(ExportFormat format, const MapFeature &feature)
{
    // The two WGS-84 captions are included, so that their lines in the description of a merged row
    // are recognised as fields and not added to the text above them.
    const QStringList captions = exportColumnCaptions(true, true);
    if (format == ExportFormat::GeoJson) {
        std::map<QString, QString> texts;
        // A property that is absent stays out of the map instead of becoming an empty text, so the
        // calling test can tell a missing field from an empty one.
        for (const QString &caption : captions)
            if (feature.fields.count(caption))
                texts[caption] = feature.fields.at(caption);
        return texts;
    }
    std::map<QString, QString> texts =
        descriptionFields(feature.field(QStringLiteral("description")), captions);
    texts[u("标题名称")] = feature.field(QStringLiteral("Name"));
    return texts;
}

struct MapCase {
    const char *name;
    StoredRecord record;
    // Passed on as wgs84Columns. When set, x and y are already longitude and latitude in WGS-84,
    // and the label of the source plays no part in placing the record.
    bool mergedRow;
    // The place the file must give, in WGS-84; none when the record is to be left out.
    std::optional<LngLat> place;
};
void PrintTo(const MapCase &c, std::ostream *os)
{
    *os << c.name;
}

StoredRecord placedRecord(const char *source, const char *x, const char *y)
{
    // The coordinates are handed over as text, as records store them, so that cases can also use
    // an empty or unreadable value.
    StoredRecord r = numbered(3);
    r.datasource = u(source);
    r.x = QString::fromLatin1(x);
    r.y = QString::fromLatin1(y);
    return r;
}

StoredRecord trickyMapRecord()
{
    StoredRecord r = placedRecord("高德", "113.264385", "23.129112");
    r.title = u("\"老王\" <烧烤> & 'B&B' 😀🍜 第一家\n二楼");
    // The angle brackets must come back as text and not as bold type, and ]]> would end a CDATA
    // section if it were written there as it is. The line break becomes a second line without a
    // caption, which descriptionFields has to join to the address again.
    r.address = u("越秀区 <b>中山路</b> ]]> 1号 & \"A座\"\n后门\t\\旁");
    r.keyword = u("𠀀𪚥 夜宵"); // beyond GBK and outside the Basic Multilingual Plane
    return r;
}

MapCase mergedCase()
{
    StoredRecord r = placedRecord("高德、百度", "113.318976", "23.131944");
    r.mobile = u("13812345678 13900001111");
    // The expected place equals x and y without conversion. testSources does not know the joined
    // label, so the record can be placed only because it is marked as merged.
    return {"MergedRowIsWgs84Already", r, true, LngLat{113.318976, 23.131944}};
}

class MapExport : public testing::TestWithParam<std::tuple<MapCase, ExportFormat>> {};

TEST_P(MapExport, PlacesTheRecordInWgs84WithItsTextOrLeavesItOutAndCountsIt)
{
    const auto &[c, format] = GetParam();
    TempDir dir;
    ExportOptions options = optionsFor(format);
    // This flag alone separates a merged row from a stored record; the sources stay set in both
    // cases.
    options.wgs84Columns = c.mergedRow;
    const QString path = dir.file(QStringLiteral("map.") + exportFileExtension(format));
    const ExportResult result = exportToFile(listSource({c.record}), options, path);
    // The file is expected even when its single record is left out: an export to one given path
    // writes an empty collection rather than nothing.
    EXPECT_EQ(result.files, QStringList{path});
    EXPECT_EQ(result.records, 1);
    // A record without a place still counts as read, so records stays 1 while this count takes it
    // up and recordsWritten drops to 0.
    EXPECT_EQ(result.withoutCoordinates, c.place ? 0 : 1);
    EXPECT_EQ(result.recordsWritten(), c.place ? 1 : 0);
    expectWellFormed(format, path);

    const MapLayer layer = readMapLayer(path);
    EXPECT_EQ(layer.featureCount, c.place ? 1 : 0) << layer.driver.toStdString();
    ASSERT_EQ(layer.features.size(), c.place ? 1 : 0);
    // With the record left out there is no feature to index, and the empty layer has been checked
    // above.
    if (!c.place)
        return;
    const MapFeature &feature = layer.features[0];
    ASSERT_TRUE(feature.hasPoint);
    // A millionth of a degree is about a tenth of a metre. The shift between GCJ-02 and WGS-84 in
    // China is some hundred metres, so a missed conversion or the wrong datum clearly fails.
    EXPECT_NEAR(feature.lng, c.place->lng, 1e-6);
    EXPECT_NEAR(feature.lat, c.place->lat, 1e-6);

    std::map<QString, QString> expected{{u("标题名称"), c.record.title},
                                        {u("手机"), c.record.mobile},
                                        {u("地址"), c.record.address},
                                        {u("关键字"), c.record.keyword},
                                        {u("数据源"), c.record.datasource}};
    // The number is checked for GeoJSON alone. The fields listed here are the ones that must
    // match; further fields in the file do not fail the test.
    if (format == ExportFormat::GeoJson)
        expected[u("编号")] = QStringLiteral("1");
    // The two columns must repeat the stored text digit for digit, whereas the point above is
    // compared as a number with a tolerance.
    if (c.mergedRow) {
        expected[u("经度(WGS-84)")] = c.record.x;
        expected[u("纬度(WGS-84)")] = c.record.y;
    }
    const std::map<QString, QString> texts = mapTexts(format, feature);
    for (const auto &[caption, text] : expected) {
        const auto found = texts.find(caption);
        ASSERT_NE(found, texts.end()) << caption.toStdString();
        EXPECT_EQ(found->second, text) << caption.toStdString();
    }
}

// Combine runs each of the 12 cases in both formats, which makes 24 tests. The expected places
// come from the program's own conversion functions, so these cases check that the right datum and
// order are chosen, not the formulas. LngLat is written longitude first, also for the source whose
// record has latitude first.
INSTANTIATE_TEST_SUITE_P(
    Export, MapExport,
    testing::Combine(
        testing::Values(
            // Tencent gives latitude first, in GCJ-02.
            MapCase{"TencentLatitudeFirst", placedRecord("腾讯", "23.129112", "113.264385"), false,
                    gcj02ToWgs84({113.264385, 23.129112})},
            MapCase{"BaiduBd09", placedRecord("百度", "113.330952", "23.135370"), false,
                    toWgs84(CoordinateDatum::Bd09, {113.330952, 23.135370})},
            MapCase{"AmapGcj02", placedRecord("高德", "113.324520", "23.129075"), false,
                    gcj02ToWgs84({113.324520, 23.129075})},
            MapCase{"TiandituWgs84AsItIs", placedRecord("天地图", "113.3", "23.1"), false,
                    LngLat{113.3, 23.1}},
            MapCase{"QuotesAnglesAmpersandsAndEmojiSurvive", trickyMapRecord(), false,
                    gcj02ToWgs84({113.264385, 23.129112})},
            mergedCase(),
            MapCase{"NoCoordinates", placedRecord("高德", "", ""), false, std::nullopt},
            MapCase{"OnlyOneCoordinate", placedRecord("高德", "113.3", ""), false, std::nullopt},
            MapCase{"CoordinatesThatAreNoNumbers", placedRecord("高德", "abc", "23.1"), false,
                    std::nullopt},
            MapCase{"OffTheGlobe", placedRecord("天地图", "213.3", "23.1"), false, std::nullopt},
            // Sogou and the others give no coordinates that could be placed.
            MapCase{"SourceWithoutADatum", placedRecord("搜狗", "113.3", "23.1"), false,
                    std::nullopt},
            MapCase{"MergedRowWithoutAPlace", placedRecord("高德、百度", "", ""), true,
                    std::nullopt}),
        kMapFormats),
    [](const auto &info) {
        // The format has to be part of the name, as each case occurs twice and names must be
        // unique.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == ExportFormat::GeoJson ? "_GeoJson" : "_Kml");
    });

class MapExportCounts : public testing::TestWithParam<ExportFormat> {};

// Records with and without a place, split over files: only placed ones fill the files, each
// file numbers its own, and the count of those left out is the whole export's.
TEST_P(MapExportCounts, RecordsWithoutAPlaceAreLeftOutOfEveryFileAndCounted)
{
    QList<StoredRecord> records;
    for (int i = 0; i < 7; ++i) {
        StoredRecord r = numbered(i);
        // i % 3 == 1 holds for 1 and 4, so records 0, 2, 3, 5 and 6 keep their place. At two a
        // file they fill files of 2, 2 and 1. If the left-out records took up room, the seven
        // would need a fourth file.
        if (i % 3 == 1)
            r.x.clear();
        records.append(r);
    }
    TempDir dir;
    const ExportResult result =
        exportToFolder(listSource(records), optionsFor(GetParam(), 2), dir.path(), kStamp);
    EXPECT_EQ(result.records, 7);
    EXPECT_EQ(result.withoutCoordinates, 2);
    EXPECT_EQ(result.entries, 5);
    EXPECT_EQ(result.recordsWritten(), 5);
    ASSERT_EQ(result.files.size(), 3);
    QStringList titles;
    for (const QString &file : result.files) {
        expectWellFormed(GetParam(), file);
        for (const QStringList &row : entriesOf(GetParam(), file))
            titles.append(titleOf(GetParam(), row));
    }
    EXPECT_EQ(titles, QStringList({numbered(0).title, numbered(2).title, numbered(3).title,
                                   numbered(5).title, numbered(6).title}));
}

TEST_P(MapExportCounts, NoRecordWithAPlaceWritesNoFilesIntoAFolderAndAnEmptyOneFile)
{
    QList<StoredRecord> records{numbered(0), numbered(1)};
    // Here y is cleared and x kept, the reverse of the test above: either half missing is enough
    // to leave a record out.
    for (StoredRecord &r : records)
        r.y.clear();
    TempDir dir;
    const ExportResult folder =
        exportToFolder(listSource(records), optionsFor(GetParam()), dir.path(), kStamp);
    EXPECT_EQ(folder.withoutCoordinates, 2);
    EXPECT_TRUE(folder.files.isEmpty());
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());

    const QString path = dir.file(QStringLiteral("none.") + exportFileExtension(GetParam()));
    // The same records now go to one given path. The caller named that file, so it must exist and
    // be readable as a layer without features.
    const ExportResult one = exportToFile(listSource(records), optionsFor(GetParam()), path);
    EXPECT_EQ(one.withoutCoordinates, 2);
    EXPECT_EQ(one.recordsWritten(), 0);
    expectWellFormed(GetParam(), path);
    const MapLayer layer = readMapLayer(path);
    EXPECT_EQ(layer.featureCount, 0);
    EXPECT_TRUE(layer.features.isEmpty());
}

// Without the sources' datums a stored record cannot be placed: refused before any file is
// made, rather than an export that leaves out every record. Merged rows need no datums.
TEST_P(MapExportCounts, StoredRecordsWithoutTheSourcesDatumsAreRefused)
{
    TempDir dir;
    ExportOptions options = optionsFor(GetParam());
    // This leaves an empty function in sources, which a map export of stored records can't use.
    options.sources = {};
    const QString path = dir.file(QStringLiteral("map.") + exportFileExtension(GetParam()));
    EXPECT_THROW(exportToFile(numberedSource(3), options, path), ExportError);
    EXPECT_THROW(exportToFolder(numberedSource(3), options, dir.path(), kStamp), ExportError);
    // Checked after both refusals, so neither may have left a file or a part file behind.
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());

    options.wgs84Columns = true;
    // x and y now count as WGS-84 already, so the same three records are placed although their
    // source can't be looked up. The path is still free because the refused export made no file.
    EXPECT_EQ(exportToFile(numberedSource(3), options, path).recordsWritten(), 3);
    // The other formats never place a record.
    options = optionsFor(ExportFormat::Csv);
    options.sources = {};
    EXPECT_EQ(exportToFile(numberedSource(3), options, dir.file(QStringLiteral("a.csv"))).records,
              3);
}

// Editions that hide the location columns: the properties leave them out, the place stays.
TEST(MapExportColumns, GeoJsonPropertiesAreTheColumnsOfTheTableFormats)
{
    for (const bool locationColumns : {true, false}) {
        SCOPED_TRACE(locationColumns);
        TempDir dir;
        ExportOptions options = optionsFor(ExportFormat::GeoJson);
        options.locationColumns = locationColumns;
        const QString path = dir.file(QStringLiteral("map.geojson"));
        exportToFile(numberedSource(1), options, path);
        const MapLayer layer = readMapLayer(path);
        EXPECT_EQ(layer.driver, QStringLiteral("GeoJSON"));
        // The lists are compared in order, so the properties must follow the sequence of the table
        // columns, not merely have the same names.
        EXPECT_EQ(layer.fieldNames, exportColumnCaptions(locationColumns));
        ASSERT_EQ(layer.features.size(), 1);
        EXPECT_TRUE(layer.features[0].hasPoint);
        if (locationColumns) {
            // This property keeps the source's own text, here in BD-09, while the point of the
            // same feature is converted to WGS-84. The two are therefore not meant to agree.
            EXPECT_EQ(layer.features[0].field(u("坐标")), QStringLiteral("113.3,23.1"));
            EXPECT_EQ(layer.features[0].field(u("来源网址")), numbered(0).url);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Export, MapExportCounts, kMapFormats, formatName);

// ---------------------------------------------------------------------------------------------
// Every format: Chinese text, emoji, quotes and commas come back unchanged

class ExportText : public testing::TestWithParam<ExportFormat> {};

TEST_P(ExportText, ChineseEmojiQuotesAndCommasSurvive)
{
    const ExportFormat format = GetParam();
    StoredRecord r = numbered(7);
    r.title = u("\"张记\"面馆, 北京 🍜 店");
    r.mobile = QStringLiteral("13912345678");
    TempDir dir;
    const ExportResult result =
        exportToFolder(listSource({r}), optionsFor(format), dir.path(), kStamp);
    ASSERT_EQ(result.files.size(), 1);
    const QList<QStringList> rows = entriesOf(format, result.files[0]);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(mobileOf(format, rows[0]), r.mobile);
    // The number list carries no titles, so for it the number above is all there is to compare.
    if (format != ExportFormat::PhoneText) {
        EXPECT_EQ(titleOf(format, rows[0]), r.title);
    }
}

INSTANTIATE_TEST_SUITE_P(Export, ExportText, kAllFormats, formatName);

// ---------------------------------------------------------------------------------------------
// One given file, as the command line writes it

class ExportOneFile : public testing::TestWithParam<ExportFormat> {};

TEST_P(ExportOneFile, WritesEveryRecordIntoThePathWhateverTheRecordsPerFile)
{
    const ExportFormat format = GetParam();
    TempDir dir;
    const QString path = dir.file(u("导出.") + exportFileExtension(format));
    // 1000 a file would split 2500 records into three files in a folder export; with a path given,
    // the limit must be ignored and all of them go into the one file.
    const ExportResult result = exportToFile(numberedSource(2500), optionsFor(format, 1000), path);
    EXPECT_EQ(result.files, QStringList{path});
    EXPECT_EQ(result.records, 2500);
    EXPECT_EQ(entriesOf(format, path).size(), 2500);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QFileInfo(path).fileName()}); // no temp left
}

TEST_P(ExportOneFile, ReplacesAnExistingFileOnlyWhenAsked)
{
    const ExportFormat format = GetParam();
    TempDir dir;
    const QString name = QStringLiteral("out.") + exportFileExtension(format);
    dir.write(name, "old");
    // Without the last argument an existing file is refused, and the old content must be untouched
    // afterwards. Passing true below allows the replacement.
    EXPECT_THROW(exportToFile(numberedSource(3), optionsFor(format), dir.file(name)), ExportError);
    EXPECT_EQ(dir.read(name), QByteArray("old"));
    exportToFile(numberedSource(3), optionsFor(format), dir.file(name), true);
    EXPECT_EQ(entriesOf(format, dir.file(name)).size(), 3);
    EXPECT_EQ(filesIn(dir.path()), QStringList{name});
}

TEST_P(ExportOneFile, CancelKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const ExportFormat format = GetParam();
    TempDir dir;
    const QString name = QStringLiteral("out.") + exportFileExtension(format);
    dir.write(name, "old");
    std::stop_source stop;
    // The stop is requested before the export starts, so the token is already set on the first
    // look. Even then the old file must stay, although replacing it was allowed.
    stop.request_stop();
    const ExportResult result = exportToFile(numberedSource(10), optionsFor(format), dir.file(name),
                                             true, {}, stop.get_token());
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_EQ(dir.read(name), QByteArray("old"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{name});
}

INSTANTIATE_TEST_SUITE_P(Export, ExportOneFile, kAllFormats, formatName);

TEST(ExportOneFileEmpty, AnEmptyStoreStillGivesAFileWithTheHeader)
{
    TempDir dir;
    const QString xlsx = dir.file(QStringLiteral("empty.xlsx"));
    exportToFile(numberedSource(0), optionsFor(ExportFormat::Excel), xlsx);
    const Worksheet sheet = readWorksheet(xlsx);
    // A single row, the header. This is where the export to one file parts from the export to a
    // folder, which writes no file at all without records.
    ASSERT_EQ(sheet.rows.size(), 1);
    EXPECT_EQ(sheet.texts(0), exportColumnCaptions(true));
    const QString csv = dir.file(QStringLiteral("empty.csv"));
    exportToFile(numberedSource(0), optionsFor(ExportFormat::Csv), csv);
    EXPECT_EQ(parseCsv(withoutBom(readAll(csv))), QList<QStringList>{exportColumnCaptions(true)});
}

// ---------------------------------------------------------------------------------------------
// The store as the source

TEST(ExportFromStore, StoredRecordsComeOutInTheOrderTheyWereAccepted)
{
    TempDir dir;
    const QString db = dir.file(QStringLiteral("ziv.db"));
    // A temporary store object makes the tables in the database file; the writer below then opens
    // the same path to append to them.
    TaskStore(db).createTables();
    RecordWriter store(db);
    // The records go in as numbers 4, 3, 2, 1, 0. An export sorted by title or number would give
    // the reverse, so only the order of acceptance passes.
    for (int i = 0; i < 5; ++i)
        store.append(numbered(4 - i)); // accepted in reverse number order
    const QString out = dir.file(QStringLiteral("out.csv"));
    const ExportResult result =
        exportToFile(storedRecords(store), optionsFor(ExportFormat::Csv), out);
    EXPECT_EQ(result.records, 5);
    const QList<QStringList> rows = parseCsv(withoutBom(readAll(out)));
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 5; ++i) {
        // Row 0 is the header, so row 1 must hold numbered(4), the first one accepted.
        EXPECT_EQ(rows[i + 1].value(1), numbered(4 - i).title);
        EXPECT_EQ(rows[i + 1].value(4), numbered(4 - i).address);
    }
}

// Merged rows: the normal columns, then the business's WGS-84 longitude and latitude.
TEST(ExportMergedRows, TwoWgs84ColumnsFollowTheOthersInEveryTableFormat)
{
    StoredRecord business;
    business.title = u("海底捞火锅");
    business.mobile = u("13812345678 13900001111");
    business.phone = u("020-12345678");
    business.datasource = u("高德、百度");
    business.x = QStringLiteral("113.318976");
    business.y = QStringLiteral("23.131944");
    for (const bool locationColumns : {true, false}) {
        SCOPED_TRACE(locationColumns);
        TempDir dir;
        // The values go by position: format, records per file, title prefix, location columns.
        // Zero records per file is accepted here because exportToFile doesn't split;
        // exportToFolder would refuse it. The sources stay unset, as the table formats place
        // nothing.
        ExportOptions options{ExportFormat::Csv, 0, QString(), locationColumns};
        options.wgs84Columns = true;
        QStringList captions = exportColumnCaptions(locationColumns);
        captions << u("经度(WGS-84)") << u("纬度(WGS-84)");
        EXPECT_EQ(exportColumnCaptions(locationColumns, true), captions);

        const QString csv = dir.file(QStringLiteral("merged.csv"));
        exportToFile(listSource({business}), options, csv);
        const QList<QStringList> rows = parseCsv(withoutBom(readAll(csv)));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0], captions);
        EXPECT_EQ(rows[1].size(), captions.size());
        // Taken from the end of the row, so the check holds for both column sets, with ten columns
        // in all or twelve.
        EXPECT_EQ(rows[1].mid(rows[1].size() - 2), QStringList({business.x, business.y}));
        // 数据源 is at index 7 with and without the location columns, since those come after it.
        EXPECT_EQ(rows[1].value(7), business.datasource);

        // The same options are used again with just the format changed, so both files must show
        // the same columns.
        options.format = ExportFormat::Excel;
        const QString xlsx = dir.file(QStringLiteral("merged.xlsx"));
        exportToFile(listSource({business}), options, xlsx);
        const Worksheet sheet = readWorksheet(xlsx);
        ASSERT_EQ(sheet.rows.size(), 2);
        EXPECT_EQ(sheet.texts(0), captions);
        EXPECT_EQ(sheet.texts(1).mid(captions.size() - 2), QStringList({business.x, business.y}));
    }
    // A vCard gives the place as its GEO, latitude first.
    TempDir dir;
    ExportOptions options{ExportFormat::VCard, 0, QString(), true};
    options.wgs84Columns = true;
    const QString vcf = dir.file(QStringLiteral("merged.vcf"));
    exportToFile(listSource({business}), options, vcf);
    // x is the longitude of the merged row, so the vCard value must swap the pair: y first, then
    // x, separated by a semicolon.
    EXPECT_TRUE(readAll(vcf).contains("GEO:23.131944;113.318976\r\n"));
    options.wgs84Columns = false;
    // The file from the export above is still there, hence the true for replacing it. Without the
    // merged flag the card must have no GEO, as x and y of a stored record are in the datum of its
    // source.
    exportToFile(listSource({business}), options, vcf, true);
    EXPECT_FALSE(readAll(vcf).contains("GEO:"));
}
