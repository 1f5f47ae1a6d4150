// A collection session: the store, the settings, the run log, the record writer, the intake,
// the run controller, the two lanes and the drivers of every source, with no window. It is
// started with a RunRequest and reports what happens through its signals; the main window
// and torvane-cli are its clients.
#pragma once

#include "collection/Clock.h"
#include "collection/RunController.h"
#include "collection/RunRequest.h"
#include "collection/StatusBoard.h"

#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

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
    // The program's own places: ziv.db beside the executable, the current directory, the
    // standard data folder.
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

    // Makes the data folder (and the division list in it when it is missing), opens the store,
    // the settings, the run log and the record writer, and takes the records kept from earlier
    // runs into de-duplication (the status detail line tells how many). Throws Error when the
    // store cannot be opened.
    void open();
    bool isOpen() const { return controller_ != nullptr; }

    StartResult start(const RunRequest &request);
    void stop();
    bool isRunning() const;
    // Empties the grid, the counter, the de-duplication memory, the stored records and the
    // queue ("清空数据"); false (and nothing done) while a run goes on.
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
    void progressChanged();
    void acceptedCountChanged(qint64 count);
    // Something the user should see went wrong; the run goes on (an error in a tick, a write
    // the store refused).
    void problem(const QString &message);

private:
    SessionPaths paths_;
    QWebEngineProfile *browserProfile_;
    SystemClock clock_;
    StatusBoard status_;
    std::unique_ptr<ResultModel> grid_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<TaskStore> store_;
    std::unique_ptr<RunLog> runLog_;
    std::unique_ptr<RecordWriter> writer_;
    std::unique_ptr<RecordIntake> intake_;
    std::unique_ptr<Lane> laneA_;
    std::unique_ptr<Lane> laneB_;
    std::unique_ptr<RunController> controller_;
    std::vector<std::pair<int, std::unique_ptr<SourceDriver>>> drivers_; // by source number
};

} // namespace torvane
