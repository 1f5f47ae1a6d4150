// The reload of a lane at a task change: the lane shows a blank page, and after a short pause
// its page is loaded afresh; its driver then waits for that page, at most kPageWaitMs, since a
// script run before the page is there reports steps for the page that went away.
#pragma once

#include "collection/Lane.h"

#include <QObject>
#include <QString>

#include <chrono>

#include <functional>
#include <optional>

namespace torvane {

class LaneReload : public QObject {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 100;
    static constexpr int kPageWaitMs = 15000;

    explicit LaneReload(Lane &lane, QObject *parent = nullptr);

    // Blanks the lane; when the pause is over (at least kPauseMs), afterPause says which page to
    // load (nothing: none, and the reload ends there). A reload still running is given up.
    void start(std::function<std::optional<LanePage>()> afterPause,
               std::chrono::milliseconds pause = std::chrono::milliseconds(kPauseMs));
    // The lane's main frame finished loading `url`. While an address is awaited, the blank
    // page's own late load end is not it.
    void loadFinished(const QString &url);
    // Ends a running reload (a stopped run); a pending pause then does nothing.
    void cancel();
    // The lane's driver waits while this is true.
    bool busy() const { return phase_ != Phase::None; }

private:
    Lane &lane_;
    enum class Phase { None, Pause, WaitingForPage };
    Phase phase_ = Phase::None;
    bool awaitsAddress_ = false;
    quint64 token_ = 0;
};

} // namespace torvane
