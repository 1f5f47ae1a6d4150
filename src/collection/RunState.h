// The state of a collection run that the controller, the intake, the lanes and the drivers share.
#pragma once

#include <QString>
#include <QStringList>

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

// Step values of the lanes.
inline constexpr int kStepLoading = -2;
inline constexpr int kStepMapbarBlank = -4;
inline constexpr int kStepNewTask = 1;
inline constexpr int kStepNoTaskLeft = 999;

struct RunState {
    int currentSource = kSourceBaidu;
    int stepA = kStepLoading;
    int stepB = kStepLoading;
    QString currentCity;
    QString currentArea;
    QString currentKeyword;
    QString sourceLabel;
    QStringList cityList;
    QStringList keywordList;
    QStringList titleExcludeWords;
    QStringList addressExcludeWords;

    // Lane A watchdog.
    int stepDeadDetect = 0;
    int idleTicksA = 0;
    QString lastTitleA;
    QString lastSeenTitleA;
    quint32 gaodeReloadTick = 0;
    // The record count a count-watching watchdog saw last (never reset).
    QString lastCountText;

    // Lane B task and watchdog (two-lane sources).
    QString laneBCity;
    QString laneBArea;
    QString laneBKeyword;
    QString lastTitleB;
    QString lastSeenTitleB;
    int deadCountB = 0;
    int idleTicksB = 0;

    // Run-scoped counters of the drivers.
    int gaodePage = 0;
    int tianPageIndex = 0;
    int tengxunTotal = 0;
    QStringList areaQueue;
};

} // namespace torvane
