// The main window: the collection page with the result grid and the run's controls, and the
// help page. It shows what the collection session reports and turns clicks into calls.
#pragma once

#include "collection/RunRequest.h"
#include "store/TaskReport.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace torvane {

class BrowserWindow;
class CityDialog;
class CollectionSession;
class MapPage;
class MergedPage;
class SharedQueuePage;
class RunReportPage;
class SettingsDialog;
class UpdateWindow;
class UpdateCheck;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(CollectionSession &session, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Readies the controls and opens the session; false when the program must end (the
    // message was shown: another program uses the folder, the program runs from an archive).
    // A store that cannot be used leaves the window open with a bar that says what is wrong
    // and offers the way out (a new store, or another try).
    bool prepare();
    // The dialogs the window opens; each may be null.
    void setDialogs(CityDialog *cityDialog, SettingsDialog *settingsDialog, QWidget *exportDialog);
    // The update window; the edition that updates itself checks for a newer version when this
    // window is first shown.
    void setUpdateWindow(UpdateWindow *updateWindow) { updateWindow_ = updateWindow; }
    // For tests: the screen height the window adapts to (the real screen's by default).
    void setScreenHeightForTests(int height) { screenHeightForTests_ = height; }

    // What the buttons and the link do.
    void startRun();
    void stopRun();
    // Pauses the run, or continues a paused one ("暂停采集" / "继续采集", one button).
    void togglePause();
    // Opens the browser window on the run's pages.
    void showBrowser();
    void clearRecords();
    void openSettings();
    void openExport();
    void openCityDialog();
    // What the store bar's button does: starts a new store or tries to open the store again.
    void resolveStoreProblem();

    // The run the controls describe.
    RunRequest runRequest() const;
    // Puts a run's inputs into the controls.
    void showRequest(const RunRequest &request);
    // The run found interrupted at start and not yet continued or replaced.
    const std::optional<StoredRun> &interruptedRun() const { return interrupted_; }
    RecordFilters recordFilters() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildCollectionPage(QWidget *page);
    void buildHelpPage(QWidget *page);
    // Announces an interrupted run in the status line and puts its inputs back.
    // The cities ticked in the city dialog, under the city box.
    void showTickedCities();
    // The run the store holds as interrupted, with its request; false when there is none.
    bool takeInterruptedRun();
    void announceInterruptedRun();
    // Shows the run's tasks on the report page while it is the page shown.
    void refreshReport(bool evenWhenHidden = false);
    void showResultColumns();
    void applyEdition();
    void placeSourceButtons(bool numbered);
    void showRunning(bool running);
    void showPaused(bool paused);
    void showProgress();
    // Runs a handler and reports what escapes it in a message box.
    void guarded(const std::function<void()> &handler);
    void showProblem(const QString &message);
    // Shows the store's problem in the bar above the pages; hides the bar when there is none.
    void showStoreProblem();

    CollectionSession &session_;
    int screenHeightForTests_ = 0;
    CityDialog *cityDialog_ = nullptr;
    SettingsDialog *settingsDialog_ = nullptr;
    QWidget *exportDialog_ = nullptr;
    UpdateWindow *updateWindow_ = nullptr;
    // The background update check while it runs; a child of this window.
    QPointer<UpdateCheck> updateCheck_;
    bool shown_ = false;
    QTimer progressTimer_;
    std::optional<StoredRun> interrupted_;
    RunRequest interruptedRequest_;

    QLabel *titleLabel_ = nullptr;
    QFrame *storeBar_ = nullptr;
    QLabel *storeBarText_ = nullptr;
    QPushButton *storeBarButton_ = nullptr;
    QTabWidget *pages_ = nullptr;
    RunReportPage *reportPage_ = nullptr;
    MergedPage *mergedPage_ = nullptr;
    MapPage *mapPage_ = nullptr;
    SharedQueuePage *sharedPage_ = nullptr;
    QTableView *resultTable_ = nullptr;
    std::vector<QRadioButton *> sourceButtons_; // in the order of the source table
    // "多个地图一起采集": the source buttons are ticked each on its own.
    QCheckBox *multiSourceBox_ = nullptr;
    QPlainTextEdit *cityEdit_ = nullptr;
    QPlainTextEdit *keywordEdit_ = nullptr;
    QLineEdit *excludedTitleEdit_ = nullptr;
    QLineEdit *excludedAddressEdit_ = nullptr;
    void setMultiSource(bool on);
    QCheckBox *noLandlineBox_ = nullptr;
    QCheckBox *requireContactBox_ = nullptr;
    QCheckBox *countyLevelBox_ = nullptr;
    QPushButton *startButton_ = nullptr;
    QPushButton *stopButton_ = nullptr;
    QPushButton *pauseButton_ = nullptr;
    QPushButton *browserButton_ = nullptr;
    BrowserWindow *browserWindow_ = nullptr; // a window of its own, a child of this one
    QLabel *acceptedCountLabel_ = nullptr;
    QLabel *tickedCitiesLabel_ = nullptr;
    QLabel *progressLabel_ = nullptr;
    std::array<QLabel *, 6> helpLabels_{}; // question 1, answer 1, ... answer 3
};

} // namespace torvane
