// What a run, the intake, the lanes and the windows need to know of a map source: one row of
// the source table (sources/SourceTable.cpp), which also makes the source's driver.
#pragma once

#include "collection/Lane.h"
#include "collection/Watchdog.h"

#include "merge/Datum.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace torvane {

class AppSettings;

class DriverHost;
class SourceDriver;
struct EditionTraits;

// How a line typed into the city box becomes the city a run searches.
enum class TypedCityRule {
    Trimmed,            // the line, trimmed
    BlanksRemoved,      // every blank removed ("广 州 市" -> "广州市")
    CityNameOfLongEntry // a line with a blank or of five characters or more gives its city name
};

// The source's name on its radio button and in the source column of its records.
struct SourceNames {
    const char *caption = "";         // its radio button's caption
    const char *label = "";           // written into the source column of its records
    const char *letterLabel = "";     // caption and label where sources are named by letters
    const char *numberedCaption = ""; // caption where sources are named by numbers
    const char *numberedLabel = "";   // label where sources are named by numbers
    // Its button's place where sources are named by numbers; -1: not offered there.
    int numberedSlot = -1;
};

struct SourceProfile {
    int number = 0;        // stored with every queued task
    const char *name = ""; // the command line's name for it
    SourceNames names{};
    // The run's timer: every tick calls the driver's lane operations. It is also the source's
    // default request gap ([Pace]): no service is asked more often than a request a tick.
    std::chrono::milliseconds tickInterval{1000};
    // The lanes' stall watchdog: how long a task may go without progress (and without its
    // page) before it is given up. The check interval is the tick.
    WatchdogLimits watchdog{};
    bool districtTasks = false;      // one task per district besides the whole city
    bool citiesWithProvince = false; // ticked cities carry their province name
    TypedCityRule typedCity = TypedCityRule::Trimmed;
    bool twoLanes = false; // lane B takes tasks from the same queue as lane A
    // Its lanes show the service's own pages: they can be shown, and a page may ask who is
    // there instead of answering.
    bool showsPages = false;
    LoadEndPreparation loadEnd{};
    // How its records give their coordinates (the merge converts them to one datum).
    SourceCoordinates coordinates{};
    std::unique_ptr<SourceDriver> (*makeDriver)(DriverHost &host) = nullptr;

    // A page that says it has no further page brings its task's end this many ticks nearer.
    static constexpr int kPageEndStallTicks = 10;
    // The watchdog's limits for a run that ticks every `tick` (its request gap): the same times
    // at any pace.
    WatchdogLimits watchdogAt(std::chrono::milliseconds tick) const
    {
        WatchdogLimits limits = watchdog;
        limits.pageEndStall = tickInterval * kPageEndStallTicks;
        limits.turnWaitCounted = tickInterval;
        limits.checkInterval = tick;
        return limits;
    }
    // The limits for a test's fast ticks: each takes as many ticks as it does at the source's
    // own tick.
    WatchdogLimits watchdogScaledTo(std::chrono::milliseconds tick) const
    {
        return watchdogAt(tickInterval).scaledTo(tick);
    }
};

// The request gap a run of the source starts with: the run's own (`runGapMs`, the command
// line's --pace), else the settings' gap of the source (its tick interval by default) at the
// speed chosen; never under AppSettings::kShortestRequestGap.
std::chrono::milliseconds runRequestGap(const SourceProfile &source, const AppSettings &settings,
                                        std::optional<int> runGapMs);

// The caption of the source's radio button, and the label of its records, in an edition.
QString sourceCaption(const SourceProfile &source, const EditionTraits &edition);
QString sourceLabel(const SourceProfile &source, const EditionTraits &edition);
// A source's label as a message shows it: in the language of the program's messages, where the
// catalog names it otherwise (the label itself, as stored, everywhere else).
QString shownSourceLabel(const QString &label);

} // namespace torvane
