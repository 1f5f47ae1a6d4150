// The export dialog.
#include "ui/ExportDialog.h"

#include "store/TaskStore.h"
#include "ui/MessageBoxes.h"

#include <QButtonGroup>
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
#include <QThread>
#include <QVBoxLayout>

#include <limits>
#include <utility>

namespace torvane {

namespace {

const QString kFolderKey = QStringLiteral("Export/folder");

} // namespace

TexportForm::TexportForm(QWidget *parent)
    : QDialog(parent), dbPath_(TaskStore::defaultPath()),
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

    RadioButton1 = new QRadioButton(QStringLiteral("导出到Excel"), this);
    RadioButton2 = new QRadioButton(QStringLiteral("导出到CSV"), this);
    RadioButton3 = new QRadioButton(QStringLiteral("导出到VCF (VCard)"), this);
    RadioButton4 = new QRadioButton(QStringLiteral("只导出手机号到TXT"), this);
    auto *formats = new QButtonGroup(this);
    auto *formatRow = new QHBoxLayout;
    for (QRadioButton *button : {RadioButton1, RadioButton2, RadioButton3, RadioButton4}) {
        formats->addButton(button);
        formatRow->addWidget(button);
    }
    formatRow->addStretch();
    RadioButton1->setChecked(true);

    exportRowEdit = new QLineEdit(QStringLiteral("20000"), this);
    titleEdit = new QLineEdit(this);
    exportBtn = new QPushButton(QStringLiteral("导出"), this);
    exportBtn->setMinimumWidth(120);
    progressBar = new QProgressBar(this);
    progressBar->setVisible(false);
    cancelBtn = new QPushButton(QStringLiteral("取消"), this);
    cancelBtn->setVisible(false);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("每个文件的数据条数："), this), 0, 0);
    fields->addWidget(exportRowEdit, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("（软件根据指定的条数自动分割成多个文件）"), this),
                      0, 2);
    fields->addWidget(new QLabel(QStringLiteral("标题加个前缀："), this), 1, 0);
    fields->addWidget(titleEdit, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("（不加请留空）"), this), 1, 2);
    fields->setColumnStretch(2, 1);
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(16);

    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(progressBar, 1);
    progressRow->addWidget(cancelBtn);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(exportBtn);
    buttonRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 24, 30, 24);
    layout->addWidget(new QLabel(QStringLiteral("导出文件格式："), this));
    layout->addLayout(formatRow);
    layout->addSpacing(16);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(progressRow);
    layout->addSpacing(8);
    layout->addLayout(buttonRow);

    connect(exportBtn, &QPushButton::clicked, this, [this] { exportBtnClick(); });
    connect(cancelBtn, &QPushButton::clicked, this, [this] { cancelExport(); });
}

TexportForm::~TexportForm()
{
    if (worker_) {
        stop_.request_stop();
        worker_->wait();
        delete worker_;
    }
}

QString TexportForm::initialFolder() const
{
    const QSettings settings(settingsFile_, QSettings::IniFormat);
    const QString remembered = settings.value(kFolderKey).toString();
    if (!remembered.isEmpty() && QDir(remembered).exists())
        return remembered;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Torvane"));
}

void TexportForm::exportBtnClick()
{
    if (isExporting())
        return;
    if (runActive_ && runActive_()) {
        showNotice(this, QStringLiteral("正在采集不能导出数据！"));
        return;
    }
    if (!initUserInput())
        return;
    if (RadioButton2->isChecked())
        exportToCSV();
    else if (RadioButton3->isChecked())
        exportToVCF();
    else if (RadioButton4->isChecked())
        exportPhoneToTxt();
    else
        exportToExcel();
}

bool TexportForm::initUserInput()
{
    const std::optional<qint64> perFile = parseRecordsPerFile(exportRowEdit->text());
    if (!perFile) {
        showNotice(this, QStringLiteral("每个文件的数据条数必须是大于0的整数"));
        exportRowEdit->setFocus();
        return false;
    }
    recordsPerFile_ = *perFile;
    return true;
}

void TexportForm::exportToExcel()
{
    startExport(ExportFormat::Excel);
}

void TexportForm::exportToCSV()
{
    startExport(ExportFormat::Csv);
}

void TexportForm::exportToVCF()
{
    startExport(ExportFormat::VCard);
}

void TexportForm::exportPhoneToTxt()
{
    startExport(ExportFormat::PhoneText);
}

void TexportForm::cancelExport()
{
    if (worker_)
        stop_.request_stop();
}

void TexportForm::startExport(ExportFormat format)
{
    if (isExporting())
        return;
    const QString initial = initialFolder();
    QDir().mkpath(initial);
    const QString folder = chooseFolder_(this, initial);
    if (folder.isEmpty())
        return;
    {
        QSettings settings(settingsFile_, QSettings::IniFormat);
        settings.setValue(kFolderKey, folder);
    }

    ExportOptions options;
    options.format = format;
    options.recordsPerFile = recordsPerFile_;
    options.titlePrefix = titleEdit->text();
    options.locationColumns = exportShowsLocationColumns();
    const QDateTime startedAt = QDateTime::currentDateTime();
    const QString dbPath = dbPath_;

    stop_ = std::stop_source();
    const std::stop_token stop = stop_.get_token();
    // The worker only reads the store and writes files; everything it reports reaches this
    // object through queued calls, which are dropped should the dialog be gone.
    worker_ = QThread::create([this, dbPath, options, folder, startedAt, stop, format] {
        try {
            RecordWriter store(dbPath);
            const qint64 total = store.storedCount();
            QMetaObject::invokeMethod(
                this, [this, total] { onTotal(total); }, Qt::QueuedConnection);
            const ExportResult result = exportToFolder(
                storedRecords(store), options, folder, startedAt,
                [this](qint64 done) {
                    QMetaObject::invokeMethod(
                        this, [this, done] { onProgress(done); }, Qt::QueuedConnection);
                },
                stop);
            QMetaObject::invokeMethod(
                this, [this, result, format, folder] { onFinished(result, format, folder); },
                Qt::QueuedConnection);
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            QMetaObject::invokeMethod(
                this, [this, message] { onFailed(message); }, Qt::QueuedConnection);
        }
    });
    exportBtn->setEnabled(false);
    progressBar->setRange(0, 0);
    progressBar->setValue(0);
    progressBar->setVisible(true);
    cancelBtn->setVisible(true);
    worker_->start();
}

void TexportForm::onTotal(qint64 total)
{
    progressBar->setRange(0, int(std::min<qint64>(total, std::numeric_limits<int>::max())));
}

void TexportForm::onProgress(qint64 done)
{
    progressBar->setValue(int(std::min<qint64>(done, progressBar->maximum())));
}

void TexportForm::endRun()
{
    if (worker_) {
        worker_->wait(); // it has posted its last call and is ending
        delete worker_;
        worker_ = nullptr;
    }
    exportBtn->setEnabled(true);
    progressBar->setVisible(false);
    cancelBtn->setVisible(false);
}

void TexportForm::onFinished(const ExportResult &result, ExportFormat format, const QString &folder)
{
    endRun();
    if (result.cancelled) {
        showNotice(this, QStringLiteral("导出已取消，没有保留文件。"));
    } else if (result.records == 0) {
        showNotice(this, QStringLiteral("没有可导出的数据！"));
    } else {
        const QString done =
            format == ExportFormat::PhoneText
                ? QStringLiteral("导出完成！共导出 %1 个手机号（来自 %2 条数据），%3 个文件。")
                      .arg(result.entries)
                      .arg(result.records)
                      .arg(result.files.size())
                : QStringLiteral("导出完成！共导出 %1 条数据，%2 个文件。")
                      .arg(result.records)
                      .arg(result.files.size());
        const QString text =
            done + QStringLiteral("\n保存位置：") + QDir::toNativeSeparators(folder);
        if (result.files.isEmpty())
            showNotice(this, text);
        else
            MessageBoxes::showModal(this, QStringLiteral("提示"), text,
                                    QStringLiteral("打开文件夹"),
                                    [this, folder] { openUrl_(QUrl::fromLocalFile(folder)); });
    }
    Q_EMIT exportEnded();
}

void TexportForm::onFailed(const QString &message)
{
    endRun();
    showNotice(this, QStringLiteral("导出失败：") + message);
    Q_EMIT exportEnded();
}

void TexportForm::showEvent(QShowEvent *event)
{
    if (!centred_) {
        centred_ = true;
        if (const QScreen *at = screen())
            move(at->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

} // namespace torvane
