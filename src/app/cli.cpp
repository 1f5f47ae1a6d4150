// torvane-cli: collects without a window, for servers and scheduled jobs. It runs the same
// collection session as the program: store, intake, drivers and hidden browser lanes.
#include "app/CliOptions.h"
#include "app/CliOutput.h"
#include "app/CliRun.h"
#include "common/Edition.h"
#include "common/Files.h"
#include "common/QtTranslations.h"
#include "export/ExportWriters.h"
#include "session/BrowserEngine.h"
#include "session/CollectionSession.h"
#include "session/ProgramPlaces.h"
#include "update/UpdateCommand.h"
#include "update/VersionMarker.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <utility>

using namespace torvane;

namespace {

// update --check and update --install: no browser engine, no session.
int runUpdate(const CliOptions &options, const ProgramPlaces &places)
{
    const auto print = [](FILE *stream) {
        return [stream](const QString &line) { say(line, stream); };
    };
    return update::runUpdateCommand(options.command == CliCommand::UpdateCheck
                                        ? update::UpdateCommandMode::Check
                                        : update::UpdateCommandMode::Install,
                                    places.session.workingDirectory,
                                    {places.programFolder, QCoreApplication::applicationFilePath(),
                                     places.mode == ProgramMode::Installed},
                                    {print(stdout), print(terminalErrors())});
}

// The files the run is to write are found writable before it starts, not after hours of
// collecting; the exit code when one is not.
std::optional<int> checkOutputs(const CliOptions &options)
{
    for (const auto &[option, path] :
         {std::pair{"--out", options.out}, std::pair{"--merged-out", options.mergedOut}}) {
        if (!path.isEmpty() && !exportFormatForFile(path)) {
            say(QCoreApplication::translate(
                    "CliMain",
                    "torvane-cli: %1 must end in .csv, .xlsx, .vcf, .txt, .geojson or .kml")
                    .arg(QLatin1String(option)));
            return CliRun::kCannotStart;
        }
    }
    for (const auto &[option, path] :
         {std::pair{"--report", options.report}, std::pair{"--out", options.out},
          std::pair{"--merged-out", options.mergedOut}}) {
        if (path.isEmpty())
            continue;
        if (const QString problem = outputFileProblem(path); !problem.isEmpty()) {
            say(QStringLiteral("torvane-cli: %1: %2").arg(QLatin1String(option), problem));
            return CliRun::kFatal;
        }
    }
    return std::nullopt;
}

// The browser engine's and Qt's own lines (its start-up notes, its warnings, what its processes
// write to standard error) go to the run log, not to the terminal that shows the run's lines.
// Until the session is there they wait. The state lives as long as the process: the engine's
// processes may write until the very end.
class EngineLines {
public:
    // Installed for the life of the object: main's whole run, whichever way it returns.
    struct Installed {
        Installed()
        {
            state().previous = qInstallMessageHandler(&EngineLines::take);
            divertStandardError(&EngineLines::takeLine);
        }
        ~Installed() { qInstallMessageHandler(state().previous); }
        Installed(const Installed &) = delete;
        Installed &operator=(const Installed &) = delete;
    };
    // From now on the lines go to this session's log, on the main thread once its loop runs
    // (the session has opened its log by then).
    static void logTo(CollectionSession &session)
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        s.session = &session;
        for (const QString &line : std::exchange(s.waiting, {}))
            post(line);
    }
    // The session goes: the lines from now on are dropped.
    static void stop()
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        s.session = nullptr;
        s.dropping = true;
    }

private:
    struct State {
        QtMessageHandler previous = nullptr;
        std::mutex mutex;
        CollectionSession *session = nullptr;
        QStringList waiting;
        bool dropping = false;
    };
    static State &state()
    {
        static State *const kept = new State; // never destroyed: see above
        return *kept;
    }
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtFatalMsg) {
            say(message);
            state().previous(type, context, message);
            return;
        }
        takeLine(message);
    }
    static void takeLine(const QString &line)
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        if (s.session)
            post(line);
        else if (!s.dropping && s.waiting.size() < 1000)
            s.waiting.append(line);
    }
    static void post(const QString &message)
    {
        QPointer<CollectionSession> session(state().session);
        QMetaObject::invokeMethod(
            session.data(),
            [session, message] {
                if (session)
                    session->log(QStringLiteral("engine: ") + message);
            },
            Qt::QueuedConnection);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // No display is needed; the browser engine runs without its sandbox when run as root.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const EngineLines::Installed engineLines;
    prepareBrowserEngine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Torvane"));
    installProgramTranslations(commandLineLanguage());

    if (app.arguments().mid(1) == QStringList{QStringLiteral("--version")}) {
        say(QCoreApplication::translate("CliMain", "torvane-cli %1 (edition %2)")
                .arg(programVersion(), editionTag()),
            stdout);
        return 0;
    }
    QString error;
    const std::optional<CliOptions> parsed = parseCliArguments(app.arguments().mid(1), &error);
    if (!parsed) {
        if (!error.isEmpty())
            say(QStringLiteral("torvane-cli: ") + error + u'\n');
        std::fprintf(error.isEmpty() ? stdout : terminalErrors(), "%s",
                     cliUsage().toLocal8Bit().constData());
        return error.isEmpty() ? 0 : CliRun::kCannotStart;
    }
    const CliOptions &options = *parsed;
    // Decided once: portable (the working directory) or installed (the user's data folder);
    // --data names another folder.
    const ProgramPlaces places =
        programPlacesAtStart(ProgramClient::CommandLine, options.dataFolder);
    if (options.command == CliCommand::UpdateCheck || options.command == CliCommand::UpdateInstall)
        return runUpdate(options, places);
    if (const std::optional<int> failed = checkOutputs(options))
        return *failed;
    try {
        prepareDataFolder(places);
    } catch (const std::exception &e) {
        say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
        return CliRun::kFatal;
    }
    if (options.command == CliCommand::Export || options.command == CliCommand::Merge ||
        options.command == CliCommand::Plan || options.command == CliCommand::Status) {
        // Only the store: no browser, no run.
        CollectionSession session(places.session);
        CliRun run(options, places, session);
        return run.exec();
    }
    // A worker's runs are of a shared queue's tasks: they have a store of their own, which
    // never mixes with the folder's.
    SessionPaths paths = places.session;
    if (options.command == CliCommand::Worker)
        paths.storePath =
            QFileInfo(paths.storePath).dir().filePath(QStringLiteral("ziv-worker.db"));
    // The browser lanes, with the program's own profile as the window program has it.
    const BrowserProfile browser(places);
    CollectionSession session(paths, browser.profile());
    EngineLines::logTo(session);
    CliRun run(options, places, session);
    const int exitCode = run.exec();
    EngineLines::stop(); // before the session goes
    return exitCode;
}
