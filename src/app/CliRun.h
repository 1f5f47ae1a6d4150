// One run of torvane-cli collect or resume: the options turned into a request, the session's
// run started (or its interrupted run continued), its progress told on standard error, and its
// end turned into the files asked for and an exit code.
#pragma once

#include "app/CliOptions.h"
#include "collection/RunRequest.h"
#include "queue/SharedQueue.h"
#include "store/TaskReport.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace torvane {

class CollectionSession;
struct ProgramPlaces;

class CliRun : public QObject {
    Q_OBJECT
public:
    // The exit codes besides 0 (see the README): 1 a fatal error, 2 a run that cannot start, 3
    // nothing to continue, 4 a verification asked for, 5 service errors, 6 every key used up for
    // the day, 129 the terminal closed (SIGHUP), 130 another signal.
    static constexpr int kFatal = 1;
    static constexpr int kCannotStart = 2;
    static constexpr int kNothingToContinue = 3;
    static constexpr int kVerification = 4;
    static constexpr int kServiceErrors = 5;
    static constexpr int kKeysUsedUp = 6;
    static constexpr int kHungUp = 129;
    static constexpr int kSignalled = 130;

    CliRun(const CliOptions &options, const ProgramPlaces &places, CollectionSession &session);
    // Opens the session, starts the run and waits for its end (or, for export, writes the
    // stored records); the exit code.
    int exec();

private:
    // export: the stored records (or a run's) into the --out file; the exit code.
    int exportRecords();
    // The shared queue's commands.
    std::optional<SharedQueue> openQueue(int *exitCode);
    int queueFailed(const QueueError &failure);
    int planShared(const RunRequest &request);
    int showShared();
    int exportShared();
    // Writes one row a business to `path`; false (said) when it cannot.
    bool writeBusinesses(const QString &path);
    // Opens the session in its places; the exit code when it cannot be used.
    std::optional<int> openSession();
    // The request of the options (the ticked cities read from the division list); the exit
    // code when there is none.
    std::optional<int> makeRequest(RunRequest &request);
    std::optional<int> startRun(const RunRequest &request);
    void watchRun();
    // The run's tasks are queued: what it collects and how many, said once a run interrupted
    // from now on can be continued.
    void tellTasksQueued();
    // The lanes' first page loads before the run starts, so that its load end is not taken for
    // one of the run's pages.
    void waitForLanes();
    // A lane took a task: its line.
    void tellTaskTaken();
    // The run ended: the summary, --report and --out, and the exit code.
    void runEnded();
    void writeReport();
    void writeRecords();
    // No one here can answer a page that asks who is there: the run stops and stays
    // interrupted, to be continued later, that task first.
    void stopForVerification();
    // Every key has used up its day: the run stops and stays interrupted, its task in progress
    // to be done again by resume.
    void stopForRestingKeys();
    // Stops the run when no source of it goes on; until then the others work.
    void stopOnceNoSourceGoesOn();

    const CliOptions &options_;
    const ProgramPlaces &places_;
    CollectionSession &session_;
    std::optional<StoredRun> interrupted_;
    int exitCode_ = 0;
    int lastTask_ = 0;
    bool toldOthersGoOn_ = false;
    QTimer signalWatch_;
};

// Watches for SIGINT and SIGTERM from now on; a run sees them through signalReceived().
void watchTerminationSignals();
bool signalReceived();
// The tick of every run in the tests of this program (TORVANE_TEST_TICK_MS); none otherwise.
std::optional<int> testTickMs();

} // namespace torvane
