// The Tencent place-search source: pages of 20 places fetched in the background, one page
// requested per tick, at most 10 pages a query. A task's query covers its region, the city
// with its district when it has one, from the first page on; that page's count says how many
// pages follow. A run may have several keys: when one's daily quota is used up, the next asks.
#pragma once

#include "collection/SourceDriver.h"
#include "collection/Task.h"
#include "common/AppSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace torvane {

class AppSettings;
class DriverHost;
class HttpClient;

// The keys of a key text, which holds one key or several separated by "|" ("KEY1|KEY2"):
// trimmed, each once, in their order.
QStringList tencentKeysOf(const QString &keyText);
// The key text a run uses: the typed keys that are long enough to be keys, or the settings'
// default when none is.
QString tencentKeyForRun(const QString &typed, const AppSettings &settings);

class TencentDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kMaxPages = 10;
    // Steps of lane A for this source: up to 1 a new query starts; at 2 its pages are asked for.
    static constexpr int kStepPaging = 2;

    explicit TencentDriver(DriverHost &host, QObject *parent = nullptr);
    ~TencentDriver() override;

    Refusal checkRequest(RunRequest &request) override;
    // A run (or a task done again) makes its key ring afresh: the host tells which keys rest.
    void runStarted() override
    {
        count_ = kCountUnknown;
        keys_.reset();
    }
    void tickLaneA() override;

    // What one page request brought back.
    struct Page;

private:
    // The run's keys, which the page fetches share.
    class KeyRing;
    // The keys of the run's key text; the ring starts afresh when the text changes.
    std::shared_ptr<KeyRing> keyRing();
    // The address of a page for a key.
    using PageAddress = std::function<QString(const QString &key)>;
    // Asks for one page, on a thread of the background, each key no more often than its gap
    // allows: with the next key once a key's daily quota is used up, and with the same key
    // again after a wait (1 s, doubling up to 8 s) while its per-second quota is, for at most
    // `patience` of waiting; `waiting` counts the pages waiting so.
    static Page fetchPage(HttpClient &http, KeyRing &keys, const PageAddress &address,
                          bool firstPage, std::atomic<int> &waiting,
                          std::chrono::milliseconds patience, std::stop_token stop);

    static constexpr int kCountUnknown = -1;

    // Lane A has taken a new task: its query starts with the first page.
    void startNewQuery();
    // The query is done: its task ends, and the next one's query starts.
    void endQuery();
    // Asks for the query's next page, or ends the query once every page is in.
    void requestNextPage();
    // Fetches page `pageIndex` of lane A's task in the background and hands its places over.
    void startPage(int pageIndex);
    // A page of the query arrived.
    void pageArrived(quint64 queryId, TaskId task, bool firstPage, const Page &page);

    DriverHost &host_;
    int pageIndex_ = 0;
    // The query's place count as its first page gave it (0 when that page failed);
    // kCountUnknown until the first page is in.
    int count_ = kCountUnknown;
    quint64 queryId_ = 0;
    quint64 unansweredQuery_ = 0; // the last query the watchdog ended before its first page
    int pendingPages_ = 0;        // pages of the current query not yet answered
    std::shared_ptr<KeyRing> keys_;
    // The pages waiting to be asked again: their wait is no stall of the lane.
    std::shared_ptr<std::atomic<int>> waitingPages_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace torvane
