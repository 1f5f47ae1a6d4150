// The seven map sources: captions, timer intervals, labels per edition, start pages.
#pragma once

#include "collection/RunState.h"

#include <QString>

namespace torvane {

class AppSettings;

struct SourceInfo {
    int number;
    int intervalMs;      // Timer1 interval of a run
    bool districtTasks;  // queue one task per district next to the whole city
    bool withProvince;   // ticked cities carry their province name
    bool reloadsPerTask; // lane A reloads its start page for every task
    bool twoLanes;       // lane B takes tasks from the same queue as lane A
};

inline constexpr int kSourceCount = 7;
// The radio buttons' order on the main window: AMap, 360, Baidu, Sogou, Tencent, Mapbar, Tianditu.
const SourceInfo &sourceInfo(int source);

// The caption of the source's radio button in the given edition.
QString sourceCaption(int source, const QString &edition);
// The text written into the source column of every record of a run.
QString sourceLabel(int source, const QString &edition);
// The page lane A loads at the start of a run and, for the reloading sources, at every task;
// empty for sources that load nothing.
QString sourceStartPage(int source, const AppSettings &settings);

} // namespace torvane
