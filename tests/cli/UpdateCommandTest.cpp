// torvane-cli update: the pass without a window against local https and http servers, and its
// exit codes.
#include "../update/UpdateTestSupport.h"

#include "common/Edition.h"
#include "support/CliProcess.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"
#include "support/Utf8.h"
#include "update/UpdateCommand.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>

namespace torvane::update {
namespace {

using test::TempDir;

// What the update server offers, and what the command should make of it.
struct CommandCase {
    // Becomes the suffix of the test's name through the lambda at the end of the instantiation, so
    // it has to be unique and may hold letters, digits and underscores but no blanks or hyphens.
    const char *name;
    UpdateCommandMode mode;
    bool plainHttp; // the manifest comes over http
    bool current;   // the local file is already the offered one
    bool badDigest; // the file on the server is not the one the manifest describes
    // In the table 0 stands for nothing left to change, after an install too, 10 for a check that
    // finds a change, and 1 for an install that is refused or fails.
    int exitCode;
    // False for install_current, where there was nothing to put in place; the test expects the
    // file if either this or current is set.
    bool installed;        // the new file is in place afterwards
    const char *errorPart; // in standard error ("" for none)
};

// Two local servers with the same routes, one over TLS and one plain. The manifest names the TLS
// server and the digest of content whichever of them hands it out, so plainHttp changes just the
// way the manifest travels and badDigest just the bytes of the file.
class UpdateCommandTest : public ::testing::TestWithParam<CommandCase> {
protected:
    TempDir work;    // working folder with app/app.ini
    TempDir program; // program folder
    QByteArray content = test::patternBytes(30000);
    // Guards served, which the file route reads on a server thread while a test may replace it.
    std::mutex mutex;
    QByteArray served;
    // The route handlers capture this fixture. Members are destroyed in reverse order, so the
    // servers have to stay below the data their handlers read.
    test::LocalHttpServer server{test::Tls::On};
    test::LocalHttpServer plainServer;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so missing certificates show
        // up here and not as a puzzling connection error.
        ASSERT_TRUE(test::testCertificates().error.isEmpty());
        setEditionOverrideForTests(QStringLiteral("brindo"));
        // Set before the servers start, when no handler can run yet, so this write needs no lock.
        served = content;
        for (test::LocalHttpServer *s : {&server, &plainServer}) {
            s->routes().Get("/update/torvane/s/UpdateInfo.xml",
                            [this](const httplib::Request &, httplib::Response &res) {
                                // Built anew for each request: the manifest holds the TLS server's
                                // address, and the servers start after the routes are registered.
                                res.set_content(manifest().toStdString(), "text/xml");
                            });
            s->routes().Get("/files/data.bin",
                            [this](const httplib::Request &, httplib::Response &res) {
                                std::lock_guard lock(mutex);
                                res.set_content(served.toStdString(), "application/octet-stream");
                            });
        }
        server.start();
        plainServer.start();
    }
    // The override holds for the whole process. The process test below compares editionTag() with
    // the output of a separate program, which knows nothing of an override set here.
    void TearDown() override { setEditionOverrideForTests(QString()); }

    QByteArray manifest() const
    {
        return QStringLiteral("<UpdateInfo><AppVersion>9.0.0.1</AppVersion><UpdateMsg>m</UpdateMsg>"
                              "<FileList><File><FileName>data.bin</FileName><DownLoadUrl>%1/files/"
                              "data.bin</DownLoadUrl><CheckCode>%2</CheckCode><InstallPath>lib"
                              "</InstallPath></File></FileList></UpdateInfo>")
            .arg(server.base(), test::md5Upper(content))
            .toUtf8();
    }
    // Has to run before run(), which is given no address of its own. caFile names the test
    // certificates' authority, so that the TLS server's certificate can be verified.
    void writeSettings(const QString &updateHost)
    {
        QDir().mkpath(work.file(QStringLiteral("app")));
        work.write(QStringLiteral("app/app.ini"),
                   QStringLiteral("[Hosts]\nupdate=%1\n[Update]\ncaFile=%2\n")
                       .arg(updateHost, test::testCertificates().caFile)
                       .toUtf8());
    }
    // Calls the command inside the test process and gathers its lines in out and err, with a line
    // break after each. Both strings grow from call to call.
    int run(UpdateCommandMode mode, bool packageManaged = false)
    {
        return runUpdateCommand(
            mode, work.path(),
            {program.path(), program.file(QStringLiteral("torvane")), packageManaged},
            {[this](const QString &line) { out += line + u'\n'; },
             [this](const QString &line) { err += line + u'\n'; }});
    }
    QString out;
    QString err;
};

TEST_P(UpdateCommandTest, ReportsInstallsAndExits)
{
    const CommandCase &c = GetParam();
    writeSettings(c.plainHttp ? plainServer.base() : server.base());
    if (c.current) {
        QDir().mkpath(program.file(QStringLiteral("lib")));
        program.write(QStringLiteral("lib/data.bin"), content);
    }
    if (c.badDigest) {
        std::lock_guard lock(mutex);
        // Other bytes of the same length, so the download itself succeeds and the mismatch shows
        // in the digest.
        served = test::patternBytes(30000, 4);
    }
    EXPECT_EQ(run(c.mode), c.exitCode) << err.toStdString();
    // Both versions are expected in every case, the refused and the failed install included.
    EXPECT_TRUE(out.contains(QStringLiteral("installed version: ") + programVersion()));
    EXPECT_TRUE(out.contains(QStringLiteral("offered version: 9.0.0.1")));
    // Depends on the local file and not on the mode: an install names the change as well, even
    // when it then refuses it.
    EXPECT_EQ(out.contains(QStringLiteral("would change: lib/data.bin")), !c.current);
    const bool inPlace = QFileInfo::exists(program.file(QStringLiteral("lib/data.bin"))) &&
                         program.read(QStringLiteral("lib/data.bin")) == content;
    EXPECT_EQ(inPlace, c.installed || c.current);
    // An http manifest brings the warning in both modes, but its weight differs: the check still
    // exits with 10, while the install exits with 1 and leaves the file out.
    EXPECT_EQ(err.contains(QStringLiteral("warning:")), c.plainHttp);
    // The first character of an empty string is its terminating zero, so cases without an expected
    // text skip the check.
    if (*c.errorPart) {
        EXPECT_TRUE(err.contains(test::u(c.errorPart))) << err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCommandTest,
    ::testing::Values(
        CommandCase{"check_current", UpdateCommandMode::Check, false, true, false, 0, false, ""},
        CommandCase{"check_offered", UpdateCommandMode::Check, false, false, false, 10, false, ""},
        CommandCase{"check_over_http_warns", UpdateCommandMode::Check, true, false, false, 10,
                    false, "更新信息不是通过安全连接获取的"},
        CommandCase{"install", UpdateCommandMode::Install, false, false, false, 0, true, ""},
        CommandCase{"install_current", UpdateCommandMode::Install, false, true, false, 0, false,
                    ""},
        CommandCase{"install_over_http_refused", UpdateCommandMode::Install, true, false, false, 1,
                    false, "更新信息不是通过安全连接获取的"},
        CommandCase{"install_bad_digest", UpdateCommandMode::Install, false, false, true, 1, false,
                    "校验"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateCommandTest, UnreachableServerIsAnError)
{
    writeSettings(QStringLiteral("https://127.0.0.1:1"));
    EXPECT_EQ(run(UpdateCommandMode::Check), kUpdateExitFailed);
    EXPECT_TRUE(err.contains(QStringLiteral("could not be read"))) << err.toStdString();
}

TEST_F(UpdateCommandTest, OtherEditionsHaveNoUpdates)
{
    writeSettings(server.base());
    // Replaces the edition set in SetUp. The server goes on offering an update, so the refusal has
    // to come from the edition.
    setEditionOverrideForTests(QStringLiteral("quarnet"));
    EXPECT_EQ(run(UpdateCommandMode::Install), kUpdateExitFailed);
    EXPECT_TRUE(err.contains(QStringLiteral("this edition (quarnet) has no updates")))
        << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("lib/data.bin"))));
}

// The package manager updates an installed program: both modes say so, succeed, and neither
// ask the server nor change a file, although an update is offered.
TEST_F(UpdateCommandTest, AnInstalledProgramLeavesUpdatesToThePackageManager)
{
    writeSettings(server.base());
    for (const UpdateCommandMode mode : {UpdateCommandMode::Check, UpdateCommandMode::Install}) {
        // run() appends, so without this the second mode would be judged by the first mode's
        // output too.
        out.clear();
        err.clear();
        EXPECT_EQ(run(mode, true), kUpdateExitCurrent);
        EXPECT_TRUE(out.contains(QStringLiteral("package manager"))) << out.toStdString();
        // The offered version is known from the manifest alone, so this line would give away that
        // the server had been asked.
        EXPECT_FALSE(out.contains(QStringLiteral("offered version")));
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("lib/data.bin"))));
    }
}

// The program itself: this build's edition decides whether it updates; against a server that
// is not there it fails either way.
TEST(UpdateCommandProcessTest, ExitsWithOneWhenItCannotUpdateAndTellsItsVersion)
{
    TempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("app"));
    dir.write(QStringLiteral("app/app.ini"), "[Hosts]\nupdate=https://127.0.0.1:1\n");
    test::CliProcess cli(dir, 0);
    const test::CliOutcome outcome = cli.run({QStringLiteral("update"), QStringLiteral("--check")});
    EXPECT_EQ(outcome.exitCode, kUpdateExitFailed) << outcome.err.toStdString();
    // A brindo build gets as far as the server and fails there; the other editions refuse
    // beforehand and name themselves.
    if (editionTag() != QLatin1String("brindo")) {
        EXPECT_TRUE(outcome.err.contains(
            QStringLiteral("this edition (%1) has no updates").arg(editionTag())))
            << outcome.err.toStdString();
    }
    // The version and the edition, on standard output.
    const test::CliOutcome version = cli.run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The expected text comes from this test's own build, so the program under test has to be
    // built with the same version and edition.
    EXPECT_EQ(version.out.trimmed(),
              QStringLiteral("torvane-cli %1 (edition %2)").arg(programVersion(), editionTag()));
}

} // namespace
} // namespace torvane::update
