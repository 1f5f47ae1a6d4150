// The export dialog.
#include "ui/ExportDialog.h"

#include "session/BusinessMerge.h"
#include "ui/MessageBoxes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QChildEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <limits>
#include <utility>

namespace torvane {

namespace {

// Lets the user pick a format, a file size and a folder, then writes the stored records there on a
// background task. startExport checks the conditions and calls exportAs, which copies each input
// the task needs before starting it. The task works on a snapshot and reports only through posted
// calls, so the widgets and the members behind them change on the dialog's own thread. exportEnd
// then reads what those calls left behind, shows one message, moves the "only new" mark and emits
// exportEnded. The chosen folder is kept in an ini file and offered again next time.
const QString kFolderKey = QStringLiteral("Export/folder");

} // namespace

// The settings path is made absolute here, so a later change of the working directory does not
// move it. The folder chooser and the URL opener start as the real desktop calls and stay
// replaceable through their setters.
ExportDialog::ExportDialog(QWidget *parent)
    : QDialog(parent),
      settingsFile_(QDir::current().absoluteFilePath(QStringLiteral("app/app.ini"))),
      chooseFolder_([](QWidget *owner, const QString &initial) {
          return QFileDialog::getExistingDirectory(owner, QStringLiteral("选择导出文件夹"),
                                                   initial);
      }),
      openUrl_([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setWindowTitle(QStringLiteral("导出数据向导"));
    setModal(false);
    setFixedSize(717, 332);

    // Sets the object name and hands the same pointer back with its own type, so a widget is made,
    // named and stored in one expression.
    const auto named = [](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    excelButton_ = named(new QRadioButton(QStringLiteral("导出到Excel"), this), "excelButton");
    csvButton_ = named(new QRadioButton(QStringLiteral("导出到CSV"), this), "csvButton");
    vcardButton_ =
        named(new QRadioButton(QStringLiteral("导出到VCF (VCard)"), this), "vcardButton");
    phoneTextButton_ =
        named(new QRadioButton(QStringLiteral("只导出手机号到TXT"), this), "phoneTextButton");
    geoJsonButton_ =
        named(new QRadioButton(QStringLiteral("导出到GeoJSON (地图)"), this), "geoJsonButton");
    kmlButton_ = named(new QRadioButton(QStringLiteral("导出到KML (地图)"), this), "kmlButton");
    for (QRadioButton *map : {geoJsonButton_, kmlButton_})
        map->setToolTip(QStringLiteral("每条数据一个地点（WGS-84经纬度），没有坐标的数据不导出"));
    // One exclusive group spans both rows of buttons: checking a map format in the second row
    // unchecks a format in the first.
    auto *formats = new QButtonGroup(this);
    auto *formatRow = new QHBoxLayout;
    for (QRadioButton *button : {excelButton_, csvButton_, vcardButton_, phoneTextButton_}) {
        formats->addButton(button);
        formatRow->addWidget(button);
    }
    formatRow->addStretch();
    auto *mapFormatRow = new QHBoxLayout;
    for (QRadioButton *button : {geoJsonButton_, kmlButton_}) {
        formats->addButton(button);
        mapFormatRow->addWidget(button);
    }
    mapFormatRow->addStretch();
    // One button is checked from the start and the group never lets the last one be unchecked, so
    // there is always a format to export in.
    excelButton_->setChecked(true);

    // The same number as the initial recordsPerFile_, so exportAs called without reading the field
    // first splits files as the field shows.
    recordsPerFileEdit_ = named(new QLineEdit(QStringLiteral("20000"), this), "recordsPerFileEdit");
    titlePrefixEdit_ = named(new QLineEdit(this), "titlePrefixEdit");
    exportButton_ = named(new QPushButton(QStringLiteral("导出"), this), "exportButton");
    exportButton_->setMinimumWidth(120);
    progressBar_ = named(new QProgressBar(this), "progressBar");
    progressBar_->setVisible(false);
    cancelButton_ = named(new QPushButton(QStringLiteral("取消"), this), "cancelButton");
    cancelButton_->setVisible(false);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("每个文件的数据条数："), this), 0, 0);
    fields->addWidget(recordsPerFileEdit_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("（软件根据指定的条数自动分割成多个文件）"), this),
                      0, 2);
    fields->addWidget(new QLabel(QStringLiteral("标题加个前缀："), this), 1, 0);
    fields->addWidget(titlePrefixEdit_, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("（不加请留空）"), this), 1, 2);
    onlyNewBox_ = named(new QCheckBox(QStringLiteral("只导出新数据"), this), "onlyNewBox");
    onlyNewBox_->setToolTip(QStringLiteral("只导出上次导出完成以后采集到的数据"));
    fields->addWidget(onlyNewBox_, 2, 0, 1, 3);
    mergedBox_ = named(new QCheckBox(QStringLiteral("合并后导出"), this), "mergedExportBox");
    mergedBox_->setToolTip(QStringLiteral("几个地图（或一个地图几次）找到的同一家只导出一行，"
                                          "列出所有数据源和号码，另加WGS-84经纬度两列"));
    fields->addWidget(mergedBox_, 3, 0, 1, 3);
    // Businesses have no "new since the last export": the merged rows are always all of them.
    connect(mergedBox_, &QCheckBox::toggled, onlyNewBox_, &QCheckBox::setDisabled);
    fields->setColumnStretch(2, 1);
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(12);

    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(progressBar_, 1);
    progressRow->addWidget(cancelButton_);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(exportButton_);
    buttonRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 24, 30, 24);
    layout->addWidget(new QLabel(QStringLiteral("导出文件格式："), this));
    layout->addLayout(formatRow);
    layout->addLayout(mapFormatRow);
    layout->addSpacing(16);
    layout->addLayout(fields);
    // Takes up the spare height of the fixed-size window, including what the progress row leaves
    // free while it is hidden.
    layout->addStretch();
    layout->addLayout(progressRow);
    layout->addSpacing(8);
    layout->addLayout(buttonRow);

    connect(exportButton_, &QPushButton::clicked, this, [this] { startExport(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelExport(); });
    // exportEnd reads result_, which the task posts as its last step, so it counts on that call
    // having arrived before finished does.
    connect(&export_, &BackgroundTask::finished, this, [this] { exportEnd(); });
}

// The export task, the last member, stops the export and waits for it.
ExportDialog::~ExportDialog() = default;

// Reads the ini file anew on each call. A remembered folder that has since been deleted or sits on
// a missing drive is passed over for the default one, which is only named here; exportAs creates
// it.
QString ExportDialog::initialFolder() const
{
    const QSettings settings(settingsFile_, QSettings::IniFormat);
    const QString remembered = settings.value(kFolderKey).toString();
    if (!remembered.isEmpty() && QDir(remembered).exists())
        return remembered;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Torvane"));
}

void ExportDialog::startExport()
{
    if (isExporting())
        return;
    // runActive_ may be unset, and calling an empty std::function throws, so it is tested before
    // it is called.
    if (runActive_ && runActive_()) {
        showNotice(this, QStringLiteral("正在采集不能导出数据！"));
        return;
    }
    // Has to come before exportAs, which copies recordsPerFile_ into the options without looking
    // at the field again.
    if (!readRecordsPerFile())
        return;
    exportAs(checkedFormat());
}

ExportFormat ExportDialog::checkedFormat() const
{
    if (csvButton_->isChecked())
        return ExportFormat::Csv;
    if (vcardButton_->isChecked())
        return ExportFormat::VCard;
    if (phoneTextButton_->isChecked())
        return ExportFormat::PhoneText;
    if (geoJsonButton_->isChecked())
        return ExportFormat::GeoJson;
    if (kmlButton_->isChecked())
        return ExportFormat::Kml;
    // Excel has no test of its own: it is the answer when none of the other five buttons is
    // checked.
    return ExportFormat::Excel;
}

bool ExportDialog::readRecordsPerFile()
{
    const std::optional<qint64> perFile = parseRecordsPerFile(recordsPerFileEdit_->text());
    if (!perFile) {
        showNotice(this, QStringLiteral("每个文件的数据条数必须是大于0的整数"));
        recordsPerFileEdit_->setFocus();
        return false;
    }
    // Reached only with a valid number. After a bad text recordsPerFile_ keeps its former value.
    recordsPerFile_ = *perFile;
    return true;
}

void ExportDialog::cancelExport()
{
    // Only a request: the task ends in its own time, and the buttons and the progress bar stay as
    // they are until exportEnd runs.
    export_.requestStop();
}

// Everything up to export_.start runs on the dialog's thread. The options, the records and the
// folder are captured by value, so edits made in the dialog during the export do not reach it.
void ExportDialog::exportAs(ExportFormat format)
{
    // Tested here as well as in startExport, because this method is public and can be called
    // directly.
    if (isExporting())
        return;
    const QString initial = initialFolder();
    // The folder chooser can only open in a folder that exists. mkpath creates missing parents too
    // and does nothing to a folder that is already there.
    QDir().mkpath(initial);
    const QString folder = chooseFolder_(this, initial);
    if (folder.isEmpty())
        return;
    {
        // The inner scope destroys the settings object at once, and QSettings writes its pending
        // changes out then, so the folder is remembered even if the export fails.
        QSettings settings(settingsFile_, QSettings::IniFormat);
        settings.setValue(kFolderKey, folder);
    }

    ExportOptions options;
    options.format = format;
    options.recordsPerFile = recordsPerFile_;
    options.titlePrefix = titlePrefixEdit_->text();
    options.locationColumns = exportShowsLocationColumns();
    const bool merged = mergedBox_->isChecked();
    options.wgs84Columns = merged;
    options.sources = coordinatesOfSources();
    const QDateTime startedAt = QDateTime::currentDateTime();
    // A copy of its own for the task, as setStoredRecords may replace records_ while the export
    // runs.
    const StoredRecords records = records_;

    // Kept for exportEnd: the user can check another format during the export, and the message and
    // the mark must speak of the one that was written.
    exportFormat_ = format;
    exportFolder_ = folder;
    // Cleared so that a task that fails before posting its result does not leave the counts of the
    // previous export behind.
    result_ = ExportResult();
    // The task only reads the store (one snapshot: a run, a clearing or a task claim meanwhile
    // neither waits for it nor changes what it exports) and writes files; what it reports
    // reaches this dialog as posted calls, which are dropped should the dialog be gone.
    const bool onlyNew = onlyNewBox_->isChecked() && !merged;
    exportedUpTo_ = 0;
    exportedMerged_ = merged;
    export_.start([this, records, options, folder, startedAt, onlyNew,
                   merged](BackgroundTask &task, std::stop_token stop) {
        // Only new: the records after the newest one the last finished export held.
        const std::unique_ptr<ExportSnapshot> snapshot =
            merged ? records.mergedSnapshot() : records.snapshot(options.format, onlyNew);
        const qint64 total = snapshot->recordCount();
        // Taken from the snapshot and not from the store after writing. If the snapshot ends at id
        // 500 and a run then adds 501 to 520, the mark moves to 500 and those 20 still count as
        // new next time.
        const qint64 upTo = merged ? 0 : snapshot->lastId();
        task.post([this, upTo] { exportedUpTo_ = upTo; });
        task.post([this, total] { showTotal(total); });
        const ExportResult result = exportToFolder(
            snapshot->records(), options, folder, startedAt,
            [this, &task](qint64 done) { task.post([this, done] { showProgress(done); }); }, stop);
        task.post([this, result] { result_ = result; });
    });
    exportButton_->setEnabled(false);
    // A range of 0 to 0 is Qt's busy display, shown until the count is known. The posted showTotal
    // can run only after this method has returned to the event loop, so this line cannot overwrite
    // its range.
    progressBar_->setRange(0, 0);
    progressBar_->setValue(0);
    progressBar_->setVisible(true);
    cancelButton_->setVisible(true);
}

void ExportDialog::showTotal(qint64 total)
{
    // QProgressBar counts in int. A total of 3000000000 is cut to 2147483647 instead of wrapping
    // to a negative number; a total of 0 keeps the busy display.
    progressBar_->setRange(0, int(std::min<qint64>(total, std::numeric_limits<int>::max())));
}

void ExportDialog::showProgress(qint64 done)
{
    // QProgressBar ignores a value above its maximum, so a larger count is held at the maximum and
    // the bar stays full.
    progressBar_->setValue(int(std::min<qint64>(done, progressBar_->maximum())));
}

// The order of the tests matters: a failed or cancelled export may also have a record count of 0,
// and must not be reported as having nothing to export. The controls are restored first, so they
// are right while a message is open.
void ExportDialog::exportEnd()
{
    exportButton_->setEnabled(true);
    progressBar_->setVisible(false);
    cancelButton_->setVisible(false);

    const ExportResult &result = result_;
    if (!export_.error().isEmpty()) {
        showNotice(this, QStringLiteral("导出失败：") + export_.error());
    } else if (result.cancelled) {
        showNotice(this, QStringLiteral("导出已取消，没有保留文件。"));
    } else if (result.records == 0) {
        showNotice(this, onlyNewBox_->isChecked() && !exportedMerged_
                             ? QStringLiteral("没有新数据可导出！")
                             : QStringLiteral("没有可导出的数据！"));
    } else {
        // The phone list is tested first, so it keeps its own wording for merged rows too: it
        // counts numbers and the rows they came from, not rows written.
        const QString done =
            exportFormat_ == ExportFormat::PhoneText
                ? QStringLiteral("导出完成！共导出 %1 个手机号（来自 %2 条数据），%3 个文件。")
                      .arg(result.entries)
                      .arg(result.records)
                      .arg(result.files.size())
            : exportedMerged_ ? QStringLiteral("导出完成！共导出 %1 家（合并后），%2 个文件。")
                                    .arg(result.recordsWritten())
                                    .arg(result.files.size())
                              : QStringLiteral("导出完成！共导出 %1 条数据，%2 个文件。")
                                    .arg(result.recordsWritten())
                                    .arg(result.files.size());
        // The map formats leave out what has no place.
        const QString leftOut =
            result.withoutCoordinates == 0 ? QString()
            : exportedMerged_
                ? QStringLiteral("\n另有 %1 家没有坐标，没有导出。").arg(result.withoutCoordinates)
                : QStringLiteral("\n另有 %1 条数据没有坐标，没有导出。")
                      .arg(result.withoutCoordinates);
        // A copy for the button's handler below, independent of exportFolder_, which the next
        // export overwrites.
        const QString folder = exportFolder_;
        QString text =
            done + leftOut + QStringLiteral("\n保存位置：") + QDir::toNativeSeparators(folder);
        // The mark of "只导出新数据" moves with a finished export of the records only.
        try {
            // The files are already written at this point, so a failure to store the mark only
            // adds a line to the success message. The mark goes with the format, just as the
            // snapshot was asked for by format.
            if (!exportedMerged_)
                records_.markExported(exportFormat_, exportedUpTo_);
        } catch (const std::exception &e) {
            text +=
                QStringLiteral("\n无法记录这次导出的位置，下次“只导出新数据”会再导出这些数据：") +
                QString::fromStdString(e.what());
        }
        // Records can be read without a file being written, for instance when a map format finds
        // no coordinates in any of them. There is then no button to open the folder.
        if (result.files.isEmpty())
            showNotice(this, text);
        else
            MessageBoxes::showModal(this, QStringLiteral("提示"), text,
                                    QStringLiteral("打开文件夹"),
                                    [this, folder] { openUrl_(QUrl::fromLocalFile(folder)); });
    }
    // Emitted on each of the paths above, whatever the outcome.
    Q_EMIT exportEnded();
}

void ExportDialog::showEvent(QShowEvent *event)
{
    if (!centred_) {
        centred_ = true;
        // Centres on the first show only, so a position the user chose later is kept. With
        // 1920x1040 available at the origin the centres are (959, 519) and (358, 165), which puts
        // the corner at (601, 354).
        if (const QScreen *at = screen())
            move(at->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

} // namespace torvane
