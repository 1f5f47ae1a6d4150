// What starts a collection run: the source, where, what, and how records are filtered. A plain
// value that the main window builds from its controls and torvane-cli from its options.
#pragma once

#include "common/AppSettings.h"
#include "regions/CityTree.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace torvane {

// The filters every record passes. They may change while a run goes on (the window's check
// boxes and the settings dialog take effect at once).
struct RecordFilters {
    bool requireContact = true; // "不要没有联系方式的数据"
    bool noLandline = false;    // "不要座机 ": keep only records with a mobile number
    DedupMode dedup = DedupMode::FullRecord;
};

struct RunRequest {
    // The numbers of the run's sources, in the order given; a run of several asks them side by
    // side.
    QList<int> sources;
    // The city box as typed: one city a line (commas, full-width too, also separate).
    QString cityText;
    // The cities ticked in the city tree, in tree order; they come before the typed ones.
    QList<TickedCity> tickedCities;
    // The keyword box as typed: one keyword a line.
    QString keywordText;
    // Words (separated by blanks or commas) whose presence in a title or an address turns a
    // record away.
    QString excludedTitleWords;
    QString excludedAddressWords;
    // "采集到县级": every county-level unit of a city, not only its districts.
    bool countyLevel = true;
    RecordFilters filters;
    // The Tencent web-service key (for the Tencent source).
    QString tencentKey;
    // The run's own request gap in ms (the command line's --pace), in place of the settings';
    // not kept with the run.
    std::optional<int> requestGapMs;
};

// The request as the store keeps it with its run (JSON). The Tencent key is not kept: a
// continued run uses the one the settings hold then.
QByteArray runRequestToJson(const RunRequest &request);
std::optional<RunRequest> runRequestFromJson(const QByteArray &json);
// The same sources, cities, keywords, exclusions and county level: a run of these inputs would
// make the same tasks. The filters and the key may differ.
bool sameRunInputs(const RunRequest &a, const RunRequest &b);

} // namespace torvane
