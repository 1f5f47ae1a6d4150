// One run of torvane-cli collect or resume.
#include "app/CliRun.h"

#include "app/CliOutput.h"
#include "app/CliWorker.h"
#include "collection/SourceProfile.h"
#include "common/AppSettings.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "common/Text.h"
#include "export/ExportWriters.h"
#include "regions/CityTree.h"
#include "session/BusinessMerge.h"
#include "session/CollectionSession.h"
#include "session/ProgramPlaces.h"
#include "session/TaskReportCsv.h"
#include "sources/SourceTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace torvane {

namespace {

// Carries one command from an opened session to a process exit code. exec() opens the session,
// then either exports stored records and returns, or builds a request, connects to the session's
// signals and enters the event loop. From there the session's signals drive the code: they print
// progress, and the end of the run leads to runEnded(), which writes the files and leaves the loop
// with exitCode_. Handlers that stop a run set exitCode_ first. g_signal holds the last signal
// caught, 0 for none; it is atomic because a signal handler writes it while the event loop reads
// it.
std::atomic<int> g_signal{0};

// Only stores the number: printing or stopping the session is not allowed inside a signal handler,
// so the timer set up in watchRun() does that work later.
void onSignal(int signal)
{
    g_signal = signal;
}

// The options of torvane-cli's exports: one file, the edition's columns, and the datums of the
// sources for the map formats.
ExportOptions exportOptionsFor(ExportFormat format)
{
    ExportOptions options{format, 0, QString(), exportShowsLocationColumns()};
    options.sources = coordinatesOfSources();
    return options;
}

// What ends an export's "wrote" line when a map format left records out for want of a place.
QString leftOutText(const ExportResult &result)
{
    if (result.withoutCoordinates == 0)
        return {};
    return QCoreApplication::translate("CliRun", " (%1 without coordinates left out)")
        .arg(result.withoutCoordinates);
}

// The records turned away, by reason.
QString rejectionSummary(const RunProgress &progress)
{
    QStringList parts;
    for (int i = 0; i < kRejectionReasons; ++i) {
        const qint64 n = progress.rejections[size_t(i)];
        if (n > 0)
            parts.append(QStringLiteral("%1 %2")
                             .arg(QCoreApplication::translate("RejectionReason",
                                                              rejectionReasonNames()[size_t(i)]))
                             .arg(n));
    }
    return parts.isEmpty() ? QCoreApplication::translate("CliRun", "none")
                           : parts.join(QStringLiteral(", "));
}

// The pace of the run: tasks done, the rate and the time left once they are known.
QString paceText(const RunProgress &progress)
{
    QString text = QCoreApplication::translate("CliRun", "done %1 of %2")
                       .arg(progress.tasksDone)
                       .arg(progress.tasksTotal);
    if (progress.recordsPerMinute)
        text += QCoreApplication::translate("CliRun", " | %1 records/min")
                    .arg(*progress.recordsPerMinute, 0, 'f', 1);
    if (progress.msLeft)
        text += QCoreApplication::translate("CliRun", " | about %1 left")
                    .arg(durationText(*progress.msLeft));
    return text;
}

// The summary's lines about the tasks that met service errors.
void sayProblems(const RunProgress &progress)
{
    if (progress.problemCount == 0)
        return;
    say(QCoreApplication::translate("CliRun", "service problems: %1, the last: %2")
            .arg(progress.problemCount)
            .arg(progress.lastProblem));
    constexpr int kListed = 20;
    for (qsizetype i = 0; i < progress.problems.size() && i < kListed; ++i) {
        const TaskProblem &p = progress.problems[i];
        say(QStringLiteral("  %1 %2 %3: %4")
                .arg(p.task.city, p.task.district, p.task.keyword, p.message));
    }
    if (progress.problemCount > kListed)
        say(QCoreApplication::translate("CliRun", "  ... and %1 more")
                .arg(progress.problemCount - kListed));
}

// Why the settings file could not be read, in the command line's words; empty for no problem.
QString settingsProblemText(AppSettings::FileProblem problem)
{
    switch (problem) {
    case AppSettings::FileProblem::None: return {};
    case AppSettings::FileProblem::Folder:
        return QCoreApplication::translate("CliRun", "it is a folder");
    case AppSettings::FileProblem::NotReadable:
        return QCoreApplication::translate("CliRun", "no permission to read it");
    case AppSettings::FileProblem::NotSettings:
        return QCoreApplication::translate("CliRun", "it is not an INI file");
    }
    return {};
}

// Typed cities the division list does not name are searched as typed, but most likely hold a
// slip: said before the run.
void warnOfUnknownCities(const QStringList &cities, const CityTree &tree)
{
    for (const QString &line : cities) {
        for (const QString &piece : line.split(u'\n')) {
            const QString city = trimText(piece);
            if (!city.isEmpty() && !tree.find(city))
                say(QCoreApplication::translate(
                        "CliRun", "torvane-cli: warning: %1 is no city of the division list: it "
                                  "is searched as typed")
                        .arg(city));
        }
    }
}

// When a stored run started, as the user reads it.
QString startedText(const StoredRun &run)
{
    return run.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The cities the --tick options tick in the city tree, as clicks in the city dialog would;
// nothing (after saying why) when a node does not exist.
std::optional<QList<TickedCity>> tickCities(const QStringList &ticks, CityTree &tree)
{
    for (const QString &tick : ticks) {
        const std::optional<CityNode> node = tree.find(tick);
        if (!node) {
            say(QCoreApplication::translate("CliRun",
                                            "torvane-cli: no node \"%1\" in the city tree")
                    .arg(tick));
            return std::nullopt;
        }
        if (!tree.isChecked(*node))
            tree.click(*node);
    }
    return tree.tickedCities();
}

} // namespace

void watchTerminationSignals()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A closed terminal (an ended ssh session) ends the run the same way.
    std::signal(SIGHUP, onSignal);
}

bool signalReceived()
{
    // Nothing here sets the number back to 0, so once a signal has come this stays true for the
    // rest of the process.
    return g_signal != 0;
}

// Keeps references, not copies: the options, the places and the session must all outlive this
// object.
CliRun::CliRun(const CliOptions &options, const ProgramPlaces &places, CollectionSession &session)
    : options_(options), places_(places), session_(session)
{
}

int CliRun::exec()
{
    if (const std::optional<int> failed = openSession())
        return *failed;
    if (options_.command == CliCommand::Status)
        return showShared();
    if (options_.command == CliCommand::Worker) {
        if (const std::optional<int> ms = testTickMs())
            session_.setIntervalForTests(*ms);
        int exitCode = 0;
        std::optional<SharedQueue> queue = openQueue(&exitCode);
        if (!queue)
            return exitCode;
        waitForLanes();
        CliWorker worker(options_, session_, *queue);
        return worker.exec();
    }
    if (options_.command == CliCommand::Export)
        return options_.queue.isEmpty() ? exportRecords() : exportShared();
    if (options_.command == CliCommand::Merge)
        return writeBusinesses(options_.out) ? 0 : kFatal;
    for (const QString &warning : options_.warnings)
        say(tr("torvane-cli: warning: %1").arg(warning));
    if (const std::optional<int> ms = testTickMs())
        session_.setIntervalForTests(*ms);
    RunRequest request;
    if (const std::optional<int> failed = makeRequest(request))
        return *failed;
    if (options_.command == CliCommand::Plan)
        return planShared(request);
    if (options_.command == CliCommand::Resume) {
        interrupted_ = session_.interruptedRun();
        if (!interrupted_) {
            say(tr("torvane-cli: there is no interrupted run to continue in %1")
                    .arg(QDir::toNativeSeparators(places_.session.workingDirectory)));
            return kNothingToContinue;
        }
    } else if (!options_.startNew) {
        // A new run would give up what the interrupted one has left to do: only when asked.
        if (const std::optional<StoredRun> waiting = session_.interruptedRun()) {
            say(tr("torvane-cli: there is an interrupted run of %1 started %2 (%3 of "
                   "%4 tasks left): continue it with `torvane-cli resume`, or give "
                   "it up with `collect --new`")
                    .arg(shownSourceLabel(
                             sourceLabel(*findSource(waiting->source), currentEdition())),
                         startedText(*waiting))
                    .arg(waiting->tasksLeft)
                    .arg(waiting->tasksTotal));
            return kCannotStart;
        }
    }
    watchRun();
    waitForLanes();
    if (const std::optional<int> failed = startRun(request))
        return *failed;
    return QCoreApplication::exec();
}

std::optional<int> CliRun::openSession()
{
    StoreProblem problem;
    try {
        problem = session_.open();
    } catch (const std::exception &e) {
        say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
        return kFatal;
    }
    session_.log(places_.describe());
    // The public services are not asked on a guess: a run needs its own settings read.
    const AppSettings &settings = session_.settings();
    if (!options_.dataFolder.isEmpty())
        say(tr("torvane-cli: settings from %1").arg(QDir::toNativeSeparators(settings.filePath())));
    if (const QString why = settingsProblemText(settings.fileProblem()); !why.isEmpty()) {
        say(tr("torvane-cli: cannot read the settings file %1 (%2): nothing was "
               "collected")
                .arg(QDir::toNativeSeparators(settings.filePath()), why));
        return kFatal;
    }
    if (problem.canReset() && options_.resetStore) {
        problem = session_.resetStore();
        if (!problem)
            say(tr("torvane-cli: moved the old store aside to %1 and started a new one")
                    .arg(QDir::toNativeSeparators(session_.storeMovedTo())));
    }
    if (problem) {
        say(QStringLiteral("torvane-cli: ") +
            storeProblemText(problem, StoreProblemReader::CommandLine));
        return kFatal;
    }
    return std::nullopt;
}

std::optional<int> CliRun::makeRequest(RunRequest &request)
{
    request.sources = options_.sources;
    request.cityText = options_.cities.join(u'\n');
    request.keywordText = options_.keywords.join(u'\n');
    request.excludedTitleWords = options_.excludeTitle.join(u' ');
    request.excludedAddressWords = options_.excludeAddress.join(u' ');
    request.countyLevel = options_.countyLevel;
    request.filters.noLandline = options_.noLandline;
    request.filters.requireContact = !options_.keepNoContact;
    request.filters.dedup = options_.dedup.value_or(session_.settings().dedupMode());
    request.tencentKey = options_.key.value_or(session_.settings().tencentKey());
    request.requestGapMs = options_.paceMs;
    if (options_.cities.isEmpty() && options_.ticks.isEmpty())
        return std::nullopt;
    // The division list, read once for the typed cities and the ticks.
    CityTree tree;
    try {
        tree.appendDivisionLines(readGbkLines(session_.divisionFile()));
    } catch (const std::exception &e) {
        // Typed cities need no list here: the run says what it needs of it.
        if (options_.ticks.isEmpty())
            return std::nullopt;
        say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
        return kFatal;
    }
    warnOfUnknownCities(options_.cities, tree);
    if (options_.ticks.isEmpty())
        return std::nullopt;
    const std::optional<QList<TickedCity>> ticked = tickCities(options_.ticks, tree);
    if (!ticked)
        return kCannotStart;
    request.tickedCities = *ticked;
    return std::nullopt;
}

void CliRun::watchRun()
{
    connect(&session_, &CollectionSession::problem, this,
            [](const QString &message) { say(QStringLiteral("torvane-cli: ") + message); });
    connect(&session_, &CollectionSession::tasksQueued, this, [this] { tellTasksQueued(); });
    connect(&session_, &CollectionSession::progressChanged, this, [this] { tellTaskTaken(); });
    connect(&session_, &CollectionSession::runningChanged, this, [this](bool running) {
        if (!running)
            runEnded();
    });
    connect(&session_, &CollectionSession::verificationRequested, this,
            [this] { stopForVerification(); });
    connect(&session_, &CollectionSession::keysRest, this, [this] { stopForRestingKeys(); });
    // A source that waits leaves the others working: the run stops once none goes on.
    connect(&session_, &CollectionSession::pausedChanged, this, [this](bool paused) {
        if (paused && (exitCode_ == kVerification || exitCode_ == kKeysUsedUp))
            stopOnceNoSourceGoesOn();
    });
    watchTerminationSignals();
    connect(&signalWatch_, &QTimer::timeout, this, [this] {
        if (!signalReceived() || !session_.isRunning())
            return;
        say(tr("torvane-cli: interrupted, stopping"));
        exitCode_ = g_signal == SIGHUP ? kHungUp : kSignalled;
        session_.stop();
    });
    signalWatch_.start(100);
}

void CliRun::waitForLanes()
{
    if (session_.lanesAreReady())
        return;
    // A local event loop lets the lanes load while this method waits. The wait ends after 10
    // seconds at the latest and the run is then tried anyway. Both the connection and the timer
    // are tied to the local loop, so neither can fire into it after it is gone.
    QEventLoop wait;
    connect(&session_, &CollectionSession::lanesReady, &wait, &QEventLoop::quit);
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    wait.exec();
}

std::optional<int> CliRun::startRun(const RunRequest &request)
{
    const StartResult started =
        interrupted_ ? session_.resume(options_.key.value_or(QString()), options_.paceMs)
                     : session_.start(request);
    if (!started.started()) {
        if (started.outcome == StartResult::NeedsTencentKey)
            say(tr("torvane-cli: the Tencent source needs a key: give one with --key "
                   "or set [B] qqKey in app/app.ini"));
        else if (!started.message.isEmpty())
            say(QStringLiteral("torvane-cli: ") + started.message);
        say(tr("torvane-cli: the run did not start"));
        return kCannotStart;
    }
    return std::nullopt;
}

void CliRun::tellTasksQueued()
{
    const RunProgress begun = session_.progress();
    QStringList labels;
    for (const SourceProgress &source : begun.sources)
        labels.append(shownSourceLabel(source.label));
    const QString source = labels.join(QStringLiteral(", "));
    if (interrupted_)
        say(tr("continuing the run of %1 started %2: %3 of %4 tasks left")
                .arg(source, startedText(*interrupted_))
                .arg(interrupted_->tasksLeft)
                .arg(begun.tasksTotal));
    else
        say(tr("collecting from %1: %2 tasks").arg(source).arg(begun.tasksTotal));
}

void CliRun::tellTaskTaken()
{
    const RunProgress progress = session_.progress();
    if (!session_.isRunning() || progress.tasksStarted == lastTask_)
        return;
    lastTask_ = progress.tasksStarted;
    const Task &task = progress.lastTaskTaken;
    // A run of several sources says whose task it is.
    const QString where = progress.sources.size() > 1
                              ? shownSourceLabel(progress.lastTaskSource) + u' ' + task.city
                              : task.city;
    say(tr("task %1 of %2: %3 %4 %5 | accepted %6 | rejected: %7 | %8")
            .arg(progress.tasksStarted)
            .arg(progress.tasksTotal)
            .arg(where, task.district, task.keyword)
            .arg(session_.acceptedCount())
            .arg(rejectionSummary(progress))
            .arg(paceText(progress)));
}

void CliRun::runEnded()
{
    session_.flush();
    const RunProgress progress = session_.progress();
    say(tr("done: %1 tasks, %2 records accepted in %3 s | rejected: %4 | %5 of %6 "
           "tasks done, %7 reached a limit or failed")
            .arg(progress.tasksStarted)
            .arg(session_.acceptedCount())
            .arg(progress.elapsedMs / 1000)
            .arg(rejectionSummary(progress))
            .arg(progress.tasksDone)
            .arg(progress.tasksTotal)
            .arg(progress.tasksNeedingAttention));
    sayProblems(progress);
    writeReport();
    if (!progress.failure.isEmpty())
        say(tr("torvane-cli: the run stopped: ") + progress.failure);
    writeRecords();
    if (!options_.mergedOut.isEmpty() && !writeBusinesses(options_.mergedOut))
        exitCode_ = kFatal;
    // A failure outweighs an interruption, which outweighs tasks left undone and service errors.
    if (!progress.failure.isEmpty()) {
        exitCode_ = kFatal;
    } else if (exitCode_ == 0 && progress.tasksDone < progress.tasksTotal) {
        say(tr("torvane-cli: %1 of %2 tasks did not end: continue them with "
               "torvane-cli resume")
                .arg(progress.tasksTotal - progress.tasksDone)
                .arg(progress.tasksTotal));
        exitCode_ = kFatal;
    } else if (exitCode_ == 0 && progress.problemCount > 0) {
        exitCode_ = kServiceErrors;
    }
    QCoreApplication::exit(exitCode_);
}

void CliRun::writeReport()
{
    if (options_.report.isEmpty())
        return;
    try {
        const QList<TaskReport> tasks = session_.runReport();
        writeTaskReportCsv(tasks, options_.report);
        say(tr("wrote the report of %1 tasks to %2").arg(tasks.size()).arg(options_.report));
    } catch (const std::exception &e) {
        say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
        exitCode_ = kFatal;
    }
}

void CliRun::writeRecords()
{
    const std::optional<ExportFormat> format =
        options_.out.isEmpty() ? std::nullopt : exportFormatForFile(options_.out);
    if (!format)
        return;
    try {
        // The records of the run: for a continued run, those from before the interruption too.
        const std::unique_ptr<ExportSnapshot> records = session_.runRecords();
        const ExportResult result =
            exportToFile(records->records(), exportOptionsFor(*format), options_.out, true);
        say(tr("wrote %1 records to %2").arg(result.recordsWritten()).arg(options_.out) +
            leftOutText(result));
    } catch (const std::exception &e) {
        say(tr("torvane-cli: cannot write %1: %2")
                .arg(options_.out, QString::fromStdString(e.what())));
        exitCode_ = kFatal;
    }
}

bool CliRun::writeBusinesses(const QString &path)
{
    try {
        const std::unique_ptr<ExportSnapshot> businesses = session_.mergedRecords();
        ExportOptions options = exportOptionsFor(*exportFormatForFile(path));
        options.wgs84Columns = true;
        const ExportResult result = exportToFile(businesses->records(), options, path, true);
        say(tr("wrote %1 businesses to %2").arg(result.recordsWritten()).arg(path) +
            leftOutText(result));
        return true;
    } catch (const std::exception &e) {
        say(tr("torvane-cli: cannot write %1: %2").arg(path, QString::fromStdString(e.what())));
        return false;
    }
}

int CliRun::queueFailed(const QueueError &failure)
{
    // What the server said goes to the log; the message names the host, never a password.
    session_.log(failure.logText());
    say(QStringLiteral("torvane-cli: ") + failure.message());
    return kFatal;
}

std::optional<SharedQueue> CliRun::openQueue(int *exitCode)
{
    QString error;
    const std::optional<QueueAddress> address = QueueAddress::parse(options_.queue, &error);
    if (!address) {
        say(QStringLiteral("torvane-cli: ") + error);
        *exitCode = kCannotStart;
        return std::nullopt;
    }
    try {
        return std::optional<SharedQueue>(std::in_place, *address);
    } catch (const QueueError &e) {
        *exitCode = queueFailed(e);
        return std::nullopt;
    }
}

int CliRun::planShared(const RunRequest &request)
{
    const auto tasks = session_.plannedTasks(request);
    if (const QString *problem = std::get_if<QString>(&tasks)) {
        say(QStringLiteral("torvane-cli: ") + *problem);
        return kCannotStart;
    }
    int exitCode = 0;
    std::optional<SharedQueue> queue = openQueue(&exitCode);
    if (!queue)
        return exitCode;
    try {
        const QList<PlannedTask> &planned = std::get<QList<PlannedTask>>(tasks);
        const qint64 run = queue->plan(runRequestToJson(request), planned);
        say(tr("planned run %1 of %2 tasks in the shared queue at %3")
                .arg(run)
                .arg(planned.size())
                .arg(queue->connection().address().hostText()));
        std::printf("%lld\n", static_cast<long long>(run));
        std::fflush(stdout);
    } catch (const QueueError &e) {
        return queueFailed(e);
    }
    return 0;
}

std::optional<int> testTickMs()
{
    // For the tests of this program only.
    if (const int ms = qEnvironmentVariableIntValue("TORVANE_TEST_TICK_MS"); ms > 0)
        return ms;
    return std::nullopt;
}

static std::optional<qint64> sharedRunOf(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<qint64>(text.toLongLong());
}

int CliRun::showShared()
{
    int exitCode = 0;
    std::optional<SharedQueue> queue = openQueue(&exitCode);
    if (!queue)
        return exitCode;
    try {
        const QueueStatus status = queue->status(sharedRunOf(options_.exportRun));
        QStringList lines;
        for (const QueueStatus::Tasks &t : status.tasks) {
            const SourceProfile *source = findSource(t.source);
            lines << tr("%1: %2 pending, %3 held, %4 done, %5 failed")
                         .arg(source ? QString::fromLatin1(source->name)
                                     : QString::number(t.source))
                         .arg(t.pending)
                         .arg(t.held)
                         .arg(t.done)
                         .arg(t.failed);
        }
        lines << tr("records: %1").arg(status.records);
        if (const std::optional<double> left = status.minutesLeft())
            lines << tr("rate: %1 tasks a minute over the last ten minutes; about %2 minutes left")
                         .arg(status.tasksPerMinute(), 0, 'f', 1)
                         .arg(*left, 0, 'f', 0);
        else if (status.open() > 0)
            lines << tr("rate: no task ended in the last ten minutes");
        for (const QueueStatus::Worker &w : status.workers)
            lines << tr("worker %1 on %2 (%3): %4, last heard of %5 s ago")
                         .arg(w.name, w.host, w.sources, w.state)
                         .arg(w.secondsSinceHeartbeat);
        std::printf("%s\n", lines.join(u'\n').toLocal8Bit().constData());
        std::fflush(stdout);
    } catch (const QueueError &e) {
        return queueFailed(e);
    }
    return 0;
}

int CliRun::exportShared()
{
    int exitCode = 0;
    std::optional<SharedQueue> queue = openQueue(&exitCode);
    if (!queue)
        return exitCode;
    const ExportFormat format = *exportFormatForFile(options_.out);
    try {
        const std::optional<qint64> run = sharedRunOf(options_.exportRun);
        const RecordSource records = [&](const RecordVisitor &visit) {
            queue->forEachRecord(run, visit);
        };
        const ExportResult result =
            exportToFile(records, exportOptionsFor(format), options_.out, true);
        say(tr("wrote %1 records to %2").arg(result.recordsWritten()).arg(options_.out) +
            leftOutText(result));
        if (run && !options_.report.isEmpty()) {
            const QList<TaskReport> tasks = queue->tasks(*run);
            writeTaskReportCsv(tasks, options_.report);
            say(tr("wrote the report of %1 tasks to %2").arg(tasks.size()).arg(options_.report));
        }
    } catch (const QueueError &e) {
        return queueFailed(e);
    } catch (const std::exception &e) {
        say(tr("torvane-cli: cannot export to %1: %2")
                .arg(options_.out, QString::fromStdString(e.what())));
        return kFatal;
    }
    return 0;
}

int CliRun::exportRecords()
{
    const ExportFormat format = *exportFormatForFile(options_.out);
    try {
        const StoredRecords &stored = session_.storedRecords();
        const qint64 after = options_.onlyNew ? stored.exportMark(format) : 0;
        const bool wholeStore = options_.exportRun.isEmpty();
        const std::unique_ptr<ExportSnapshot> records =
            wholeStore ? stored.snapshotAfter(after)
                       : session_.recordsOfRun(options_.exportRun == QLatin1String("latest")
                                                   ? std::nullopt
                                                   : std::optional(options_.exportRun.toLongLong()),
                                               after);
        const ExportResult result =
            exportToFile(records->records(), exportOptionsFor(format), options_.out, true);
        say(tr("wrote %1 records to %2").arg(result.recordsWritten()).arg(options_.out) +
            leftOutText(result));
        // As the window's export: the next export of only the new records starts after these.
        // The records of one run are not all the store has: they move no mark.
        if (wholeStore && result.records > 0)
            stored.markExported(format, records->lastId());
    } catch (const std::exception &e) {
        say(tr("torvane-cli: cannot export to %1: %2")
                .arg(options_.out, QString::fromStdString(e.what())));
        return kFatal;
    }
    return 0;
}

void CliRun::stopForVerification()
{
    const VerificationRequest asked = session_.verification();
    const Task &task = asked.task;
    const QString taskText =
        (task.district.isEmpty() ? QStringList{task.city, task.keyword}
                                 : QStringList{task.city, task.district, task.keyword})
            .join(u' ');
    const QString why = asked.pattern.isEmpty()
                            ? tr("%1 tasks in a row found nothing").arg(asked.emptyTasks)
                            : tr("its page shows \"%1\"").arg(asked.pattern);
    say(tr("torvane-cli: %1 asks for a verification at the task %2 (%3). The run "
           "stops and stays interrupted: complete the verification in the window "
           "(torvane, \"%4\") or wait a while, then continue with "
           "torvane-cli resume.")
            .arg(shownSourceLabel(asked.sourceLabel), taskText, why,
                 QStringLiteral("显示浏览器"))); // the window's button, named as it shows it
    if (exitCode_ == 0)
        exitCode_ = kVerification;
    stopOnceNoSourceGoesOn();
}

void CliRun::stopOnceNoSourceGoesOn()
{
    if (!session_.isRunning())
        return;
    if (session_.isPaused()) {
        session_.stop();
        return;
    }
    if (!toldOthersGoOn_)
        say(tr("torvane-cli: the other sources go on; the run stops once they are done"));
    toldOthersGoOn_ = true;
}

void CliRun::stopForRestingKeys()
{
    say(tr("torvane-cli: every Tencent key has used up its daily quota (\"%1\"). The run "
           "stops and stays interrupted: add a key (--key, or [B] qqKey in app/app.ini) or wait "
           "for 0:00 China time (UTC+8), then continue with torvane-cli resume.")
            .arg(QStringLiteral("腾讯地图的所有key今天都已用完")));
    if (exitCode_ == 0)
        exitCode_ = kKeysUsedUp;
    stopOnceNoSourceGoesOn();
}

} // namespace torvane
