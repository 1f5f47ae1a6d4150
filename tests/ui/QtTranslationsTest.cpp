// Qt's own dialogs and buttons speak the user's language, Chinese when Qt has none for it.
#include "common/QtTranslations.h"

#include "support/Utf8.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace torvane;

namespace {

struct LocaleCase {
    const char *name;
    const char *locale;
    const char *cancel; // the text of the standard Cancel button
};
void PrintTo(const LocaleCase &c, std::ostream *os)
{
    *os << c.name;
}

class QtTranslationsTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    void TearDown() override
    {
        for (QTranslator *translator : QCoreApplication::instance()->findChildren<QTranslator *>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

TEST_P(QtTranslationsTest, StandardButtonsSpeakTheLocaleOrChinese)
{
    const QStringList installed =
        installQtTranslations(QLocale(QString::fromLatin1(GetParam().locale)));
    ASSERT_FALSE(installed.isEmpty()) << "Qt's translations (qt6-translations-l10n) are missing";
    EXPECT_TRUE(installed.first().startsWith(QStringLiteral("qtbase_")))
        << installed.first().toStdString();
    const QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), test::u(GetParam().cancel));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, QtTranslationsTest,
    ::testing::Values(LocaleCase{"Chinese", "zh_CN", "取消"},
                      // No language of its own (the C locale of a server): the program's.
                      LocaleCase{"CLocale", "C", "取消"},
                      LocaleCase{"German", "de_DE", "Abbrechen"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
