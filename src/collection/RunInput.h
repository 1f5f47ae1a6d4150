// A run's input as the controller made it from the request; fixed once the run has started.
#pragma once

#include <QString>
#include <QStringList>

namespace torvane {

struct SourceProfile;

struct RunInput {
    const SourceProfile *source = nullptr; // nothing before the first run
    QString sourceLabel;                   // written into the source column of its records
    QStringList cities;                    // ticked ones first, then the typed ones
    QStringList keywords;
    QStringList titleExclusions;
    QStringList addressExclusions;
};

} // namespace torvane
