// The Mapbar source: opens the search page with the whole query in the address fragment, scrapes
// the result list and turns to the next page once it is shown and the lane's turn to ask the
// site is due (lane A only).
#pragma once

#include "collection/SourceDriver.h"
#include "sources/browser/ResultPageLook.h"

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
    // The look clicked the link to the next page.
    static constexpr int kStepTurned = 4;
    // A look at the page is on its way.
    static constexpr int kStepLooking = 6;
    // The site answered and the page on show was its last (or said it found nothing): the task
    // ends as finished.
    static constexpr int kStepLastPage = 9;

    explicit MapbarDriver(DriverHost &host, QObject *parent = nullptr);

    void taskTaken(LaneId lane) override;
    QString resultEntrySelector() const override;
    void tickLaneA() override;

    // The search page for the task, its query in the fragment.
    QString searchAddress(const Task &task) const;

private:
    DriverHost &host_;
    ResultPageLook look_;
};

} // namespace torvane
