// Captions and labels of a map source per edition.
#include "collection/SourceProfile.h"

#include "common/Edition.h"

#include <QCoreApplication>

namespace torvane {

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
    return QString::fromUtf8(source.names.label);
}

QString shownSourceLabel(const QString &label)
{
    // The labels are registered for the catalogs at the source table.
    return QCoreApplication::translate("SourceLabel", label.toUtf8().constData());
}

} // namespace torvane
