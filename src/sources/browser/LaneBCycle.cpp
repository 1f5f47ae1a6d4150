// Lane B's task cycle.
#include "sources/browser/LaneBCycle.h"

#include "collection/Lane.h"
#include "collection/RunController.h"
#include "collection/RunState.h"

namespace torvane {

LaneBCycle::LaneBCycle(SourceContext context, Lane &laneB, Variant variant, QObject *parent)
    : QObject(parent), context_(std::move(context)), variant_(std::move(variant)), reload_(laneB)
{
    // A stopped or restarted run keeps nothing of a reload.
    connect(context_.controller, &RunController::runningChanged, &reload_, &LaneReload::cancel);
}

void LaneBCycle::completedQuery()
{
    RunState &s = *context_.state;
    RunController &controller = *context_.controller;
    s.laneBCity.clear();
    s.laneBArea.clear();
    s.laneBKeyword.clear();

    const QString key = controller.takeNextKey();
    // A 360 lane B that is out of tasks looks again every tick; that is not worth a line each.
    if (!key.isEmpty() || s.stepB != kStepNoTaskLeft)
        controller.log(QStringLiteral("lane B getKeyword= ") + key);
    if (!key.isEmpty()) {
        if (const std::optional<TaskFields> task = splitTaskKey(key)) {
            s.laneBCity = task->city;
            s.laneBArea = task->area;
            s.laneBKeyword = task->keyword;
            s.stepB = kStepNewTask;
            // A new task starts with a clean watchdog.
            s.deadCountB = 0;
            s.idleTicksB = 0;
            controller.noteTaskTaken(*task);
            if (variant_.pageWork)
                variant_.pageWork();
        }
    }

    if (s.laneBCity.isEmpty() && s.laneBArea.isEmpty()) {
        s.stepB = kStepNoTaskLeft;
        if (s.stepA == kStepNoTaskLeft)
            controller.stopBtnClick();
    }
}

bool LaneBCycle::detectDead(int dcLimit)
{
    RunState &s = *context_.state;
    if (!laneStalled(s.stepB, dcLimit, s.idleTicksB, s.deadCountB, s.lastSeenTitleB, s.lastTitleB))
        return false;
    if (variant_.takesNextTaskWhenDead)
        completedQuery();
    return true;
}

void LaneBCycle::reloadAfterPause(const QString &page)
{
    reload_.start([this, page]() -> std::optional<LaneReload::Page> {
        if (!context_.controller->isRunning())
            return std::nullopt;
        return LaneReload::Page{page, QString()};
    });
}

void LaneBCycle::laneLoadFinished(const QUrl &url)
{
    reload_.loadFinished(url.toString());
}

} // namespace torvane
