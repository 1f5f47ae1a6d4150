// The Mapbar source: opens the search page with the whole query in the address fragment, then
// every tick scrapes the result list and asks for the next page (lane A only).
#pragma once

#include "collection/SourceDriver.h"

#include <QObject>
#include <QString>

namespace torvane {

class Lane;

class TOBJTuba : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kDeadLimit = 5;
    // The search address was opened; the page's load ends raise the step from here.
    static constexpr int kStepOpened = -1;

    TOBJTuba(SourceContext context, Lane &laneA, QObject *parent = nullptr);

    void tickLaneA() override { processDitu(); }
    void processDitu();

    // The search page for the current task, its query in the fragment.
    QString searchAddress() const;

private:
    SourceContext context_;
    Lane &laneA_;
};

} // namespace torvane
