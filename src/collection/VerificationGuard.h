// The guard against pages that ask who is there. A map site that suspects an automated search
// answers with a verification page (a slider, a picture puzzle, "安全验证") instead of results.
// The guard has the lanes' pages looked at (at every load end, every few ticks and as a lane
// leaves its task) against the patterns of the settings, and counts the tasks that end by the
// watchdog without a record: a page that matches, or enough such tasks in a row, pause the run
// until the user has answered the page. The tasks that met the page go back to the queue first.
#pragma once

#include "collection/Lane.h"
#include "collection/LaneState.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace torvane {

class RunReport;
struct SourceProfile;

// A page that asks who is there, as the paused run reports it.
struct VerificationRequest {
    LaneId lane = LaneId::A; // the lane whose page asked
    QString sourceLabel;
    Task task;          // that lane's task, done again from its start when the run goes on
    QString pattern;    // the pattern the page matched; empty when tasks in a row found nothing
    int emptyTasks = 0; // the tasks in a row that ended by the watchdog with no record
};

class VerificationGuard : public QObject {
    Q_OBJECT
public:
    // What the guard needs of the run it watches.
    struct Run {
        // The run goes on (it is running and not paused).
        std::function<bool()> goesOn;
        // The task each lane holds (an empty one for none).
        std::function<const Task &(LaneId)> laneTask;
        // Puts these tasks back at the head of the queue, to be done again first.
        std::function<void(const QList<TaskId> &)> putBackFirst;
        // Pauses the run until the user has answered the page.
        std::function<void(const VerificationRequest &)> pause;
    };

    static constexpr int kTicksBetweenLooks = 3;

    VerificationGuard(Lane &laneA, Lane &laneB, const RunReport &report, Run run,
                      QObject *parent = nullptr);

    // A run starts (or is continued): the source, its label, what a look looks for (the
    // patterns of the settings, the source's result entries; the run's own words are found
    // here) and the length of the row of empty tasks that counts as a verification (from the
    // settings; 0: none does).
    void begin(const SourceProfile &source, const QString &sourceLabel, VerificationLook look,
               int emptyTasksInARow);
    // One tick of the run: every few ticks the lanes' pages are looked at.
    void tick();
    // The lane leaves its task. True when its page on show asks who is there: the lane keeps
    // the task and the run has paused. Otherwise the text of its page is looked at, and a
    // finding comes later.
    [[nodiscard]] bool pausesOnLeaving(LaneId lane);
    // A lane's task ended; true when it completes the row of empty tasks that counts as a
    // verification page (pauseForEmptyRow() then pauses the run).
    bool taskEnded(TaskId task);
    // Pauses the run for the row of empty tasks that `lastTask` completed on that lane.
    void pauseForEmptyRow(LaneId lane, const Task &lastTask);
    // The task is done again from its start (put back, or left in progress by an
    // interruption): finding nothing again, it ends the row.
    void doneAgain(TaskId task) { doneAgain_.insert(task); }
    // After a continue: until the lane's page has loaded afresh, what it shows is the page just
    // answered, which asks nothing of the run any more.
    void awaitFreshPage(LaneId lane) { awaitsFreshPage_[index(lane)] = true; }
    void continued() { ticksSinceLook_ = 0; }

private:
    static int index(LaneId lane) { return lane == LaneId::B ? 1 : 0; }
    Lane &page(LaneId lane) { return lane == LaneId::B ? laneB_ : laneA_; }
    // Whether the lane's page can ask anything of the run now.
    bool watches(LaneId lane) const;
    void look(LaneId lane);
    // A lane's page looked like one that asks who is there at the look about the task `look`.
    void suspected(LaneId lane, const QString &pattern, TaskId look);
    // Puts the row back first and pauses the run, naming `task` of the lane.
    void pauseFor(LaneId lane, const QString &pattern, const Task &task, int emptyTasks);

    Lane &laneA_;
    Lane &laneB_;
    const RunReport &report_;
    Run run_;
    bool showsPages_ = false;
    bool twoLanes_ = false;
    QString sourceLabel_;
    VerificationLook look_;
    int emptyTasksLimit_ = 0;
    QList<TaskId> emptyRow_; // the tasks that ended empty in a row, in order
    QSet<TaskId> doneAgain_;
    int ticksSinceLook_ = 0;
    bool awaitsFreshPage_[2] = {false, false};
};

} // namespace torvane
