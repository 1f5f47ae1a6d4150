// Lane B's task cycle for the sources that search in two lanes at once (360 and Sogou): lane B
// takes its tasks from the queue lane A works on, gives up a task on which it makes no
// progress, and ends the run together with lane A.
#pragma once

#include "collection/LaneReload.h"
#include "collection/SourceDriver.h"

#include <QObject>
#include <QString>

#include <functional>

namespace torvane {

class Lane;

class LaneBCycle : public QObject {
    Q_OBJECT
public:
    // What differs between the sources that use lane B.
    struct Variant {
        // The watchdog's limit: it fires at the check after `deadLimit` unchanged ones.
        int deadLimit = 0;
        // The watchdog takes the next task itself when it fires; otherwise its caller does.
        bool takesNextTaskWhenDead = false;
        // The source's page work once lane B has taken a task.
        std::function<void()> pageWork;
    };

    LaneBCycle(const DriverContext &context, Variant variant, QObject *parent = nullptr);

    // Finishes lane B's task and takes the next one; when none is left, lane B is done, and the
    // run stops if lane A is done too.
    void completedQuery();
    // The lane B watchdog, run once per lane B tick: true when it fired.
    bool checkStall(int limit);
    int deadLimit() const { return variant_.deadLimit; }

    // Blanks lane B and loads the page after the pause a task change takes.
    void reloadAfterPause(const QString &page);
    // Lane B waits for that pause and then for its page: its ticks do nothing meanwhile, as
    // a search sent before the page is there is lost with the task.
    bool waiting() const { return reload_.busy(); }

private:
    DriverContext context_;
    Variant variant_;
    LaneReload reload_;
};

} // namespace torvane
