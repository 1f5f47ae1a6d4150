// The seven map sources: one row each, with what the run controller, the intake, the lanes and
// the windows need to know of it, and how its driver is made. A new source is a driver and a
// row here.
#pragma once

#include "collection/SourceProfile.h"

#include <QString>

#include <span>

namespace torvane {

// Source numbers, also stored with every queued task.
enum SourceNumber : int {
    kSourceAmap = 1,
    kSource360 = 2,
    kSourceBaidu = 3,
    kSourceSogou = 4,
    kSourceTencent = 5,
    kSourceMapbar = 6,
    kSourceTianditu = 7,
};

// Every source in the order of the main window's buttons.
std::span<const SourceProfile> sourceTable();
// The source of that number, or of that command-line name (any letter case); null if none.
const SourceProfile *findSource(int number);
const SourceProfile *findSourceByName(const QString &name);

} // namespace torvane
