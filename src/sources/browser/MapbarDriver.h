// The Mapbar source: opens the search page with the whole query in the address fragment, then
// every tick scrapes the result list and asks for the next page (lane A only).
#pragma once

#include "collection/SourceDriver.h"

#include <QObject>
#include <QString>

namespace torvane {

class MapbarDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kDeadLimit = 5;
    // The search address was opened; the page's load ends raise the step from here.
    static constexpr int kStepOpened = -1;
    // A task change blanks the lane first; its load end raises the step to -3.
    static constexpr int kStepBlank = -4;

    explicit MapbarDriver(const DriverContext &context, QObject *parent = nullptr);

    void laneATookTask() override;
    void tickLaneA() override;

    // The search page for the current task, its query in the fragment.
    QString searchAddress() const;

private:
    DriverContext context_;
};

} // namespace torvane
