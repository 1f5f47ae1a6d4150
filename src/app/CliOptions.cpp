// The options of torvane-cli.
#include "app/CliOptions.h"

#include "common/Text.h"
#include "sources/SourceTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace torvane {

namespace {

// Lines of a UTF-8 text file, without empty ones. A file that is not UTF-8 (a GBK one, say)
// is read all the same, with a warning: its lines will not match what they meant.
std::optional<QStringList> readLines(const QString &path, QStringList &warnings, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QCoreApplication::translate("CliOptions", "cannot read %1: %2")
                     .arg(path, file.errorString());
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(file.readAll());
    if (utf8.hasError())
        warnings.append(QCoreApplication::translate(
                            "CliOptions", "%1 is not UTF-8 text: its lines are searched as they "
                                          "read, which is likely not what they say")
                            .arg(path));
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = trimText(line);
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

} // namespace

// The usage text: %1 is the window's start button, %2 and %3 are names of the city tree, as
// they read in every language.
const char *const kUsage = QT_TRANSLATE_NOOP(
    "CliOptions",
    "Usage: torvane-cli collect --source SOURCE [options]\n"
    "       torvane-cli resume [--out FILE] [--report FILE.csv] [--key K] [--pace MS]\n"
    "                          [--reset-store] [--data DIR]\n"
    "       torvane-cli export --out FILE [--only-new] [--run latest|ID] [--data DIR]\n"
    "       torvane-cli merge --out FILE [--data DIR]\n"
    "       torvane-cli plan --queue URL --source SOURCE [run options]\n"
    "       torvane-cli worker --queue URL [--source S] [--key K] [--name NAME] [--follow]\n"
    "       torvane-cli status --queue URL [--run ID]\n"
    "       torvane-cli export --queue URL [--run ID] --out FILE\n"
    "       torvane-cli update --check | --install [--data DIR]\n"
    "\n"
    "Collects business listings without a window, like a run started with \"%1\".\n"
    "\n"
    "  --source S          tencent, tianditu, amap, baidu, sogou, 360 or mapbar; given\n"
    "                      again (or as amap,baidu,...) the sources collect side by\n"
    "                      side in one run\n"
    "  --tick NODE         tick a node of the city tree (a province such as %2,\n"
    "                      \"%3\", or a city), as a click in the city dialog does\n"
    "  --city C            a city, as a line typed into the city box (repeatable)\n"
    "  --cities-file F     one city a line (UTF-8)\n"
    "  --keyword K         an industry keyword (repeatable)\n"
    "  --keywords-file F   one keyword a line (UTF-8)\n"
    "                      at most 100 typed cities and 100 keywords; neither may hold "
    "\"@@@\"\n"
    "  --no-county         search districts only, not every county-level unit\n"
    "  --dedup full|phone  de-duplicate by title, address and phones, or by phones\n"
    "  --no-landline       keep only records with a mobile number\n"
    "  --keep-no-contact   keep records without any phone number\n"
    "  --exclude-title W   drop records whose title contains W (repeatable)\n"
    "  --exclude-address W drop records whose address contains W (repeatable)\n"
    "  --key K             a Tencent web-service key for this run (at least 10\n"
    "                      characters); given more than once, the next key asks once\n"
    "                      the daily quota of one is used up\n"
    "  --pace MS           ask the service at most once every MS milliseconds per lane\n"
    "                      (at least 200) instead of as [Pace] in app/app.ini says\n"
    "  --out FILE          write the records of this run to FILE (.csv, .xlsx, .vcf, .txt,\n"
    "                      or a map: .geojson, .kml); its folder must exist and be writable\n"
    "  --merged-out FILE   write every business the store holds to FILE, one row each\n"
    "                      (see merge), once the run has ended\n"
    "  --report FILE.csv   write a report of every task of this run to FILE.csv (UTF-8):\n"
    "                      how it ended, pages, records seen and accepted, why records\n"
    "                      were turned away, the service's total and any limit reached\n"
    "  --new               start this run although an interrupted one waits in the\n"
    "                      folder (that one is given up); without it, collect refuses\n"
    "                      to start then\n"
    "  --reset-store       when ziv.db is not a usable store (damaged, not a database, of a\n"
    "                      newer Torvane or of another program), move it aside under a dated\n"
    "                      name (it is never deleted) and start a new one\n"
    "  --data DIR          keep the store, the settings, the browser cache, the logs and\n"
    "                      the division list in DIR (made when missing) instead of the\n"
    "                      usual places; also for update\n"
    "  --help              this text; --version: the version and the edition\n"
    "\n"
    "Settings and service hosts come from app/app.ini of the working directory; the\n"
    "records are also kept in ziv.db there; one Torvane at a time uses a folder. Progress\n"
    "goes to standard error. Installed by the package manager, torvane-cli keeps all of\n"
    "these in the user's data folder ($XDG_DATA_HOME/Torvane, ~/.local/share/Torvane)\n"
    "instead, and its updates come from the package manager.\n"
    "Exit codes: 0 the run completed, 5 it completed but some tasks ended by a service\n"
    "error (listed in the summary), 1 a fatal error (the store, the settings file, the\n"
    "output file, another Torvane in the folder), 2 bad arguments or a run that cannot\n"
    "start, 4 a map site asked for a verification (a slider, a picture puzzle; the run\n"
    "stays interrupted: complete it in the window or wait, then resume), 6 every Tencent\n"
    "key has used up its daily quota (the run stays interrupted: add a key or wait for\n"
    "0:00 China time, then resume), 130 interrupted\n"
    "(everything accepted so far is kept and written), 129 the same after the terminal\n"
    "closed (SIGHUP).\n"
    "\n"
    "resume              continues the last interrupted run of this folder (the program\n"
    "                    ended while it went on, or it was stopped with tasks left) with\n"
    "                    its stored request: the tasks not yet ended, the one in progress\n"
    "                    then first. --out and --report cover the whole run, before and\n"
    "                    after the interruption. Exit 3 when there is no run to continue;\n"
    "                    the other codes as for collect.\n"
    "\n"
    "export              writes the records the store keeps to FILE (.csv, .xlsx, .vcf,\n"
    "                    .txt, or a map: .geojson, .kml, which leave out the records\n"
    "                    without coordinates), as the window's export does: every record,\n"
    "                    or with --run the records of one run (latest: the newest);\n"
    "                    --only-new only the records stored since the last export in that\n"
    "                    format. Exit 0, or 1 when the store or the file cannot be used, 2\n"
    "                    bad arguments.\n"
    "\n"
    "merge               merges the records the store keeps into businesses (the same\n"
    "                    business found by several map services, or kept twice by one)\n"
    "                    and writes one row a business to FILE (.csv, .xlsx, .vcf, .txt,\n"
    "                    .geojson, .kml): every source, mobile and landline, the fullest\n"
    "                    address and the WGS-84 coordinates. Exit codes as for export.\n"
    "\n"
    "plan                writes a run's tasks (the same tasks, in the same order, as a\n"
    "                    collect of those options) into the shared queue at URL\n"
    "                    (postgresql://user@host/database, or TORVANE_QUEUE; the password\n"
    "                    from PGPASSWORD or ~/.pgpass) and prints the run's id.\n"
    "worker              takes the tasks of its sources (every source without --source)\n"
    "                    from the shared queue, one at a time, with the pace, keys and exit\n"
    "                    codes of collect; its records go to the queue, each place once.\n"
    "                    SIGINT/SIGTERM hand the held task back at once. It ends when no\n"
    "                    task of its sources is pending or held; with --follow it waits\n"
    "                    for new runs. Its own store is ziv-worker.db.\n"
    "status              the shared queue's tasks pending, held, done and failed per\n"
    "                    source, its records and its workers. export --queue writes the\n"
    "                    shared records (of one run with --run).\n"
    "\n"
    "update --check      prints the installed and the offered version and the files an\n"
    "                    update would change; exit 0 when up to date, 10 when an update is\n"
    "                    offered, 1 on an error. Update information that did not come over\n"
    "                    https is reported with a warning.\n"
    "update --install    runs the update as the update window does, without questions (each\n"
    "                    is answered with its safe choice and printed), progress on standard\n"
    "                    error; exit 0 only when every file was installed and verified, 1\n"
    "                    otherwise. Installs only from update information fetched over https\n"
    "                    with a checked certificate.\n"
    "The update server is [Hosts] update of app/app.ini; [Update] caFile, maxFileBytes and\n"
    "maxManifestBytes set its certificate authorities and the size limits. Only editions that\n"
    "update themselves have updates.\n");

QString cliUsage()
{
    return QCoreApplication::translate("CliOptions", kUsage)
        .arg(QStringLiteral("开始采集"), QStringLiteral("广东省"), QStringLiteral("直辖市"));
}

// Turns a source name into its number. 0 stands for an unknown name, and both takeValue and
// runOptionsProblem read 0 as "no source".
int cliSourceNumber(const QString &name)
{
    const SourceProfile *source = findSourceByName(name);
    return source ? source->number : 0;
}

namespace {

// update --check | --install [--data DIR].
std::optional<CliOptions> parseUpdate(QStringList rest, QString *error)
{
    CliOptions options;
    if (const qsizetype at = rest.indexOf(QStringLiteral("--data")); at >= 0) {
        if (at + 1 >= rest.size()) {
            *error = QCoreApplication::translate("CliOptions", "--data needs a value");
            return std::nullopt;
        }
        options.dataFolder = rest.takeAt(at + 1);
        rest.removeAt(at);
    }
    if (rest == QStringList{QStringLiteral("--check")}) {
        options.command = CliCommand::UpdateCheck;
    } else if (rest == QStringList{QStringLiteral("--install")}) {
        options.command = CliCommand::UpdateInstall;
    } else {
        *error = QCoreApplication::translate(
            "CliOptions", "update takes either --check or --install (and --data DIR)");
        return std::nullopt;
    }
    return options;
}

// The options after export, or after merge (which takes only --out and --data).
std::optional<CliOptions> parseExport(const QStringList &rest, QString *error,
                                      CliCommand command = CliCommand::Export)
{
    CliOptions options;
    options.command = command;
    const bool merge = command == CliCommand::Merge;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &option = rest[i];
        if (option == QLatin1String("--only-new") && !merge) {
            options.onlyNew = true;
            continue;
        }
        const bool status = command == CliCommand::Status;
        QString *value = option == QLatin1String("--out") && !status     ? &options.out
                         : option == QLatin1String("--run") && !merge    ? &options.exportRun
                         : option == QLatin1String("--data")             ? &options.dataFolder
                         : option == QLatin1String("--queue") && !merge  ? &options.queue
                         : option == QLatin1String("--report") && !merge ? &options.report
                                                                         : nullptr;
        if (!value) {
            *error = merge ? QCoreApplication::translate("CliOptions",
                                                         "merge takes --out and --data: \"%1\"")
                                 .arg(option)
                     : status
                         ? QCoreApplication::translate(
                               "CliOptions", "status takes --queue, --run and --data: \"%1\"")
                               .arg(option)
                         : QCoreApplication::translate(
                               "CliOptions",
                               "export takes --out, --only-new, --run, --queue and --data: \"%1\"")
                               .arg(option);
            return std::nullopt;
        }
        if (i + 1 >= rest.size()) {
            *error = QCoreApplication::translate("CliOptions", "%1 needs a value").arg(option);
            return std::nullopt;
        }
        *value = rest[++i];
    }
    bool number = false;
    if (!options.exportRun.isEmpty() && options.exportRun != QLatin1String("latest") &&
        (options.exportRun.toLongLong(&number), !number)) {
        *error = QCoreApplication::translate("CliOptions",
                                             "--run takes \"latest\" or the number of a run");
        return std::nullopt;
    }
    if (options.queue.isEmpty())
        options.queue = qEnvironmentVariable("TORVANE_QUEUE");
    if (!options.report.isEmpty() &&
        (options.queue.isEmpty() || options.exportRun.isEmpty() ||
         !options.report.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))) {
        *error = QCoreApplication::translate(
            "CliOptions", "--report FILE.csv of export is the report of a shared queue's run: it "
                          "needs --queue and --run");
        return std::nullopt;
    }
    if (!options.queue.isEmpty() && options.exportRun == QLatin1String("latest")) {
        *error = QCoreApplication::translate("CliOptions",
                                             "--run takes the number of a run of a shared queue");
        return std::nullopt;
    }
    if (command == CliCommand::Status) {
        if (options.queue.isEmpty()) {
            *error = QCoreApplication::translate("CliOptions", "status needs --queue URL");
            return std::nullopt;
        }
        return options;
    }
    if (options.out.isEmpty()) {
        *error = merge ? QCoreApplication::translate("CliOptions", "merge needs --out FILE")
                       : QCoreApplication::translate("CliOptions", "export needs --out FILE");
        return std::nullopt;
    }
    if (!options.queue.isEmpty() && options.onlyNew) {
        *error = QCoreApplication::translate("CliOptions",
                                             "--only-new is for the store of this folder, not a "
                                             "shared queue");
        return std::nullopt;
    }
    return options;
}

// An option that takes a value: its value goes into the options. False (with the error) when
// the value is not one it takes; nothing when it is no such option.
std::optional<bool> takeValue(const QString &option, const QString &value, CliOptions &options,
                              QString *error)
{
    QStringList *list = option == QLatin1String("--tick")              ? &options.ticks
                        : option == QLatin1String("--city")            ? &options.cities
                        : option == QLatin1String("--keyword")         ? &options.keywords
                        : option == QLatin1String("--exclude-title")   ? &options.excludeTitle
                        : option == QLatin1String("--exclude-address") ? &options.excludeAddress
                                                                       : nullptr;
    QString *text = option == QLatin1String("--out")          ? &options.out
                    : option == QLatin1String("--queue")      ? &options.queue
                    : option == QLatin1String("--name")       ? &options.workerName
                    : option == QLatin1String("--merged-out") ? &options.mergedOut
                    : option == QLatin1String("--report")     ? &options.report
                    : option == QLatin1String("--data")       ? &options.dataFolder
                                                              : nullptr;
    if (list) {
        list->append(value);
    } else if (text) {
        *text = value;
    } else if (option == QLatin1String("--key")) {
        // Given more than once: the run's keys, in that order.
        options.key = options.key ? *options.key + u'|' + value : value;
    } else if (option == QLatin1String("--pace")) {
        bool number = false;
        const int ms = value.toInt(&number);
        if (number && ms > 0)
            options.paceMs = ms;
        else
            *error =
                QCoreApplication::translate("CliOptions", "--pace takes a number of milliseconds");
    } else if (option == QLatin1String("--source")) {
        // Given again, or as a list, it names more sources of one run.
        for (const QString &name : value.split(u',', Qt::SkipEmptyParts)) {
            const int source = cliSourceNumber(name.trimmed());
            if (source == 0) {
                *error = QCoreApplication::translate("CliOptions", "unknown source \"%1\"")
                             .arg(name.trimmed());
                break;
            }
            if (!options.sources.contains(source))
                options.sources.append(source);
        }
        if (options.sources.isEmpty() && error->isEmpty())
            *error = QCoreApplication::translate("CliOptions", "unknown source \"%1\"").arg(value);
    } else if (option == QLatin1String("--dedup")) {
        if (value == QLatin1String("full") || value == QLatin1String("phone"))
            options.dedup =
                value == QLatin1String("full") ? DedupMode::FullRecord : DedupMode::Phone;
        else
            *error = QCoreApplication::translate("CliOptions", "--dedup takes full or phone");
    } else if (option == QLatin1String("--cities-file") ||
               option == QLatin1String("--keywords-file")) {
        const std::optional<QStringList> lines = readLines(value, options.warnings, error);
        if (lines)
            (option == QLatin1String("--cities-file") ? options.cities : options.keywords) +=
                *lines;
    } else {
        return std::nullopt;
    }
    return error->isEmpty();
}

// An option without a value; false when it is no such option.
bool takeSwitch(const QString &option, CliOptions &options)
{
    if (option == QLatin1String("--no-county"))
        options.countyLevel = false;
    else if (option == QLatin1String("--no-landline"))
        options.noLandline = true;
    else if (option == QLatin1String("--keep-no-contact"))
        options.keepNoContact = true;
    else if (option == QLatin1String("--reset-store"))
        options.resetStore = true;
    else if (option == QLatin1String("--new"))
        options.startNew = true;
    else if (option == QLatin1String("--follow"))
        options.follow = true;
    else
        return false;
    return true;
}

bool takesValue(const QString &option)
{
    static const QStringList kWithValue = {
        QStringLiteral("--source"),        QStringLiteral("--tick"),
        QStringLiteral("--city"),          QStringLiteral("--cities-file"),
        QStringLiteral("--keyword"),       QStringLiteral("--keywords-file"),
        QStringLiteral("--exclude-title"), QStringLiteral("--exclude-address"),
        QStringLiteral("--key"),           QStringLiteral("--out"),
        QStringLiteral("--report"),        QStringLiteral("--dedup"),
        QStringLiteral("--data"),          QStringLiteral("--pace"),
        QStringLiteral("--merged-out"),    QStringLiteral("--queue"),
        QStringLiteral("--name")};
    return kWithValue.contains(option);
}

// The options after collect or resume.
bool parseRunOptions(const QStringList &arguments, CliOptions &options, QString *error)
{
    static const QStringList kResumeOptions = {
        QStringLiteral("--out"),       QStringLiteral("--report"), QStringLiteral("--key"),
        QStringLiteral("--pace"),      QStringLiteral("--data"),   QStringLiteral("--reset-store"),
        QStringLiteral("--merged-out")};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        if (options.command == CliCommand::Resume && !kResumeOptions.contains(option)) {
            *error = QCoreApplication::translate(
                         "CliOptions", "resume takes only --out, --merged-out, --report, --key, "
                                       "--pace, --data and --reset-store "
                                       "(the rest is the interrupted run's): \"%1\"")
                         .arg(option);
            return false;
        }
        if (takeSwitch(option, options))
            continue;
        if (!takesValue(option)) {
            *error = QCoreApplication::translate("CliOptions", "unknown option \"%1\"").arg(option);
            return false;
        }
        if (i + 1 >= arguments.size()) {
            *error = QCoreApplication::translate("CliOptions", "%1 needs a value").arg(option);
            return false;
        }
        if (!takeValue(option, arguments[++i], options, error).value_or(false))
            return false;
    }
    return true;
}

// What a run's options must hold together; the error when they do not.
QString runOptionsProblem(const CliOptions &options)
{
    if (!options.report.isEmpty() &&
        !options.report.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return QCoreApplication::translate("CliOptions", "--report must end in .csv");
    if (!options.report.isEmpty() && !options.out.isEmpty() &&
        QFileInfo(options.report).absoluteFilePath() == QFileInfo(options.out).absoluteFilePath())
        return QCoreApplication::translate("CliOptions", "--out and --report name the same file");
    const auto same = [](const QString &a, const QString &b) {
        return !a.isEmpty() && !b.isEmpty() &&
               QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
    };
    if (same(options.mergedOut, options.out) || same(options.mergedOut, options.report))
        return QCoreApplication::translate("CliOptions",
                                           "--merged-out names the same file as --out or --report");
    if (options.key) {
        const QStringList keys = trimmedItems(*options.key, u'|');
        if (keys.isEmpty() || std::any_of(keys.begin(), keys.end(), [](const QString &key) {
                return key.size() < AppSettings::kMinTencentKeyLength;
            }))
            return QCoreApplication::translate("CliOptions",
                                               "--key must have at least %1 characters")
                .arg(AppSettings::kMinTencentKeyLength);
    }
    if (options.command == CliCommand::Resume)
        return QString();
    if (options.command == CliCommand::Plan && options.queue.isEmpty())
        return QCoreApplication::translate("CliOptions", "plan needs --queue URL");
    if (options.command == CliCommand::Worker)
        return options.queue.isEmpty()
                   ? QCoreApplication::translate("CliOptions", "worker needs --queue URL")
                   : QString();
    if (options.command != CliCommand::Plan && !options.queue.isEmpty())
        return QCoreApplication::translate("CliOptions",
                                           "--queue is for plan, worker, status and export");
    if (options.follow || !options.workerName.isEmpty())
        return QCoreApplication::translate("CliOptions", "--follow and --name are for worker");
    if (options.sources.isEmpty())
        return QCoreApplication::translate("CliOptions", "--source is required");
    if (options.keywords.isEmpty())
        return QCoreApplication::translate(
            "CliOptions", "at least one --keyword (or --keywords-file) is required");
    if (options.ticks.isEmpty() && options.cities.isEmpty())
        return QCoreApplication::translate(
            "CliOptions", "at least one --city, --cities-file or --tick is required");
    return QString();
}

} // namespace

std::optional<CliOptions> parseCliArguments(const QStringList &arguments, QString *error)
{
    error->clear();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))
        return std::nullopt;
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("update"))
        return parseUpdate(arguments.mid(1), error);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("export"))
        return parseExport(arguments.mid(1), error);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("merge"))
        return parseExport(arguments.mid(1), error, CliCommand::Merge);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("status"))
        return parseExport(arguments.mid(1), error, CliCommand::Status);
    if (arguments.isEmpty() || (arguments.first() != QLatin1String("collect") &&
                                arguments.first() != QLatin1String("resume") &&
                                arguments.first() != QLatin1String("plan") &&
                                arguments.first() != QLatin1String("worker"))) {
        *error = QCoreApplication::translate(
            "CliOptions",
            "the first argument must be the command \"collect\", \"resume\", \"export\", "
            "\"merge\", \"plan\", \"worker\", \"status\" or \"update\"");
        return std::nullopt;
    }
    CliOptions options;
    if (arguments.first() == QLatin1String("resume"))
        options.command = CliCommand::Resume;
    if (arguments.first() == QLatin1String("plan"))
        options.command = CliCommand::Plan;
    if (arguments.first() == QLatin1String("worker"))
        options.command = CliCommand::Worker;
    if (!parseRunOptions(arguments, options, error))
        return std::nullopt;
    if ((options.command == CliCommand::Plan || options.command == CliCommand::Worker) &&
        options.queue.isEmpty())
        options.queue = qEnvironmentVariable("TORVANE_QUEUE");
    *error = runOptionsProblem(options);
    if (!error->isEmpty())
        return std::nullopt;
    return options;
}

} // namespace torvane
