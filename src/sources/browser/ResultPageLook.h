// A lane's looks at a page of search results, for the sources that hand the list on show over
// and turn to the next page with the pager's link (360, Mapbar). Each look scrapes the page and
// posts what it found; it turns the page only once a list has come since the lane last asked the
// site and the lane's turn is due, so that a page is never turned before its answer is there.
#pragma once

#include "collection/LaneState.h"
#include "sources/browser/ScriptText.h"

#include <QString>

namespace torvane {

class DriverHost;

class ResultPageLook {
public:
    // `scrape` hands the entries of the page on show over; the lane waits at `lookingStep`
    // while a look is on its way.
    ResultPageLook(const QString &scrape, const ResultPageMarkers &markers,
                   const ResultPageSteps &steps, int lookingStep);

    // The lane asks the site now (its search, its search page): the lists its page has shown
    // so far came before the answer.
    void asked(const DriverHost &host, LaneId lane);
    // The last look turned the page: that was a request of the lane, made when the look went.
    void turned(DriverHost &host, LaneId lane);
    // Sends a look to the lane's page.
    void look(DriverHost &host, LaneId lane);
    // When the last look went to the page.
    quint32 lookAt() const { return lookAt_; }

private:
    QString scrape_;
    QString waitOrEnd_; // the look that does not turn the page
    QString turnOrEnd_; // the look that turns it when it can
    int lookingStep_;
    int listsAtRequest_ = 0; // the lists the page had shown when the lane last asked the site
    quint32 lookAt_ = 0;
};

} // namespace torvane
