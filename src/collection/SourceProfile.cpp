// Captions and labels of a map source per edition.
#include "collection/SourceProfile.h"

#include "common/AppSettings.h"
#include "common/Edition.h"

#include <QCoreApplication>

#include <algorithm>

namespace torvane {

// Picks the name a source goes by in an edition from the UTF-8 strings of its table row; letter
// editions use one string for both button and records, while numbered and plain editions keep the
// two apart.
QString sourceCaption(const SourceProfile &source, const EditionTraits &edition)
{
    switch (edition.sourceNames) {
    case EditionTraits::SourceNames::Letters: return QString::fromUtf8(source.names.letterLabel);
    case EditionTraits::SourceNames::Numbers:
        return QString::fromUtf8(source.names.numberedCaption);
    case EditionTraits::SourceNames::Plain: break;
    }
    return QString::fromUtf8(source.names.caption);
}

QString sourceLabel(const SourceProfile &source, const EditionTraits &edition)
{
    switch (edition.sourceNames) {
    case EditionTraits::SourceNames::Letters: return QString::fromUtf8(source.names.letterLabel);
    case EditionTraits::SourceNames::Numbers: return QString::fromUtf8(source.names.numberedLabel);
    case EditionTraits::SourceNames::Plain: break;
    }
    // Plain, and a value outside the enum, end here.
    return QString::fromUtf8(source.names.label);
}

QString shownSourceLabel(const QString &label)
{
    // The labels are registered for the catalogs at the source table.
    return QCoreApplication::translate("SourceLabel", label.toUtf8().constData());
}

std::chrono::milliseconds runRequestGap(const SourceProfile &source, const AppSettings &settings,
                                        std::optional<int> runGapMs)
{
    using std::chrono::milliseconds;
    milliseconds gap{0};
    if (runGapMs) {
        gap = milliseconds(*runGapMs);
    } else {
        gap = settings.requestGap(QString::fromLatin1(source.name), source.tickInterval);
        switch (settings.paceSpeed()) {
        case PaceSpeed::Safe: gap *= 2; break;
        case PaceSpeed::Standard: break;
        case PaceSpeed::Fast: gap /= 2; break;
        }
    }
    return std::max(gap, AppSettings::kShortestRequestGap);
}

} // namespace torvane
