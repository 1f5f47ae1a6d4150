// The settings dialog: loading, saving, edition captions and the links.
#include "ui/SettingsDialog.h"

#include "common/AppSettings.h"
#include "common/Edition.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace torvane;
using ::testing::ElementsAre;
using ::testing::SizeIs;
using torvane::test::TempDir;
using torvane::test::u;
using torvane::test::uList;

namespace {

// A control of the dialog, found by its name.
template <typename Widget> Widget *child(QWidget &dialog, const char *name)
{
    auto *widget = dialog.findChild<Widget *>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, since ASSERT works only in functions that return void. A missing
    // control is recorded under its name and null is returned.
    EXPECT_TRUE(widget) << name;
    return widget;
}

// A working directory of its own; links are captured instead of opened.
class SettingsDialogTest : public ::testing::Test {
protected:
    // The opener belongs to the class SettingsDialog, not to one dialog, so it is set before a
    // test opens its first one and serves each dialog opened after that.
    void SetUp() override
    {
        SettingsDialog::setUrlOpener([this](const QUrl &url) { opened_.append(url); });
    }
    void TearDown() override
    {
        // The lambda holds a pointer to this fixture, which is about to go, so it must not stay
        // behind in the static opener. The edition override outlives a test in the same way and is
        // reset for tests that didn't set it too.
        SettingsDialog::setUrlOpener({});
        setEditionOverrideForTests(QString());
    }

    QString iniPath() const { return QDir(base_.path()).filePath(QStringLiteral("app/app.ini")); }
    void writeIni(const QByteArray &text) const
    {
        QDir(base_.path()).mkdir(QStringLiteral("app"));
        base_.write(QStringLiteral("app/app.ini"), text);
    }
    // Reads through a QSettings of its own, so a check goes by what was stored and not by what a
    // dialog shows. A key that isn't there gives an invalid QVariant, which differs from a stored
    // empty text.
    QVariant stored(const char *key) const
    {
        return QSettings(iniPath(), QSettings::IniFormat).value(QString::fromLatin1(key));
    }
    // Waits until the window is on screen, because the tests ask for visibility, geometry and
    // focus and send mouse clicks. Each call builds a new dialog from the folder's file, so a
    // second call in a test stands for the next start of the program.
    std::unique_ptr<SettingsDialog> open(const QString &folder) const
    {
        auto dialog = std::make_unique<SettingsDialog>(folder);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    std::unique_ptr<SettingsDialog> open() const { return open(base_.path()); }

    TempDir base_;
    // Filled by the opener from SetUp, in the order of the clicks.
    QList<QUrl> opened_;
};

TEST_F(SettingsDialogTest, WindowHasItsCaptionsAndLayout)
{
    const auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), u("参数设置"));
    // with the speed choice below the key, and the shared queue below it
    EXPECT_EQ(dialog->size(), QSize(741, 573));
    EXPECT_EQ(child<QGroupBox>(*dialog, "queueGroup")->title(), u("共享任务队列"));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(child<QGroupBox>(*dialog, "dedupGroup")->title(), u("去重算法选择"));
    EXPECT_EQ(child<QRadioButton>(*dialog, "fullRecordDedupButton")->text(),
              u("标题、地址、电话都一样的去重"));
    EXPECT_EQ(child<QRadioButton>(*dialog, "phoneDedupButton")->text(), u("电话一样的去重"));
    // The same y and no overlap: the two choices stand side by side. QRect's right() is x + width
    // - 1, so a button at 0 with width 100 ends at 99, and a neighbour starting at 100 still
    // passes.
    EXPECT_EQ(child<QRadioButton>(*dialog, "fullRecordDedupButton")->y(),
              child<QRadioButton>(*dialog, "phoneDedupButton")->y());
    EXPECT_LT(child<QRadioButton>(*dialog, "fullRecordDedupButton")->geometry().right(),
              child<QRadioButton>(*dialog, "phoneDedupButton")->x());
    EXPECT_EQ(child<QGroupBox>(*dialog, "keyGroup")->title(), u("腾讯地图需要一个key才能使用"));
    EXPECT_EQ(child<QLabel>(*dialog, "exampleLabel")->text(),
              u("请注册一个腾讯地图的Key，大概长这样：GT7NM-X2QAF-L9EHC-5RZUY-8KVDS-MJ3PW"));
    EXPECT_EQ(child<QPushButton>(*dialog, "saveButton")->text(), u("保存"));
    EXPECT_EQ(child<QGroupBox>(*dialog, "paceGroup")->title(), u("采集速度"));
    EXPECT_EQ(child<QRadioButton>(*dialog, "safePaceButton")->text(), u("稳妥"));
    EXPECT_EQ(child<QRadioButton>(*dialog, "standardPaceButton")->text(), u("标准"));
    EXPECT_EQ(child<QRadioButton>(*dialog, "fastPaceButton")->text(), u("快速"));
    EXPECT_LT(child<QGroupBox>(*dialog, "paceGroup")->geometry().bottom(),
              child<QPushButton>(*dialog, "saveButton")->y());

    // These captions are looked up by their text among all labels of the group, so neither their
    // order nor an object name matters.
    QStringList captions;
    for (const QLabel *label : child<QGroupBox>(*dialog, "keyGroup")->findChildren<QLabel *>())
        captions.append(label->text());
    for (const char *caption : {"Key : ", "（必填）", "目前每个key每天可以使用5万次请求"})
        EXPECT_TRUE(captions.contains(u(caption))) << caption;

    for (const LinkLabel *link :
         {child<LinkLabel>(*dialog, "tutorialLink"), child<LinkLabel>(*dialog, "registerLink")}) {
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(child<LinkLabel>(*dialog, "tutorialLink")->text(), u("查看教程"));
    EXPECT_EQ(child<LinkLabel>(*dialog, "registerLink")->text(), u("去注册腾讯地图Key"));
}

TEST_F(SettingsDialogTest, FirstStartUsesDefaultsAndWritesOnlyOnSave)
{
    const auto dialog = open();
    EXPECT_TRUE(child<QRadioButton>(*dialog, "fullRecordDedupButton")->isChecked());
    EXPECT_FALSE((dialog->dedupMode() == DedupMode::Phone));
    EXPECT_EQ(dialog->keyText(), QString());
    // Opening the dialog creates the app folder but leaves app.ini unwritten, and closing it
    // without saving doesn't write it either.
    EXPECT_TRUE(QDir(base_.file(QStringLiteral("app"))).exists());
    dialog->close();
    EXPECT_FALSE(QFile::exists(iniPath()));

    // The closed dialog is shown again and saved untouched, so what reaches the file are the
    // defaults.
    dialog->show();
    QTest::mouseClick(child<QPushButton>(*dialog, "saveButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(stored("A/quchongType").toString(), "1");
    // The key is written even when it is empty. toString alone couldn't show that, as it gives an
    // empty text for an absent key as well.
    EXPECT_TRUE(stored("B/qqKey").isValid());
    EXPECT_EQ(stored("B/qqKey").toString(), QString());
}

// The name becomes part of the test's name, so it has to be unique and consist of letters and
// digits. The flag says which of the two modes the ini text must lead to.
struct StoredModeCase {
    const char *name;
    const char *ini;
    bool phoneDedup;
};

// The parameter comes in through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would add that base a second time.
class StoredModeTest : public SettingsDialogTest,
                       public ::testing::WithParamInterface<StoredModeCase> {};

TEST_P(StoredModeTest, SelectsTheMatchingRadioButton)
{
    // The file has to be there before the dialog opens, as that is when the stored mode is taken
    // over.
    writeIni(GetParam().ini);
    const auto dialog = open();
    EXPECT_EQ((dialog->dedupMode() == DedupMode::Phone), GetParam().phoneDedup);
    // Both buttons are checked, so a state with neither or both selected fails too.
    EXPECT_EQ(child<QRadioButton>(*dialog, "phoneDedupButton")->isChecked(), GetParam().phoneDedup);
    EXPECT_EQ(child<QRadioButton>(*dialog, "fullRecordDedupButton")->isChecked(),
              !GetParam().phoneDedup);
}

// A number other than 1 selects the phone mode: 2 does, and so does 7. Text that isn't a number,
// an empty value and a missing entry all fall back to comparing the full record.
INSTANTIATE_TEST_SUITE_P(
    Values, StoredModeTest,
    ::testing::Values(StoredModeCase{"One", "[A]\r\nquchongType=1\r\n", false},
                      StoredModeCase{"Two", "[A]\r\nquchongType=2\r\n", true},
                      StoredModeCase{"Seven", "[A]\r\nquchongType=7\r\n", true},
                      StoredModeCase{"NotANumber", "[A]\r\nquchongType=abc\r\n", false},
                      StoredModeCase{"Empty", "[A]\r\nquchongType=\r\n", false},
                      StoredModeCase{"NoSection", "[B]\r\nqqKey=K\r\n", false}),
    [](const auto &info) { return info.param.name; });

TEST_F(SettingsDialogTest, KeyIsStoredTrimmedAndTheFieldKeepsItsText)
{
    // Two blanks before the key and three after it, so trimming has to work at both ends.
    const QString typed = u("  GT7NM-X2QAF   ");
    {
        const auto dialog = open();
        QTest::keyClicks(child<QPlainTextEdit>(*dialog, "keyEdit"), typed);
        // An ASSERT, because the later comparisons mean nothing if the keystrokes didn't arrive as
        // typed.
        ASSERT_EQ(dialog->keyText(), typed);
        EXPECT_EQ(dialog->trimmedKeyText(), u("GT7NM-X2QAF"));
        QTest::mouseClick(child<QPushButton>(*dialog, "saveButton"), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        // Saving trims what goes into the file and doesn't write the trimmed text back into the
        // field, so the blanks are still there.
        EXPECT_EQ(dialog->keyText(), typed);
        EXPECT_EQ(stored("B/qqKey").toString(), u("GT7NM-X2QAF"));
    }
    // The next start shows the stored key.
    const auto restarted = open();
    EXPECT_EQ(restarted->keyText(), u("GT7NM-X2QAF"));
}

TEST_F(SettingsDialogTest, SeveralKeysAreOneALineAndStoredSeparatedByBars)
{
    {
        const auto dialog = open();
        QPlainTextEdit *field = child<QPlainTextEdit>(*dialog, "keyEdit");
        QTest::keyClicks(field, u(" KEY-AAAAAAAAAA "));
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Return); // an empty line is no key
        QTest::keyClicks(field, u("KEY-BBBBBBBBBB"));
        // The field holds three lines: the first key with a blank on either side, an empty line,
        // and the second key. Each line is trimmed, the empty one is dropped, and the remaining
        // two are joined by a bar.
        EXPECT_EQ(dialog->trimmedKeyText(), u("KEY-AAAAAAAAAA|KEY-BBBBBBBBBB"));
        dialog->save();
        EXPECT_EQ(stored("B/qqKey").toString(), u("KEY-AAAAAAAAAA|KEY-BBBBBBBBBB"));
    }
    // A stored "K1|K2" shows one key a line.
    const auto restarted = open();
    EXPECT_EQ(child<QPlainTextEdit>(*restarted, "keyEdit")->toPlainText(),
              u("KEY-AAAAAAAAAA\nKEY-BBBBBBBBBB"));
    // The field shows the keys on two lines, while keyText gives them with the bar between them,
    // as in the file.
    EXPECT_EQ(restarted->keyText(), u("KEY-AAAAAAAAAA|KEY-BBBBBBBBBB"));
}

TEST_F(SettingsDialogTest, TheSpeedChoiceIsStoredAndShownAgain)
{
    // No file exists yet, so this is the default speed. The dialog is a temporary and is gone at
    // the end of the statement.
    EXPECT_EQ(open()->paceSpeed(), PaceSpeed::Standard) << "without a setting";
    const std::pair<const char *, const char *> choices[] = {
        {"safePaceButton", "safe"}, {"fastPaceButton", "fast"}, {"standardPaceButton", "standard"}};
    // Each round starts from the choice the round before has stored. Standard comes last for that
    // reason: it then has to replace "fast", whereas in the first round it would be selected
    // already and its click would prove nothing.
    for (const auto &[button, stored_] : choices) {
        const auto dialog = open();
        QTest::mouseClick(child<QRadioButton>(*dialog, button), Qt::LeftButton);
        dialog->save();
        EXPECT_EQ(stored("Pace/speed").toString(), stored_);
        // A second dialog reads the choice back from the file, independent of the state of the
        // first.
        EXPECT_TRUE(child<QRadioButton>(*open(), button)->isChecked()) << button;
    }
}

TEST_F(SettingsDialogTest, ModeSwitchIsLiveAndLostUnlessSaved)
{
    const auto dialog = open();
    QTest::mouseClick(child<QRadioButton>(*dialog, "phoneDedupButton"), Qt::LeftButton);
    // dedupMode follows the click at once, without a save.
    EXPECT_TRUE((dialog->dedupMode() == DedupMode::Phone));
    dialog->setKeyText(u("ABCDEFGHIJ"));
    dialog->close();
    // Closing keeps the choices in this object; what is lost is their way into the file, as the
    // new dialogs below show with their defaults.
    EXPECT_TRUE((dialog->dedupMode() == DedupMode::Phone));
    EXPECT_EQ(dialog->keyText(), u("ABCDEFGHIJ"));

    EXPECT_FALSE((open()->dedupMode() == DedupMode::Phone));
    EXPECT_EQ(open()->keyText(), QString());

    // Saving works on the closed dialog and writes what the object still holds, the phone mode as
    // 2.
    dialog->save();
    EXPECT_EQ(stored("A/quchongType").toString(), "2");
    const auto restarted = open();
    EXPECT_TRUE((restarted->dedupMode() == DedupMode::Phone));
    EXPECT_EQ(restarted->keyText(), u("ABCDEFGHIJ"));

    // The way back matters as well: the stored 2 must be replaced by 1, not merely left out
    // because it is the default.
    QTest::mouseClick(child<QRadioButton>(*restarted, "fullRecordDedupButton"), Qt::LeftButton);
    restarted->save();
    EXPECT_EQ(stored("A/quchongType").toString(), "1");
}

TEST_F(SettingsDialogTest, EachWorkingDirectoryHasItsOwnFile)
{
    TempDir other;
    const auto here = open();
    here->setKeyText(u("KEY-OF-HERE"));
    here->save();

    // The other folder's dialog is opened after the save here and must neither show that key nor
    // create a file by being opened.
    EXPECT_EQ(open(other.path())->keyText(), QString());
    EXPECT_FALSE(QFile::exists(other.file(QStringLiteral("app/app.ini"))));
    EXPECT_EQ(open()->keyText(), u("KEY-OF-HERE"));
}

TEST_F(SettingsDialogTest, UnwritableFileRaisesAndTheDialogStaysOpen)
{
    // Creates a directory with the name of the file. Writing then fails whatever rights the test
    // runs with, while a file without write permission wouldn't stop root.
    ASSERT_TRUE(QDir(base_.path()).mkpath(QStringLiteral("app/app.ini")));
    const auto dialog = open();
    dialog->setKeyText(u("ABCDEFGHIJ"));
    // Called directly, save() lets the exception through to the caller, and the window stays open
    // so that the input can be saved later.
    EXPECT_THROW(dialog->save(), SettingsError);
    EXPECT_TRUE(dialog->isVisible());

    // Through the button the error goes to the handler the main window sets.
    QStringList errors;
    dialog->setErrorHandler([&](const QString &message) { errors.append(message); });
    // The click runs the same save, but here the failure arrives as one message at the handler,
    // and the text typed so far is kept.
    QTest::mouseClick(child<QPushButton>(*dialog, "saveButton"), Qt::LeftButton);
    EXPECT_THAT(errors, SizeIs(1));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->keyText(), u("ABCDEFGHIJ"));
}

TEST_F(SettingsDialogTest, EveryShowFocusesSave)
{
    const auto dialog = open();
    // For a window, focusWidget names the child that would get the focus on activation, so the
    // check doesn't depend on the desktop making this window the active one.
    EXPECT_EQ(dialog->focusWidget(), child<QPushButton>(*dialog, "saveButton"));
    // Moves the focus away first; without this step the check after the second show would pass
    // even if showing did nothing.
    child<QPlainTextEdit>(*dialog, "keyEdit")->setFocus();
    dialog->hide();
    dialog->show();
    EXPECT_EQ(dialog->focusWidget(), child<QPushButton>(*dialog, "saveButton"));
}

TEST_F(SettingsDialogTest, RegistrationLinkOpensTheDeveloperGuide)
{
    const auto dialog = open();
    QTest::mouseClick(child<LinkLabel>(*dialog, "registerLink"), Qt::LeftButton);
    // ElementsAre also fixes the count: one click opens one page.
    EXPECT_THAT(opened_,
                ElementsAre(QUrl(QStringLiteral("https://lbs.qq.com/guides/startup.html"))));
}

TEST_F(SettingsDialogTest, TutorialLinkOpensAPageOnTheSameSite)
{
    // Set before open(), as the dialog fits its key group to the edition. The tutorial link is
    // visible in this edition, and a hidden link couldn't be clicked.
    setEditionOverrideForTests(QStringLiteral("brindo"));
    const auto dialog = open();
    ASSERT_TRUE(child<LinkLabel>(*dialog, "tutorialLink")->isVisible());
    QTest::mouseClick(child<LinkLabel>(*dialog, "tutorialLink"), Qt::LeftButton);
    ASSERT_THAT(opened_, SizeIs(1));
    EXPECT_EQ(opened_.first().scheme(), "https");
    EXPECT_EQ(opened_.first().host(), "lbs.qq.com");
    // Both links lead to the same host, so the host alone wouldn't tell a tutorial link that opens
    // the registration page.
    EXPECT_NE(opened_.first(), SettingsDialog::registrationUrl());
}

// The tag is both the edition to set and the name of the test. tutorialShown tells the state of
// the link within its group, regardless of whether the group itself is shown.
struct EditionCase {
    const char *tag;
    bool keyGroupShown;
    bool tutorialShown;
    const char *groupTitle;
    const char *example;
    const char *registerText;
};

void PrintTo(const EditionCase &c, std::ostream *os)
{
    *os << c.tag;
}

class EditionTest : public SettingsDialogTest, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(EditionTest, AdaptsTheKeyGroup)
{
    const EditionCase &c = GetParam();
    setEditionOverrideForTests(QString::fromLatin1(c.tag));
    const auto dialog = open();
    EXPECT_EQ(child<QGroupBox>(*dialog, "keyGroup")->isVisible(), c.keyGroupShown);
    // isVisible is false for each child of a hidden group and would say nothing about the link.
    // isVisibleTo asks whether the link would appear if the group did, which gives an answer for
    // the editions that hide the group as well.
    EXPECT_EQ(child<LinkLabel>(*dialog, "tutorialLink")
                  ->isVisibleTo(child<QGroupBox>(*dialog, "keyGroup")),
              c.tutorialShown);
    EXPECT_EQ(child<QGroupBox>(*dialog, "keyGroup")->title(), u(c.groupTitle));
    EXPECT_EQ(child<QLabel>(*dialog, "exampleLabel")->text(), u(c.example));
    EXPECT_EQ(child<LinkLabel>(*dialog, "registerLink")->text(), u(c.registerText));
    EXPECT_TRUE(child<QGroupBox>(*dialog, "dedupGroup")->isVisible());
}

// The texts five of the six editions share, "pellora" being the one with its own.
const char *const kTencentTitle = "腾讯地图需要一个key才能使用";
const char *const kTencentExample =
    "请注册一个腾讯地图的Key，大概长这样：GT7NM-X2QAF-L9EHC-5RZUY-8KVDS-MJ3PW";
const char *const kTencentLink = "去注册腾讯地图Key";

// The two editions that hide the key group still expect the usual texts in it, so hiding must not
// skip setting them.
INSTANTIATE_TEST_SUITE_P(
    Tags, EditionTest,
    ::testing::Values(
        EditionCase{"quarnet", true, false, kTencentTitle, kTencentExample, kTencentLink},
        EditionCase{"tosquel", true, false, kTencentTitle, kTencentExample, kTencentLink},
        EditionCase{"brindo", true, true, kTencentTitle, kTencentExample, kTencentLink},
        EditionCase{"pellora", true, false, "需要一个key才能使用",
                    "请注册一个Key，大概长这样：GT7NM-X2QAF-L9EHC-5RZUY-8KVDS-MJ3PW",
                    "现在就去注册Key"},
        EditionCase{"velsted", false, false, kTencentTitle, kTencentExample, kTencentLink},
        EditionCase{"mirfane", false, false, kTencentTitle, kTencentExample, kTencentLink}),
    [](const auto &info) { return std::string(info.param.tag); });

} // namespace
