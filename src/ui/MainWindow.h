// The main window TForm2: the collection page with the result grid and the run's controls, the
// help page, and the glue between the windows, the run controller and the intake.
#pragma once

#include "collection/Clock.h"
#include "collection/RecordIntake.h"
#include "collection/RunController.h"
#include "collection/RunState.h"
#include "collection/SourceDriver.h"
#include "collection/StatusBoard.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace torvane {

class AppSettings;
class DBconn;
class Lane;
class RecordWriter;
class ResultModel;
class RunLog;
class TForm3;
class TForm5;
class UpdateWindow;

// Where the main window finds its files.
struct StartupPaths {
    QString dbPath;           // ziv.db, in the executable's folder
    QString workingDirectory; // app/app.ini, libs/, and the test for ziv.db
    QString dataFolder;       // cityarea.txt and logs/; empty: worked out at creation
    // The window ends the program when ziv.db is not in the working directory (a program run
    // from inside an archive); the command line keeps its store there and needs no such check.
    bool checkStoreInWorkingDirectory = true;
    // The program's own places: the executable's folder, the current directory, APPDATA.
    static StartupPaths standard();
};

class TForm2 : public QWidget, public ControllerHost, public IntakeSettings {
    Q_OBJECT
public:
    explicit TForm2(StartupPaths paths = StartupPaths::standard(), QWidget *parent = nullptr);
    ~TForm2() override;

    // The creation steps; false when the program must end (the message was shown).
    bool FormCreate();
    // The windows created after this one, and the lanes the runs drive.
    void attachWindows(Lane &laneA, Lane &laneB, TForm3 *cityDialog, TForm5 *settingsDialog,
                       QWidget *exportDialog);
    void registerDriver(int source, SourceDriver *driver);
    // The update window; the edition that updates itself checks for a newer version when this
    // window is first shown.
    void setUpdateWindow(UpdateWindow *updateWindow) { updateWindow_ = updateWindow; }
    // What the source drivers work with; valid after attachWindows().
    SourceContext sourceContext();
    // For tests: the screen height the window adapts to (the real screen's by default).
    void setScreenHeightForTests(int height) { screenHeightForTests_ = height; }

    // Handlers of the buttons and links.
    void caijiClick();
    void stopBtnClick();
    void clearBtnClick();
    void SettingsBtnClick();
    void ToExportBtnClick();
    void MlSkinLabel21Click();

    // ControllerHost
    RunForm readForm() const override;
    QStringList selectedCities(bool withProvince) override;
    QString tencentKeyText() const override;
    void setTencentKeyText(const QString &key) override;
    void showSettingsDialog() override;
    void showMessage(const QString &message) override;

    // IntakeSettings
    bool rejectWithoutContact() const override;
    bool rejectLandlineOnly() const override;
    bool dedupByPhone() const override;

    RunState &runState() { return state_; }
    RecordWriter *recordWriter() { return writer_.get(); }
    RecordIntake &intake() { return *intake_; }
    RunController *controller() { return controller_.get(); }
    ResultModel &grid() { return *grid_; }
    StatusBoard &status() { return status_; }
    const AppSettings &settings() const { return *settings_; }
    QString dataFolder() const { return paths_.dataFolder; }
    QString libraryFolderName() const { return libsFolder_; }
    void log(const QString &line);

    // Controls, for the windows tests and the screenshots.
    QTabWidget *pages() const { return pageControl_; }
    QTableView *StringGrid1 = nullptr;
    std::array<QRadioButton *, 7> sourceButtons{}; // by source number - 1
    QPlainTextEdit *cityMemo = nullptr;
    QPlainTextEdit *keywordMemo = nullptr;
    QLineEdit *excludeEdit = nullptr;
    QLineEdit *excludeEditAddr = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QPushButton *caiji = nullptr;
    QPushButton *stopBtn = nullptr;
    QPushButton *ToExportBtn = nullptr;
    QPushButton *SettingsBtn = nullptr;
    QPushButton *clearBtn = nullptr;
    QLabel *MlSkinLabel21 = nullptr;
    QLabel *MlSkinNCLabel1 = nullptr;
    QLabel *dataCountLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *statusLabel2 = nullptr;
    QLabel *progressLabel = nullptr;
    std::array<QLabel *, 6> helpLabels{}; // question 1, answer 1, ... answer 3

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildCollectionPage(QWidget *page);
    void buildHelpPage(QWidget *page);
    void InitDataTable();
    void applyEdition();
    void placeSourceButtons(bool numbered);
    void updateRunControls(bool running);
    void updateProgress();
    // Runs a handler and reports what escapes it in a message box.
    void guarded(const std::function<void()> &handler);
    void reportTickError(const QString &message);

    StartupPaths paths_;
    QString libsFolder_;
    int screenHeightForTests_ = 0;
    SystemClock clock_;
    RunState state_;
    StatusBoard status_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<ResultModel> grid_;
    std::unique_ptr<DBconn> dbconn_;
    std::unique_ptr<RecordWriter> writer_;
    std::unique_ptr<RecordIntake> intake_;
    std::unique_ptr<RunLog> runLog_;
    std::unique_ptr<RunController> controller_;
    TForm3 *cityDialog_ = nullptr;
    TForm5 *settingsDialog_ = nullptr;
    QWidget *exportDialog_ = nullptr;
    UpdateWindow *updateWindow_ = nullptr;
    bool shown_ = false;
    QTabWidget *pageControl_ = nullptr;
    QTimer progressTimer_;
};

} // namespace torvane
