// The Tianditu POI source: one page of up to 300 places a turn of the lane, fetched in the
// background; a query ends when the count of accepted records has not grown over three turns in
// a row, or at the first page that brings a problem instead of places.
#pragma once

#include "collection/SourceDriver.h"
#include "collection/Task.h"

#include <QObject>
#include <QString>

namespace torvane {

class DriverHost;

class TiandituDriver : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kPageSize = 300;
    // The lane's turns in a row over which the query's records did not grow that end it: the
    // pages past its last bring nothing new.
    static constexpr int kQuietTurnsThatEndAQuery = 3;

    explicit TiandituDriver(DriverHost &host, QObject *parent = nullptr);
    ~TiandituDriver() override;

    void runStarted() override;
    void runEnded() override { pending_ = false; }
    void taskTaken(LaneId) override { startQuery(); }
    void tickLaneA() override;

    // One turn of the lane (its page answered, its turn due): true when the query's records
    // have not grown over the last turns and the query ended.
    bool quietQueryEnded();
    // Starts the request of one page; its places reach the intake when it arrives.
    void requestPage(const QString &url);
    // The request address of a page, before the whole is sent.
    QString buildQueryUrl(int pageIndex) const;
    bool pagePending() const { return pending_; }

    // Splits "lon  lat" as the service writes it into its two numbers; false when it does not
    // give exactly two.
    static bool splitLonLat(const QString &lonlat, QString &x, QString &y);

    // What one page request brought back.
    struct Page;

private:
    void startQuery();
    void pageArrived(quint64 queryId, TaskId task, const Page &page);

    DriverHost &host_;
    int pageIndex_ = 0;
    bool pending_ = false;
    quint64 run_ = 0;
    quint64 pendingRun_ = 0;
    // The query a page belongs to, and whether a page of the current one brought a problem.
    quint64 queryId_ = 0;
    bool queryFailed_ = false;
    qint64 lastAccepted_ = 0; // the query's accepted records at the lane's last turn
    int quietTurns_ = 0;      // the turns in a row since they last grew
};

} // namespace torvane
