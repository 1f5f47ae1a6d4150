// Captions and labels of a map source per edition.
#include "collection/SourceProfile.h"

#include "common/Edition.h"

namespace torvane {

QString sourceCaption(const SourceProfile &source, const QString &edition)
{
    if (edition == QLatin1String("pellora"))
        return QString::fromUtf8(source.letterLabel);
    if (isNumberedEditionTag(edition))
        return QString::fromUtf8(source.numberedCaption);
    return QString::fromUtf8(source.caption);
}

QString sourceLabel(const SourceProfile &source, const QString &edition)
{
    if (edition == QLatin1String("pellora"))
        return QString::fromUtf8(source.letterLabel);
    if (isNumberedEditionTag(edition))
        return QString::fromUtf8(source.numberedLabel);
    return QString::fromUtf8(source.label);
}

} // namespace torvane
