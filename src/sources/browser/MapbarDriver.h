// The Mapbar source: opens the search page with the whole query in the address fragment, then
// every tick scrapes the result list and asks for the next page (lane A only).
#pragma once

#include "collection/SourceDriver.h"

#include <QObject>
#include <QString>

namespace torvane {

class DriverHost;

class MapbarDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    // The search address was opened; the page's load ends raise the step from here.
    static constexpr int kStepOpened = -1;
    // A task change blanks the lane first; its load end raises the step to -3.
    static constexpr int kStepBlank = -4;

    explicit MapbarDriver(DriverHost &host, QObject *parent = nullptr);

    void taskTaken(LaneId lane) override;
    void tickLaneA() override;

    // The search page for the task, its query in the fragment.
    QString searchAddress(const Task &task) const;

private:
    DriverHost &host_;
};

} // namespace torvane
