// A collection session: the store, the settings, the run log, the record writer, the intake,
// the run controller, the two lanes and the drivers of every source, with no window. It is
// started with a RunRequest and reports what happens through its signals; the main window
// and torvane-cli are its clients.
#pragma once

#include "collection/Clock.h"
#include "collection/RunController.h"
#include "collection/RunRequest.h"
#include "collection/StatusBoard.h"
#include "store/RunHistory.h"
#include "store/StoreFile.h"

#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QLockFile;
class QWebEngineProfile;

namespace torvane {

class AppSettings;
class Lane;
class RecordIntake;
class RecordWriter;
class ResultModel;
class RunLog;
class SourceDriver;
class TaskStore;

// Where a session keeps its files.
struct SessionPaths {
    QString storePath;        // ziv.db
    QString workingDirectory; // app/app.ini and libs/jqlite under it
    QString dataFolder;       // cityarea.txt and logs/; empty: the standard data folder
    QString libraryFile{};    // the script library; empty: libs/jqlite under workingDirectory
    // The window program's own places in the mode of this process (see ProgramPlaces.h):
    // portable, ziv.db beside the executable, the current directory, the standard data folder;
    // installed, the user's data folder.
    static SessionPaths standard();
};

// What the window shows about a problem of the store, and what to do about it.
QString storeProblemText(const StoreProblem &problem);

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
    bool isOpen() const { return controller_ != nullptr; }
    // What the last open() or resetStore() found; none once the session is open.
    const StoreProblem &storeProblem() const { return storeProblem_; }
    // Where resetStore() moved the old file; empty before.
    QString storeMovedTo() const { return storeMovedTo_; }

    StartResult start(const RunRequest &request);
    // The last run when it was interrupted (the program ended while it went on, or it was
    // stopped or failed with tasks left); nothing when there is none or the store cannot say.
    std::optional<StoredRun> interruptedRun();
    // Continues the interrupted run with its stored request (the Tencent key as the settings
    // have it now, unless one is given): its tasks not yet ended, the one that was in progress
    // first.
    StartResult resume(const QString &tencentKey = {});
    // The tasks of the current run, or of the last one the store keeps.
    QList<TaskReport> runReport();
    // The store's id of the current (or last) run of this session, 0 before one.
    qint64 runId() const;
    // The newest record the last finished export held; the records after it are new.
    qint64 exportMark();
    void setExportMark(qint64 lastRecordId);
    void stop();
    bool isRunning() const;
    // Pauses the run by hand, and continues a paused run (after a verification its lanes'
    // tasks are done again from their start; see RunController::continueRun).
    void pause();
    void continueRun();
    bool isPaused() const;
    // The run shows the map service's own pages in browser lanes (a browser-driven source, and
    // a session with a browser): they can be shown.
    bool runShowsPages() const;
    // The run's source searches in two lanes: lane B's page is the run's too.
    bool runUsesLaneB() const;
    // Empties the stored records and the queue, then the grid, the counter and the
    // de-duplication memory ("清空数据"); false (and nothing done) while a run goes on. Throws
    // Error with the text to show when the store cannot be cleared: then nothing changed.
    bool clearRecords();
    // The filters and the Tencent key may change while a run goes on.
    void setFilters(const RecordFilters &filters);
    void setTencentKey(const QString &key);
    // Commits the records not yet committed and flushes the run log.
    void flush();

    RunProgress progress() const;
    qint64 acceptedCount() const;
    const SessionPaths &paths() const { return paths_; }
    QString divisionFile() const;

    // The parts, for the clients that show them and for tests.
    const AppSettings &settings() const { return *settings_; }
    StatusBoard &status() { return status_; }
    ResultModel &resultModel() { return *grid_; }
    RecordIntake &intake() { return *intake_; }
    RunController &controller() { return *controller_; }
    RecordWriter &recordWriter() { return *writer_; }
    Lane &laneA() { return *laneA_; }
    Lane &laneB() { return *laneB_; }
    // The driver of the source of that number; null when there is none.
    SourceDriver *driver(int source) const;
    void log(const QString &line);

Q_SIGNALS:
    void runningChanged(bool running);
    void pausedChanged(bool paused);
    // A page of the run asks who is there: the run has paused (controller().verification()
    // says which lane and task) until continueRun() or stop().
    void verificationRequested();
    void progressChanged();
    void acceptedCountChanged(qint64 count);
    // Something the user should see went wrong: an error in a tick (the run goes on), a write
    // the store refused outside a run. A write refused during a run stops it (the reason is in
    // progress().failure).
    void problem(const QString &message);

private:
    // Makes the parts that need the store; the problem when the store's records cannot be read.
    StoreProblem openParts();
    void closeParts();

    SessionPaths paths_;
    QWebEngineProfile *browserProfile_;
    SystemClock clock_;
    StatusBoard status_;
    std::unique_ptr<ResultModel> grid_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<QLockFile> lock_; // released after the store is closed
    StoreProblem storeProblem_;
    QString storeMovedTo_;
    RecordFilters filters_;
    std::unique_ptr<TaskStore> store_;
    std::unique_ptr<RunHistory> history_;
    std::unique_ptr<RunLog> runLog_;
    std::unique_ptr<RecordWriter> writer_;
    std::unique_ptr<RecordIntake> intake_;
    std::unique_ptr<Lane> laneA_;
    std::unique_ptr<Lane> laneB_;
    std::unique_ptr<RunController> controller_;
    std::vector<std::pair<int, std::unique_ptr<SourceDriver>>> drivers_; // by source number
};

} // namespace torvane
