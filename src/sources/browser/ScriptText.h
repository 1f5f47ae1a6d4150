// Values put into the scripts that the lanes run in map pages, and the script library.
#pragma once

#include <QString>

namespace torvane {

// The text as a double-quoted JavaScript string literal: quotes, backslashes, line breaks,
// control characters, U+2028/U+2029 and "</" escaped, so any text stays one string value.
QString jsString(const QString &text);

// The text itself when it is a plain decimal number ("116.47", "-3", "1e5"), else "NaN": a
// coordinate is written into a script as a number and never as code.
QString jsNumber(const QString &text);

// For the pages that take the script library as $j: takes it, and gives the page back its own $
// (kept in aaa at load end); a page that has not got the library is left as it is.
extern const QString kTakeLibraryScript;
// The script, run only once the page has $j (without the library it would only fail there);
// without the library it asks for it (step 20).
QString withLibraryOrAsk(const QString &script);

// What a map site shows when a search found nothing ("没有找到相关结果", "未找到相关地点", ...),
// as a JavaScript regular expression literal.
extern const QString kNoResultMessage;

// What a result page of a site is made of.
struct ResultPageMarkers {
    QString entry;     // CSS selector of an entry of the result list
    QString pagerLink; // CSS selector of the pager's links
    QString nextText;  // the text of the pager's link to the next page
    QString more{};    // CSS selector of a control that shows more of the same page, if any
};
// What a look at a result page found, as the step it posts.
struct ResultPageSteps {
    int waiting;       // no answer yet (no entries), or the next page is not due yet
    int expanding = 0; // it clicked the control that shows more of the page
    int turned;        // it clicked the link to the next page
    int last;          // the page on show is the search's last, or says it found nothing
};
// A look at the page on show that posts exactly one of the steps: `last` once the site has
// answered and the page is its last (the site's no-result message; or entries and no link to
// a further page, nor a control that shows more of this one); `expanding` after clicking that
// control; `turned` after clicking the link to the next page, which it does only when
// `mayTurn`; `waiting` otherwise. Before the answer, an empty list is `waiting`.
QString resultPageScript(const ResultPageMarkers &markers, const ResultPageSteps &steps,
                         bool mayTurn);

// The script library the map pages get (a copy of jQuery): its lines joined without line
// breaks. Throws FileError when the file cannot be read.
QString readScriptLibrary(const QString &path);

} // namespace torvane
