// The Tencent place-search source: pages of 20 places fetched in the background, one page
// requested per tick, at most 10 pages a query.
#pragma once

#include "collection/SourceDriver.h"
#include "common/BackgroundTask.h"

#include <QObject>
#include <QString>

namespace torvane {

class AppSettings;

// Keys shorter than this (trimmed) are no keys.
inline constexpr int kMinTencentKeyLength = 10;
// The key a run uses: the typed one, trimmed, or the settings' default when it is too short.
QString tencentKeyForRun(const QString &typed, const AppSettings &settings);

class TencentDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kMaxPages = 10;
    static constexpr int kDeadLimit = 10;
    // Steps of lane A for this source: up to 1 a new query starts; at 2 its pages are asked for.
    static constexpr int kStepPaging = 2;

    explicit TencentDriver(const DriverContext &context, QObject *parent = nullptr);
    ~TencentDriver() override;

    Refusal checkRequest(RunRequest &request) override;
    void runStarted() override { total_ = 0; }
    void tickLaneA() override;

    QString buildSearchUrl(const QString &region, const QString &keyword, const QString &key,
                           int pageIndex) const;
    int pageIndex() const { return pageIndex_; }
    int runningFetches() const { return fetches_.running(); }

private:
    // One tick for the task that was current when the tick began.
    void tick(const QString &city, const QString &keyword, const QString &key);
    // Asks for the query's next page, or ends the query once every page is in.
    void requestNextPage(const QString &city, const QString &keyword, const QString &key);
    // Fetches one page in the background and hands its places over.
    void startPage(const QString &url, bool firstPage);

    DriverContext context_;
    BackgroundTaskSet fetches_;
    int pageIndex_ = 0;
    // The query's place count as its first page gave it; -1 once the query has ended.
    int total_ = 0;
    quint64 queryId_ = 0;
    int pendingPages_ = 0; // pages of the current query not yet answered
};

} // namespace torvane
