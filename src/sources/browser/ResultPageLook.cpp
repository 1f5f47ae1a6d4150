// The looks at a result page of the sources that turn its pages by the pager's link.
#include "sources/browser/ResultPageLook.h"

#include "collection/DriverHost.h"
#include "collection/Lane.h"

namespace torvane {

ResultPageLook::ResultPageLook(const QString &scrape, const ResultPageMarkers &markers,
                               const ResultPageSteps &steps, int lookingStep)
    : scrape_(scrape), waitOrEnd_(resultPageScript(markers, steps, false)),
      turnOrEnd_(resultPageScript(markers, steps, true)), lookingStep_(lookingStep)
{
}

void ResultPageLook::asked(const DriverHost &host, LaneId lane)
{
    listsAtRequest_ = host.listsShown(lane);
}

void ResultPageLook::turned(DriverHost &host, LaneId lane)
{
    host.requestSent(lane, lookAt_);
    asked(host, lane);
}

void ResultPageLook::look(DriverHost &host, LaneId lane)
{
    Lane &page = host.page(lane);
    page.runScript(scrape_);
    // The next page once the answer to the last request is there and the lane's turn is due.
    const bool mayTurn = host.listsShown(lane) > listsAtRequest_ && host.turnDue(lane);
    lookAt_ = host.now();
    host.setStep(lane, lookingStep_);
    page.runScript(mayTurn ? turnOrEnd_ : waitOrEnd_);
}

} // namespace torvane
