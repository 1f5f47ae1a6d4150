// Qt's own translations (standard dialogs and buttons), loaded at start.
#pragma once

#include <QLocale>
#include <QStringList>

namespace torvane {

// Installs Qt's catalogs (qtbase, qtwebengine) from Qt's translations folder for `locale`,
// or, with `orChinese`, for zh_CN, the window's language, when there is none for it. The
// translators stay installed for the life of the application object. Returns the catalogs
// installed (empty when none could be found: Qt then speaks English). Needs the application
// object.
QStringList installQtTranslations(const QLocale &locale = QLocale::system(), bool orChinese = true);

// The languages of the program's texts. The window's texts and the messages of the run are
// written in Chinese, torvane-cli's own texts in English; each catalog (translations/, built
// into torvane-cli) gives the texts written in the other language.
enum class TextLanguage { Chinese, English };

// torvane-cli's language: Chinese under a Chinese locale (LANG=zh_CN.UTF-8, ...), else English.
TextLanguage commandLineLanguage(const QLocale &locale = QLocale::system());
// Installs the program's catalog for `language` (a no-op where the program has none built in)
// and Qt's own for it. Needs the application object.
void installProgramTranslations(TextLanguage language);

} // namespace torvane
