// The options of torvane-cli, parsed from its arguments.
#pragma once

#include "common/AppSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace torvane {

enum class CliCommand {
    Collect,       // collect
    Resume,        // resume
    Export,        // export
    Merge,         // merge
    Plan,          // plan: a run's tasks into a shared queue
    Status,        // status of a shared queue
    Worker,        // worker: takes tasks of a shared queue
    UpdateCheck,   // update --check
    UpdateInstall, // update --install
};

struct CliOptions {
    CliCommand command = CliCommand::Collect;
    QList<int> sources;   // source numbers, 1..7, in the order given
    QStringList ticks;    // nodes of the city tree to tick
    QStringList cities;   // lines as typed into the city box
    QStringList keywords; // lines as typed into the keyword box
    bool countyLevel = true;
    std::optional<DedupMode> dedup; // unset: as app/app.ini says
    bool noLandline = false;
    bool keepNoContact = false;
    QStringList excludeTitle;
    QStringList excludeAddress;
    std::optional<QString> key;
    std::optional<int> paceMs; // --pace: the run's request gap
    QString out;
    QString mergedOut; // --merged-out: one row a business, the store's records merged
    QString report;    // --report: the task report as CSV
    // A store that is no usable store of ours is moved aside and a new one started.
    bool resetStore = false;
    // --new: an interrupted run in the folder is given up for this one.
    bool startNew = false;
    // export: --only-new (only the records stored since the last export of the format), and
    // --run: empty for every stored record, "latest" or a run's id for that run's records.
    bool onlyNew = false;
    QString exportRun;
    // --queue (or TORVANE_QUEUE): the shared queue's address, postgresql://user@host/database.
    QString queue;
    // worker: its name in the queue (host and process by default), and whether it waits for
    // new runs once no task is left.
    QString workerName;
    bool follow = false;
    // What the options read that the run should be warned of (said before it starts).
    QStringList warnings;
    // --data: the folder of the store, the settings, the cache, the logs and the division list
    // instead of the mode's own places (see session/ProgramPlaces.h); empty: those.
    QString dataFolder;
};

// The usage text printed with --help and after a bad argument.
QString cliUsage();

// The source number of a name (tencent, tianditu, amap, baidu, sogou, 360, mapbar); 0 if none.
int cliSourceNumber(const QString &name);

// Parses the arguments after the program name. On a bad argument returns nothing and puts the
// reason into *error; --help gives nothing with an empty error.
std::optional<CliOptions> parseCliArguments(const QStringList &arguments, QString *error);

} // namespace torvane
