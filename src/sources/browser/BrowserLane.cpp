// The browser lanes and their script bridge.
//
// Calls of `app` travel as console lines: the frame script gives every frame a global `app`
// whose methods queue the call (its name and its arguments as strings) and return "success" at
// once; when the script that made the calls has run, one line carries them all, the process's
// bridge token followed by a JSON array of the calls in order. Console lines of a page reach the
// page object in the order the page wrote them, from every frame, and need no set-up in the
// page, so no call is lost while a page or a frame is still starting. A console line costs the
// page several milliseconds, so a page's calls share one.
//
// Load ends: the page object reports only main-frame loads, and scripts can be run only in
// the main frame. The main frame's load end is therefore taken from the page's loading changes
// (a failed load counts too) and prepared from here; every other frame waits for its own load
// event, prepares itself with the same steps and then reports its load end through the bridge.
// While loads overlap the engine's ends say little (an end of the page before may come under
// the next one's address, or the next one's end not at all), so the main frame's document
// reports its load event through the bridge too, with the number of the lane's navigation it
// belongs to: a page has loaded once a document of the lane's last navigation says so.
#include "sources/browser/BrowserLane.h"

#include "common/Files.h"
#include "common/Text.h"
#include "sources/browser/ScriptText.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>

#include <mutex>

namespace torvane {

namespace {

Q_LOGGING_CATEGORY(lanePages, "torvane.lane")

const QString kFrameScriptName = QStringLiteral("torvane-frame");
// The call the frame script makes when the main frame's document has loaded; no method of the
// page object has this name.
const QString kDocumentLoadedCall = QStringLiteral(":load");

// An integer as the whole text gives it: an optional sign and decimal digits, nothing else.
bool parseStep(const QString &text, int *value)
{
    if (text.isEmpty())
        return false;
    qsizetype i = (text.at(0) == u'+' || text.at(0) == u'-') ? 1 : 0;
    if (i == text.size())
        return false;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j) < u'0' || text.at(j) > u'9')
            return false;
    }
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok)
        return false;
    *value = v;
    return true;
}

} // namespace

void prepareBrowserEngineFlags()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char *flag :
         {"--disable-background-timer-throttling", "--disable-renderer-backgrounding"}) {
        if (flags.contains(flag))
            continue;
        if (!flags.isEmpty())
            flags += ' ';
        flags += flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// ---- the page ----

LaneWebPage::LaneWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
}

void LaneWebPage::javaScriptAlert(const QUrl &, const QString &) {}

bool LaneWebPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool LaneWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

void LaneWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message,
                                           int lineNumber, const QString &sourceID)
{
    const QString &token = BrowserLane::bridgeToken();
    if (message.startsWith(token)) {
        if (bridgeLineReceived)
            bridgeLineReceived(message.mid(token.size()));
        return;
    }
    // The pages' own lines and errors concern nobody but a developer looking at a page.
    qCDebug(lanePages).noquote() << sourceID << lineNumber << message;
}

// ---- the lane ----

class BrowserLane::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        std::function<void(const QUrl &)> current;
        {
            std::lock_guard lock(mutex);
            current = hook;
        }
        if (current)
            current(info.requestUrl());
    }
    std::mutex mutex; // the engine calls from its IO thread
    std::function<void(const QUrl &)> hook;
};

namespace {

// Why the page the lane asked for could not be opened, in the user's words; empty when it was,
// or when its load only gave way to another one.
QString unreachableReason(const QWebEngineLoadingInfo &info)
{
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
        info.url().scheme() == QLatin1String("about") ||
        info.url().scheme() == QLatin1String("data"))
        return QString();
    // The engine's network error numbers.
    switch (info.errorCode()) {
    case -102: // connection refused
        return QCoreApplication::translate("torvane::BrowserLane", "连接被拒绝");
    case -105: // name not resolved
    case -137: // name resolution failed
        return QCoreApplication::translate("torvane::BrowserLane", "找不到服务器");
    case -7:   // timed out
    case -118: // connection timed out
        return QCoreApplication::translate("torvane::BrowserLane", "连接超时");
    case -106: // internet disconnected
        return QCoreApplication::translate("torvane::BrowserLane", "没有网络连接");
    case -312: // a port the engine refuses to ask
        return QCoreApplication::translate("torvane::BrowserLane", "端口不允许访问");
    default: break;
    }
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
    case QWebEngineLoadingInfo::HttpErrorDomain:
        return QCoreApplication::translate("torvane::BrowserLane", "网络错误 %1")
            .arg(info.errorCode());
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return QCoreApplication::translate("torvane::BrowserLane", "证书无效");
    default: return QString(); // an internal end, such as a load that another one replaced
    }
}

} // namespace

BrowserLane::BrowserLane(QWebEngineProfile *profile, Role role, QObject *parent)
    : Lane(parent), role_(role), page_(new LaneWebPage(profile, this)),
      interceptor_(new Interceptor(this)), loadEndTimer_(new QTimer(this)),
      pageTextWait_(new QTimer(this))
{
    pageTextWait_->setSingleShot(true);
    pageTextWait_->setInterval(kPageTextStartWaitMs);
    connect(pageTextWait_, &QTimer::timeout, this, [this] {
        if (!awaitingLoad_ || !showsPageText_ || pageTextStarted_)
            return;
        log(QStringLiteral("the page text did not start: asked for again"));
        prepareNavigation();
        page_->setHtml(pageText_, pageTextBase_);
    });
    loadEndTimer_->setSingleShot(true);
    connect(loadEndTimer_, &QTimer::timeout, this, [this] {
        if (!awaitingLoad_)
            return;
        // The engine said nothing of a document that has loaded, or reported an end long
        // ago whose document never said so (a page that runs no script): it is the page.
        const HeldEnd end = heldEnd_.value_or(HeldEnd{page_->url(), true});
        log(QStringLiteral("load of %1 taken as ended: %2")
                .arg(end.url.toString(), documentLoaded_
                                             ? QStringLiteral("no end came after its load event")
                                             : QStringLiteral("no load event came after its end")));
        finishLoad(end.ok, end.url);
    });
    setObjectName(role == Role::A ? QStringLiteral("laneA") : QStringLiteral("laneB"));
    page_->setUrlRequestInterceptor(interceptor_);
    page_->bridgeLineReceived = [this](const QString &line) { onBridgeLine(line); };
    // Each navigation's end comes with its own address, so a late end of a superseded one can
    // be told apart.
    connect(page_, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                    onMainFrameLoadStart(info.url());
                    return;
                }
                LoadEnd end = LoadEnd::Failed;
                if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                    end = LoadEnd::Succeeded;
                else if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
                    end = LoadEnd::Stopped;
                onMainFrameLoadEnd(end, info.url());
                if (const QString reason = unreachableReason(info); !reason.isEmpty()) {
                    log(QStringLiteral("cannot open ") + info.url().toString() +
                        QStringLiteral(": ") + info.errorString());
                    Q_EMIT pageUnreachable(reason);
                }
            });
    // An invalid certificate fails the page like any failed load.
    connect(page_, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError &error) {
                QWebEngineCertificateError refused = error;
                refused.rejectCertificate();
            });
    prepareNavigation();
    page_->setUrl(QUrl(QStringLiteral("about:blank")));
    // The page is never shown: it counts as visible so that its timers keep their pace. (The
    // page takes this only once it has started its first load.)
    page_->setVisible(true);
}

BrowserLane::~BrowserLane()
{
    page_->setUrlRequestInterceptor(nullptr);
}

void BrowserLane::setResourceRequestHook(std::function<void(const QUrl &)> hook)
{
    std::lock_guard lock(interceptor_->mutex);
    interceptor_->hook = std::move(hook);
}

QString BrowserLane::bridgeToken()
{
    static const QString token = [] {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        const QByteArray hex =
            QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
        return QString::fromLatin1("\x01tv" + hex + ':');
    }();
    return token;
}

QString BrowserLane::libraryFile() const
{
    return libraryFile_.isEmpty() ? QDir::current().filePath(QStringLiteral("libs/jqlite"))
                                  : libraryFile_;
}

QString BrowserLane::readLibrary() const
{
    return readScriptLibrary(libraryFile());
}

QString BrowserLane::frameScript() const
{
    const LoadEndPreparation preparing = preparation();
    QString prepare;
    if (preparing.keepsPageDollar)
        prepare += QStringLiteral("try { aaa=$; } catch (e) {}\n");
    // A lane without a source prepares nothing, and so reads no library.
    if (role_ == Role::B && preparation_) {
        // The library is read now, before the navigation: afresh for every page. Without it the
        // rest of a frame's preparation is skipped, as it is for the main frame.
        try {
            prepare += QStringLiteral("try { (0, eval)(") + jsString(readLibrary()) +
                       QStringLiteral("); } catch (e) {}\n");
            prepare += QStringLiteral("try { ") + QLatin1String(kAlertScript) +
                       QStringLiteral("; } catch (e) {}\n");
        } catch (const std::exception &e) {
            log(QStringLiteral("library: ") + QString::fromStdString(e.what()));
        }
    }
    return QStringLiteral("(function () {\n"
                          "var token = ") +
           jsString(bridgeToken()) + QStringLiteral(", navigation = ") +
           jsString(QString::number(navigation_)) +
           QStringLiteral(";\n"
                          "var write = console.log.bind(console), stringify = JSON.stringify;\n"
                          "var later = window.queueMicrotask.bind(window), pending = [];\n"
                          "function text(v) {\n"
                          "  return typeof v === 'string' ? v : (v === undefined || v === null ? "
                          "'' : String(v));\n"
                          "}\n"
                          "function flush() {\n"
                          "  var calls = pending;\n"
                          "  pending = [];\n"
                          "  write(token + stringify(calls));\n"
                          "}\n"
                          "function post(name, args, count) {\n"
                          "  var call = [name];\n"
                          "  for (var i = 0; i < count; ++i) call.push(text(args[i]));\n"
                          "  if (pending.length === 0) later(flush);\n"
                          "  pending.push(call);\n"
                          "}\n"
                          "window.app = {\n"
                          "  updateStep: function (p_step) { post('updateStep', arguments, 1); "
                          "return 'success'; },\n"
                          "  setListId: function (ids) { post('setListId', arguments, 1); return "
                          "'success'; },\n"
                          "  setDataRow: function (title, phone, addr, src, x, y) { "
                          "post('setDataRow', arguments, 6); return 'success'; },\n"
                          "  checkPageEnd: function (str) { post('checkPageEnd', arguments, 1); "
                          "return 'success'; },\n"
                          "  setSearchArea: function (city, area, name, lng, lat) { "
                          "post('setSearchArea', arguments, 5); return 'success'; }\n"
                          "};\n"
                          "if (window === window.top) {\n"
                          "  window.addEventListener('load', function () { post(") +
           jsString(kDocumentLoadedCall) +
           QStringLiteral(", [navigation], 1); });\n"
                          "  return;\n"
                          "}\n"
                          "window.addEventListener('load', function () {\n") +
           prepare +
           QStringLiteral("post('', [], 0);\n"
                          "});\n"
                          "})();\n");
}

void BrowserLane::prepareNavigation()
{
    ++navigation_;
    awaitingLoad_ = true;
    documentLoaded_ = false;
    heldEnd_.reset();
    loadEndTimer_->stop();
    pageTextWait_->stop();
    QWebEngineScriptCollection &scripts = page_->scripts();
    for (const QWebEngineScript &old : scripts.find(kFrameScriptName))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(kFrameScriptName);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(frameScript());
    scripts.insert(script);
}

void BrowserLane::loadUrl(const QString &url)
{
    prepareNavigation();
    requested_ = QUrl(url);
    showsPageText_ = false;
    page_->load(requested_);
}

void BrowserLane::loadHtml(const QString &html, const QString &baseUrl)
{
    prepareNavigation();
    requested_.clear(); // a page given as text has no address of its own to compare
    showsPageText_ = true;
    pageText_ = html;
    pageTextBase_ = QUrl(baseUrl);
    pageTextStarted_ = false;
    pageTextAskedAgain_ = false;
    page_->setHtml(pageText_, pageTextBase_);
}

void BrowserLane::runScript(const QString &script)
{
    page_->runJavaScript(script);
}

QString BrowserLane::verificationPatternOnShow(const VerificationLook &what) const
{
    // The address as the user reads it: a keyword in it is the run's, not the site's.
    const QUrl url = page_->url();
    return what.patternIn(QUrl::fromPercentEncoding(url.toEncoded()) + u'\n' + page_->title());
}

void BrowserLane::lookForVerification(const VerificationLook &what, int look)
{
    if (what.patterns.isEmpty())
        return;
    const QString found = verificationPatternOnShow(what);
    if (!found.isEmpty()) {
        Q_EMIT verificationSuspected(found, look);
        return;
    }
    // A page that does not answer is not asked again and again.
    if (pageTextReadings_ >= kMaxPageTextReadings)
        return;
    ++pageTextReadings_;
    // Read in a world of its own, so that nothing the page defined changes what is read. A page
    // that shows results, or the site's message that there are none, asks nothing: its text is
    // not read.
    const QString script =
        QStringLiteral("(function () { var b = document.body; "
                       "var text = b ? String(b.innerText || '') : ''; "
                       "var entry = %1; "
                       "if ((entry && document.querySelector(entry)) || %2.test(text)) return ''; "
                       "return String(document.title || '') + '\\n' + text.slice(0, %3); })()")
            .arg(jsString(what.resultEntry), kNoResultMessage)
            .arg(kVerificationTextChars);
    const QPointer<BrowserLane> self(this);
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                         [self, what, look](const QVariant &text) {
                             if (!self)
                                 return;
                             self->pageTextReadings_ = std::max(0, self->pageTextReadings_ - 1);
                             const QString pattern = what.patternIn(text.toString());
                             if (!pattern.isEmpty())
                                 Q_EMIT self->verificationSuspected(pattern, look);
                         });
}

void BrowserLane::log(const QString &line) const
{
    if (log_)
        log_(line);
    else
        qCDebug(lanePages).noquote() << objectName() << line;
}

void BrowserLane::onBridgeLine(const QString &line)
{
    const QJsonArray calls = QJsonDocument::fromJson(line.toUtf8()).array();
    for (const QJsonValue &value : calls) {
        const QJsonArray call = value.toArray();
        if (call.isEmpty())
            continue;
        const QString name = call.at(0).toString();
        if (name.isEmpty()) {
            handOverRecords();
            onSubFrameLoadEnd();
            continue;
        }
        if (name == kDocumentLoadedCall) {
            handOverRecords();
            onDocumentLoaded(call.at(1).toString().toULongLong());
            continue;
        }
        QStringList args;
        for (qsizetype i = 1; i < call.size(); ++i)
            args.append(call.at(i).toString());
        handleCall(name, args);
    }
    handOverRecords();
}

void BrowserLane::handOverRecords()
{
    if (!records_.isEmpty())
        Q_EMIT recordsFound(std::exchange(records_, {}));
}

void BrowserLane::onMainFrameLoadStart(const QUrl &url)
{
    // The engine starts a page given as text under a data address of its own.
    if (showsPageText_ && url.scheme() == QLatin1String("data")) {
        pageTextStarted_ = true;
        pageTextWait_->stop();
    }
    // The page went on to another document of its own (a link, a form): its load is awaited
    // like one the lane asked for.
    if (!awaitingLoad_ && url.scheme() != QLatin1String("about")) {
        awaitingLoad_ = true;
        documentLoaded_ = false;
        heldEnd_.reset();
    }
}

void BrowserLane::onDocumentLoaded(quint64 navigation)
{
    // A document of a navigation the lane has left since says nothing of the page on its way.
    if (navigation != navigation_ || !awaitingLoad_)
        return;
    // The page before a page text (the blank page of a task change, still loading when the
    // text was asked for) takes the text's preparation when its document is made after the
    // text was asked for: its load says nothing of the text, whose own load has not started.
    if (showsPageText_ && !pageTextStarted_)
        return;
    documentLoaded_ = true;
    // The end held was that of the page before, or reported under the address of this one
    // too early: this one has ended now, under its own address.
    if (heldEnd_) {
        finishLoad(true, page_->url());
        return;
    }
    // The engine's end normally follows at once.
    loadEndTimer_->start(kLoadEndAfterLoadEventMs);
}

void BrowserLane::onMainFrameLoadEnd(LoadEnd end, const QUrl &url)
{
    // A page given as text ends under its base address, which may be "about:blank" like the
    // page before it: only an end after the text's own start, or after its document loaded, is
    // its end. When the page before it was still loading, the engine reports that page's end,
    // and the text's load may start only after it; or it reports one end for both, which may
    // come before the text is there, and none of the text's own. So the text's start is waited
    // for a moment, and the text is asked for once more (once) when none comes, as a navigation
    // of its own: only its document counts then. (Asked for again at once, a text whose load
    // was only late would load twice, and its first document count for the second.)
    if (showsPageText_ && !pageTextStarted_ && !pageTextAskedAgain_ && !documentLoaded_) {
        log(QStringLiteral("load end of ") + url.toString() +
            QStringLiteral(" before the page text started"));
        pageTextAskedAgain_ = true;
        pageTextWait_->start();
        return;
    }
    // The blank page of a task change may end loading only after the next page was asked for;
    // that is no load end of the lane's page.
    const QUrl blank(QStringLiteral("about:blank"));
    if (!requested_.isEmpty() && requested_ != blank && url == blank) {
        log(QStringLiteral("load end of the blank page before ") + requested_.toString());
        return;
    }
    // A blank page runs no script, and a failed load has nothing more to wait for. Any other
    // end counts once the page's own document has loaded: one that comes before (a load the
    // next one stopped, or one the engine reports too early) is held until then.
    const bool ok = end == LoadEnd::Succeeded;
    if ((!showsPageText_ && url == blank) || end == LoadEnd::Failed || documentLoaded_) {
        finishLoad(ok, url);
        return;
    }
    if (!awaitingLoad_) {
        log(QStringLiteral("another load end of ") + url.toString());
        return;
    }
    log(QStringLiteral("load end of ") + url.toString() +
        (ok ? QStringLiteral(" before its document loaded")
            : QStringLiteral(" (stopped) before a document of the lane's last load loaded")));
    heldEnd_ = HeldEnd{url, ok};
    loadEndTimer_->start(kLoadEventAfterLoadEndMs);
}

void BrowserLane::finishLoad(bool ok, QUrl url) // a copy: it may be the held end
{
    const QUrl blank(QStringLiteral("about:blank"));
    awaitingLoad_ = false;
    documentLoaded_ = false;
    heldEnd_.reset();
    loadEndTimer_->stop();
    ++mainFrameLoadEnds_;
    pageTextReadings_ = 0; // the readings of the page before are answered or lost with it
    Q_EMIT loadFinished(ok, url);
    // A blank page (the lanes' first page, a task change's pause, a stopped run) is no page a
    // step waits for: its end, which may come after the next run started, raises no step. It
    // has nothing to prepare either: its scripts would only fail there, the page's $ above all.
    // A page given as text is prepared whatever its address.
    if (!showsPageText_ && url == blank) {
        Q_EMIT frameLoadEnded(true);
        return;
    }
    Q_EMIT frameLoaded(true);
    // Without a source there is nothing to prepare.
    if (!preparation_) {
        Q_EMIT frameLoadEnded(true);
        return;
    }
    const LoadEndPreparation preparing = preparation();
    try {
        if (role_ == Role::A) {
            if (preparing.libraryInMainFrame)
                runScript(readLibrary());
            if (preparing.keepsPageDollar)
                runScript(QLatin1String(kKeepDollarScript));
        } else {
            if (preparing.keepsPageDollar)
                runScript(QLatin1String(kKeepDollarScript));
            if (preparing.libraryInMainFrame)
                runScript(readLibrary());
            runScript(readLibrary());
            runScript(QLatin1String(kAlertScript));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("load end: ") + QString::fromStdString(e.what()));
    }
    Q_EMIT frameLoadEnded(true);
}

void BrowserLane::onSubFrameLoadEnd()
{
    // The frame has prepared itself; what belongs to the main frame is done here.
    Q_EMIT frameLoaded(false);
    try {
        if (preparation_ && preparation_->libraryInMainFrame)
            runScript(readLibrary());
    } catch (const std::exception &e) {
        log(QStringLiteral("load end: ") + QString::fromStdString(e.what()));
    }
    Q_EMIT frameLoadEnded(false);
}

void BrowserLane::handleMessage(const QString &name, const QStringList &args)
{
    handleCall(name, args);
    handOverRecords();
}

void BrowserLane::handleCall(const QString &name, const QStringList &args)
{
    // The records a page hands over in a row go out as one list; any other call ends the list.
    if (name != QLatin1String("setDataRow"))
        handOverRecords();
    try {
        if (role_ == Role::A)
            handleOnLaneA(name, args);
        else
            handleOnLaneB(name, args);
    } catch (const std::exception &e) {
        log(QStringLiteral("message ") + name + QStringLiteral(": ") +
            QString::fromStdString(e.what()));
    }
    Q_EMIT messageHandled(name, args);
}

namespace {

// title, phone, address, the place's page, x, y.
Record recordOf(const QStringList &args)
{
    return Record{args.value(0), args.value(1), args.value(2), {}, {},
                  args.value(4), args.value(5), args.value(3)};
}

} // namespace

void BrowserLane::handleOnLaneA(const QString &name, const QStringList &args)
{
    if (name == QLatin1String("updateStep")) {
        const QString text = trimText(args.value(0));
        int step = 0;
        if (!text.isEmpty() && parseStep(text, &step))
            Q_EMIT stepPosted(step);
    } else if (name == QLatin1String("setListId")) {
        if (!args.value(0).isEmpty())
            Q_EMIT listIdsPosted();
    } else if (name == QLatin1String("setDataRow")) {
        records_.append(recordOf(args));
    } else if (name == QLatin1String("checkPageEnd")) {
        if (!args.value(0).isEmpty())
            Q_EMIT pageEndReported(args.value(0));
    } else if (name == QLatin1String("setSearchArea")) {
        if (args.value(3) == QLatin1String("NaN"))
            return;
        Q_EMIT searchAreaOffered(args.value(0) + u'@' + args.value(1) + u'@' + args.value(2) +
                                 u'@' + args.value(3) + u'@' + args.value(4));
    }
}

void BrowserLane::handleOnLaneB(const QString &name, const QStringList &args)
{
    // Lane B's page only reports steps and records.
    if (name == QLatin1String("updateStep")) {
        int step = 0;
        if (parseStep(args.value(0), &step))
            Q_EMIT stepPosted(step);
    } else if (name == QLatin1String("setDataRow")) {
        records_.append(recordOf(args));
    }
}

} // namespace torvane
