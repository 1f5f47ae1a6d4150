// Qt's own translations (standard dialogs and buttons), loaded at start.
#pragma once

#include <QLocale>
#include <QStringList>

namespace torvane {

// Installs Qt's catalogs (qtbase, qtwebengine) from Qt's translations folder for `locale`,
// or for zh_CN, the program's own language, when there is none for it. The translators stay
// installed for the life of the application object. Returns the catalogs installed (empty
// when none could be found: Qt then speaks English). Needs the application object.
QStringList installQtTranslations(const QLocale &locale = QLocale::system());

} // namespace torvane
