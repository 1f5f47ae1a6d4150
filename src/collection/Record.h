// A record as a source hands it over: one business found by a search.
#pragma once

#include <QString>

namespace torvane {

struct Record {
    QString title;
    QString phone; // every phone number the source gives, as one text
    QString address;
    QString city;    // the city of the task that found it
    QString keyword; // the keyword of that task, followed by one blank
    // The coordinates as the source gives them: longitude and latitude, except that the
    // Tencent source gives the latitude first. Empty when the source gives none.
    QString x;
    QString y;
    QString url; // the place's page on the map service, when the source gives one

    bool operator==(const Record &) const = default;
};

} // namespace torvane
