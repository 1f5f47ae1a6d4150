// What the run controller, the intake and the lanes need to know of a map source: one row of
// the source table (sources/SourceTable.cpp), which also makes the source's driver.
#pragma once

#include <QString>

#include <memory>

namespace torvane {

struct DriverContext;
class SourceDriver;

// How a line typed into the city box becomes the city a run searches.
enum class TypedCityRule {
    Trimmed,            // the line, trimmed
    BlanksRemoved,      // every blank removed ("广 州 市" -> "广州市")
    CityNameOfLongEntry // a line with a blank or of five characters or more gives its city name
};

// The scripts a lane runs when a frame of the source's pages finishes loading.
struct LoadEndPreparation {
    bool keepsPageDollar = false;    // keep the page's own $ in aaa ("aaa=$;")
    bool libraryInMainFrame = false; // the script library goes into the main frame
};

struct SourceProfile {
    int number = 0;                   // stored with every queued task
    const char *name = "";            // the command line's name for it
    const char *caption = "";         // its radio button's caption
    const char *label = "";           // written into the source column of its records
    const char *letterLabel = "";     // caption and label in the edition "pellora"
    const char *numberedCaption = ""; // caption in the numbered editions
    const char *numberedLabel = "";   // label in the numbered editions
    int numberedSlot = -1;           // its button's place in the numbered editions; -1: not offered
    int tickIntervalMs = 1000;       // the run's timer interval
    bool districtTasks = false;      // one task per district besides the whole city
    bool citiesWithProvince = false; // ticked cities carry their province name
    TypedCityRule typedCity = TypedCityRule::Trimmed;
    bool twoLanes = false; // lane B takes tasks from the same queue as lane A
    LoadEndPreparation loadEnd;
    std::unique_ptr<SourceDriver> (*makeDriver)(const DriverContext &context) = nullptr;
    // Its lanes show the service's own pages: they can be shown, and a page may ask who is
    // there instead of answering.
    bool showsPages = false;
};

// The caption of the source's radio button, and the label of its records, in an edition.
QString sourceCaption(const SourceProfile &source, const QString &edition);
QString sourceLabel(const SourceProfile &source, const QString &edition);

} // namespace torvane
