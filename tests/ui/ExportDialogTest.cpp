// The export dialog: its controls, the input rules, the refusal during a run, and an export
// from the store to files with its end message and the button that opens the folder; the map
// formats place the records by the datums of the program's own source table.
#include "ui/ExportDialog.h"

#include "../export/ExportReaders.h"
#include "common/Edition.h"
#include "merge/Datum.h"
#include "store/BusinessTables.h"
#include "store/SqliteDb.h"
#include "store/TaskStore.h"
#include "support/Controls.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Utf8.h"
#include "ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Each value is fixed or follows from i alone, so a test can call record(i) again to get what it
// expects in a file. The number is padded to eight digits: record(5) has the title 店铺5 and the
// mobile 13700000005. The source stays unset; tests that depend on it fill in datasource
// themselves.
StoredRecord record(int i)
{
    StoredRecord r;
    r.createTime = QStringLiteral("2026-12-13 10:00:00");
    r.title = u("店铺") + QString::number(i);
    r.mobile = QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0'));
    r.address = u("北京市朝阳区");
    r.city = u("北京市");
    r.x = QStringLiteral("116.4");
    r.y = QStringLiteral("39.9");
    r.url = QStringLiteral("https://example.invalid/%1").arg(i);
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

QList<QStringList> csvRows(const QString &path)
{
    // The first three bytes, the length of a UTF-8 byte order mark, are cut off before parsing;
    // left in, they would stick to the first caption. The caption row goes next, guarded because
    // removeFirst() must not be called on an empty list.
    QList<QStringList> rows = parseCsv(readAll(path).mid(3));
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

// Runs a real export on a store in a temporary folder, with everything that would wait for a user
// or leave the program replaced by a callback that records its call. The callbacks hold `this`,
// and read the fixture's members when they are called, not when they are set.
class ExportDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxes::setHook(
            [this](const QString &, const QString &text) { messages.append(text); });
        db = dir.file(QStringLiteral("ziv.db"));
        TaskStore(db).createTables();
        out = dir.file(u("导出"));
        QDir().mkpath(out);
        settingsFile = dir.file(QStringLiteral("app/app.ini"));
        form.setStoredRecords(StoredRecords(db));
        form.setSettingsFile(settingsFile);
        // Answers with the value `out` has at the time of the click, so a test can send a later
        // export elsewhere by assigning `out`.
        form.setFolderChooser([this](QWidget *, const QString &initial) {
            offered.append(initial);
            return out;
        });
        form.setUrlOpener([this](const QUrl &url) { opened.append(url); });
    }
    // Neither setting belongs to the form, so both would carry over into the next test. The
    // message hook would then also point to a fixture that no longer exists.
    void TearDown() override
    {
        MessageBoxes::setHook({});
        setEditionOverrideForTests(QString());
    }

    // Appends record(0) to record(count - 1). Each call starts at 0 again, so a second call in one
    // test would repeat the same titles.
    void addRecords(int count)
    {
        RecordWriter writer(db);
        for (int i = 0; i < count; ++i)
            writer.append(record(i));
    }
    // Clicks "导出" and waits for the export to end; false when none started or ended.
    bool clickAndWait()
    {
        // isExporting() is asked straight after the click, so the export must still be going when
        // click() returns. wait() then runs the event loop for up to 30 seconds and counts only a
        // signal that arrives during the wait. True means ended, not succeeded: a failed export
        // ends too, and the tests tell the two apart by the message.
        QSignalSpy ended(&form, &ExportDialog::exportEnded);
        exportButton()->click();
        return form.isExporting() && ended.wait(30000);
    }
    // Clicks "导出" where no export may start.
    void clickRefused()
    {
        exportButton()->click();
        EXPECT_FALSE(form.isExporting());
    }
    // Bare names, sorted as text. That puts _1, _2 and _3 in the order they were numbered, but _10
    // would come before _2, so a test with ten or more files could not rely on it.
    QStringList outFiles() const { return QDir(out).entryList(QDir::Files, QDir::Name); }

    // The dialog's controls by their object names.
    template <typename Control> Control *control(const char *name)
    {
        return namedChild<Control>(form, name);
    }
    QRadioButton *excelButton() { return control<QRadioButton>("excelButton"); }
    QRadioButton *csvButton() { return control<QRadioButton>("csvButton"); }
    QRadioButton *vcardButton() { return control<QRadioButton>("vcardButton"); }
    QRadioButton *phoneTextButton() { return control<QRadioButton>("phoneTextButton"); }
    QRadioButton *geoJsonButton() { return control<QRadioButton>("geoJsonButton"); }
    QRadioButton *kmlButton() { return control<QRadioButton>("kmlButton"); }
    QLineEdit *recordsPerFileEdit() { return control<QLineEdit>("recordsPerFileEdit"); }
    QLineEdit *titlePrefixEdit() { return control<QLineEdit>("titlePrefixEdit"); }
    QPushButton *exportButton() { return control<QPushButton>("exportButton"); }
    QProgressBar *progressBar() { return control<QProgressBar>("progressBar"); }
    QPushButton *cancelButton() { return control<QPushButton>("cancelButton"); }

    // Members are destroyed from the last to the first: the form goes while the lists its
    // callbacks fill still exist, and the folder with the store goes last.
    TempDir dir;
    QString db;
    QString out;
    QString settingsFile;
    QStringList messages;
    // The start folders handed to the folder chooser, one for each time it was asked. Empty means
    // that the export stopped before asking for a folder.
    QStringList offered;
    // The addresses the form asked to open, which are only noted here and not passed to the
    // desktop.
    QList<QUrl> opened;
    ExportDialog form;
};

TEST_F(ExportDialogTest, StartsWithItsCaptionsAndDefaults)
{
    EXPECT_EQ(form.windowTitle(), u("导出数据向导"));
    EXPECT_EQ(form.size(), QSize(717, 332));
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(excelButton()->text(), u("导出到Excel"));
    EXPECT_EQ(csvButton()->text(), u("导出到CSV"));
    EXPECT_EQ(vcardButton()->text(), u("导出到VCF (VCard)"));
    EXPECT_EQ(phoneTextButton()->text(), u("只导出手机号到TXT"));
    EXPECT_EQ(geoJsonButton()->text(), u("导出到GeoJSON (地图)"));
    EXPECT_EQ(kmlButton()->text(), u("导出到KML (地图)"));
    EXPECT_TRUE(excelButton()->isChecked());
    vcardButton()->setChecked(true);
    EXPECT_FALSE(excelButton()->isChecked()); // one choice
    EXPECT_EQ(recordsPerFileEdit()->text(), QStringLiteral("20000"));
    EXPECT_TRUE(titlePrefixEdit()->text().isEmpty());
    EXPECT_EQ(exportButton()->text(), u("导出"));
    // These labels are found by their text among all labels of the form, so the check does not
    // depend on object names or on their order.
    for (const char *caption :
         {"导出文件格式：", "每个文件的数据条数：", "（软件根据指定的条数自动分割成多个文件）",
          "标题加个前缀：", "（不加请留空）"}) {
        bool found = false;
        for (const QLabel *label : form.findChildren<QLabel *>())
            found = found || label->text() == u(caption);
        EXPECT_TRUE(found) << caption;
    }
}

TEST_F(ExportDialogTest, RecordsPerFileComeFromTheField)
{
    EXPECT_TRUE(form.readRecordsPerFile());
    EXPECT_EQ(form.recordsPerFile(), 20000);
    // An emptied field is valid and means 30000, which is not the 20000 the field shows at the
    // start.
    recordsPerFileEdit()->setText(QString());
    EXPECT_TRUE(form.readRecordsPerFile());
    EXPECT_EQ(form.recordsPerFile(), 30000);
    // Spaces around the number are ignored.
    recordsPerFileEdit()->setText(QStringLiteral(" 2000 "));
    EXPECT_TRUE(form.readRecordsPerFile());
    EXPECT_EQ(form.recordsPerFile(), 2000);
    EXPECT_TRUE(messages.isEmpty());
}

class ExportDialogBadCount : public ExportDialogTest,
                             public testing::WithParamInterface<const char *> {};

// The store holds ten records, so a missing file comes from the refusal and not from having
// nothing to export.
TEST_P(ExportDialogBadCount, IsRefusedAndNothingIsWritten)
{
    addRecords(10);
    recordsPerFileEdit()->setText(QString::fromLatin1(GetParam()));
    clickRefused();
    // Comparing the whole list also proves that the message came exactly once.
    EXPECT_EQ(messages, QStringList{u("每个文件的数据条数必须是大于0的整数")});
    // The count is checked before the folder is asked for, so the user does not choose one in
    // vain.
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_TRUE(outFiles().isEmpty());
}

// One text for each way to be wrong: no number at all, zero, below zero, and a number that is not
// whole.
INSTANTIATE_TEST_SUITE_P(Export, ExportDialogBadCount, testing::Values("abc", "0", "-5", "1.5"));

TEST_F(ExportDialogTest, RefusesWhileARunIsActive)
{
    addRecords(10);
    bool running = true;
    // The callback reads `running` by reference, so the form has to ask anew at each click. An
    // answer kept from the first click would make the second export below fail.
    form.setRunActive([&] { return running; });
    clickRefused();
    EXPECT_EQ(messages, QStringList{u("正在采集不能导出数据！")});
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_TRUE(outFiles().isEmpty());

    running = false;
    messages.clear();
    EXPECT_TRUE(clickAndWait());
    EXPECT_EQ(outFiles().size(), 1);
}

// 4500 records at 2000 a file make two full files and a last one with the remaining 500.
TEST_F(ExportDialogTest, ExportsEveryStoredRecordIntoSplitFilesAndReportsThem)
{
    addRecords(4500);
    csvButton()->setChecked(true);
    recordsPerFileEdit()->setText(QStringLiteral("2000"));
    titlePrefixEdit()->setText(u("【新】"));
    ASSERT_TRUE(clickAndWait());

    const QStringList files = outFiles();
    ASSERT_EQ(files.size(), 3);
    const int sizes[] = {2000, 2000, 500};
    // Counts on across the files and is not reset for each one. A record lost, doubled or out of
    // order at a file border would therefore shift every title after it.
    int next = 0;
    for (int f = 0; f < 3; ++f) {
        EXPECT_TRUE(files[f].startsWith(QStringLiteral("torvane_")));
        EXPECT_TRUE(files[f].endsWith(QStringLiteral("_%1.csv").arg(f + 1)));
        const QList<QStringList> rows = csvRows(QDir(out).filePath(files[f]));
        ASSERT_EQ(rows.size(), sizes[f]);
        for (const QStringList &row : rows)
            EXPECT_EQ(row.value(1), u("【新】") + record(next++).title);
    }
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u("共导出 4500 条数据，3 个文件")))
        << messages[0].toStdString();
    EXPECT_FALSE(form.isExporting());
    EXPECT_TRUE(exportButton()->isEnabled());
    EXPECT_TRUE(progressBar()->isHidden());
    EXPECT_TRUE(cancelButton()->isHidden());

    // The folder is remembered for the next export.
    EXPECT_EQ(QSettings(settingsFile, QSettings::IniFormat).value("Export/folder").toString(), out);
    EXPECT_EQ(form.initialFolder(), out);
    // The hook only notes the end message and presses no button, so nothing may open by itself.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ExportDialogTest, EditionsThatHideLocationExportWithoutIt)
{
    addRecords(3);
    // Set before the click, because the export must already see this edition when it chooses its
    // columns.
    setEditionOverrideForTests(QStringLiteral("pellora"));
    csvButton()->setChecked(true);
    ASSERT_TRUE(clickAndWait());
    ASSERT_EQ(outFiles().size(), 1);
    // Parsed here and not with csvRows(), which drops the caption row this test looks at: one row
    // of captions and three records make four.
    const QList<QStringList> rows = parseCsv(readAll(QDir(out).filePath(outFiles()[0])).mid(3));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].size(), 8);
    EXPECT_FALSE(rows[0].contains(u("坐标")));
}

TEST_F(ExportDialogTest, NumberListReportsNumbers)
{
    addRecords(5);
    phoneTextButton()->setChecked(true);
    ASSERT_TRUE(clickAndWait());
    ASSERT_EQ(outFiles().size(), 1);
    EXPECT_TRUE(outFiles()[0].endsWith(QStringLiteral(".txt")));
    ASSERT_EQ(messages.size(), 1);
    // Numbers and records are counted apart. Here both are 5, as record() gives each record one
    // mobile and no other number.
    EXPECT_TRUE(messages[0].contains(u("共导出 5 个手机号（来自 5 条数据），1 个文件")))
        << messages[0].toStdString();
}

// The map formats: a Tencent record (latitude first, GCJ-02) and a Baidu one (BD-09) land in
// WGS-84, a record without coordinates is left out, and the end message counts both.
class ExportDialogMap : public ExportDialogTest, public testing::WithParamInterface<ExportFormat> {
protected:
    QRadioButton *buttonOf(ExportFormat format)
    {
        return format == ExportFormat::GeoJson ? geoJsonButton() : kmlButton();
    }
    QString fileName() const { return QStringLiteral("_1.") + exportFileExtension(GetParam()); }
};

TEST_P(ExportDialogMap, PlacesRecordsByTheirSourcesDatumsAndCountsThoseLeftOut)
{
    {
        RecordWriter writer(db);
        StoredRecord tencent = record(0), baidu = record(1), nowhere = record(2);
        tencent.datasource = u("腾讯");
        // The two values are swapped on purpose: x holds the latitude and y the longitude. Read
        // the usual way round, the point would be far from Beijing.
        tencent.x = QStringLiteral("39.908692"); // latitude first
        tencent.y = QStringLiteral("116.397477");
        baidu.datasource = u("百度");
        baidu.x = QStringLiteral("116.403963");
        baidu.y = QStringLiteral("39.915119");
        nowhere.datasource = u("高德");
        nowhere.x.clear();
        nowhere.y.clear();
        // The record without coordinates stands between the other two, so the second feature is
        // the Baidu record only if the gap is skipped without ending the export or leaving an
        // empty place.
        for (const StoredRecord &r : {tencent, nowhere, baidu})
            writer.append(r);
    }
    buttonOf(GetParam())->setChecked(true);
    ASSERT_TRUE(clickAndWait());

    ASSERT_EQ(outFiles().size(), 1);
    EXPECT_TRUE(outFiles()[0].endsWith(fileName())) << outFiles()[0].toStdString();
    const MapLayer layer = readMapLayer(QDir(out).filePath(outFiles()[0]));
    EXPECT_EQ(layer.featureCount, 2);
    ASSERT_EQ(layer.features.size(), 2);
    // The expected points come from the program's own conversion, with the datum and the axis
    // order spelled out. So the test checks which datum each source gets, not the formula itself.
    // The tolerance of 1e-6 degrees is about a tenth of a metre, while the datums lie hundreds of
    // metres apart in Beijing, so a wrong datum fails.
    const LngLat tencent = toWgs84(CoordinateDatum::Gcj02, {116.397477, 39.908692});
    const LngLat baidu = toWgs84(CoordinateDatum::Bd09, {116.403963, 39.915119});
    EXPECT_NEAR(layer.features[0].lng, tencent.lng, 1e-6);
    EXPECT_NEAR(layer.features[0].lat, tencent.lat, 1e-6);
    EXPECT_NEAR(layer.features[1].lng, baidu.lng, 1e-6);
    EXPECT_NEAR(layer.features[1].lat, baidu.lat, 1e-6);
    // The two formats keep the title under different field names.
    const QString title = GetParam() == ExportFormat::GeoJson ? u("标题名称") : u("Name");
    EXPECT_EQ(layer.features[1].field(title), record(1).title);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u("共导出 2 条数据，1 个文件。")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(u("另有 1 条数据没有坐标，没有导出。")))
        << messages[0].toStdString();
    // As after every finished export: "只导出新数据" goes on after these records.
    EXPECT_EQ(StoredRecords(db).exportMark(GetParam()), 3);
}

TEST_P(ExportDialogMap, MergedRowsArePlacedAtTheirWgs84Coordinates)
{
    {
        RecordWriter writer(db);
        StoredRecord a = record(0), b = record(1), c = record(2);
        a.datasource = u("天地图");
        a.x = QStringLiteral("116.391234");
        a.y = QStringLiteral("39.907654");
        b.datasource = u("百度");
        // The record still has the 116.4 and 39.9 that record() gave it; it is the source alone
        // that makes it count as having no coordinates.
        c.datasource = u("搜狗"); // a source that gives no coordinates
        for (const StoredRecord &r : {a, b, c})
            writer.append(r);
        // Each pair is a record's number and its business: records 1 and 2 share business 1. The
        // numbers hold because the store is new and counts from 1. Record 3 is in no pair and
        // counts as a business of its own.
        writer.appendWrite([](SqliteDb &store) { writeBusinessesIn(store, {{1, 1}, {2, 1}}); });
    }
    control<QCheckBox>("mergedExportBox")->setChecked(true);
    buttonOf(GetParam())->setChecked(true);
    ASSERT_TRUE(clickAndWait());

    ASSERT_EQ(outFiles().size(), 1);
    const MapLayer layer = readMapLayer(QDir(out).filePath(outFiles()[0]));
    ASSERT_EQ(layer.features.size(), 1);
    // The first record's position, exactly as stored: it needs no conversion and wins over the
    // Baidu record's 116.4 and 39.9 in the same business.
    EXPECT_NEAR(layer.features[0].lng, 116.391234, 1e-6);
    EXPECT_NEAR(layer.features[0].lat, 39.907654, 1e-6);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u("共导出 1 家（合并后），1 个文件。")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(u("另有 1 家没有坐标，没有导出。")))
        << messages[0].toStdString();
}

TEST_P(ExportDialogMap, NoRecordWithCoordinatesWritesNoFileAndSaysWhy)
{
    {
        RecordWriter writer(db);
        StoredRecord r = record(0);
        r.datasource = u("搜狗");
        writer.append(r);
    }
    buttonOf(GetParam())->setChecked(true);
    ASSERT_TRUE(clickAndWait());
    // With nothing to place, no file is created at all, not even one with an empty layer.
    EXPECT_TRUE(outFiles().isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u("共导出 0 条数据，0 个文件。")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(u("另有 1 条数据没有坐标，没有导出。")))
        << messages[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Export, ExportDialogMap,
                         testing::Values(ExportFormat::GeoJson, ExportFormat::Kml),
                         [](const auto &info) {
                             // Names the cases in the test output, which would otherwise show only
                             // their index.
                             return info.param == ExportFormat::GeoJson ? "GeoJson" : "Kml";
                         });

TEST_F(ExportDialogTest, EmptyStoreWritesNothingAndSaysSo)
{
    // Unlike a refused click, this export does start; that the store is empty comes out only while
    // it runs.
    ASSERT_TRUE(clickAndWait());
    EXPECT_TRUE(outFiles().isEmpty());
    EXPECT_EQ(messages, QStringList{u("没有可导出的数据！")});
}

TEST_F(ExportDialogTest, AStoreThatCannotBeReadEndsTheExportWithItsError)
{
    const QString broken = dir.file(QStringLiteral("broken.db"));
    // The text lacks the header every SQLite database begins with, so SQLite refuses the file when
    // it is read.
    dir.write(QStringLiteral("broken.db"), QByteArray("this is not a database file at all"));
    form.setStoredRecords(StoredRecords(broken));
    ASSERT_TRUE(clickAndWait());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(u("导出失败："))) << messages[0].toStdString();
    // Something must follow the fixed prefix, so that the user learns the reason.
    EXPECT_GT(messages[0].size(), u("导出失败：").size());
    EXPECT_TRUE(outFiles().isEmpty());
    EXPECT_TRUE(exportButton()->isEnabled());
}

TEST_F(ExportDialogTest, EndMessageOffersToOpenTheFolder)
{
    addRecords(3);
    MessageBoxes::setHook({}); // the real box this time
    QString boxText;
    bool offeredButton = false;
    // The real box is modal and runs an event loop of its own, so the test cannot go on until it
    // closes. A timer still fires in that loop and can press the button from inside.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxText = box->text();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == u("打开文件夹")) {
                offeredButton = true;
                button->click();
                return;
            }
        // Without the expected button the box is closed anyway; the test then fails on
        // offeredButton and does not hang.
        box->close();
    });
    poll.start(10);
    ASSERT_TRUE(clickAndWait());
    EXPECT_TRUE(offeredButton);
    EXPECT_TRUE(boxText.contains(u("共导出 3 条数据，1 个文件"))) << boxText.toStdString();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(out)});
}

} // namespace

TEST_F(ExportDialogTest, OnlyNewExportsWhatCameSinceTheLastFinishedExport)
{
    addRecords(3);
    csvButton()->setChecked(true);
    auto *onlyNew = control<QCheckBox>("onlyNewBox");
    ASSERT_TRUE(onlyNew);
    EXPECT_FALSE(onlyNew->isChecked());
    onlyNew->setChecked(true);
    // Reads the titles and deletes the files, so that each step sees only what its own export
    // wrote. A second call without a new export gives an empty list.
    const auto exportedTitles = [&] {
        QStringList titles;
        for (const QString &file : outFiles()) {
            for (const QStringList &row : csvRows(QDir(out).filePath(file)))
                titles.append(row.value(1));
            QFile::remove(QDir(out).filePath(file));
        }
        return titles;
    };

    ASSERT_TRUE(clickAndWait());
    EXPECT_EQ(exportedTitles().size(), 3);
    // Nothing came since.
    ASSERT_TRUE(clickAndWait());
    EXPECT_TRUE(outFiles().isEmpty());
    EXPECT_TRUE(messages.last().contains(u("没有新数据"))) << messages.last().toStdString();

    {
        RecordWriter writer(db);
        // Numbers not used before, so these titles cannot be mistaken for those of the first three
        // records.
        writer.append(record(10));
        writer.append(record(11));
    }
    // An export that fails moves nothing: the same records are new for the next one.
    const QString goodOut = out;
    // The chooser now answers with the path of a plain file, in which no export file can be
    // created.
    out = dir.file("not-a-folder");
    dir.write("not-a-folder", "x");
    ASSERT_TRUE(clickAndWait());
    EXPECT_TRUE(messages.last().contains(u("导出失败"))) << messages.last().toStdString();
    out = goodOut;
    ASSERT_TRUE(clickAndWait());
    // Both records appear although an export of them was tried before, and the first three do not.
    EXPECT_EQ(exportedTitles(), QStringList({record(10).title, record(11).title}));

    // Unticked, everything is exported again.
    onlyNew->setChecked(false);
    ASSERT_TRUE(clickAndWait());
    EXPECT_EQ(exportedTitles().size(), 5);

    // Each format keeps its own mark: the phone numbers exported leave the spreadsheet's new
    // records new.
    {
        RecordWriter writer(db);
        writer.append(record(12));
    }
    onlyNew->setChecked(true);
    phoneTextButton()->setChecked(true);
    ASSERT_TRUE(clickAndWait());
    // The number lists are thrown away unread; left there, exportedTitles() would take them for
    // spreadsheets.
    for (const QString &file : outFiles())
        QFile::remove(QDir(out).filePath(file));
    csvButton()->setChecked(true);
    ASSERT_TRUE(clickAndWait());
    EXPECT_EQ(exportedTitles(), QStringList{record(12).title});
}

TEST_F(ExportDialogTest, MergedExportWritesOneRowABusinessAndMovesNoMark)
{
    {
        RecordWriter writer(db);
        StoredRecord a = record(0), b = record(1), c = record(2);
        a.datasource = u("高德");
        b.datasource = u("百度");
        b.mobile = u("13900001111");
        for (const StoredRecord &r : {a, b, c})
            writer.append(r);
        // The merge found the first two to be one business.
        writer.appendWrite([](SqliteDb &store) { writeBusinessesIn(store, {{1, 1}, {2, 1}}); });
    }
    QCheckBox *merged = control<QCheckBox>("mergedExportBox");
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->text(), u("合并后导出"));
    // Ticked first, to show that choosing the merged export disables this box even when it is
    // already on.
    control<QCheckBox>("onlyNewBox")->setChecked(true);
    merged->setChecked(true);
    EXPECT_FALSE(control<QCheckBox>("onlyNewBox")->isEnabled());
    csvButton()->setChecked(true);
    ASSERT_TRUE(clickAndWait());

    ASSERT_EQ(outFiles().size(), 1);
    const QList<QStringList> rows = csvRows(QDir(out).filePath(outFiles().first()));
    // Three records give two rows: the merged pair and the third record by itself.
    ASSERT_EQ(rows.size(), 2);
    // The merged row takes its title from the first record, while the sources and numbers of both
    // are gathered in it.
    EXPECT_EQ(rows[0].value(1), record(0).title);
    EXPECT_EQ(rows[0].value(7), u("高德、百度"));
    EXPECT_TRUE(rows[0].value(2).contains(QStringLiteral("13900001111")));
    EXPECT_EQ(rows[0].size(), exportColumnCaptions(true, true).size());
    EXPECT_EQ(rows[1].value(1), record(2).title);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u("共导出 2 家（合并后）"))) << messages[0].toStdString();
    // The records were not exported as such: "只导出新数据" still finds all of them.
    EXPECT_EQ(StoredRecords(db).exportMark(ExportFormat::Csv), 0);
}
