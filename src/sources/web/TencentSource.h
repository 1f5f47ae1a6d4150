// The Tencent place-search source: pages of 20 places fetched by worker threads, one page
// requested per tick, at most 10 pages a query.
#pragma once

#include "collection/SourceDriver.h"
#include "sources/web/WorkerSet.h"

#include <QObject>
#include <QString>

namespace torvane {

class HttpClient;

// Sets the request headers and time-out the web sources use.
void prepareWebClient(HttpClient &http);

class TOBJTengxunAPI : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kMaxPages = 10;
    static constexpr int kDeadLimit = 10;

    explicit TOBJTengxunAPI(SourceContext context, QObject *parent = nullptr);
    ~TOBJTengxunAPI() override;

    void tickLaneA() override;

    void processDituTengxun(const QString &city, const QString &keyword, const QString &key);
    void trigerThread(const QString &city, const QString &keyword, const QString &key);
    QString buildSearchUrl(const QString &region, const QString &keyword, const QString &key,
                           int pageIndex) const;
    int tengxunPageIndex() const { return pageIndex_; }
    // Ends the transfers of a stopped run.
    void stopWorkers() { workers_.stopAll(); }
    int runningWorkers() const { return workers_.running(); }

private:
    // FetchDataThreadQQ: fetches one page on a worker and hands its places over.
    void startPage(const QString &url, bool firstPage);

    SourceContext context_;
    WorkerSet workers_;
    int pageIndex_ = 0;
    quint64 queryId_ = 0;
    int pendingPages_ = 0; // pages of the current query not yet answered
};

} // namespace torvane
