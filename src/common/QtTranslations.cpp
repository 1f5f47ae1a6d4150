// Qt's own translations.
#include "common/QtTranslations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace torvane {

// Loads each Qt catalog for the wanted locale, falls back to Chinese, and hands the translators
// that install to the application object.
QStringList installQtTranslations(const QLocale &locale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale fallback(QLocale::Chinese, QLocale::China);
    QStringList installed;
    for (const char *catalog : {"qtbase", "qtwebengine"}) {
        // Until release() below, the unique_ptr deletes a translator that fails to load or
        // install, which also takes it off its parent's child list.
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        const QString name = QString::fromLatin1(catalog);
        if (!translator->load(locale, name, QStringLiteral("_"), folder) &&
            !translator->load(fallback, name, QStringLiteral("_"), folder))
            continue;
        if (!QCoreApplication::installTranslator(translator.get()))
            continue;
        // The loaded file's name shows whether the locale or the fallback was used.
        installed.append(QFileInfo(translator->filePath()).fileName());
        translator.release(); // owned by the application object
    }
    return installed;
}

} // namespace torvane
