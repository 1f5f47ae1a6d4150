// A lane's page as a run and its driver see it: load a page, run a script, and hear what the
// page reports. The program's lanes are browser pages (sources/browser/BrowserLane); a test
// records the calls instead. A lane knows nothing of the run: what its page reports goes out
// through the signals, and the run decides what it means.
#pragma once

#include "collection/Record.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace torvane {

// The first of the patterns the text holds, ignoring case; empty when it holds none. A page
// that asks who is there (a slider, a picture puzzle, "安全验证") is told by them.
QString verificationPatternIn(const QString &text, const QStringList &patterns);

// What a look for a page that asks who is there looks for, and what it leaves aside.
struct VerificationLook {
    QStringList patterns;
    // The run's own words (keywords, cities, districts) that hold a pattern: a result page shows
    // them in its address, its title and its list, and they ask nothing.
    QStringList runWords;
    // A CSS selector of an entry of the source's result list; empty when the source has none. A
    // page that shows one, or the site's no-result message, is a page of results.
    QString resultEntry;

    // The first pattern the text holds once the run's words are taken out; empty for none.
    QString patternIn(QString text) const;
};

// The scripts a lane runs when a frame of a source's pages finishes loading.
struct LoadEndPreparation {
    bool keepsPageDollar = false;    // keep the page's own $ in aaa ("aaa=$;")
    bool libraryInMainFrame = false; // the script library goes into the main frame
};

// A page to load into a lane: an address, or with html the page text shown under that address.
struct LanePage {
    QString url;
    QString html;
};

class Lane : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Navigates the main frame to the address.
    virtual void loadUrl(const QString &url) = 0;
    // Shows the HTML text in the main frame under the given address.
    virtual void loadHtml(const QString &html, const QString &baseUrl) = 0;
    // Runs a script in the main frame.
    virtual void runScript(const QString &script) = 0;
    // What the lane prepares when a frame of its pages finishes loading, for the source of the
    // run; nothing until a run chose a source.
    virtual void setPreparation(const std::optional<LoadEndPreparation> &) {}
    // The lane's page has loaded once since it was made (a new page's first load end is none
    // of a run's).
    virtual bool hasLoaded() const { return true; }
    // Receives the address of every resource request the lane's page makes, on a thread of
    // the browser engine; empty for none.
    virtual void setResourceRequestHook(std::function<void(const QUrl &)>) {}
    // Looks for a page that asks who is there: the address, the title and the start of the text
    // of the page on show, against the patterns (VerificationLook::patternIn), unless the page
    // shows results or the site's no-result message. A match is told by
    // verificationSuspected with the same `look` (what the caller looked for it about), at once
    // or when the page has answered. Nothing of the page leaves the lane.
    virtual void lookForVerification(const VerificationLook & /*what*/, int /*look*/) {}
    // The first of the patterns the address or the title of the page on show holds, at once;
    // empty for none.
    virtual QString verificationPatternOnShow(const VerificationLook & /*what*/) const
    {
        return QString();
    }

Q_SIGNALS:
    // The main frame finished loading the page at `url` (ok false: it failed).
    void loadFinished(bool ok, const QUrl &url);
    // A frame of the page on show finished loading and was prepared (a blank page does not
    // count): a step that waits for the page goes on.
    void frameLoaded(bool mainFrame);
    // The page's script reported a step.
    void stepPosted(int step);
    // The page reported the ids of its result list.
    void listIdsPosted();
    // The page handed over records, all that one of its scripts handed over in a row: the
    // records of one result list. Their city and keyword are not set.
    void recordsFound(const QList<torvane::Record> &records);
    // The page the lane asked for could not be opened: the site is not reachable (the reason
    // in the user's words).
    void pageUnreachable(const QString &reason);
    // The page reported the text of its pager.
    void pageEndReported(const QString &pagerText);
    // The page offered an area to search around: "city@district@area@lng@lat".
    void searchAreaOffered(const QString &area);
    // The page on show at the look holds the pattern: it looks like a page that asks who is
    // there.
    void verificationSuspected(const QString &pattern, int look);
};

// A lane for runs whose source loads no page.
class NullLane : public Lane {
    Q_OBJECT
public:
    using Lane::Lane;
    void loadUrl(const QString &) override {}
    void loadHtml(const QString &, const QString &) override {}
    void runScript(const QString &) override {}
};

} // namespace torvane
