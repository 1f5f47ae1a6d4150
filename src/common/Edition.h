// The edition tag fixed when the program is built, and the program's version.
#pragma once

#include <QString>

namespace torvane {

// The tag of this build ("quarnet" unless the build chose another).
QString editionTag();

// True for the numbered editions "velsted" and "mirfane".
bool isNumberedEdition();
bool isNumberedEditionTag(const QString &tag);

// Tests only: makes editionTag() return `tag` until called again with an empty tag.
void setEditionOverrideForTests(const QString &tag);

// The program's version, such as "5.0.0.2".
QString programVersion();

} // namespace torvane
