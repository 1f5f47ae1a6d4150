// Versions, the manifest, local file facts, paths, ftp addresses, archives, processes and the
// replacement script.
#include "UpdateTestSupport.h"

#include "support/TempDir.h"
#include "support/Utf8.h"
#include "update/FtpUrl.h"
#include "update/Manifest.h"
#include "update/Processes.h"
#include "update/SelfReplace.h"
#include "update/UpdateFiles.h"
#include "update/VersionMarker.h"
#include "update/VersionText.h"
#include "update/ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace torvane::update {
namespace {

using test::TempDir;
using test::u;

// ---- versions ----

struct OfferCase {
    const char *offered;
    bool expected;
};

class VersionOfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(VersionOfferTest, ComparesPartByPartAsNumbers)
{
    EXPECT_EQ(isNewerVersion(QStringLiteral("5.0.0.2"), QString::fromLatin1(GetParam().offered)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Offers, VersionOfferTest,
                         ::testing::Values(OfferCase{"5.0.0.3", true}, OfferCase{"5.0.0.10", true},
                                           OfferCase{"5.0.0.2", false}, OfferCase{"5.0.0.1", false},
                                           OfferCase{"5.0.0.2.0", false}, OfferCase{"5.0.1", true},
                                           OfferCase{"6", true}, OfferCase{"5.0.0.x", false},
                                           OfferCase{"5.0..3", false}, OfferCase{"", false},
                                           OfferCase{" 5.0.0.3 ", true}));

TEST(VersionTextTest, AnInvalidCurrentVersionNeverOffers)
{
    EXPECT_FALSE(compareVersionTexts(QStringLiteral("5.a"), QStringLiteral("6")).has_value());
    EXPECT_FALSE(isNewerVersion(QStringLiteral("5.a"), QStringLiteral("6")));
}

TEST(VersionTextTest, ReadsTheMarkerThatOurExecutablesEmbed)
{
    // This test program includes VersionMarker.h, like the program does.
    EXPECT_EQ(fileVersionText(QCoreApplication::applicationFilePath()),
              QStringLiteral(TORVANE_PROGRAM_VERSION_TEXT));
    ASSERT_NE(torvaneVersionMarker[0], '\0');
}

TEST(VersionTextTest, FilesWithoutAValidMarkerGiveZeros)
{
    TempDir dir;
    dir.write(QStringLiteral("none.bin"), QByteArray("plain bytes, no marker"));
    // A prefix that is not a zero-terminated version is passed over; a later real one counts.
    // Built at run time, so that this test program does not carry these markers itself.
    const QByteArray prefix = QByteArray("TORVANE_") + "VERSION=";
    // A prefix that is not a zero-terminated version is passed over; a later real one counts.
    dir.write(QStringLiteral("later.bin"), prefix + '\0' + "xx " + prefix + "1.2x" + '\0' + " " +
                                               prefix + "7.1" + '\0' + "tail");
    dir.write(QStringLiteral("bad.bin"), prefix + "1.2.3.4.5" + '\0');
    EXPECT_EQ(fileVersionText(dir.file(QStringLiteral("none.bin"))), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(fileVersionText(dir.file(QStringLiteral("later.bin"))), QStringLiteral("7.1.0.0"));
    EXPECT_EQ(fileVersionText(dir.file(QStringLiteral("bad.bin"))), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(fileVersionText(dir.file(QStringLiteral("missing.bin"))), QStringLiteral("0.0.0.0"));
}

// ---- manifest ----

TEST(ManifestTest, ReadsValuesListsAndFilesInDocumentOrder)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<AnyRoot>
  <AppVersion> 5.0.0.3 </AppVersion>
  <UpdateMsg>新版本</UpdateMsg>
  <StartUpList><Other>x</Other><AppName>a.exe</AppName><Tail>b.exe</Tail></StartUpList>
  <KillTaskList><AppName> one.exe </AppName><AppName>two.exe</AppName></KillTaskList>
  <FileList>
    <File><FileName>a.dll</FileName><DownLoadUrl>http://h/a.zip</DownLoadUrl>
      <UpdateMode>版本号</UpdateMode><Version>1.0.0.1</Version><ModifyDate>2020-01-02 03:04:05</ModifyDate>
      <InstallPath>plugins</InstallPath><CheckCode>ABC</CheckCode></File>
    <File><FileName>b.txt</FileName></File>
  </FileList>
</AnyRoot>)";
    const UpdateManifest m = parseManifest(xml);
    EXPECT_EQ(m.appVersion, QStringLiteral("5.0.0.3"));
    EXPECT_EQ(m.updateMsg, u("新版本"));
    // From the first AppName on, every element counts, whatever its name.
    EXPECT_EQ(m.startUpList, QStringList({QStringLiteral("a.exe"), QStringLiteral("b.exe")}));
    EXPECT_EQ(m.killTaskList, QStringList({QStringLiteral("one.exe"), QStringLiteral("two.exe")}));
    ASSERT_EQ(m.files.size(), 2);
    EXPECT_EQ(m.files[0].fileName, QStringLiteral("a.dll"));
    EXPECT_EQ(m.files[0].downloadUrl, QStringLiteral("http://h/a.zip"));
    EXPECT_EQ(m.files[0].updateMode, u("版本号"));
    EXPECT_EQ(m.files[0].version, QStringLiteral("1.0.0.1"));
    EXPECT_EQ(m.files[0].modifyDate, QStringLiteral("2020-01-02 03:04:05"));
    EXPECT_EQ(m.files[0].installPath, QStringLiteral("plugins"));
    EXPECT_EQ(m.files[0].checkCode, QStringLiteral("ABC"));
    EXPECT_EQ(m.files[1].downloadUrl, QString());
}

TEST(ManifestTest, TakesTheEncodingFromTheDocument)
{
    const QByteArray gbk(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><r><UpdateMsg>\xd0\xc2</UpdateMsg></r>");
    EXPECT_EQ(parseManifest(gbk).updateMsg, u("新"));
}

TEST(ManifestTest, RejectsTextThatIsNotXml)
{
    EXPECT_THROW(parseManifest("<r><AppVersion>1</r>"), ManifestError);
    EXPECT_THROW(parseManifest(""), ManifestError);
}

// ---- per-file decision ----

class FileDecisionTest : public ::testing::Test {
protected:
    TempDir dir;
    QString file;
    void SetUp() override
    {
        dir.write(QStringLiteral("f.bin"), QByteArray("content"));
        file = dir.file(QStringLiteral("f.bin"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2021, 6, 1), QTime(12, 0, 0)),
                                  QFileDevice::FileModificationTime));
    }
};

TEST_F(FileDecisionTest, MissingFileIsAlwaysFetched)
{
    EXPECT_TRUE(fileNeedsUpdate(dir.file(QStringLiteral("gone")), QString(),
                                test::md5Upper("content"), QString(), QString()));
}

TEST_F(FileDecisionTest, DigestDecidesFirstWithoutRegardToCase)
{
    const QString digest = test::md5Upper("content");
    EXPECT_FALSE(
        fileNeedsUpdate(file, QString(), digest, QStringLiteral("2099-01-01 00:00:00"), QString()));
    EXPECT_FALSE(fileNeedsUpdate(file, QString(), digest.toLower(), QString(), QString()));
    EXPECT_TRUE(fileNeedsUpdate(file, QString(), test::md5Upper("other"), QString(), QString()));
}

TEST_F(FileDecisionTest, VersionModeComparesTheEmbeddedVersion)
{
    EXPECT_FALSE(
        fileNeedsUpdate(file, u("版本号"), QString(), QString(), QStringLiteral("0.0.0.0")));
    EXPECT_TRUE(
        fileNeedsUpdate(file, u("版本号"), QString(), QString(), QStringLiteral("1.0.0.0")));
}

TEST_F(FileDecisionTest, OtherModesCompareTheModificationTimeAsText)
{
    EXPECT_EQ(fileModifiedTime(file).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QStringLiteral("2021-06-01 12:00:00"));
    EXPECT_TRUE(fileNeedsUpdate(file, QString(), QString(), QStringLiteral("2021-06-01 12:00:01"),
                                QString()));
    EXPECT_FALSE(fileNeedsUpdate(file, QString(), QString(), QStringLiteral("2021-06-01 12:00:00"),
                                 QString()));
    // Another format is still compared as text: "2021-" sorts before "2021/", not before "2020/".
    EXPECT_TRUE(
        fileNeedsUpdate(file, QString(), QString(), QStringLiteral("2021/06/01"), QString()));
    EXPECT_FALSE(
        fileNeedsUpdate(file, QString(), QString(), QStringLiteral("2020/12/31"), QString()));
}

TEST(FileFactsTest, Md5IsUpperCaseHex)
{
    TempDir dir;
    dir.write(QStringLiteral("a"), QByteArray("abc"));
    EXPECT_EQ(fileMd5Hex(dir.file(QStringLiteral("a"))),
              QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

// ---- paths ----

struct InstallPathCase {
    const char *installPath;
    const char *fileName;
    const char *expected; // relative to the program folder; nullptr: refused
};

class InstallPathTest : public ::testing::TestWithParam<InstallPathCase> {};

TEST_P(InstallPathTest, StaysInsideTheProgramFolder)
{
    const InstallPathCase c = GetParam();
    const QString program = QStringLiteral("/opt/torvane");
    const std::optional<QString> full =
        installedFullName(program, QString::fromUtf8(c.installPath), QString::fromUtf8(c.fileName));
    if (!c.expected) {
        EXPECT_FALSE(full.has_value()) << full.value_or(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, program + u'/' + QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, InstallPathTest,
    ::testing::Values(InstallPathCase{"", "a.exe", "a.exe"}, InstallPathCase{".", "a.exe", "a.exe"},
                      InstallPathCase{"plugins", "a.dll", "plugins/a.dll"},
                      InstallPathCase{".\\plugins", "a.dll", "plugins/a.dll"},
                      InstallPathCase{"plugins\\sub", "a.dll", "plugins/sub/a.dll"},
                      InstallPathCase{"", "../a.exe", nullptr},
                      InstallPathCase{"", "/etc/passwd", nullptr},
                      InstallPathCase{"plugins", "../../a.exe", nullptr},
                      InstallPathCase{"x/../..", "a.exe", nullptr},
                      InstallPathCase{"", "..\\a.exe", nullptr}, InstallPathCase{"", "", nullptr}));

TEST(TemporaryNameTest, TakesTheExtensionOfTheAddress)
{
    const QString program = QStringLiteral("/opt/torvane");
    EXPECT_EQ(temporaryFullName(program, QStringLiteral("a.exe"),
                                QStringLiteral("http://h.example.com/x/a.zip")),
              QStringLiteral("/opt/torvane/Temp/a.zip"));
    EXPECT_EQ(temporaryFullName(program, QStringLiteral("a.exe"),
                                QStringLiteral("http://h.example.com/x/a.exe?v=1")),
              QStringLiteral("/opt/torvane/Temp/a.exe"));
    EXPECT_EQ(temporaryFullName(program, QStringLiteral("a.exe"),
                                QStringLiteral("http://h.example.com/a")),
              QStringLiteral("/opt/torvane/Temp/a"));
    EXPECT_FALSE(temporaryFullName(program, QStringLiteral("../../x.exe"),
                                   QStringLiteral("http://h/x.exe")));
}

TEST(ErrorLogTest, AppendsLinesAndMasksPasswords)
{
    TempDir dir;
    writeErrorLog(dir.path(), QStringLiteral("first"));
    writeErrorLog(dir.path(), QStringLiteral("ftp://user:secret@host/x failed"));
    const QStringList lines =
        QString::fromUtf8(dir.read(QStringLiteral("Error.Log"))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": first")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": ftp://user:***@host/x failed")));
    EXPECT_FALSE(lines[1].contains(QStringLiteral("secret")));
}

// Passwords of any characters never reach the log; the rest of the line stays readable.
struct MaskCase {
    const char *line;
    const char *secret; // must not be logged
    const char *logged; // what the line ends with in the log
};

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, HidesThePassword)
{
    TempDir dir;
    writeErrorLog(dir.path(), QString::fromUtf8(GetParam().line));
    const QString log = QString::fromUtf8(dir.read(QStringLiteral("Error.Log")));
    EXPECT_FALSE(log.contains(QString::fromUtf8(GetParam().secret))) << log.toStdString();
    EXPECT_TRUE(log.trimmed().endsWith(QString::fromUtf8(GetParam().logged))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, MaskTest,
    ::testing::Values(MaskCase{"ftp://bob:p@ss/w0rd@h/x 失败", "ss/w0rd", "ftp://bob:***@h/x 失败"},
                      MaskCase{"ftp://bob:a b:c@h:21/x", "a b:c", "ftp://bob:***@h:21/x"},
                      MaskCase{"FTP 下载失败：ftp://u:s3cr%40t@h/x：530 https://a:b@c/", "s3cr",
                               "ftp://u:***@h/x：530 https://a:***@c/"},
                      MaskCase{"http://host/a failed: mail me@example", "@@", "mail me@example"}));

// ---- ftp addresses ----

TEST(FtpUrlTest, TakesUserPasswordHostPortFolderAndFile)
{
    const FtpAddress a =
        parseFtpUrl(QStringLiteral("ftp://bob:pa:ss@files.example:2121/pub/up/a.zip"));
    EXPECT_EQ(a.user, QStringLiteral("bob"));
    EXPECT_EQ(a.password, QStringLiteral("pa:ss"));
    EXPECT_EQ(a.host, QStringLiteral("files.example"));
    EXPECT_EQ(a.port, QStringLiteral("2121"));
    EXPECT_EQ(a.folder, QStringLiteral("/pub/up"));
    EXPECT_EQ(a.fileName, QStringLiteral("a.zip"));
}

TEST(FtpUrlTest, AUserWithoutPasswordGetsAnEmptyOneAndNoUserMeansAnonymous)
{
    const FtpAddress a = parseFtpUrl(QStringLiteral("FTP://bob@h/a.zip"));
    EXPECT_EQ(a.user, QStringLiteral("bob"));
    EXPECT_EQ(a.password, QString());
    EXPECT_EQ(a.port, QStringLiteral("21"));
    EXPECT_EQ(a.folder, QStringLiteral("/"));
    EXPECT_EQ(a.fileName, QStringLiteral("a.zip"));

    const FtpAddress anonymous = parseFtpUrl(QStringLiteral("ftp://h/d/a.zip"));
    EXPECT_EQ(anonymous.user, QStringLiteral("anonymous"));
    EXPECT_TRUE(anonymous.password.contains(u'@'));
    EXPECT_EQ(anonymous.folder, QStringLiteral("/d"));
}

// ---- archives ----

TEST(ZipTest, ExtractsEntriesIntoTheFolder)
{
    TempDir dir;
    const QString archive = dir.file(QStringLiteral("a.zip"));
    test::writeZip(archive,
                   {{QStringLiteral("a.dll"), "AAA"}, {QStringLiteral("sub/b.txt"), "BB"}});
    const ExtractResult r = extractZip(archive, dir.file(QStringLiteral("out")));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("out/a.dll")), QByteArray("AAA"));
    EXPECT_EQ(dir.read(QStringLiteral("out/sub/b.txt")), QByteArray("BB"));
}

class UnsafeZipTest : public ::testing::TestWithParam<const char *> {};

TEST_P(UnsafeZipTest, RefusesTheWholeArchive)
{
    TempDir dir;
    const QString archive = dir.file(QStringLiteral("a.zip"));
    test::writeZip(archive,
                   {{QStringLiteral("good.txt"), "G"}, {QString::fromUtf8(GetParam()), "X"}});
    QDir().mkpath(dir.file(QStringLiteral("out/in")));
    const ExtractResult r = extractZip(archive, dir.file(QStringLiteral("out/in")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out/in/good.txt"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out/evil.txt"))));
}

INSTANTIATE_TEST_SUITE_P(Entries, UnsafeZipTest,
                         ::testing::Values("../evil.txt", "/tmp/evil.txt", "a/../../evil.txt",
                                           "..\\evil.txt"));

TEST(ZipTest, AnArchiveThatUnpacksToMoreThanTheLimitChangesNothing)
{
    TempDir dir;
    const QString archive = dir.file(QStringLiteral("a.zip"));
    // Compressed to a few hundred bytes, unpacked to a megabyte.
    test::writeZip(archive, {{QStringLiteral("a.txt"), "A"},
                             {QStringLiteral("big.bin"), QByteArray(1024 * 1024, '\0')}});
    const ExtractResult refused =
        extractZip(archive, dir.file(QStringLiteral("out")), {}, {}, 512 * 1024);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("524288"))) << refused.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out/a.txt"))));
    const ExtractResult whole =
        extractZip(archive, dir.file(QStringLiteral("out")), {}, {}, 2 * 1024 * 1024);
    EXPECT_TRUE(whole.ok) << whole.error.toStdString();
}

TEST(ZipTest, AFileThatIsNoZipFails)
{
    TempDir dir;
    dir.write(QStringLiteral("a.zip"), QByteArray("not an archive"));
    const ExtractResult r =
        extractZip(dir.file(QStringLiteral("a.zip")), dir.file(QStringLiteral("out")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

// ---- processes ----

class ProcessTest : public ::testing::Test {
protected:
    TempDir program;
    TempDir elsewhere;
    QProcess inside;
    QProcess outside;

    void SetUp() override
    {
        // Copies of sleep named like a program of ours, one in the program folder, one outside.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral("/bin/sleep"), program.file(QStringLiteral("Helper.bin"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"),
                                elsewhere.file(QStringLiteral("Helper.bin"))));
        inside.start(program.file(QStringLiteral("Helper.bin")), {QStringLiteral("300")});
        outside.start(elsewhere.file(QStringLiteral("Helper.bin")), {QStringLiteral("300")});
        ASSERT_TRUE(inside.waitForStarted());
        ASSERT_TRUE(outside.waitForStarted());
    }
    void TearDown() override
    {
        inside.kill();
        outside.kill();
        inside.waitForFinished();
        outside.waitForFinished();
    }
};

TEST_F(ProcessTest, StopsOnlyMatchingProcessesOfTheProgramFolder)
{
    EXPECT_TRUE(isProcessRunning(QStringLiteral("helper.BIN"), program.path()));
    EXPECT_FALSE(isProcessRunning(QStringLiteral("other.bin"), program.path()));
    EXPECT_EQ(matchingProcesses(QStringLiteral("HELPER.bin"), program.path()),
              QList<qint64>({inside.processId()}));

    EXPECT_EQ(killProcess(QStringLiteral("HELPER.BIN"), program.path()), 1);
    ASSERT_TRUE(inside.waitForFinished(30000));
    EXPECT_EQ(outside.state(), QProcess::Running);
}

TEST(ProcessSelfTest, NeverListsTheUpdatersOwnProcess)
{
    // Other copies of this test program may run beside it; only its own process must be absent.
    const QFileInfo self(QCoreApplication::applicationFilePath());
    EXPECT_FALSE(matchingProcesses(self.fileName(), self.absolutePath())
                     .contains(QCoreApplication::applicationPid()));
}

// ---- replacement script ----

TEST(RestartScriptTest, QuotesEveryValueForTheShell)
{
    EXPECT_EQ(shellQuote(QStringLiteral("a'b $x")), QStringLiteral("'a'\\''b $x'"));
    const QString script = restartScript(QStringLiteral("/p/it's $(x)`y`"), 42);
    EXPECT_TRUE(script.contains(QStringLiteral("'/p/it'\\''s $(x)`y`'")));
    EXPECT_TRUE(script.contains(QStringLiteral("kill -0 42")));
}

// Waits until the file exists and holds something (a shell creates it before writing).
bool waitForFile(const QString &path)
{
    for (int i = 0; i < 600 && QFileInfo(path).size() == 0; ++i)
        QThread::msleep(50);
    return QFileInfo(path).size() > 0;
}

// A program folder whose executable runs (a copy of sleep) and is then replaced, as an update
// does, by a script that leaves a marker when started.
class RestartTest : public ::testing::Test {
protected:
    TempDir program;
    // A blank and a quote in the folder name exercise the quoting.
    QString folder = program.file(QStringLiteral("my 'prog"));
    QString executable = folder + QStringLiteral("/torvane");
    QString marker = folder + QStringLiteral("/started");
    QProcess running;

    void SetUp() override
    {
        QDir().mkpath(folder + QStringLiteral("/Temp"));
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), executable));
        running.start(executable, {QStringLiteral("300")});
        ASSERT_TRUE(running.waitForStarted());
        const QString replacement = folder + QStringLiteral("/torvane.new");
        QFile file(replacement);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho new >> \"$(dirname \"$0\")/started\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::rename(replacement, executable) ||
                    (QFile::remove(executable) && QFile::rename(replacement, executable)));
    }
    void TearDown() override
    {
        running.kill();
        running.waitForFinished();
    }
};

TEST_F(RestartTest, StartsTheNewExecutableOnceTheProgramHasEnded)
{
    const std::optional<QString> script =
        writeRestartScript(folder + QStringLiteral("/Temp"), executable, running.processId());
    ASSERT_TRUE(script);
    ASSERT_TRUE(startRestartScript(*script));
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the script did not wait for the program to end";
    running.kill();
    running.waitForFinished();
    ASSERT_TRUE(waitForFile(marker));
    for (int i = 0; i < 200 && QFileInfo::exists(*script); ++i)
        QThread::msleep(50);
    EXPECT_FALSE(QFileInfo::exists(*script));
    QFile started(marker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), QByteArray("new\n"));
}

TEST_F(RestartTest, DoesNotWaitForANumberThatBelongsToAnotherProgram)
{
    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(other.waitForStarted());
    const std::optional<QString> script =
        writeRestartScript(folder + QStringLiteral("/Temp"), executable, other.processId());
    ASSERT_TRUE(script);
    ASSERT_TRUE(startRestartScript(*script));
    // Started although the process with that number still runs: it is not this program.
    EXPECT_TRUE(waitForFile(marker));
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

TEST(RestartScriptTest, NeverWritesOverAFileAndFailsWithoutAFolder)
{
    TempDir dir;
    const std::optional<QString> first = writeRestartScript(dir.path(), QStringLiteral("/p/a"), 1);
    const std::optional<QString> second = writeRestartScript(dir.path(), QStringLiteral("/p/a"), 1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_FALSE(
        writeRestartScript(dir.file(QStringLiteral("missing")), QStringLiteral("/p/a"), 1));
}

// ---- whole archives ----

TEST(ZipTest, EntriesKeepTheirPermissionBits)
{
    TempDir dir;
    const QString archive = dir.file(QStringLiteral("a.zip"));
    test::writeZipEntries(archive, {{QStringLiteral("run"), "#!/bin/sh\n", 0100755},
                                    {QStringLiteral("data"), "D", 0100644},
                                    {QStringLiteral("plain"), "P", 0}});
    const ExtractResult r = extractZip(archive, dir.file(QStringLiteral("out")));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("out/run"))).isExecutable());
    EXPECT_FALSE(QFileInfo(dir.file(QStringLiteral("out/data"))).isExecutable());
    EXPECT_FALSE(QFileInfo(dir.file(QStringLiteral("out/plain"))).isExecutable());
}

// Archives that must change nothing in the folder: its old files stay as they were.
struct WholeArchiveCase {
    const char *name;
    QList<test::ZipEntry> entries;
    const char *required; // the file the entry names
};

class WholeArchiveTest : public ::testing::TestWithParam<WholeArchiveCase> {};

TEST_P(WholeArchiveTest, ChangesNothingWhenItCannotBeInstalledWhole)
{
    TempDir dir;
    const QString out = dir.file(QStringLiteral("out"));
    QDir().mkpath(out + QStringLiteral("/blocked/inside"));
    dir.write(QStringLiteral("out/a.txt"), "OLD A");
    const QString archive = dir.file(QStringLiteral("a.zip"));
    test::writeZipEntries(archive, GetParam().entries);
    const ExtractResult r =
        extractZip(archive, out, out + u'/' + QString::fromLatin1(GetParam().required),
                   dir.file(QStringLiteral("stage")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("out/a.txt")), QByteArray("OLD A"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out/b.txt"))));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("out/blocked"))).isDir());
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("stage"))).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Archives, WholeArchiveTest,
    ::testing::Values(
        WholeArchiveCase{"missing_named_file",
                         {{QStringLiteral("a.txt"), "NEW A"}, {QStringLiteral("b.txt"), "B"}},
                         "p.dll"},
        WholeArchiveCase{
            "symlink_entry",
            {{QStringLiteral("a.txt"), "NEW A"}, {QStringLiteral("b.txt"), "/etc/passwd", 0120777}},
            "a.txt"},
        // The last file cannot replace a folder: the first, already in place, is put back.
        WholeArchiveCase{"fails_half_way",
                         {{QStringLiteral("a.txt"), "NEW A"},
                          {QStringLiteral("b.txt"), "B"},
                          {QStringLiteral("blocked"), "X"}},
                         "a.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProcessRuleTest, SharedOrUnwritableFoldersAreNeverStoppedIn)
{
    TempDir own;
    EXPECT_TRUE(mayStopProcessesIn(own.path()));
    EXPECT_FALSE(mayStopProcessesIn(QStringLiteral("/")));
    EXPECT_FALSE(mayStopProcessesIn(QDir::homePath()));
    EXPECT_FALSE(mayStopProcessesIn(QStringLiteral("/usr/bin")));
    EXPECT_FALSE(mayStopProcessesIn(own.file(QStringLiteral("missing"))));
    // A folder on the PATH, whatever it is.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(own.path()) + ':' + path);
    EXPECT_FALSE(mayStopProcessesIn(own.path()));
    qputenv("PATH", path);
}

} // namespace
} // namespace torvane::update
