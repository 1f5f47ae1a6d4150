// The Mapbar source.
#include "sources/browser/MapbarSource.h"

#include "collection/Lane.h"
#include "collection/RunController.h"
#include "collection/RunState.h"
#include "common/AppSettings.h"
#include "common/UrlEncoding.h"

namespace torvane {

namespace {

// Hands over every entry of the result list, with the address of its own page.
const QString kScrapeScript = QStringLiteral(
    "$(\"#olResult li\").each( function(){ var t=$(this).find(\"h2 a\")[0];var "
    "a=$(this).find(\"p\").last().prev().prev();var p=$(this).find(\"p\").last().prev(); var "
    "s=$(this).find(\"h2 a\")[1];var title=\"\";var addr=\"\";var phone=\"\";var "
    "src=\"\";if(t){title=t.innerText;};  if(p){phone=p.text()};  if(a){addr=a.text()}; "
    "if(s){src=s.href};app.setDataRow(title,phone,addr,src,\"\",\"\");}); ");

// Clicks the pager's link ">" and reports step 1.
const QString kPageTurnScript =
    QStringLiteral(" $(\"div#pnBar a\").each(function(){if(this.innerText==\">\"){ this.click(); "
                   "app.updateStep(\"1\"); return false;}}); ");

} // namespace

TOBJTuba::TOBJTuba(SourceContext context, Lane &laneA, QObject *parent)
    : QObject(parent), context_(std::move(context)), laneA_(laneA)
{
}

QString TOBJTuba::searchAddress() const
{
    const RunState &s = *context_.state;
    // District and keyword are one query, without a blank between them (the keyword alone for
    // a whole city). The values are encoded so that none of them can add or split a pair.
    const QString query = s.currentArea + s.currentKeyword;
    return context_.settings->host(Service::Mapbar) + QStringLiteral("/search/#c=") +
           encodeFragmentValue(s.currentCity) + QStringLiteral("&k=") + encodeFragmentValue(query) +
           QStringLiteral("&pn=1&rn=10&wf=ls");
}

void TOBJTuba::processDitu()
{
    RunState &s = *context_.state;
    // At the start of a run (-2) and after a task change (-4, or -3 once the blank page has
    // loaded): open the search and do nothing else this tick.
    if (s.stepA <= kStepLoading) {
        laneA_.loadUrl(searchAddress());
        s.stepA = kStepOpened;
        return;
    }
    // A task given up here is followed by the blank page: nothing more this tick.
    if (context_.controller->commonDetectDead(kDeadLimit))
        return;
    if (s.stepA >= kStepOpened && s.stepA <= kStepNewTask) {
        laneA_.runScript(kScrapeScript);
        laneA_.runScript(kPageTurnScript);
    }
}

} // namespace torvane
