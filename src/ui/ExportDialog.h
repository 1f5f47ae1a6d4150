// The export dialog "导出数据向导": writes the stored records to Excel, CSV, vCard or a list of
// mobile numbers, split into files of a chosen number of records, in a folder the user picks.
// Created once at program start and hidden; shown without being modal; closing hides it.
#pragma once

#include "export/ExportWriters.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <stop_token>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QThread;

namespace torvane {

class TexportForm : public QDialog {
    Q_OBJECT
public:
    explicit TexportForm(QWidget *parent = nullptr);
    // Stops a running export and waits for it (its files are removed).
    ~TexportForm() override;

    // Tells whether a collection run is active; "导出" refuses while it is. Set by the main
    // window.
    void setRunActive(std::function<bool()> runActive) { runActive_ = std::move(runActive); }
    // The store file whose records are exported (ziv.db beside the executable by default).
    void setDatabasePath(const QString &path) { dbPath_ = path; }
    // The settings file that remembers the chosen folder ([Export] folder); app/app.ini under
    // the working directory at creation by default.
    void setSettingsFile(const QString &path) { settingsFile_ = path; }
    // Asks for the folder to export into; an empty answer cancels. A folder dialog by default.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &initial)>;
    void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
    // Opens the folder of the finished export; QDesktopServices::openUrl by default.
    using UrlOpener = std::function<void(const QUrl &url)>;
    void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

    // The folder offered first: the one chosen last, else "Torvane" under the documents folder.
    QString initialFolder() const;

    // Handler of "导出": refuses while a run or an export is active, reads the input and runs
    // the writer of the checked format.
    void exportBtnClick();
    // Fixes the records per file from exportRowEdit; shows a message and returns false when
    // the text is not a whole number above 0.
    bool initUserInput();
    qint64 recordsPerFile() const { return recordsPerFile_; }
    // The writers of the four formats: ask for the folder, then export on a worker thread.
    void exportToExcel();
    void exportToCSV();
    void exportToVCF();
    void exportPhoneToTxt();

    bool isExporting() const { return worker_ != nullptr; }
    // Asks a running export to stop; its files are removed.
    void cancelExport();

    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QRadioButton *RadioButton3 = nullptr;
    QRadioButton *RadioButton4 = nullptr;
    QLineEdit *exportRowEdit = nullptr;
    QLineEdit *titleEdit = nullptr;
    QPushButton *exportBtn = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *cancelBtn = nullptr;

Q_SIGNALS:
    // An export ended (finished, failed or cancelled) and its message was shown.
    void exportEnded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startExport(ExportFormat format);
    void onTotal(qint64 total);
    void onProgress(qint64 done);
    void onFinished(const ExportResult &result, ExportFormat format, const QString &folder);
    void onFailed(const QString &message);
    void endRun();

    std::function<bool()> runActive_;
    QString dbPath_;
    QString settingsFile_;
    FolderChooser chooseFolder_;
    UrlOpener openUrl_;
    qint64 recordsPerFile_ = 20000;

    QThread *worker_ = nullptr;
    std::stop_source stop_;
    // The folder the next message box offers to open (see event()).
    bool centred_ = false;
};

} // namespace torvane
