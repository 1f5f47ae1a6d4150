// The reload of a lane at a task change.
#include "collection/LaneReload.h"

#include "collection/Lane.h"

#include <QTimer>

#include <algorithm>

namespace torvane {

LaneReload::LaneReload(Lane &lane, QObject *parent) : QObject(parent), lane_(lane) {}

void LaneReload::start(std::function<std::optional<LanePage>()> afterPause,
                       std::chrono::milliseconds pause)
{
    lane_.loadUrl(QStringLiteral("about:blank"));
    phase_ = Phase::Pause;
    // A pending timer keeps the token it was made with; a later start() or cancel() raises token_,
    // so the old timer finds a mismatch and does nothing.
    const quint64 token = ++token_;
    pause = std::max(pause, std::chrono::milliseconds(kPauseMs));
    QTimer::singleShot(pause, this, [this, token, afterPause = std::move(afterPause)] {
        if (token != token_)
            return;
        // Cleared before the callback, so busy() is already false if it returns no page; the
        // callback may also call start() or cancel(), hence the second token check.
        phase_ = Phase::None;
        const std::optional<LanePage> page = afterPause();
        if (!page || token != token_)
            return;
        // Set before the load call, because loadFinished() ignores load ends in any other phase.
        phase_ = Phase::WaitingForPage;
        awaitsAddress_ = page->html.isEmpty() && page->url != QLatin1String("about:blank");
        if (page->html.isEmpty())
            lane_.loadUrl(page->url);
        else
            lane_.loadHtml(page->html, page->url);
        QTimer::singleShot(kPageWaitMs, this, [this, token] {
            if (token == token_)
                phase_ = Phase::None;
        });
    });
}

void LaneReload::loadFinished(const QString &url)
{
    if (phase_ != Phase::WaitingForPage)
        return;
    if (awaitsAddress_ && url == QLatin1String("about:blank"))
        return;
    cancel();
}

void LaneReload::cancel()
{
    // Also disarms the page-wait timer, which could otherwise end a later reload's wait early.
    ++token_;
    phase_ = Phase::None;
}

} // namespace torvane
