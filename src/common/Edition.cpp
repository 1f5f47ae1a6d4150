// The edition tag and its traits, and the version, fixed by the build (TORVANE_EDITION and the
// project version in CMakeLists.txt).
#include "common/Edition.h"

#include "common/ProgramVersion.h"

#ifndef TORVANE_EDITION_TAG
// Supplies the edition tag, the traits that follow from it and the version text. currentEdition()
// passes what editionTag() gives to editionTraits(), so a test's override changes the traits as
// well. This value stands in when the build defines no tag.
#define TORVANE_EDITION_TAG "quarnet"
#endif

namespace torvane {

namespace {
QString &editionOverride()
{
    // Made at the first call, so it does not depend on the order in which static objects are
    // initialised.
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

EditionTraits editionTraits(const QString &tag)
{
    // Starts from the header's defaults, and the branches set only what differs. The comparison is
    // case-sensitive: "Brindo" gets the plain traits.
    EditionTraits traits;
    if (tag == QLatin1String("velsted") || tag == QLatin1String("mirfane")) {
        traits.sourceNames = EditionTraits::SourceNames::Numbers;
        traits.keyBox = EditionTraits::KeyBox::Hidden;
        traits.hidesLocation = true;
    } else if (tag == QLatin1String("pellora")) {
        traits.sourceNames = EditionTraits::SourceNames::Letters;
        traits.keyBox = EditionTraits::KeyBox::Registration;
        traits.hidesLocation = true;
        traits.letterHints = true;
    } else if (tag == QLatin1String("brindo")) {
        traits.updatesItself = true;
        traits.linksTutorial = true;
    }
    return traits;
}

EditionTraits currentEdition()
{
    return editionTraits(editionTag());
}

QString programVersion()
{
    return QStringLiteral(TORVANE_PROGRAM_VERSION_TEXT);
}

} // namespace torvane
