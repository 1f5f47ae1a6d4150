// Qt's own translations.
#include "common/QtTranslations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace torvane {

// Finds Qt's catalogs and the program's own and installs them as translators on the application
// object. The program's catalog goes in first and Qt's follow, for the same language. A translator
// belongs to its unique_ptr until Qt accepts it, so a failed load or install deletes it.
QStringList installQtTranslations(const QLocale &locale, bool orChinese)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale fallback(QLocale::Chinese, QLocale::China);
    QStringList installed;
    for (const char *catalog : {"qtbase", "qtwebengine"}) {
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        const QString name = QString::fromLatin1(catalog);
        // The fallback is tried only when nothing was found for the locale and orChinese is set; a
        // catalog with neither is skipped, the other still gets its turn.
        if (!translator->load(locale, name, QStringLiteral("_"), folder) &&
            (!orChinese || !translator->load(fallback, name, QStringLiteral("_"), folder)))
            continue;
        if (!QCoreApplication::installTranslator(translator.get()))
            continue;
        installed.append(QFileInfo(translator->filePath()).fileName());
        translator.release(); // owned by the application object
    }
    return installed;
}

TextLanguage commandLineLanguage(const QLocale &locale)
{
    // Only the language counts, so zh_TW gives Chinese as well.
    return locale.language() == QLocale::Chinese ? TextLanguage::Chinese : TextLanguage::English;
}

void installProgramTranslations(TextLanguage language)
{
    const bool chinese = language == TextLanguage::Chinese;
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (translator->load(chinese ? QStringLiteral(":/translations/torvane_zh_CN.qm")
                                 : QStringLiteral(":/translations/torvane_en.qm")) &&
        QCoreApplication::installTranslator(translator.get()))
        translator.release(); // owned by the application object
    // Passing `chinese` keeps English texts from getting Chinese dialogs when Qt has no English
    // catalog.
    installQtTranslations(chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                  : QLocale(QLocale::English, QLocale::UnitedStates),
                          chinese);
}

} // namespace torvane
