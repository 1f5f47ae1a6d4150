// A collection session: the store, the settings, the run log, the record writer, the intake,
// the run controller, the two lanes and the drivers of every source, with no window. It is
// started with a RunRequest and reports what happens through its signals; the main window and
// torvane-cli are its clients and reach the run only through it. Tests reach its parts through
// SessionTestSeam.
#pragma once

#include "collection/Clock.h"
#include "collection/LaneState.h"
#include "collection/RunProgress.h"
#include "collection/RunRequest.h"
#include "collection/StatusBoard.h"
#include "queue/SharedQueue.h"
#include "session/StoreProblemText.h"
#include "session/StoredRecords.h"
#include "store/StoreProblem.h"
#include "store/TaskReport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QLockFile;
class QWebEngineProfile;
class QWebEnginePage;

namespace torvane {

class AppSettings;
class Lane;
class RecordIntake;
class BusinessMerge;
class RecordWriter;
class ResultModel;
class RunController;
class RunHistory;
class RunLog;
class SourceDriver;
class TaskStore;

// Where a session keeps its files.
struct SessionPaths {
    QString storePath;        // ziv.db
    QString workingDirectory; // app/app.ini and libs/jqlite under it
    QString dataFolder;       // cityarea.txt and logs/; empty: the standard data folder
    QString libraryFile{};    // the script library; empty: libs/jqlite under workingDirectory
    QString logFolder{};      // where logs/ goes; empty: the data folder
    // The window program's own places in the mode of this process (see ProgramPlaces.h):
    // portable, ziv.db beside the executable, the current directory, the standard data folder;
    // installed, the user's data folder.
    static SessionPaths standard();
};

class CollectionSession : public QObject {
    Q_OBJECT
public:
    // With a browser profile the lanes are pages of it; without one they load nothing, and
    // only the sources that need no browser collect.
    explicit CollectionSession(SessionPaths paths, QWebEngineProfile *browserProfile = nullptr,
                               QObject *parent = nullptr);
    ~CollectionSession() override;

    // Makes the data folder (and the division list in it when it is missing), reads the
    // settings, opens the run log, takes the lock of the store's folder (held for the session's
    // life: one running program a folder), makes the store ready (prepareStore), opens the
    // record writer and the parts of a run, and takes the records kept from earlier runs into
    // de-duplication (the status detail line tells how many). Returns what keeps the store from
    // being used; the session then stays closed (isOpen() false: a start is refused with the
    // reason) and open() may be called again once the user has seen to it. Throws Error when
    // the data folder cannot be prepared.
    StoreProblem open();
    // After a problem that canReset(): moves the store's file aside under a dated name
    // (storeMovedTo()), makes a new store and opens the session. The problem when it is still
    // closed.
    StoreProblem resetStore();
    bool isOpen() const;
    // What the last open() or resetStore() found; none once the session is open.
    const StoreProblem &storeProblem() const { return storeProblem_; }
    // Where resetStore() moved the old file; empty before.
    QString storeMovedTo() const { return storeMovedTo_; }

    StartResult start(const RunRequest &request);
    // The last run when it was interrupted (the program ended while it went on, or it was
    // stopped or failed with tasks left); nothing when there is none or the store cannot say.
    std::optional<StoredRun> interruptedRun();
    // Continues the interrupted run with its stored request (the Tencent key and the request
    // gap as the settings have them now, unless given): its tasks not yet ended, the one that
    // was in progress first.
    StartResult resume(const QString &tencentKey = {}, std::optional<int> requestGapMs = {});
    void stop();
    bool isRunning() const;
    // Pauses the run by hand, and continues a paused run (after a verification its lanes'
    // tasks are done again from their start).
    void pause();
    void continueRun();
    bool isPaused() const;
    RunPause pauseReason() const;
    // What the run waits for while paused by a verification (the first source that waits, in
    // a run of several).
    VerificationRequest verification() const;
    // A source of the run waits for a verification (in a run of several the others go on).
    bool waitsForVerification() const;
    // Where the page that asks is among runPages().
    size_t verificationPageIndex() const;

    // The pages of the running run's lanes, each source's lane A first (then its lane B when it
    // searches in two), to be shown; none when the run shows no service's pages.
    std::vector<QWebEnginePage *> runPages() const;
    // The lanes' first page has loaded (lanesReady() tells when): a run started before would
    // take that page's load end for one of its own.
    bool lanesAreReady() const;

    // The tasks of the current run, or of the last one the store keeps.
    QList<TaskReport> runReport();
    // The records the store keeps, for exports.
    const StoredRecords &storedRecords() const { return storedRecords_; }
    // Starts a run of that one task of a shared queue's run (its request as the queue keeps
    // it), as this folder's run: its records and report are the session's as for any run. With
    // the Tencent key to use and the run's request gap.
    StartResult startSharedTask(const QByteArray &request, const PlannedTask &task,
                                const QString &tencentKey, std::optional<int> requestGapMs = {});
    // The tasks a run of the request would take, every source's in the order the run takes
    // them (a shared queue's plan); the message when the request makes no tasks.
    std::variant<QList<PlannedTask>, QString> plannedTasks(const RunRequest &request);
    // One row a business, for an export: the merge brought up to date with every record the
    // store holds first (on this thread). Throws StoreError.
    std::unique_ptr<ExportSnapshot> mergedRecords();
    // The merge of the stored records into businesses; null while the session is closed.
    BusinessMerge *businessMerge() { return merge_.get(); }
    // A snapshot of the records of the current (or last) run of this session: for a continued
    // run, those from before its interruption too. Throws StoreError.
    std::unique_ptr<ExportSnapshot> runRecords();
    // A snapshot of the records a kept run accepted (the newest run without an id), for an
    // export: those stored after its start (and after the record `after`) and before the next
    // run's. Throws Error (no such run) or StoreError.
    std::unique_ptr<ExportSnapshot> recordsOfRun(std::optional<qint64> run, qint64 after = 0);

    // Empties the stored records and the queue, then the grid, the counter and the
    // de-duplication memory ("清空数据"); false (and nothing done) while a run goes on. Throws
    // Error with the text to show when the store cannot be cleared: then nothing changed.
    bool clearRecords();
    // The filters and the Tencent key may change while a run goes on.
    void setFilters(const RecordFilters &filters);
    void setTencentKey(const QString &key);
    // The saved settings may hold new keys: a run whose keys all rest goes on with them.
    void keysAdded();
    // Commits the records not yet committed and flushes the run log.
    void flush();

    RunProgress progress() const;
    qint64 acceptedCount() const;
    // The records the store holds; 0 when it cannot tell.
    qint64 storedRecordCount();
    const SessionPaths &paths() const { return paths_; }
    // The browser profile the lanes' pages belong to; null without one.
    QWebEngineProfile *browserProfile() const { return browserProfile_; }
    QString divisionFile() const;
    const AppSettings &settings() const { return *settings_; }
    StatusBoard &status() { return status_; }
    ResultModel &resultModel() { return *grid_; }
    void log(const QString &line);

    // Tests only (and torvane-cli's own tests, through TORVANE_TEST_TICK_MS): every run ticks
    // at this interval, its watchdogs scaled alike (0: the sources' own).
    void setIntervalForTests(int ms);

Q_SIGNALS:
    void runningChanged(bool running);
    // The run's tasks are made, kept and queued (a nation-wide run's take a moment after the
    // start): progress() counts them, and a run interrupted from now on can be continued.
    void tasksQueued();
    void pausedChanged(bool paused);
    // A page of the run asks who is there: the run has paused (verification() says which lane
    // and task) until continueRun() or stop().
    void verificationRequested();
    // Every key of a Tencent run rests for the day: the run has paused until the China day ends,
    // keysAdded() or stop().
    void keysRest();
    void progressChanged();
    void acceptedCountChanged(qint64 count);
    // clearRecords() emptied the store.
    void recordsCleared();
    // Something the user should see went wrong: an error in a tick (the run goes on), a write
    // the store refused outside a run. A write refused during a run stops it (the reason is in
    // progress().failure).
    void problem(const QString &message);
    // The lanes' first page has loaded.
    void lanesReady();
    // The merge of the stored records changed (records came, a decision, a new merge).
    void businessesChanged();
    // The merge is read or made anew in the background (true) or that has ended.
    void mergeBusyChanged(bool busy);

private:
    friend class SessionTestSeam;
    // Makes the parts that need the store; the problem when the store's records cannot be read.
    StoreProblem openParts();
    // The script library the lanes read: libs/jqlite under the working directory by default.
    QString libraryFile() const;
    std::unique_ptr<Lane> makeLane(LaneId role);
    void makeLanes();
    // The lanes of the run's second, third, ... browser source in a run of several (slot 1,
    // 2, ...); lane B only for a source that searches in two.
    std::pair<Lane *, Lane *> moreLanes(int slot, bool twoLanes);
    void makeController();
    void closeParts();

    SessionPaths paths_;
    QWebEngineProfile *browserProfile_;
    SystemClock clock_;
    StatusBoard status_;
    StoredRecords storedRecords_;
    std::unique_ptr<ResultModel> grid_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<QLockFile> lock_; // released after the store is closed
    StoreProblem storeProblem_;
    QString storeMovedTo_;
    RecordFilters filters_;
    int testIntervalMs_ = 0;
    std::unique_ptr<TaskStore> store_;
    std::unique_ptr<RunHistory> history_;
    std::unique_ptr<RunLog> runLog_;
    std::unique_ptr<RecordWriter> writer_;
    std::unique_ptr<RecordIntake> intake_;
    std::unique_ptr<BusinessMerge> merge_;
    std::unique_ptr<Lane> laneA_;
    std::unique_ptr<Lane> laneB_;
    std::vector<std::pair<std::unique_ptr<Lane>, std::unique_ptr<Lane>>> moreLanes_;
    std::unique_ptr<RunController> controller_;
    std::vector<std::pair<int, std::unique_ptr<SourceDriver>>> drivers_; // by source number
};

} // namespace torvane
