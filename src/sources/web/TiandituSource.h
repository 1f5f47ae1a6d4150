// The Tianditu POI source: one page of up to 300 places a tick, fetched off the main thread;
// a query ends when the count of accepted records has stopped growing for three ticks.
#pragma once

#include "collection/SourceDriver.h"
#include "sources/web/WorkerSet.h"

#include <QObject>
#include <QString>

namespace torvane {

class TOBJTian : public QObject, public SourceDriver {
    Q_OBJECT
public:
    static constexpr int kPageSize = 300;
    static constexpr int kDeadLimit = 2;

    explicit TOBJTian(SourceContext context, QObject *parent = nullptr);
    ~TOBJTian() override;

    void tickLaneA() override { processDitu(); }

    void processDitu();
    bool MyDetectDead(int dcLimit);
    // Starts the request of one page; its places reach the intake when it arrives.
    void bd_processData(const QString &purl);
    // The request address of a page, before the whole is sent.
    QString buildQueryUrl(int pageIndex) const;
    bool pagePending() const { return pending_; }

    // Splits "lon  lat" as the service writes it into its two numbers; false when it does not
    // give exactly two.
    static bool splitLonLat(const QString &lonlat, QString &x, QString &y);

private:
    SourceContext context_;
    WorkerSet workers_;
    bool pending_ = false;
    quint64 pendingRun_ = 0;
};

// The text as a JSON string's content: quotes, backslashes and control characters escaped.
QString jsonStringContent(const QString &text);

} // namespace torvane
