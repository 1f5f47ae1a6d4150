// One business as the merged views and exports show it: what its records say together.
#pragma once

#include "merge/BusinessMerger.h"
#include "merge/Datum.h"
#include "store/RecordWriter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace torvane {

// What the merge reads of a stored record.
MergeInput mergeInputOf(qint64 id, const StoredRecord &record, const CoordinatesOfSource &sources);

struct MergedBusiness {
    qint64 business = 0; // the id of its first record
    QString title;       // its first record's
    QStringList sources; // each label once, in the order found
    QStringList mobiles; // each number once
    QStringList landlines;
    QString address; // the longest; on a tie the first found
    QString city;    // its first record's
    QStringList keywords;
    QString url;                 // the first one a record gives
    std::optional<LngLat> place; // WGS-84, of the first record that has one
    int records = 0;
};

// The row a merged export writes: 数据源, 手机 and 座机 list every source and number, and the
// coordinates are WGS-84 longitude and latitude.
StoredRecord exportRowOf(const MergedBusiness &business);
QString coordinateText(double degrees);

// Gathers the records of each business as they come in business order, and hands on each
// business once its records are all in.
class MergedBusinessBuilder {
public:
    MergedBusinessBuilder(CoordinatesOfSource sources,
                          std::function<void(const MergedBusiness &)> done);
    void take(qint64 business, const StoredRecord &record);
    // The last business.
    void finish();

private:
    CoordinatesOfSource sources_;
    std::function<void(const MergedBusiness &)> done_;
    MergedBusiness current_;
    QStringList landlineDigits_;
};

} // namespace torvane
