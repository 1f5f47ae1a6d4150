// The edition tag and version, fixed by the build (TORVANE_EDITION and the project version in
// CMakeLists.txt).
#include "common/Edition.h"

#include "common/ProgramVersion.h"

#ifndef TORVANE_EDITION_TAG
#define TORVANE_EDITION_TAG "quarnet"
#endif

namespace torvane {

namespace {
QString &editionOverride()
{
    static QString tag;
    return tag;
}
} // namespace

QString editionTag()
{
    const QString &override = editionOverride();
    return override.isEmpty() ? QStringLiteral(TORVANE_EDITION_TAG) : override;
}

void setEditionOverrideForTests(const QString &tag)
{
    editionOverride() = tag;
}

bool isNumberedEditionTag(const QString &tag)
{
    return tag == QLatin1String("velsted") || tag == QLatin1String("mirfane");
}

bool isNumberedEdition()
{
    return isNumberedEditionTag(editionTag());
}

QString programVersion()
{
    return QStringLiteral(TORVANE_PROGRAM_VERSION_TEXT);
}

} // namespace torvane
