// A browser lane: one page of the program's own browser profile, never shown (a view can be
// put on its page), with the script object `app` in every frame of the page and the
// preparation that runs whenever a frame finishes loading. Lane A works on the run's current
// task; lane B, for the sources that search in two lanes at once, on a task of its own.
#pragma once

#include "collection/Lane.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <optional>

class QTimer;
class QWebEngineProfile;

namespace torvane {

// Adds what the lanes need of the browser engine to QTWEBENGINE_CHROMIUM_FLAGS (keeping the flags
// already there): the timers of pages that are never shown keep their pace. Must run before
// the application object is created.
void prepareBrowserEngineFlags();

// The page of a lane. It shows no JavaScript dialog, and hands console lines that carry the
// bridge token to the lane; other console lines only go to the debug log.
class LaneWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    LaneWebPage(QWebEngineProfile *profile, QObject *parent);

    // Receives the text after the token of every bridge line, in the order the page wrote them.
    std::function<void(const QString &)> bridgeLineReceived;

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
};

class BrowserLane : public Lane {
    Q_OBJECT
public:
    enum class Role { A, B };

    BrowserLane(QWebEngineProfile *profile, Role role, QObject *parent = nullptr);
    ~BrowserLane() override;

    void setLog(std::function<void(const QString &)> log) { log_ = std::move(log); }
    // The library file; by default "libs/jqlite" under the working directory at each use.
    void setLibraryFile(const QString &path) { libraryFile_ = path; }
    QString libraryFile() const;

    void loadUrl(const QString &url) override;
    void loadHtml(const QString &html, const QString &baseUrl) override;
    void runScript(const QString &script) override;
    void setPreparation(const std::optional<LoadEndPreparation> &preparation) override
    {
        preparation_ = preparation;
    }
    void setResourceRequestHook(std::function<void(const QUrl &)> hook) override;
    void lookForVerification(const VerificationLook &what, int look) override;
    QString verificationPatternOnShow(const VerificationLook &what) const override;

    QWebEnginePage *page() const { return page_; }
    Role role() const { return role_; }
    // Load ends of the main frame so far; the first is that of the start page "about:blank".
    int mainFrameLoadEnds() const { return mainFrameLoadEnds_; }
    bool hasLoaded() const override { return mainFrameLoadEnds_ > 0; }

    // The bridge token of this process: console lines without it are no bridge calls.
    static QString bridgeToken();
    // The library as the pages get it: its lines joined without line breaks. Throws
    // FileError when the file cannot be read.
    QString readLibrary() const;
    // The script every frame of the lane gets at document creation, for the current source.
    QString frameScript() const;

    // A bridge call as the page made it; handled as the lane handles the calls of its page.
    void handleMessage(const QString &name, const QStringList &args);

    static constexpr const char *kAlertScript =
        "window.alert = function(msn){};window.Alert = function(msn){}";
    static constexpr const char *kKeepDollarScript = "aaa=$;";
    // The most of a page's text lookForVerification reads.
    static constexpr int kVerificationTextChars = 4000;
    // The most readings of a page's text on their way at once.
    static constexpr int kMaxPageTextReadings = 2;
    // How long after its document's load event the engine's end of a page is waited for, and
    // how long a reported end waits for the load event (a document that runs no script).
    static constexpr int kLoadEndAfterLoadEventMs = 1000;
    static constexpr int kLoadEventAfterLoadEndMs = 10000;
    // How long a page text whose load has not started when the page before it ended is waited
    // for before it is asked for again.
    static constexpr int kPageTextStartWaitMs = 500;

Q_SIGNALS:
    // A frame finished loading and its preparation ran (the main frame's too, a blank one's as
    // well).
    void frameLoadEnded(bool mainFrame);
    // A bridge call reached the lane, after it was handled.
    void messageHandled(const QString &name, const QStringList &args);

private:
    class Interceptor;

    LoadEndPreparation preparation() const { return preparation_.value_or(LoadEndPreparation{}); }
    void prepareNavigation();
    void onBridgeLine(const QString &line);
    void onMainFrameLoadStart(const QUrl &url);
    // How the engine says a load of the main frame ended.
    enum class LoadEnd { Succeeded, Stopped, Failed };
    void onMainFrameLoadEnd(LoadEnd end, const QUrl &url);
    // The main frame's document of the navigation `navigation` fired its load event.
    void onDocumentLoaded(quint64 navigation);
    // The lane's page has loaded: the load end goes out and the page is prepared.
    void finishLoad(bool ok, QUrl url);
    void onSubFrameLoadEnd();
    // One call of the page; the records it hands over wait for the end of the list.
    void handleCall(const QString &name, const QStringList &args);
    // Hands over the records the page handed over in a row, as one list.
    void handOverRecords();
    void handleOnLaneA(const QString &name, const QStringList &args);
    void handleOnLaneB(const QString &name, const QStringList &args);
    void log(const QString &line) const;

    Role role_;
    LaneWebPage *page_;
    Interceptor *interceptor_;
    std::optional<LoadEndPreparation> preparation_;
    QList<Record> records_; // handed over by the page's current calls, not yet passed on
    QString libraryFile_;
    int mainFrameLoadEnds_ = 0;
    // The engine's load ends cannot be trusted while loads overlap: a load asked for while the
    // page before still loads may be reported ended before its document is there, or not at
    // all. Each load the lane asks for is a navigation with a number of its own, which the
    // frame script of its documents reports with their load event; a page counts as loaded
    // once a document of the lane's last navigation has fired it.
    quint64 navigation_ = 0;
    bool awaitingLoad_ = false;   // the page on its way has not been reported loaded yet
    bool documentLoaded_ = false; // its document fired its load event
    struct HeldEnd {
        QUrl url;
        bool ok;
    };
    std::optional<HeldEnd> heldEnd_; // the engine reported its end before that
    // For an end that does not come after the load event, or a load event after the end.
    QTimer *loadEndTimer_;
    QTimer *pageTextWait_; // for the start of a page text's load after the page before ended
    QUrl requested_;       // the address the lane was last asked to load (empty for a page text)
    bool showsPageText_ = false; // the lane was last asked to show a page given as text
    QString pageText_;           // that page, and its base address
    QUrl pageTextBase_;
    bool pageTextStarted_ = false;    // its load has started
    bool pageTextAskedAgain_ = false; // it was asked for again after an end of an earlier page
    int pageTextReadings_ = 0; // lookForVerification's readings of the page's text on their way
    std::function<void(const QString &)> log_;
};

} // namespace torvane
