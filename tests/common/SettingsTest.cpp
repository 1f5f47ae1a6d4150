// The settings file app/app.ini.
#include "common/AppSettings.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempDir;

namespace {

// Checks AppSettings against real app/app.ini files in temporary folders. The tests write raw INI
// text or use the setters, then build an AppSettings on that folder and compare what it reports,
// which covers defaults, limits, overrides and files that cannot be read or written. Tables of
// cases drive the checks of the dedup mode, the request limits and the verification settings.
// Where a restart matters, an inner scope ends the first object before the file or a second object
// is looked at.
struct ModeCase {
    const char *name;
    const char *stored; // nullptr: no such key
    DedupMode expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class DedupModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DedupModeTest, ReadsTheStoredMode)
{
    TempDir dir;
    QDir(dir.path()).mkdir("app");
    // nullptr and "" are different cases: the first leaves the folder without a file, the second
    // writes "quchongType=" with nothing after it.
    if (GetParam().stored)
        dir.write("app/app.ini", QByteArray("[A]\r\nquchongType=") + GetParam().stored + "\r\n");
    AppSettings settings(dir.path());
    EXPECT_EQ(settings.dedupMode(), GetParam().expected);
}

// 1 means FullRecord and the other integers here, even 0 and -1, mean Phone. What is missing,
// empty or no number falls back to FullRecord, so "abc" does not end up with 0 and "7" as Phone.
INSTANTIATE_TEST_SUITE_P(Values, DedupModeTest,
                         ::testing::Values(ModeCase{"Missing", nullptr, DedupMode::FullRecord},
                                           ModeCase{"One", "1", DedupMode::FullRecord},
                                           ModeCase{"Two", "2", DedupMode::Phone},
                                           ModeCase{"Seven", "7", DedupMode::Phone},
                                           ModeCase{"Zero", "0", DedupMode::Phone},
                                           ModeCase{"Negative", "-1", DedupMode::Phone},
                                           ModeCase{"NotANumber", "abc", DedupMode::FullRecord},
                                           ModeCase{"Empty", "", DedupMode::FullRecord}),
                         [](const auto &info) { return info.param.name; });

TEST(AppSettings, FirstStartGivesDefaultsAndWritesNothing)
{
    TempDir dir;
    {
        AppSettings settings(dir.path());
        EXPECT_TRUE(QFileInfo(dir.file("app")).isDir()); // the folder is made at once
        EXPECT_EQ(settings.dedupMode(), DedupMode::FullRecord);
        // The user's own key stays empty until one is stored; it does not fall back to the
        // built-in key checked next.
        EXPECT_EQ(settings.tencentKey(), "");
        EXPECT_EQ(settings.defaultTencentKey(), "QM5XP-HJ2LN-C8WTE-RA6GD-V3KSU-9YZFQ");
        EXPECT_EQ(settings.amapJsApiKey(), "5ea3d26aec021d04f504fa04e493c828");
    }
    // Looked at after the scope has closed, so a write made by the destructor would be caught too.
    EXPECT_FALSE(QFileInfo::exists(dir.file("app/app.ini")));
}

TEST(AppSettings, SavedValuesSurviveARestartWithTheKeyTrimmed)
{
    TempDir dir;
    {
        AppSettings settings(dir.path());
        // The outer blanks and the tab are dropped, the blank after the comma stays. The comma is
        // there on purpose: QSettings reads an unquoted one in an INI value as a list separator,
        // and the key must come back in one piece.
        settings.setTencentKey("  ABCDE-FGHIJ-KLMNO, 12345 \t");
        settings.setDedupMode(DedupMode::Phone);
        settings.sync();
    }
    // The raw text is checked as well as the round trip: if reading and writing changed a name
    // together, the values would still match, but files already on disk would lose their settings.
    const QByteArray file = dir.read("app/app.ini");
    EXPECT_TRUE(file.contains("[A]")) << file.constData();
    EXPECT_TRUE(file.contains("quchongType=2")) << file.constData();
    EXPECT_TRUE(file.contains("[B]")) << file.constData();

    AppSettings again(dir.path());
    EXPECT_EQ(again.dedupMode(), DedupMode::Phone);
    EXPECT_EQ(again.tencentKey(), "ABCDE-FGHIJ-KLMNO, 12345");
}

// The second folder must still show the default after the first was saved, which would fail if
// settings were shared across the process.
TEST(AppSettings, EachWorkingDirectoryHasItsOwnFile)
{
    TempDir one, two;
    {
        AppSettings settings(one.path());
        settings.setDedupMode(DedupMode::Phone);
        settings.sync();
    }
    EXPECT_EQ(AppSettings(two.path()).dedupMode(), DedupMode::FullRecord);
    EXPECT_EQ(AppSettings(one.path()).dedupMode(), DedupMode::Phone);
}

// The steps reuse one path and depend on their order: no file, a good file, a folder of that name,
// text without settings, and a file with a byte order mark. The app folder exists from the first
// step on because constructing AppSettings makes it.
TEST(AppSettings, AFileThatCannotBeReadIsSaidToBeSo)
{
    TempDir dir;
    EXPECT_TRUE(AppSettings(dir.path()).readProblem().isEmpty()); // no file: the defaults
    dir.write("app/app.ini", "[Hosts]\r\ntencent=http://127.0.0.1:1\r\n");
    EXPECT_TRUE(AppSettings(dir.path()).readProblem().isEmpty());
    // The file has to go first, since mkpath() cannot make a folder where a file has the name.
    QFile::remove(dir.file("app/app.ini"));
    QDir(dir.path()).mkpath("app/app.ini");
    const QString problem = AppSettings(dir.path()).readProblem();
    EXPECT_TRUE(problem.contains("app.ini")) << problem.toStdString();
    // The message has to say that a folder is in the way, not just name the file.
    EXPECT_TRUE(problem.contains(QString::fromUtf8("文件夹"))) << problem.toStdString();
    QDir(dir.file("app/app.ini")).removeRecursively();
    // Lines that are no settings; and one with a byte order mark first, which is one.
    dir.write("app/app.ini", "tencent http://127.0.0.1:1\n");
    // Without "=" the line is neither a section nor a key with a value.
    EXPECT_EQ(AppSettings(dir.path()).fileProblem(), AppSettings::FileProblem::NotSettings);
    dir.write("app/app.ini",
              "\xEF\xBB\xBF[Hosts]\r\n; a comment\r\ntencent=http://127.0.0.1:1\r\n");
    // The three mark bytes stand before "[Hosts]"; unless they are skipped, the first line does
    // not look like a section.
    EXPECT_EQ(AppSettings(dir.path()).fileProblem(), AppSettings::FileProblem::None);
}

TEST(AppSettings, BuiltInKeysCanBeOverridden)
{
    TempDir dir;
    QDir(dir.path()).mkdir("app");
    dir.write("app/app.ini", "[B]\r\nqqDefaultKey=OTHER-KEY\r\n[C]\r\namapJsKey=abc\r\n");
    AppSettings settings(dir.path());
    EXPECT_EQ(settings.defaultTencentKey(), "OTHER-KEY");
    EXPECT_EQ(settings.amapJsApiKey(), "abc");
}

// 1000 is taken as it is, while -5 gives the default limit. The blanks around the certificate path
// are dropped. Without a file the limit for one download is 536870912 bytes and the path is empty.
TEST(AppSettings, UpdateLimitsTakeOnlyPositiveNumbers)
{
    TempDir dir;
    QDir(dir.path()).mkdir("app");
    dir.write("app/app.ini", "[Update]\r\nmaxFileBytes=1000\r\nmaxManifestBytes=-5\r\n"
                             "caFile= /etc/test-ca.pem \r\n");
    const AppSettings settings(dir.path());
    EXPECT_EQ(settings.updateFileLimit(), 1000);
    EXPECT_EQ(settings.updateManifestLimit(), AppSettings::kDefaultUpdateManifestLimit);
    EXPECT_EQ(settings.updateCaFile(), QStringLiteral("/etc/test-ca.pem"));
    TempDir empty;
    EXPECT_EQ(AppSettings(empty.path()).updateFileLimit(), qint64(512) * 1024 * 1024);
    EXPECT_EQ(AppSettings(empty.path()).updateCaFile(), QString());
}

TEST(AppSettings, HostsHaveDefaultsAndOverrides)
{
    TempDir dir;
    QDir(dir.path()).mkdir("app");
    dir.write("app/app.ini", "[Hosts]\r\ntencent=http://127.0.0.1:8123/\r\nbaidu=\r\n");
    AppSettings settings(dir.path());
    // The final slash is dropped, so a path that begins with "/" can be appended without doubling
    // it.
    EXPECT_EQ(settings.host(Service::Tencent), "http://127.0.0.1:8123");
    // An override with nothing after "=" counts as none.
    EXPECT_EQ(settings.host(Service::Baidu), AppSettings::defaultHost(Service::Baidu));
    // The list is kept by hand: a new Service value is checked here only once it is added.
    for (Service s :
         {Service::Tencent, Service::Tianditu, Service::AmapApi, Service::AmapSite, Service::Baidu,
          Service::Sogou, Service::Map360, Service::Mapbar, Service::Update}) {
        EXPECT_TRUE(AppSettings::defaultHost(s).startsWith("https://"))
            << AppSettings::hostKey(s).toStdString();
        EXPECT_FALSE(AppSettings::hostKey(s).isEmpty());
    }
}

struct LimitsCase {
    const char *name;
    const char *section; // the [Requests] lines; nullptr: no such section
    int timeLimitSeconds;
    int sizeLimitMegabytes;
    int taskLimitSeconds;
};
void PrintTo(const LimitsCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestLimitsTest : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(RequestLimitsTest, ReadsTheStoredLimitsOrTheDefaults)
{
    const LimitsCase &c = GetParam();
    TempDir dir;
    QDir(dir.path()).mkdir("app");
    if (c.section)
        dir.write("app/app.ini", QByteArray("[Requests]\r\n") + c.section);
    // The limits are read through one object, then compared both in the units of the file and as
    // derived values: 2 megabytes become 2097152 bytes, 5 seconds become 5000 ms.
    const RequestLimits limits = AppSettings(dir.path()).requestLimits();
    EXPECT_EQ(limits.timeLimitSeconds, c.timeLimitSeconds);
    EXPECT_EQ(limits.sizeLimitMegabytes, c.sizeLimitMegabytes);
    EXPECT_EQ(limits.taskLimitSeconds, c.taskLimitSeconds);
    EXPECT_EQ(limits.sizeLimitBytes(), qint64(c.sizeLimitMegabytes) * 1024 * 1024);
    EXPECT_EQ(limits.timeLimitMs(), c.timeLimitSeconds * 1000);
}

// Each key is judged on its own. In the last row 999999 seconds are cut to 86400, one day, and
// 99999 megabytes to 1024, while the 90 beside them stays.
INSTANTIATE_TEST_SUITE_P(
    Values, RequestLimitsTest,
    ::testing::Values(
        LimitsCase{"Missing", nullptr, 30, 32, 90},
        LimitsCase{"Stored", "timeLimitSeconds=5\r\nsizeLimitMegabytes=2\r\ntaskLimitSeconds=7\r\n",
                   5, 2, 7},
        // No limit at all would let one answer hold or flood the run: the default stays.
        LimitsCase{"ZeroNegativeOrText",
                   "timeLimitSeconds=0\r\nsizeLimitMegabytes=-1\r\ntaskLimitSeconds=abc\r\n", 30,
                   32, 90},
        LimitsCase{"HugeValuesAreCapped",
                   "timeLimitSeconds=999999\r\nsizeLimitMegabytes=99999\r\ntaskLimitSeconds=90\r\n",
                   86400, 1024, 90}),
    [](const auto &info) { return info.param.name; });

// An empty pattern list can mean "use the built-in ones" or "the user stored an empty list";
// useDefaults keeps the two apart.
struct VerifyCase {
    const char *name;
    const char *section;  // the [Verify] lines (UTF-8); nullptr: no such section
    QStringList patterns; // empty with useDefaults: the built-in ones
    bool useDefaults;
    int emptyTasksInARow;
};
void PrintTo(const VerifyCase &c, std::ostream *os)
{
    *os << c.name;
}

class VerifySettingsTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifySettingsTest, ReadsThePatternsAndTheCountOrTheDefaults)
{
    const VerifyCase &c = GetParam();
    TempDir dir;
    QDir(dir.path()).mkdir("app");
    if (c.section)
        dir.write("app/app.ini", QByteArray("[Verify]\r\n") + c.section);
    const AppSettings settings(dir.path());
    // The built-in patterns are fetched at run time, so a change to that list needs no change in
    // the table.
    EXPECT_EQ(settings.verificationPatterns(),
              c.useDefaults ? AppSettings::defaultVerificationPatterns() : c.patterns);
    EXPECT_EQ(settings.emptyTasksInARow(), c.emptyTasksInARow);
}

// In the stored row the text between the two neighbouring bars is empty and yields no pattern,
// which leaves three. A count of 0 is kept, unlike a request limit of 0, but -2 and "three" give
// 3.
INSTANTIATE_TEST_SUITE_P(
    Values, VerifySettingsTest,
    ::testing::Values(
        VerifyCase{"Missing", nullptr, {}, true, 3},
        // Commas belong to a pattern: only '|' separates them; blanks around one are dropped.
        VerifyCase{
            "Stored",
            "patterns=\"\xe8\xaf\xb7\xe7\xa8\x8d\xe5\x80\x99 | Access denied, sorry||x\"\r\n"
            "emptyTasksInARow=5\r\n",
            {QStringLiteral("请稍候"), QStringLiteral("Access denied, sorry"), QStringLiteral("x")},
            false,
            5},
        // An empty list asks for no text check: the count alone tells.
        // 0 switches the rule of empty tasks off; what is no count reads as the default.
        VerifyCase{"EmptyListAndNoEmptyRow", "patterns=\r\nemptyTasksInARow=0\r\n", {}, false, 0},
        VerifyCase{"NegativeCount", "emptyTasksInARow=-2\r\n", {}, true, 3},
        VerifyCase{"CountNotANumber", "emptyTasksInARow=three\r\n", {}, true, 3}),
    [](const auto &info) { return info.param.name; });

TEST(AppSettings, UnwritableFileRaises)
{
    TempDir dir;
    QDir(dir.path()).mkdir("app");
    // A folder where the file should be makes every write fail, also as root.
    QDir(dir.path()).mkpath("app/app.ini");
    // Neither the constructor nor the setter is expected to throw here; the failure comes out at
    // sync(), so a caller who skips it may not learn that nothing was saved.
    AppSettings settings(dir.path());
    settings.setTencentKey("KEY");
    EXPECT_THROW(settings.sync(), SettingsError);
}

} // namespace
