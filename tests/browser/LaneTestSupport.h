// Helpers of the browser tests: scripts evaluated in a lane's page, and waiting for its load ends
// and bridge calls.
#pragma once

#include "sources/browser/BrowserLane.h"
#include "support/EventWait.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace torvane::test {

// Evaluates a script in the main frame of the lane's page and waits for its result.
inline QVariant evaluate(BrowserLane &lane, const QString &script)
{
    QVariant result;
    bool done = false;
    lane.page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!test::waitUntil([&] { return done; }, 10000))
        ADD_FAILURE() << "no answer to " << script.toStdString();
    return result;
}

// Waits until the lane has handled the load end of its main frame (and so of every sub-frame
// the page had when its load event fired).
class LoadWaiter {
public:
    explicit LoadWaiter(BrowserLane &lane) : spy_(&lane, &BrowserLane::frameLoadEnded) {}
    bool waitMainFrame(int timeoutMs = 20000)
    {
        return test::waitUntil(
            [&] {
                for (const auto &args : spy_) {
                    if (args.at(0).toBool())
                        return true;
                }
                return false;
            },
            timeoutMs);
    }
    int count(bool mainFrame) const
    {
        int n = 0;
        for (const auto &args : spy_)
            n += args.at(0).toBool() == mainFrame ? 1 : 0;
        return n;
    }

private:
    QSignalSpy spy_;
};

// Collects the bridge calls a lane handles, in order.
class CallLog {
public:
    explicit CallLog(BrowserLane &lane) : spy_(&lane, &BrowserLane::messageHandled) {}
    bool waitFor(qsizetype count, int timeoutMs = 10000)
    {
        return test::waitUntil([&] { return spy_.size() >= count; }, timeoutMs);
    }
    qsizetype size() const { return spy_.size(); }
    QString name(qsizetype i) const { return spy_.at(i).at(0).toString(); }
    QStringList args(qsizetype i) const { return spy_.at(i).at(1).toStringList(); }

private:
    QSignalSpy spy_;
};

// The console lines of the lanes' pages (which go to the debug category "torvane.lane") while
// it lives.
class LaneConsole {
public:
    LaneConsole()
    {
        current_ = this;
        QLoggingCategory::setFilterRules(QStringLiteral("torvane.lane.debug=true"));
        previous_ = qInstallMessageHandler(&LaneConsole::receive);
    }
    ~LaneConsole()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        current_ = nullptr;
    }
    QStringList lines;

private:
    static void receive(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (current_ && context.category && qstrcmp(context.category, "torvane.lane") == 0)
            current_->lines.append(message);
        else if (previous_)
            previous_(type, context, message);
    }
    static inline LaneConsole *current_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
};

} // namespace torvane::test
