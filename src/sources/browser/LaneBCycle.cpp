// Lane B's task cycle.
#include "sources/browser/LaneBCycle.h"

#include "collection/Lane.h"
#include "collection/RunController.h"

namespace torvane {

LaneBCycle::LaneBCycle(const DriverContext &context, Variant variant, QObject *parent)
    : QObject(parent), context_(context), variant_(std::move(variant)), reload_(context.laneB)
{
    // A stopped or restarted run keeps nothing of a reload.
    connect(&context_.controller, &RunController::runningChanged, &reload_, &LaneReload::cancel);
    connect(&context_.laneB, &Lane::loadFinished, this,
            [this](bool, const QUrl &url) { reload_.loadFinished(url.toString()); });
}

void LaneBCycle::completedQuery()
{
    RunController &controller = context_.controller;
    LaneProgress &lane = controller.laneB();
    // A page that asks who is there keeps lane B on its task: the run pauses.
    if (!controller.laneBLeftTask())
        return;
    lane.task = {};

    const QString key = controller.claimNextTaskKey();
    // A 360 lane B that is out of tasks looks again every tick; that is not worth a line each.
    if (!key.isEmpty() || lane.step != kStepNoTaskLeft)
        controller.log(QStringLiteral("lane B getKeyword= ") + key);
    if (const std::optional<Task> task = key.isEmpty() ? std::nullopt : splitTaskKey(key)) {
        lane.takeTask(*task);
        controller.noteTaskTaken(*task);
        if (variant_.pageWork)
            variant_.pageWork();
    }

    if (lane.task.isEmpty()) {
        lane.step = kStepNoTaskLeft;
        if (controller.laneA().step == kStepNoTaskLeft)
            controller.stop();
    }
}

bool LaneBCycle::checkStall(int limit)
{
    if (!laneStalled(context_.controller.laneB(), limit))
        return false;
    context_.controller.noteLaneBStalled();
    if (variant_.takesNextTaskWhenDead)
        completedQuery();
    return true;
}

void LaneBCycle::reloadAfterPause(const QString &page)
{
    reload_.start([this, page]() -> std::optional<LaneReload::Page> {
        if (!context_.controller.isRunning())
            return std::nullopt;
        return LaneReload::Page{page, QString()};
    });
}

} // namespace torvane
