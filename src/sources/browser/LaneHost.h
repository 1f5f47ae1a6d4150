// The two browser lanes: hidden host windows TForm1 (lane A) and TForm9 (lane B), each driving
// one page of the program's own browser profile, with the script object `app` in every frame
// of the page and the preparation that runs whenever a frame finishes loading.
#pragma once

#include "collection/Lane.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>

class QWebEngineProfile;

namespace torvane {

class RecordIntake;
struct RunState;

// Adds what the lanes need of the browser engine to QTWEBENGINE_CHROMIUM_FLAGS (keeping the flags
// already there): the timers of pages that are never shown keep their pace. Must run before
// the application object is created.
void prepareBrowserEngineFlags();

// The page of a lane. It shows no JavaScript dialog, and hands console lines that carry the
// bridge token to the lane; other console lines only go to the debug log.
class LanePage : public QWebEnginePage {
    Q_OBJECT
public:
    LanePage(QWebEngineProfile *profile, QObject *parent);

    // Receives the text after the token of every bridge line, in the order the page wrote them.
    std::function<void(const QString &)> onBridgeLine;

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
};

class LaneHost : public QWidget, public Lane {
    Q_OBJECT
public:
    enum class Kind { A, B };

    LaneHost(QWebEngineProfile *profile, const QString &name, Kind kind, QWidget *parent = nullptr);
    ~LaneHost() override;

    // The run state and the intake the bridge works on; until then messages and load ends
    // change nothing.
    void attach(RunState *state, RecordIntake *intake);
    void setLog(std::function<void(const QString &)> log) { log_ = std::move(log); }
    // The library file; by default "libs/jqlite" under the working directory at each use.
    void setLibraryFile(const QString &path) { libraryFile_ = path; }
    QString libraryFile() const;

    void loadUrl(const QString &url) override;
    void loadHtml(const QString &html, const QString &baseUrl) override;
    void runScript(const QString &script) override;

    QWebEnginePage *page() const { return page_; }
    Kind kind() const { return kind_; }
    // Load ends of the main frame so far; the first is that of the start page "about:blank".
    int mainFrameLoadEnds() const { return mainFrameLoadEnds_; }

    // The bridge token of this process: console lines without it are no bridge calls.
    static QString bridgeToken();
    // The library as the pages get it: its lines joined without line breaks. Throws
    // std::runtime_error when the file cannot be read.
    QString readLibrary() const;
    // The script every frame of the lane gets at document creation, for the current source.
    QString frameScript() const;

    // A bridge call as the page made it; handled as the lane handles messages.
    void handleMessage(const QString &name, const QStringList &args);

    static constexpr const char *kAlertScript =
        "window.alert = function(msn){};window.Alert = function(msn){}";
    static constexpr const char *kKeepDollarScript = "aaa=$;";

Q_SIGNALS:
    // The main frame finished loading the page at `url` (ok false: it failed).
    void loadFinished(bool ok, const QUrl &url);
    // A frame finished loading and its preparation ran (the main frame's too).
    void frameLoadEnded(bool mainFrame);
    // A bridge call reached the lane, after it was handled.
    void messageHandled(const QString &name, const QStringList &args);

private:
    void prepareNavigation();
    void onBridgeLine(const QString &line);
    void onMainFrameLoadEnd(bool ok, const QUrl &url);
    void onSubFrameLoadEnd();
    void raiseStepA();
    void handleLaneA(const QString &name, const QStringList &args);
    void handleLaneB(const QString &name, const QStringList &args);
    void log(const QString &line) const;

    Kind kind_;
    LanePage *page_;
    RunState *state_ = nullptr;
    RecordIntake *intake_ = nullptr;
    QString libraryFile_;
    int mainFrameLoadEnds_ = 0;
    QUrl requested_; // the address the lane was last asked to load (empty for a page text)
    std::function<void(const QString &)> log_;
};

// Lane A.
class TForm1 : public LaneHost {
    Q_OBJECT
public:
    explicit TForm1(QWebEngineProfile *profile, QWidget *parent = nullptr);
    ~TForm1() override;

    // Called with the address of every resource request of lane A's page (the hook for the
    // capture of search addresses); empty for none.
    void setResourceRequestHook(std::function<void(const QUrl &)> hook);

private:
    class Interceptor;
    Interceptor *interceptor_;
};

// Lane B.
class TForm9 : public LaneHost {
    Q_OBJECT
public:
    explicit TForm9(QWebEngineProfile *profile, QWidget *parent = nullptr)
        : LaneHost(profile, QStringLiteral("TForm9"), Kind::B, parent)
    {
    }
};

} // namespace torvane
