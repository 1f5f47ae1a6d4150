// torvane-cli: collects without a window, for servers and scheduled jobs. It runs the same
// collection session as the program: store, intake, drivers and hidden browser lanes.
#include "app/CliOptions.h"
#include "collection/RecordIntake.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "common/QtTranslations.h"
#include "export/ExportWriters.h"
#include "regions/CityTree.h"
#include "session/CollectionSession.h"
#include "session/ProgramPlaces.h"
#include "session/TaskReportCsv.h"
#include "sources/SourceTable.h"
#include "sources/browser/BrowserLane.h"
#include "sources/browser/LocalScheme.h"
#include "store/RecordWriter.h"
#include "update/UpdateCommand.h"
#include "update/VersionMarker.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryFile>
#include <QTimer>
#include <QWebEngineProfile>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace torvane;

namespace {

std::atomic<int> g_signal{0};

void onSignal(int signal)
{
    g_signal = signal;
}

// The text with every control character but the line break written as an escape, so that
// nothing a user typed or a service sent can drive the terminal.
QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != u'\n')
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", printable(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

// Why no file can be written at `path`; empty when one can. A file is created there and
// removed again, so that what the permissions of a folder mean for this user is what counts.
QString outputProblem(const QString &path)
{
    const QFileInfo target(path);
    if (target.isDir())
        return QStringLiteral("%1 is a folder").arg(path);
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(folder.path());
    QTemporaryFile probe(folder.filePath(QStringLiteral(".torvane-cli-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot write into %1: %2").arg(folder.path(), probe.errorString());
    return {};
}

// The summary's lines about the tasks that met service errors.
void sayProblems(const RunProgress &progress)
{
    if (progress.problemCount == 0)
        return;
    say(QStringLiteral("service problems: %1, the last: %2")
            .arg(progress.problemCount)
            .arg(progress.lastProblem));
    constexpr int kListed = 20;
    for (qsizetype i = 0; i < progress.problems.size() && i < kListed; ++i) {
        const TaskProblem &p = progress.problems[i];
        say(QStringLiteral("  %1 %2 %3: %4")
                .arg(p.task.city, p.task.area, p.task.keyword, p.message));
    }
    if (progress.problemCount > kListed)
        say(QStringLiteral("  ... and %1 more").arg(progress.problemCount - kListed));
}

QString rejectionSummary(const RecordIntake &intake)
{
    QStringList parts;
    for (int i = 0; i < RecordIntake::RejectionKinds; ++i) {
        const qint64 n = intake.rejections(RecordIntake::Rejection(i));
        if (n > 0)
            parts.append(QStringLiteral("%1 %2")
                             .arg(QLatin1String(rejectionReasonNames()[size_t(i)]))
                             .arg(n));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

// "1:02:03" for a duration in milliseconds.
QString durationText(qint64 ms)
{
    const qint64 seconds = (ms + 999) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

// The pace of the run: tasks done, the rate and the time left once they are known.
QString paceText(const RunProgress &progress)
{
    QString text = QStringLiteral("done %1 of %2").arg(progress.tasksDone).arg(progress.tasksTotal);
    if (progress.recordsPerMinute)
        text += QStringLiteral(" | %1 records/min").arg(*progress.recordsPerMinute, 0, 'f', 1);
    if (progress.msLeft)
        text += QStringLiteral(" | about %1 left").arg(durationText(*progress.msLeft));
    return text;
}

// What is wrong with the store, and what to do about it.
QString storeProblemMessage(const StoreProblem &problem)
{
    const QString path = QDir::toNativeSeparators(problem.path);
    const QString reset = QStringLiteral("; run again with --reset-store to move it aside under a "
                                         "dated name (it is not deleted) and start a new store");
    switch (problem.kind) {
    case StoreProblem::None: break;
    case StoreProblem::InUse:
        return QStringLiteral("the folder %1 is in use by another running Torvane; only one "
                              "Torvane can use a folder at a time")
            .arg(path);
    case StoreProblem::FolderNotWritable:
        return QStringLiteral("cannot write in the folder %1 (%2): run torvane-cli in a folder it "
                              "can write to")
            .arg(path, problem.reason);
    case StoreProblem::FolderInPlace:
        return QStringLiteral("the store %1 is a folder: move or rename it").arg(path);
    case StoreProblem::ReadOnlyFile:
        return QStringLiteral("the store %1 is read-only: make it writable").arg(path);
    case StoreProblem::CannotRead:
        return QStringLiteral("cannot read the store %1 (%2)").arg(path, problem.reason);
    case StoreProblem::CannotWrite:
        return QStringLiteral("cannot write the store %1 (%2): check the free space and the "
                              "permissions")
            .arg(path, problem.reason);
    case StoreProblem::NotADatabase:
        return QStringLiteral("%1 is not a usable store (%2)").arg(path, problem.reason) + reset;
    case StoreProblem::NewerProgram:
        return QStringLiteral("%1 was written by a newer Torvane (%2): use that version")
                   .arg(path, problem.reason) +
               reset;
    case StoreProblem::OtherShape:
        return QStringLiteral("%1 is a database of another program (%2) and was left as it is")
                   .arg(path, problem.reason) +
               reset;
    }
    return QString();
}

// The cities the --tick options tick in the city tree, as clicks in the city dialog would;
// nothing (after saying why) when the list cannot be read or a node does not exist.
std::optional<QList<TickedCity>> tickCities(const QStringList &ticks, const QString &divisionFile,
                                            int *exitCode)
{
    CityTree tree;
    try {
        tree.appendDivisionLines(readGbkLines(divisionFile));
    } catch (const std::exception &e) {
        say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
        *exitCode = 1;
        return std::nullopt;
    }
    for (const QString &tick : ticks) {
        const std::optional<CityNode> node = tree.find(tick);
        if (!node) {
            say(QStringLiteral("torvane-cli: no node \"%1\" in the city tree").arg(tick));
            *exitCode = 2;
            return std::nullopt;
        }
        if (!tree.isChecked(*node))
            tree.click(*node);
    }
    return tree.tickedCities();
}

} // namespace

int main(int argc, char **argv)
{
    // No display is needed; the browser engine runs without its sandbox when run as root.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    registerLocalScheme();
    prepareBrowserEngineFlags();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Torvane"));
    installQtTranslations();

    QString error;
    const std::optional<CliOptions> parsed = parseCliArguments(app.arguments().mid(1), &error);
    if (!parsed) {
        if (!error.isEmpty())
            say(QStringLiteral("torvane-cli: ") + error + u'\n');
        std::fprintf(error.isEmpty() ? stdout : stderr, "%s", cliUsage().toLocal8Bit().constData());
        return error.isEmpty() ? 0 : 2;
    }
    const CliOptions &options = *parsed;
    // Decided once: portable (the working directory) or installed (the user's data folder);
    // --data names another folder.
    const ProgramPlaces places =
        programPlacesAtStart(ProgramClient::CommandLine, options.dataFolder);
    if (options.command == CliCommand::UpdateCheck ||
        options.command == CliCommand::UpdateInstall) {
        // No browser engine: the update needs none.
        const auto print = [](FILE *stream) {
            return [stream](const QString &line) {
                std::fprintf(stream, "%s\n", printable(line).toLocal8Bit().constData());
                std::fflush(stream);
            };
        };
        return update::runUpdateCommand(
            options.command == CliCommand::UpdateCheck ? update::UpdateCommandMode::Check
                                                       : update::UpdateCommandMode::Install,
            places.session.workingDirectory,
            {places.programFolder, QCoreApplication::applicationFilePath(),
             places.mode == ProgramMode::Installed},
            {print(stdout), print(stderr)});
    }
    if (!options.report.isEmpty()) {
        if (const QString problem = outputProblem(options.report); !problem.isEmpty()) {
            say(QStringLiteral("torvane-cli: --report: ") + problem);
            return 2;
        }
    }
    std::optional<ExportFormat> outFormat;
    if (!options.out.isEmpty()) {
        outFormat = exportFormatForFile(options.out);
        if (!outFormat) {
            say(QStringLiteral("torvane-cli: --out must end in .csv, .xlsx, .vcf or .txt"));
            return 2;
        }
        // Found now, not after hours of collecting.
        if (const QString problem = outputProblem(options.out); !problem.isEmpty()) {
            say(QStringLiteral("torvane-cli: --out: ") + problem);
            return 2;
        }
    }

    try {
        prepareDataFolder(places);
    } catch (const std::exception &e) {
        say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
        return 1;
    }

    // The browser lanes, with the program's own profile as the window program has it.
    QWebEngineProfile profile(QStringLiteral("torvane"));
    profile.setCachePath(places.cacheFolder);
    LocalSchemeHandler localFiles(places.programFolder);
    profile.installUrlSchemeHandler(kLocalScheme, &localFiles);
    CollectionSession session(places.session, &profile);
    StoreProblem storeProblem;
    try {
        storeProblem = session.open();
    } catch (const std::exception &e) {
        say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
        return 1;
    }
    session.log(places.describe());
    if (const QString problem = session.settings().readProblem(); !problem.isEmpty()) {
        say(QStringLiteral("torvane-cli: ") + problem);
        return 1;
    }
    if (storeProblem.canReset() && options.resetStore) {
        storeProblem = session.resetStore();
        if (!storeProblem)
            say(QStringLiteral("torvane-cli: moved the old store aside to %1 and started a new one")
                    .arg(QDir::toNativeSeparators(session.storeMovedTo())));
    }
    if (storeProblem) {
        say(QStringLiteral("torvane-cli: ") + storeProblemMessage(storeProblem));
        return 1;
    }
    RunController &controller = session.controller();
    if (const int ms = qEnvironmentVariableIntValue("TORVANE_TEST_TICK_MS"); ms > 0)
        controller.setIntervalForTests(ms); // for the tests of this program only

    RunRequest request;
    request.source = options.source;
    request.cityText = options.cities.join(u'\n');
    request.keywordText = options.keywords.join(u'\n');
    request.excludedTitleWords = options.excludeTitle.join(u' ');
    request.excludedAddressWords = options.excludeAddress.join(u' ');
    request.countyLevel = options.countyLevel;
    request.filters.noLandline = options.noLandline;
    request.filters.requireContact = !options.keepNoContact;
    request.filters.dedup = options.dedup.value_or(session.settings().dedupMode());
    request.tencentKey = options.key.value_or(session.settings().tencentKey());
    if (!options.ticks.isEmpty()) {
        int exitCode = 0;
        const auto ticked = tickCities(options.ticks, session.divisionFile(), &exitCode);
        if (!ticked)
            return exitCode;
        request.tickedCities = *ticked;
    }

    std::optional<StoredRun> interrupted;
    if (options.command == CliCommand::Resume) {
        interrupted = session.interruptedRun();
        if (!interrupted) {
            say(QStringLiteral("torvane-cli: there is no interrupted run to continue in %1")
                    .arg(QDir::toNativeSeparators(places.session.workingDirectory)));
            return 3;
        }
    }
    RecordWriter &store = session.recordWriter();
    // The records of the run: for a continued run, those from before the interruption too.
    const qint64 firstId = interrupted ? interrupted->lastRecordBefore : store.lastId();
    int exitCode = 0;
    int lastTask = 0;
    QObject::connect(&session, &CollectionSession::problem, &app, [](const QString &message) {
        say(QStringLiteral("torvane-cli: ") + message);
    });
    QObject::connect(&session, &CollectionSession::progressChanged, &app, [&] {
        const RunProgress progress = session.progress();
        if (!session.isRunning() || progress.tasksStarted == lastTask)
            return;
        lastTask = progress.tasksStarted;
        const Task &task = progress.lastTaskTaken;
        say(QStringLiteral("task %1 of %2: %3 %4 %5 | accepted %6 | rejected: %7 | %8")
                .arg(progress.tasksStarted)
                .arg(progress.tasksTotal)
                .arg(task.city, task.area, task.keyword)
                .arg(session.acceptedCount())
                .arg(rejectionSummary(session.intake()))
                .arg(paceText(progress)));
    });
    QObject::connect(&session, &CollectionSession::runningChanged, &app, [&](bool running) {
        if (running)
            return;
        session.flush();
        const RunProgress progress = session.progress();
        say(QStringLiteral("done: %1 tasks, %2 records accepted in %3 s | rejected: %4 | %5 of "
                           "%6 tasks done, %7 reached a limit or failed")
                .arg(progress.tasksStarted)
                .arg(session.acceptedCount())
                .arg(progress.elapsedMs / 1000)
                .arg(rejectionSummary(session.intake()))
                .arg(progress.tasksDone)
                .arg(progress.tasksTotal)
                .arg(progress.tasksNeedingAttention));
        sayProblems(progress);
        if (!options.report.isEmpty()) {
            try {
                const QList<TaskReport> tasks = session.runReport();
                writeTaskReportCsv(tasks, options.report);
                say(QStringLiteral("wrote the report of %1 tasks to %2")
                        .arg(tasks.size())
                        .arg(options.report));
            } catch (const std::exception &e) {
                say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
                exitCode = 1;
            }
        }
        if (!progress.failure.isEmpty())
            say(QStringLiteral("torvane-cli: the run stopped: ") + progress.failure);
        if (outFormat) {
            try {
                const ExportResult result = exportToFile(
                    [&](const RecordVisitor &visit) { store.forEachStored(visit, firstId); },
                    {*outFormat, 0, QString(), exportShowsLocationColumns()}, options.out, true);
                say(QStringLiteral("wrote %1 records to %2").arg(result.records).arg(options.out));
            } catch (const std::exception &e) {
                say(QStringLiteral("torvane-cli: cannot write %1: %2")
                        .arg(options.out, QString::fromStdString(e.what())));
                exitCode = 1;
            }
        }
        // A failure outweighs an interruption, which outweighs service errors.
        if (!progress.failure.isEmpty())
            exitCode = 1;
        else if (exitCode == 0 && progress.problemCount > 0)
            exitCode = 5;
        QCoreApplication::exit(exitCode);
    });

    // No one here can answer a page that asks who is there: the run stops, stays interrupted
    // and is continued later (torvane-cli resume, or the window), that task first.
    QObject::connect(&session, &CollectionSession::verificationRequested, &app, [&] {
        const VerificationRequest &asked = session.controller().verification();
        const Task &task = asked.task;
        const QString taskText =
            (task.area.isEmpty() ? QStringList{task.city, task.keyword}
                                 : QStringList{task.city, task.area, task.keyword})
                .join(u' ');
        const QString why =
            asked.pattern.isEmpty()
                ? QStringLiteral("%1 tasks in a row found nothing").arg(asked.emptyTasks)
                : QStringLiteral("its page shows \"%1\"").arg(asked.pattern);
        say(QStringLiteral("torvane-cli: %1 asks for a verification at the task %2 (%3). The run "
                           "stops and stays interrupted: complete the verification in the window "
                           "(torvane, \"显示浏览器\") or wait a while, then continue with "
                           "torvane-cli resume.")
                .arg(asked.sourceLabel, taskText, why));
        exitCode = 4;
        session.stop();
    });

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, &app, [&] {
        if (g_signal == 0 || !session.isRunning())
            return;
        say(QStringLiteral("torvane-cli: interrupted, stopping"));
        exitCode = 130;
        session.stop();
    });
    signalWatch.start(100);

    // The lanes' first page ends loading before the run starts, so that its load end is not
    // taken for one of the run's pages.
    for (Lane *lane : {&session.laneA(), &session.laneB()}) {
        auto *browser = qobject_cast<BrowserLane *>(lane);
        if (!browser || browser->mainFrameLoadEnds() > 0)
            continue;
        QEventLoop wait;
        QObject::connect(browser, &Lane::loadFinished, &wait, &QEventLoop::quit);
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        wait.exec();
    }

    const StartResult started =
        interrupted ? session.resume(options.key.value_or(QString())) : session.start(request);
    if (!started.started()) {
        if (started.outcome == StartResult::NeedsTencentKey)
            say(QStringLiteral("torvane-cli: the Tencent source needs a key: give one with --key "
                               "or set [B] qqKey in app/app.ini"));
        else if (!started.message.isEmpty())
            say(QStringLiteral("torvane-cli: ") + started.message);
        say(QStringLiteral("torvane-cli: the run did not start"));
        return 2;
    }
    const RunProgress begun = session.progress();
    const int sourceNumber = interrupted ? interrupted->source : options.source;
    if (interrupted)
        say(QStringLiteral("continuing the run of %1 started %2: %3 of %4 tasks left")
                .arg(sourceLabel(*findSource(sourceNumber), editionTag()),
                     interrupted->startedAt.toLocalTime().toString(
                         QStringLiteral("yyyy-MM-dd HH:mm")))
                .arg(interrupted->tasksLeft)
                .arg(begun.tasksTotal));
    else
        say(QStringLiteral("collecting from %1: %2 tasks")
                .arg(sourceLabel(*findSource(sourceNumber), editionTag()))
                .arg(begun.tasksTotal));
    return app.exec();
}
