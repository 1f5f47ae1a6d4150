// What a driver and the controller need of a browser lane: load a page, run a script, hear of
// load ends. The program's lanes are browser pages; a test records the calls instead.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace torvane {

// The first of the patterns the text holds, ignoring case; empty when it holds none. A page
// that asks who is there (a slider, a picture puzzle, "安全验证") is told by them.
QString verificationPatternIn(const QString &text, const QStringList &patterns);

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
    // Receives the address of every resource request the lane's page makes, on a thread of
    // the browser engine; empty for none.
    virtual void setResourceRequestHook(std::function<void(const QUrl &)>) {}
    // Looks for a page that asks who is there: the address, the title and the start of the text
    // of the page on show, against the patterns (verificationPatternIn). A match is told by
    // verificationSuspected with the same `look` (what the caller looked for it about), at once
    // or when the page has answered. Nothing of the page leaves the lane.
    virtual void lookForVerification(const QStringList & /*patterns*/, int /*look*/) {}
    // The first of the patterns the address or the title of the page on show holds, at once;
    // empty for none.
    virtual QString verificationPatternOnShow(const QStringList & /*patterns*/) const
    {
        return QString();
    }

Q_SIGNALS:
    // The main frame finished loading the page at `url` (ok false: it failed).
    void loadFinished(bool ok, const QUrl &url);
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
