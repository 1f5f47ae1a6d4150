// The export dialog "导出数据向导": writes the stored records to Excel, CSV, vCard, a list of
// mobile numbers or a map (GeoJSON, KML), split into files of a chosen number of records, in a
// folder the user picks.
// Created once at program start and hidden; shown without being modal; closing hides it.
#pragma once

#include "common/BackgroundTask.h"
#include "export/ExportWriters.h"
#include "session/StoredRecords.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace torvane {

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportDialog(QWidget *parent = nullptr);
    // Stops a running export and waits for it (its files are removed).
    ~ExportDialog() override;

    // Tells whether a collection run is active; "导出" refuses while it is. Set by the main
    // window.
    void setRunActive(std::function<bool()> runActive) { runActive_ = std::move(runActive); }
    // The records it exports: the session's stored records.
    void setStoredRecords(const StoredRecords &records) { records_ = records; }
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

    // What "导出" does: refuses while a run or an export is active, reads the records per file
    // and exports in the checked format.
    void startExport();
    // Fixes the records per file from its field; shows a message and returns false when the
    // text is not a whole number above 0.
    bool readRecordsPerFile();
    qint64 recordsPerFile() const { return recordsPerFile_; }
    // Asks for the folder, then exports into it as a background task.
    void exportAs(ExportFormat format);

    bool isExporting() const { return export_.isRunning(); }
    // Asks a running export to stop; its files are removed.
    void cancelExport();

Q_SIGNALS:
    // An export ended (finished, failed or cancelled) and its message was shown.
    void exportEnded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ExportFormat checkedFormat() const;
    void showTotal(qint64 total);
    void showProgress(qint64 done);
    void exportEnd();

    QRadioButton *excelButton_ = nullptr;
    QRadioButton *csvButton_ = nullptr;
    QRadioButton *vcardButton_ = nullptr;
    QRadioButton *phoneTextButton_ = nullptr;
    QRadioButton *geoJsonButton_ = nullptr;
    QRadioButton *kmlButton_ = nullptr;
    QLineEdit *recordsPerFileEdit_ = nullptr;
    QCheckBox *mergedBox_ = nullptr;
    bool exportedMerged_ = false; // the export running (or last run) writes merged rows
    QLineEdit *titlePrefixEdit_ = nullptr;
    QCheckBox *onlyNewBox_ = nullptr; // "只导出新数据"
    qint64 exportedUpTo_ = 0;         // the newest record the running export could hold
    QPushButton *exportButton_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QPushButton *cancelButton_ = nullptr;

    std::function<bool()> runActive_;
    StoredRecords records_{QString()};
    QString settingsFile_;
    FolderChooser chooseFolder_;
    UrlOpener openUrl_;
    qint64 recordsPerFile_ = 20000;
    bool centred_ = false;

    // The running export: its format, its folder and what it handed back.
    ExportFormat exportFormat_ = ExportFormat::Excel;
    QString exportFolder_;
    ExportResult result_;
    // Last: destroyed (and its thread joined) before what the export reports into.
    BackgroundTask export_;
};

} // namespace torvane
