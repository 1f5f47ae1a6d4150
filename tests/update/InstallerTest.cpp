// The check, fetch and install passes against a local HTTP server and a local FTP server.
#include "UpdateTestSupport.h"

#include "support/LocalFtpServer.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"
#include "support/Utf8.h"
#include "update/UpdateFiles.h"
#include "update/UpdateInstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

namespace torvane::update {
namespace {

using test::TempDir;
using test::u;

// One File element of the manifest. The folder in installPath is relative to the program folder,
// and both an empty one and "." mean the program folder itself. An empty checkCode makes an entry
// without a digest; otherwise it is the MD5 of whatever the url delivers, which for an archive is
// the archive's own digest.
struct FileSpec {
    QString fileName;
    QString url;
    QString checkCode;
    QString installPath;
};

// Builds the manifest as text, with the lists in a fixed order. Version and ModifyDate are the
// same for each entry, so the cases differ only by which files exist, by digest, by address and by
// folder. Two manifests that differ only in CheckCode can therefore still lead to different
// selections.
QByteArray manifestXml(const QList<FileSpec> &files, const QStringList &startUp = {},
                       const QStringList &kill = {})
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateInfo>"
                                 "<AppVersion>5.0.0.3</AppVersion><UpdateMsg>msg</UpdateMsg>");
    xml += QStringLiteral("<StartUpList>");
    for (const QString &name : startUp)
        xml += QStringLiteral("<AppName>%1</AppName>").arg(name);
    xml += QStringLiteral("</StartUpList><KillTaskList>");
    for (const QString &name : kill)
        xml += QStringLiteral("<AppName>%1</AppName>").arg(name);
    xml += QStringLiteral("</KillTaskList><FileList>");
    for (const FileSpec &f : files) {
        // The four values go in through one arg() call on purpose: it replaces the markers in a
        // single pass, so a "%20" or "%40" inside an address is left alone. Chained calls would
        // search the inserted address for markers as well. Only the address is escaped for XML, so
        // the names, folders and digests passed in must be free of markup characters.
        xml += QStringLiteral("<File><FileName>%1</FileName><DownLoadUrl>%2</DownLoadUrl>"
                              "<UpdateMode>date</UpdateMode><Version>1.0.0.0</Version>"
                              "<ModifyDate>2000-01-01 00:00:00</ModifyDate>"
                              "<InstallPath>%3</InstallPath><CheckCode>%4</CheckCode></File>")
                   .arg(f.fileName, f.url.toHtmlEscaped(), f.installPath, f.checkCode);
    }
    xml += QStringLiteral("</FileList></UpdateInfo>");
    return xml.toUtf8();
}

// What the server saw: method and Range header of each request for a file.
struct SeenRequest {
    std::string method;
    std::string path;
    // Empty when the request had no such header, because httplib returns an empty string for a
    // header that is absent. A HEAD request is recorded in the same way as a GET.
    std::string range;
    std::string ifRange;
};

class InstallerTest : public ::testing::Test {
protected:
    // Stands in for the installation folder. Files, the Temp folder and Error.Log are all looked
    // up below it.
    TempDir program;
    test::RecordingUi ui;
    std::unique_ptr<UpdateInstaller> installer;
    QString base;

    // Guards files, seen, manifest and flakyGets, which the handlers use on server threads while
    // the test body changes or reads them. It is not recursive, so a test that holds it must not
    // call serve(), setManifest() or rangesSeen().
    std::mutex mutex;
    std::map<std::string, QByteArray> files; // served under /files/, /ignore/, /nolength/, /flaky/
    std::vector<SeenRequest> seen;
    QByteArray manifest;
    int flakyGets = 0; // /flaky/ fails its second range request, once
    QString plainBase;
    // Last, so that they stop, and their handlers end, before the data they use goes. Both
    // serve the same routes; the update server is the https one.
    test::LocalHttpServer server{test::Tls::On};
    test::LocalHttpServer plainServer;

    void SetUp() override
    {
        // A fatal failure here leaves SetUp at once and gtest then skips the test body. TearDown
        // still runs, which is harmless because resetting an empty unique_ptr does nothing.
        ASSERT_TRUE(test::testCertificates().error.isEmpty())
            << test::testCertificates().error.toStdString();
        // Both servers get their routes before either one starts, so no request can arrive at a
        // half-filled table. They share the same handlers and the same records, so rangesSeen()
        // mixes the requests of both.
        addRoutes(server.routes());
        addRoutes(plainServer.routes());
        base = server.start();
        ASSERT_FALSE(base.isEmpty());
        plainBase = plainServer.start();
        // The second path names the installation's own executable. An entry called "torvane"
        // without a folder therefore counts as replacing the running program and takes the restart
        // path instead of the plain copy.
        installer = std::make_unique<UpdateInstaller>(
            ui, ProgramLocation{program.path(), program.file(QStringLiteral("torvane"))});
        installer->setManifestUrl(base + QStringLiteral("/UpdateInfo.xml"));
        // Without this authority the certificate of the https server is not accepted.
        // UntrustedManifestTest clears the setting again to provoke exactly that.
        installer->setCaFile(test::testCertificates().caFile);
    }

    void addRoutes(httplib::Server &routes)
    {
        // Leads from https to plain HTTP. The handler reads plainBase when the request arrives,
        // not when the route is added, which matters because plainBase is filled in only after
        // addRoutes() has run.
        routes.Get("/redirect", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(QString(plainBase + QStringLiteral("/UpdateInfo.xml")).toStdString());
        });
        routes.Get("/UpdateInfo.xml", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard lock(mutex);
            res.set_content(manifest.toStdString(), "text/xml");
        });
        // The first group picks how the server behaves, the second is the key into files. httplib
        // decodes the path before it matches, so "/files/a%20b.txt" looks up "a b.txt". It also
        // sends HEAD requests through Get handlers, which is why several branches below check the
        // method.
        routes.Get(R"(/(files|flaky|ignore|nolength|endless|tagged)/(.+))",
                   [this](const httplib::Request &req, httplib::Response &res) {
                       std::lock_guard lock(mutex);
                       // Recorded before the lookup, so that requests answered with 404 or 500
                       // show up in the ranges too.
                       seen.push_back({req.method, req.path, req.get_header_value("Range"),
                                       req.get_header_value("If-Range")});
                       const auto it = files.find(req.matches[2]);
                       if (it == files.end()) {
                           res.status = 404;
                           return;
                       }
                       // A copy, because the chunked provider below runs after this handler has
                       // returned and released the mutex. By then the map entry may have been
                       // replaced.
                       const std::string body = it->second.toStdString();
                       const std::string kind = req.matches[1];
                       // httplib cuts the body to the requested range by itself. Emptying the
                       // parsed ranges is what makes it send the whole file in spite of the Range
                       // header.
                       if (kind == "ignore") {
                           // A server without range support: the whole file, status 200.
                           const_cast<httplib::Request &>(req).ranges.clear();
                           res.status = 200;
                       } else if (kind == "nolength") {
                           // A chunked response carries no Content-Length, so the client cannot
                           // learn from it how long the file is.
                           res.set_chunked_content_provider(
                               "application/octet-stream", [body](size_t, httplib::DataSink &sink) {
                                   sink.write(body.data(), body.size());
                                   sink.done();
                                   return true;
                               });
                           return;
                       } else if (kind == "endless" && req.method == "GET") {
                           // Announces the length, then sends more than any range asked for.
                           res.status = 206;
                           // A HEAD request does not come here but falls through to set_content()
                           // below, and so gets the true length. For a GET the provider never
                           // calls done(): the stream ends only when write() fails because the
                           // client has closed the connection.
                           res.set_chunked_content_provider(
                               "application/octet-stream", [](size_t, httplib::DataSink &sink) {
                                   const std::string block(4096, 'x');
                                   return sink.write(block.data(), block.size());
                               });
                           return;
                       } else if (kind == "tagged") {
                           res.set_header("ETag", "\"v2\"");
                       } else if (kind == "flaky" && req.method == "GET" && ++flakyGets == 2) {
                           res.status = 500;
                           return;
                       }
                       // Reached by the plain, tagged and ignore routes, by flaky requests that
                       // are not failed, and by the HEAD requests of endless. httplib answers a
                       // Range request from this body with the matching part.
                       res.set_content(body, "application/octet-stream");
                   });
    }

    // The installer's client keeps its connection to the server open: it goes first, so that
    // the server need not wait for that connection to time out when it stops.
    void TearDown() override { installer.reset(); }

    // Bytes already stored under the name are replaced, which is how a test publishes a newer file
    // at an unchanged address.
    void serve(const std::string &name, const QByteArray &bytes)
    {
        std::lock_guard lock(mutex);
        files[name] = bytes;
    }
    void setManifest(const QByteArray &xml)
    {
        std::lock_guard lock(mutex);
        manifest = xml;
    }
    // The Range headers in order of arrival, one for each request of the method, including empty
    // ones. The size of the result is therefore also the number of requests, which is how the HEAD
    // requests are counted.
    std::vector<std::string> rangesSeen(const std::string &method = "GET")
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> ranges;
        for (const SeenRequest &r : seen) {
            if (r.method == method)
                ranges.push_back(r.range);
        }
        return ranges;
    }
    QString url(const QString &path) const { return base + path; }
    QString plainUrl(const QString &path) const { return plainBase + path; }
    // The two halves of a pass, each settled as the window would settle it.
    int readManifest(bool force)
    {
        return ui.settle(*installer, installer->readManifest(force)).selected;
    }
    bool downloadAndInstall()
    {
        return ui.settle(*installer, installer->downloadAndInstall()).installed;
    }
    // What the installer said, for failure messages.
    std::string said() const
    {
        return (ui.questions + ui.errors + ui.hints).join(u'|').toStdString();
    }
    // The name may hold a folder: the temporary files repeat the folders of the installation, so
    // "plugins/new.dll" waits in Temp/plugins/new.dll.
    QString temp(const QString &name) const { return program.file(QStringLiteral("Temp/") + name); }
    // The record an earlier, interrupted download of `content` from `address` left beside
    // Temp/<name>.
    void keepPartialRecord(const QString &name, const QString &address, const QByteArray &content,
                           const QString &validator = {})
    {
        // Length and digest are those of the complete file, not of the bytes on disk. For a 25000
        // byte partial of a 40000 byte file, the record says 40000 and holds the digest of all
        // 40000 bytes. A failed ASSERT leaves only this helper, and the calling test goes on,
        // though it is marked as failed.
        ASSERT_TRUE(
            writePartialInfo(temp(name), partialDownloadOf(address, content.size(),
                                                           test::md5Upper(content), validator)));
    }
};

TEST_F(InstallerTest, AllFilesCurrentSelectsNothingAndStillStopsListedProcesses)
{
    // A program of the installation that is running; the manifest names it in other case.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral("/bin/sleep"), program.file(QStringLiteral("Helper.bin"))));
    QProcess helper;
    // Sleeps for 300 seconds while the test waits 30 at most, so an end within that time can only
    // come from the installer.
    helper.start(program.file(QStringLiteral("Helper.bin")), {QStringLiteral("300")});
    ASSERT_TRUE(helper.waitForStarted());
    program.write(QStringLiteral("a.txt"), "A");
    program.write(QStringLiteral("b.txt"), "B");
    // The second entry has its digest in lower case and "." as its folder. Both must count as a
    // match, or b.txt would be selected although it is current.
    setManifest(manifestXml(
        {{QStringLiteral("a.txt"), url(QStringLiteral("/files/a.txt")), test::md5Upper("A"), {}},
         {QStringLiteral("b.txt"), url(QStringLiteral("/files/b.txt")),
          test::md5Upper("B").toLower(), QStringLiteral(".")}},
        {}, {QStringLiteral("HELPER.BIN")}));
    EXPECT_EQ(readManifest(false), 0);
    // The processes on the list are stopped by the check itself. No install half runs in this
    // test, and nothing was selected.
    EXPECT_TRUE(helper.waitForFinished(30000));
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_TRUE(QFileInfo(program.file(QStringLiteral("Temp"))).isDir());
    // Forced mode selects every entry all the same.
    EXPECT_EQ(readManifest(true), 2);
}

// The plain path through both halves: selection, download into Temp, digest check, copy into
// place, clean-up and the messages at the end.
TEST_F(InstallerTest, MissingFileIsFetchedVerifiedAndInstalled)
{
    const QByteArray content = test::patternBytes(30000);
    serve("new.dll", content);
    setManifest(manifestXml({{QStringLiteral("new.dll"), url(QStringLiteral("/files/new.dll")),
                              test::md5Upper(content), QStringLiteral("plugins")}},
                            {QStringLiteral("run.sh")}));
    ASSERT_EQ(readManifest(false), 1);
    // The folder of the entry appears in both paths, below the program folder and below Temp.
    EXPECT_EQ(installer->entries()[0].installedPath,
              program.file(QStringLiteral("plugins/new.dll")));
    EXPECT_EQ(installer->entries()[0].downloadPath, temp(QStringLiteral("plugins/new.dll")));
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("plugins/new.dll")), content);
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("plugins/new.dll"))));
    // The record beside the temporary file has to go together with it, so that nothing is left in
    // Temp that looks like an interrupted download.
    EXPECT_FALSE(QFileInfo::exists(partialInfoPath(temp(QStringLiteral("plugins/new.dll")))));
    EXPECT_TRUE(installer->entries()[0].installed);
    EXPECT_EQ(ui.informations, QStringList{u("恭喜您，程序已经升级到最新版本！")});
    EXPECT_EQ(ui.hints.last(), u("更新本地文件完毕"));
    // The start-up names are resolved against the program folder. No run.sh exists here, so the
    // list does not depend on the file being present.
    EXPECT_EQ(installer->programPathsToStart(),
              QStringList{program.file(QStringLiteral("run.sh"))});
    // Three ranges of 10240 bytes at most, after one HEAD.
    EXPECT_EQ(rangesSeen("HEAD").size(), 1u);
    // A range covers 10240 bytes, so the second one starts at 10240 and the third at 20480. The
    // last one is cut short at the file's length, 30000; the server sends the 9520 bytes that are
    // left.
    EXPECT_EQ(rangesSeen(), (std::vector<std::string>{"bytes=0-10239", "bytes=10240-20479",
                                                      "bytes=20480-30000"}));
}

// Entries are judged one by one: a good file stays installed even when another one fails. The pass
// as a whole is still no success, so the message about the finished upgrade must not appear.
TEST_F(InstallerTest, DigestMismatchOnOneOfTwoEntries)
{
    serve("good.txt", "good");
    serve("bad.txt", "tampered");
    setManifest(manifestXml({{QStringLiteral("good.txt"),
                              url(QStringLiteral("/files/good.txt")),
                              test::md5Upper("good"),
                              {}},
                             {QStringLiteral("bad.txt"),
                              url(QStringLiteral("/files/bad.txt")),
                              test::md5Upper("bad"),
                              {}}}));
    ASSERT_EQ(readManifest(false), 2);
    EXPECT_FALSE(downloadAndInstall());
    EXPECT_EQ(program.read(QStringLiteral("good.txt")), QByteArray("good"));
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("bad.txt"))));
    // The rejected download is deleted. If it stayed, a later pass would find a full-length
    // temporary file with wrong content.
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("bad.txt"))));
    EXPECT_TRUE(ui.informations.isEmpty());
    EXPECT_EQ(ui.errors, QStringList{u("校验 %1 文件失败").arg(temp(QStringLiteral("bad.txt")))});
}

// The record in Temp matches address, length and digest, so the 25000 bytes are kept. The first
// range starts there and ends at 25000 + 10240 - 1 = 35239, and the second runs from 35240 to the
// file's length.
TEST_F(InstallerTest, PartialFileResumesWithTwoRanges)
{
    const QByteArray content = test::patternBytes(40000);
    serve("big.bin", content);
    QDir().mkpath(program.file(QStringLiteral("Temp")));
    program.write(QStringLiteral("Temp/big.bin"), content.left(25000));
    keepPartialRecord(QStringLiteral("big.bin"), url(QStringLiteral("/files/big.bin")), content);
    setManifest(manifestXml({{QStringLiteral("big.bin"),
                              url(QStringLiteral("/files/big.bin")),
                              test::md5Upper(content),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(rangesSeen(), (std::vector<std::string>{"bytes=25000-35239", "bytes=35240-40000"}));
    EXPECT_EQ(program.read(QStringLiteral("big.bin")), content);
}

// With nothing left to fetch, one HEAD is enough to confirm the length. The bytes on disk then go
// through the digest check and are installed like a fresh download.
TEST_F(InstallerTest, FullLengthPartialFileSendsNoGet)
{
    const QByteArray content = test::patternBytes(20000);
    serve("full.bin", content);
    QDir().mkpath(program.file(QStringLiteral("Temp")));
    program.write(QStringLiteral("Temp/full.bin"), content);
    keepPartialRecord(QStringLiteral("full.bin"), url(QStringLiteral("/files/full.bin")), content);
    setManifest(manifestXml({{QStringLiteral("full.bin"),
                              url(QStringLiteral("/files/full.bin")),
                              test::md5Upper(content),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_TRUE(rangesSeen().empty());
    EXPECT_EQ(rangesSeen("HEAD").size(), 1u);
    EXPECT_EQ(program.read(QStringLiteral("full.bin")), content);
}

// Servers that must make the transfer fail instead of writing a wrong file.
struct BrokenServerCase {
    const char *route;
    // With 0 the transfer starts at the beginning of the file. With 25000 a server that ignores
    // the range would put the start of the file behind the bytes already there if the client
    // accepted its answer.
    int partial; // bytes already in the temporary file
};

class BrokenServerTest : public InstallerTest,
                         public ::testing::WithParamInterface<BrokenServerCase> {};

// A failed transfer differs from a failed digest: the user is asked whether to go on, and the
// bytes fetched earlier stay for a later attempt. Here the answer is no, which also aborts the
// transfer and closes the window once.
TEST_P(BrokenServerTest, TransferFailsAndKeepsThePartialFile)
{
    const QByteArray content = test::patternBytes(40000);
    serve("x.bin", content);
    QDir().mkpath(program.file(QStringLiteral("Temp")));
    program.write(QStringLiteral("Temp/x.bin"), content.left(GetParam().partial));
    keepPartialRecord(QStringLiteral("x.bin"), url(QString::fromLatin1(GetParam().route)), content);
    setManifest(manifestXml({{QStringLiteral("x.bin"),
                              url(QString::fromLatin1(GetParam().route)),
                              test::md5Upper(content),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    ui.answers = {false}; // "否": give up
    EXPECT_FALSE(downloadAndInstall());
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_TRUE(ui.questions[0].startsWith(u("升级过程中出现如下错误：\n\n")));
    EXPECT_TRUE(ui.questions[0].endsWith(u("\n\n是否继续下载？")));
    EXPECT_TRUE(installer->isTransferAborted());
    EXPECT_EQ(ui.hints.last(), u("下载已被用户中断"));
    EXPECT_EQ(ui.closes, 1);
    EXPECT_TRUE(ui.informations.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("x.bin"))));
    // Exactly the earlier bytes, neither cut nor extended by what the broken server sent.
    EXPECT_EQ(program.read(QStringLiteral("Temp/x.bin")), content.left(GetParam().partial));
    EXPECT_TRUE(
        program.read(QStringLiteral("Error.Log")).contains(u("升级过程中出现如下错误：").toUtf8()));
}

// In order: a length that cannot be learned, a whole file sent where a range was asked for, and a
// 404, since nothing is stored under missing.bin.
INSTANTIATE_TEST_SUITE_P(Servers, BrokenServerTest,
                         ::testing::Values(BrokenServerCase{"/nolength/x.bin", 0},
                                           BrokenServerCase{"/ignore/x.bin", 25000},
                                           BrokenServerCase{"/files/missing.bin", 0}));

// A partial file that was not fetched for this very file is started again, never continued.
struct StalePartialCase {
    const char *name;
    const char *route;
    // Says what the record beside the partial file claims. In each case but None and Matching, one
    // detail differs from what the manifest or the server says, so each check is exercised on its
    // own.
    enum Record { None, OtherDigest, OtherAddress, OtherValidator, Matching } record;
    int partial; // bytes in the partial file (of other content)
};

class StalePartialTest : public InstallerTest,
                         public ::testing::WithParamInterface<StalePartialCase> {};

// The partial file holds other content in each case. Continuing it would give a mixed file, so the
// first GET has to begin at byte 0 and the installed file has to equal the served one.
TEST_P(StalePartialTest, IsStartedAgain)
{
    const StalePartialCase &c = GetParam();
    const QByteArray content = test::patternBytes(40000);
    // The second argument yields a different pattern. 50000 bytes are enough for the longest
    // partial, 40100 bytes, to be cut from it.
    const QByteArray older = test::patternBytes(50000, 9);
    const QString address = url(QString::fromLatin1(c.route));
    serve("x.bin", content);
    QDir().mkpath(program.file(QStringLiteral("Temp")));
    program.write(QStringLiteral("Temp/x.bin"), older.left(c.partial));
    switch (c.record) {
    case StalePartialCase::None: break;
    case StalePartialCase::OtherDigest:
        // Cut to 40000 bytes so that the recorded length equals that of the new file. Only the
        // digest can then give the stale partial away.
        keepPartialRecord(QStringLiteral("x.bin"), address, older.left(40000));
        break;
    case StalePartialCase::OtherAddress:
        keepPartialRecord(QStringLiteral("x.bin"), url(QStringLiteral("/files/old.bin")), content);
        break;
    case StalePartialCase::OtherValidator:
        // The record says "v1" while the /tagged/ route answers with the ETag "v2". Address,
        // length and digest all agree, so the validator alone forces the restart.
        keepPartialRecord(QStringLiteral("x.bin"), address, content, QStringLiteral("\"v1\""));
        break;
    // Here the record is right and the file is wrong: 40100 bytes on disk against a length of
    // 40000, so there is no valid offset to resume from.
    case StalePartialCase::Matching: keepPartialRecord(QStringLiteral("x.bin"), address, content);
    }
    setManifest(manifestXml({{QStringLiteral("x.bin"), address, test::md5Upper(content), {}}}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("x.bin")), content);
    const std::vector<std::string> ranges = rangesSeen();
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front(), "bytes=0-10239");
}

// The name of each case becomes the end of the test's name, so it may contain only letters, digits
// and underscores and must be unique in this list.
INSTANTIATE_TEST_SUITE_P(
    Partials, StalePartialTest,
    ::testing::Values(
        StalePartialCase{"no_record", "/files/x.bin", StalePartialCase::None, 25000},
        StalePartialCase{"other_version", "/files/x.bin", StalePartialCase::OtherDigest, 25000},
        StalePartialCase{"other_address", "/files/x.bin", StalePartialCase::OtherAddress, 25000},
        StalePartialCase{"other_validator", "/tagged/x.bin", StalePartialCase::OtherValidator,
                         25000},
        StalePartialCase{"longer_than_the_file", "/files/x.bin", StalePartialCase::Matching,
                         40000 + 100}),
    [](const auto &info) { return std::string(info.param.name); });

// The counterpart of FullLengthPartialFileSendsNoGet: the same situation without a CheckCode.
// There the digest vouches for the bytes on disk; here the download has to start over.
TEST_F(InstallerTest, CompletePartialFileWithoutADigestIsFetchedAgain)
{
    const QByteArray content = test::patternBytes(20000);
    serve("n.bin", content);
    QDir().mkpath(program.file(QStringLiteral("Temp")));
    // As long as the file, and recorded for it, but nothing could tell whether it is intact.
    program.write(QStringLiteral("Temp/n.bin"), test::patternBytes(20000, 3));
    ASSERT_TRUE(writePartialInfo(
        temp(QStringLiteral("n.bin")),
        partialDownloadOf(url(QStringLiteral("/files/n.bin")), 20000, QString(), QString())));
    setManifest(
        manifestXml({{QStringLiteral("n.bin"), url(QStringLiteral("/files/n.bin")), {}, {}}}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("n.bin")), content);
    // Two GETs, from 0 and from 10240, cover all 20000 bytes. A resumed download would have sent
    // none.
    EXPECT_EQ(rangesSeen().size(), 2u);
}

TEST_F(InstallerTest, RangesOfAFileWithAValidatorAskForItWithIfRange)
{
    const QByteArray content = test::patternBytes(25000);
    serve("t.bin", content);
    setManifest(manifestXml({{QStringLiteral("t.bin"),
                              url(QStringLiteral("/tagged/t.bin")),
                              test::md5Upper(content),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    // Holds the mutex because the loop reads seen directly; rangesSeen() would give only the Range
    // headers.
    std::lock_guard lock(mutex);
    int gets = 0;
    for (const SeenRequest &r : seen) {
        if (r.method != "GET")
            continue;
        ++gets;
        // The first GET carries the tag as well, so it must have been taken from an earlier
        // answer, the one to the HEAD. With If-Range a server sends the range only while the file
        // still has that tag, which keeps parts of two versions from being joined.
        EXPECT_EQ(r.ifRange, "\"v2\"");
    }
    // 25000 bytes take ranges starting at 0, 10240 and 20480. The count also makes sure that the
    // check in the loop ran at all.
    EXPECT_EQ(gets, 3);
}

// Both entries are called x.ini and differ only by folder. If they shared one temporary file, the
// second download would continue or overwrite the first.
TEST_F(InstallerTest, SameFileNameInTwoFoldersUsesTwoTemporaryFiles)
{
    const QByteArray first = test::patternBytes(30000, 1);
    const QByteArray second = test::patternBytes(30000, 2);
    serve("a-x.ini", first);
    serve("b-x.ini", second);
    // An interrupted download of the first one is continued for the first one only.
    QDir().mkpath(program.file(QStringLiteral("Temp/a")));
    program.write(QStringLiteral("Temp/a/x.ini"), first.left(10240));
    keepPartialRecord(QStringLiteral("a/x.ini"), url(QStringLiteral("/files/a-x.ini")), first);
    setManifest(manifestXml({{QStringLiteral("x.ini"), url(QStringLiteral("/files/a-x.ini")),
                              test::md5Upper(first), QStringLiteral("a")},
                             {QStringLiteral("x.ini"), url(QStringLiteral("/files/b-x.ini")),
                              test::md5Upper(second), QStringLiteral("b")}}));
    ASSERT_EQ(readManifest(false), 2);
    EXPECT_NE(installer->entries()[0].downloadPath, installer->entries()[1].downloadPath);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("a/x.ini")), first);
    EXPECT_EQ(program.read(QStringLiteral("b/x.ini")), second);
    // The first file resumes at 10240 and needs two ranges. The second starts at 0 and needs
    // three, so the partial of the first was not used for it.
    EXPECT_EQ(rangesSeen(),
              (std::vector<std::string>{"bytes=10240-20479", "bytes=20480-30000", "bytes=0-10239",
                                        "bytes=10240-20479", "bytes=20480-30000"}));
}

// ---- limits ----

TEST_F(InstallerTest, FileOverTheLimitIsNotFetchedAndItsPartialIsRemoved)
{
    const QByteArray content = test::patternBytes(50000);
    serve("big.bin", content);
    // The first limit is for a file, the second for the manifest. The served file has 50000 bytes
    // against a limit of 20000.
    installer->setLimits({20000, AppSettings::kDefaultUpdateManifestLimit});
    QDir().mkpath(program.file(QStringLiteral("Temp")));
    program.write(QStringLiteral("Temp/big.bin"), content.left(30000));
    keepPartialRecord(QStringLiteral("big.bin"), url(QStringLiteral("/files/big.bin")), content);
    setManifest(manifestXml({{QStringLiteral("big.bin"),
                              url(QStringLiteral("/files/big.bin")),
                              test::md5Upper(content),
                              {}}}));
    // The entry is still selected, because the manifest says nothing about sizes. The limit takes
    // effect only once the server has told the length.
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_FALSE(downloadAndInstall());
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_TRUE(ui.questions[0].contains(u("上限"))) << said();
    EXPECT_TRUE(rangesSeen().empty());
    // The partial is dropped because the file could never be completed under this limit.
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("big.bin"))));
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("big.bin"))));
}

TEST_F(InstallerTest, BodyPastTheRequestedRangeStopsTheTransfer)
{
    const QByteArray content = test::patternBytes(40000);
    serve("x.bin", content);
    setManifest(manifestXml({{QStringLiteral("x.bin"),
                              url(QStringLiteral("/endless/x.bin")),
                              test::md5Upper(content),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_FALSE(downloadAndInstall());
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_TRUE(ui.questions[0].contains(u("超出了请求的范围"))) << said();
    // Nothing of an answer that runs past its range is kept, not even the part that was asked for.
    // QFileInfo reports 0 for a missing file as well, so this holds whether the file is empty or
    // gone.
    EXPECT_EQ(QFileInfo(temp(QStringLiteral("x.bin"))).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("x.bin"))));
}

TEST_F(InstallerTest, ManifestOverTheLimitIsRefused)
{
    // Each entry takes more than 240 bytes of XML, so 40 of them exceed 9600 bytes, well over the
    // limit of 2000 set below.
    QList<FileSpec> many;
    for (int i = 0; i < 40; ++i)
        many.append({QStringLiteral("f%1.txt").arg(i),
                     url(QStringLiteral("/files/f")),
                     test::md5Upper("F"),
                     {}});
    setManifest(manifestXml(many));
    installer->setLimits({AppSettings::kDefaultUpdateFileLimit, 2000});
    // The manifest is refused as a whole: no entry of its first 2000 bytes may be used.
    EXPECT_EQ(readManifest(false), -1);
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_TRUE(ui.questions[0].contains(u("上限"))) << said();
    EXPECT_TRUE(installer->entries().isEmpty());
}

// The first GET stores 10240 bytes and the second gets a 500. The user chooses to go on, which
// schedules a new check instead of aborting, and the second pass picks up at byte 10240. That is
// why the range from 10240 appears twice in the list at the end.
TEST_F(InstallerTest, FailureMidFileRetriesAndResumes)
{
    const QByteArray content = test::patternBytes(30000);
    serve("f.bin", content);
    setManifest(manifestXml({{QStringLiteral("f.bin"),
                              url(QStringLiteral("/flaky/f.bin")),
                              test::md5Upper(content),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    ui.answers = {true}; // go on: the check runs again
    EXPECT_FALSE(downloadAndInstall());
    EXPECT_EQ(ui.retries, 1);
    EXPECT_FALSE(installer->isTransferAborted());
    // Exactly one full range is on disk. Nothing of the error response may have been added to it.
    EXPECT_EQ(program.read(QStringLiteral("Temp/f.bin")), content.left(10240));

    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("f.bin")), content);
    EXPECT_EQ(rangesSeen(), (std::vector<std::string>{"bytes=0-10239", "bytes=10240-20479",
                                                      "bytes=10240-20479", "bytes=20480-30000"}));
}

TEST_F(InstallerTest, ZipEntryIsExtractedIntoItsFolder)
{
    TempDir work;
    test::writeZip(
        work.file(QStringLiteral("pack.zip")),
        {{QStringLiteral("plugin.dll"), "PLUGIN"}, {QStringLiteral("res/data.txt"), "DATA"}});
    const QByteArray zip = work.read(QStringLiteral("pack.zip"));
    serve("pack.zip", zip);
    setManifest(manifestXml({{QStringLiteral("plugin.dll"), url(QStringLiteral("/files/pack.zip")),
                              test::md5Upper(zip), QStringLiteral("plugins")}}));
    ASSERT_EQ(readManifest(false), 1);
    // The temporary name takes its base from the entry and its suffix from the address: plugin.dll
    // fetched from pack.zip becomes plugin.zip.
    EXPECT_EQ(installer->entries()[0].downloadPath, temp(QStringLiteral("plugins/plugin.zip")));
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("plugins/plugin.dll")), QByteArray("PLUGIN"));
    // All entries of the archive are installed below the folder of the manifest entry, not only
    // the file it names.
    EXPECT_EQ(program.read(QStringLiteral("plugins/res/data.txt")), QByteArray("DATA"));
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("plugins/plugin.zip"))));
    // Its CheckCode is the archive's: once installed, the same archive is not offered again;
    // another one is.
    EXPECT_EQ(readManifest(false), 0) << said();
    test::writeZip(work.file(QStringLiteral("pack.zip")),
                   {{QStringLiteral("plugin.dll"), "PLUGIN 2"}});
    const QByteArray newer = work.read(QStringLiteral("pack.zip"));
    serve("pack.zip", newer);
    setManifest(manifestXml({{QStringLiteral("plugin.dll"), url(QStringLiteral("/files/pack.zip")),
                              test::md5Upper(newer), QStringLiteral("plugins")}}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("plugins/plugin.dll")), QByteArray("PLUGIN 2"));
    EXPECT_EQ(readManifest(false), 0) << said();
}

// Entries that are fetched and verified but must not be installed.
struct RefusedEntryCase {
    const char *name;
    QList<std::pair<QString, QByteArray>> zipEntries; // empty: serve a plain file
    bool withDigest;
    // Serves the archive from the plain HTTP server while the manifest still comes over https.
    bool overPlainHttp = false;
};

class RefusedEntryTest : public InstallerTest,
                         public ::testing::WithParamInterface<RefusedEntryCase> {};

TEST_P(RefusedEntryTest, NothingIsInstalledAndTheFailureIsShown)
{
    // Served under the name p.zip when the case lists no entries, so the address promises an
    // archive that the content is not.
    QByteArray bytes = "not a zip archive";
    if (!GetParam().zipEntries.isEmpty()) {
        TempDir work;
        test::writeZip(work.file(QStringLiteral("p.zip")), GetParam().zipEntries);
        // Read inside the block because the temporary folder exists only as long as work does.
        bytes = work.read(QStringLiteral("p.zip"));
    }
    serve("p.zip", bytes);
    const QString path = QStringLiteral("/files/p.zip");
    setManifest(manifestXml(
        {{QStringLiteral("p.dll"), GetParam().overPlainHttp ? plainUrl(path) : url(path),
          GetParam().withDigest ? test::md5Upper(bytes) : QString(), QStringLiteral("plugins")}}));
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_FALSE(downloadAndInstall());
    EXPECT_TRUE(ui.informations.isEmpty());
    // One error and no question: the transfer itself succeeded, and the refusal comes afterwards.
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_FALSE(installer->entries()[0].installed);
    // Unpacked into plugins, "../evil.txt" would land here, directly in the program folder.
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("evil.txt"))));
    // In the climbing archive good.txt is harmless and comes first. It must be missing too,
    // because an archive is refused as a whole and not just from its bad entry onwards.
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("plugins/good.txt"))));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RefusedEntryTest,
    ::testing::Values(
        RefusedEntryCase{"climbing_zip",
                         {{QStringLiteral("good.txt"), "G"}, {QStringLiteral("../evil.txt"), "E"}},
                         true},
        RefusedEntryCase{"not_a_zip", {}, true},
        RefusedEntryCase{"no_digest_over_http", {{QStringLiteral("good.txt"), "G"}}, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InstallerTest, FailedCopyIsNoSuccess)
{
    serve("d.txt", "D");
    // A folder where the file should go: the copy cannot replace it.
    QDir().mkpath(program.file(QStringLiteral("d.txt")));
    setManifest(manifestXml(
        {{QStringLiteral("d.txt"), url(QStringLiteral("/files/d.txt")), test::md5Upper("D"), {}}}));
    // A folder of that name does not count as the file being present, so the entry is selected.
    // The failure shows only when the copy is tried.
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_FALSE(downloadAndInstall());
    EXPECT_TRUE(ui.informations.isEmpty());
    EXPECT_EQ(ui.errors, QStringList{u("复制 %1 文件失败").arg(temp(QStringLiteral("d.txt")))});
}

TEST_F(InstallerTest, UnknownSchemeIsReported)
{
    setManifest(manifestXml({{QStringLiteral("a.txt"),
                              QStringLiteral("gopher://127.0.0.1/a.txt"),
                              test::md5Upper("A"),
                              {}}}));
    // The scheme does not matter when the manifest is read. It is judged only when the entry is to
    // be fetched, and it ends in an error message rather than the question about going on.
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_FALSE(downloadAndInstall());
    EXPECT_EQ(ui.errors, QStringList{u("不可识别的地址")});
    EXPECT_FALSE(installer->entries()[0].installed);
}

// The parameter is an index into the array of manifests built in the test, so the values given at
// the instantiation must stay within that array.
class OutsideEntryTest : public InstallerTest, public ::testing::WithParamInterface<int> {};

TEST_P(OutsideEntryTest, ManifestLeadingOutsideTheProgramFolderIsRefused)
{
    const QList<FileSpec> escaping = {
        {QStringLiteral("../x.txt"), url(QStringLiteral("/files/x")), {}, {}}};
    const QList<FileSpec> fine = {
        {QStringLiteral("x.txt"), url(QStringLiteral("/files/x")), {}, {}}};
    const QList<FileSpec> viaFolder = {
        {QStringLiteral("x.txt"), url(QStringLiteral("/files/x")), {}, QStringLiteral("../..")}};
    // In order: a file name that climbs out, a start-up program that climbs out beside a harmless
    // file, and an install folder that climbs out. One bad path is enough to refuse the whole
    // manifest.
    const QByteArray xml[] = {manifestXml(escaping),
                              manifestXml(fine, {QStringLiteral("../run.sh")}),
                              manifestXml(viaFolder)};
    setManifest(xml[GetParam()]);
    ui.answers = {false};
    EXPECT_EQ(readManifest(false), -1);
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_TRUE(ui.questions[0].startsWith(u("升级过程中出现如下错误：")));
    EXPECT_TRUE(installer->entries().isEmpty());
    // "否" gives up: the next pass fails at once until the window is shown anew.
    EXPECT_TRUE(installer->isTransferAborted());
}

INSTANTIATE_TEST_SUITE_P(Entries, OutsideEntryTest, ::testing::Values(0, 1, 2));

TEST_F(InstallerTest, UnreadableManifestAsksAndRetries)
{
    // The elements are never closed, so this is not well-formed XML.
    setManifest("<UpdateInfo><FileList>");
    ui.answers = {true};
    EXPECT_EQ(readManifest(false), -1);
    EXPECT_EQ(ui.retries, 1);
    EXPECT_TRUE(ui.hints.last().startsWith(u("升级过程中出现如下错误：")));
}

// Manifests whose digests prove nothing: over plain HTTP, over https from a server whose
// certificate no trusted authority signed, or redirected from https to plain HTTP.
enum class UntrustedManifest { PlainHttp, UnknownAuthority, RedirectToHttp };

class UntrustedManifestTest : public InstallerTest,
                              public ::testing::WithParamInterface<UntrustedManifest> {};

// The manifest asks for a file, a program to start and a process to stop, each of which a trusted
// one would be granted. None of it may happen, and the helper has to survive the pass.
TEST_P(UntrustedManifestTest, InstallsNothingStartsNothingAndStopsNothing)
{
    ASSERT_TRUE(
        QFile::copy(QStringLiteral("/bin/sleep"), program.file(QStringLiteral("Helper.bin"))));
    QProcess helper;
    helper.start(program.file(QStringLiteral("Helper.bin")), {QStringLiteral("300")});
    ASSERT_TRUE(helper.waitForStarted());
    serve("a.txt", "A");
    setManifest(manifestXml(
        {{QStringLiteral("a.txt"), url(QStringLiteral("/files/a.txt")), test::md5Upper("A"), {}}},
        {QStringLiteral("run.sh")}, {QStringLiteral("Helper.bin")}));
    switch (GetParam()) {
    case UntrustedManifest::PlainHttp:
        installer->setManifestUrl(plainUrl(QStringLiteral("/UpdateInfo.xml")));
        break;
    case UntrustedManifest::UnknownAuthority: installer->setCaFile(QString()); break;
    case UntrustedManifest::RedirectToHttp:
        installer->setManifestUrl(url(QStringLiteral("/redirect")));
        break;
    }
    // The whole pass in one call, check and install together, unlike the separate halves the other
    // tests use.
    const PassOutcome outcome = ui.settle(*installer, installer->runPass(false));
    EXPECT_EQ(outcome.selected, -1);
    EXPECT_FALSE(outcome.installed);
    EXPECT_FALSE(installer->manifestSecure());
    // The three sources fail at different points. A manifest over plain HTTP can be read and is
    // then refused with an error message, while the other two already fail in the transfer and end
    // in the usual question.
    if (GetParam() == UntrustedManifest::PlainHttp) {
        EXPECT_EQ(ui.errors, QStringList{insecureManifestText()});
        // Asked directly, the install half refuses too.
        ASSERT_EQ(readManifest(false), 1);
        EXPECT_FALSE(downloadAndInstall());
        EXPECT_FALSE(installer->entries()[0].installed);
    } else {
        EXPECT_EQ(ui.questions.size(), 1) << said();
    }
    EXPECT_TRUE(ui.informations.isEmpty());
    EXPECT_TRUE(rangesSeen().empty());
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("a.txt"))));
    EXPECT_EQ(helper.state(), QProcess::Running);
    // Ends the helper here, as it would otherwise sleep on for up to 300 seconds and be killed by
    // the destructor of QProcess with a warning.
    helper.kill();
    helper.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Sources, UntrustedManifestTest,
                         ::testing::Values(UntrustedManifest::PlainHttp,
                                           UntrustedManifest::UnknownAuthority,
                                           UntrustedManifest::RedirectToHttp));

// Plain HTTP is acceptable for the file itself because its digest came over https. The case
// no_digest_over_http shows the opposite: the same route without a CheckCode is refused.
TEST_F(InstallerTest, TrustedManifestTakesAFileOverPlainHttpByItsDigest)
{
    serve("h.bin", "over http");
    setManifest(manifestXml({{QStringLiteral("h.bin"),
                              plainUrl(QStringLiteral("/files/h.bin")),
                              test::md5Upper("over http"),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_TRUE(installer->manifestSecure());
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("h.bin")), QByteArray("over http"));
}

// ---- installing ----

TEST_F(InstallerTest, ArchiveWithoutTheNamedFileIsAFailureAndChangesNothing)
{
    program.write(QStringLiteral("other.txt"), "OLD");
    TempDir work;
    test::writeZip(work.file(QStringLiteral("p.zip")), {{QStringLiteral("other.txt"), "NEW"}});
    const QByteArray zip = work.read(QStringLiteral("p.zip"));
    serve("p.zip", zip);
    setManifest(manifestXml(
        {{QStringLiteral("p.dll"), url(QStringLiteral("/files/p.zip")), test::md5Upper(zip), {}}}));
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_FALSE(downloadAndInstall());
    EXPECT_TRUE(ui.informations.isEmpty());
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_TRUE(ui.errors[0].contains(QStringLiteral("p.dll"))) << said();
    EXPECT_EQ(program.read(QStringLiteral("other.txt")), QByteArray("OLD"));
}

TEST_F(InstallerTest, ArchiveKeepsTheExecuteBitOfItsEntries)
{
    TempDir work;
    // The third value is the Unix mode in octal: 0100755 is a regular file that may be executed,
    // 0100644 one that may not.
    test::writeZipEntries(work.file(QStringLiteral("tool.zip")),
                          {{QStringLiteral("tool"), "#!/bin/sh\nexit 0\n", 0100755},
                           {QStringLiteral("tool.cfg"), "x=1", 0100644}});
    const QByteArray zip = work.read(QStringLiteral("tool.zip"));
    serve("tool.zip", zip);
    setManifest(manifestXml({{QStringLiteral("tool"), url(QStringLiteral("/files/tool.zip")),
                              test::md5Upper(zip), QStringLiteral("bin")}}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_TRUE(QFileInfo(program.file(QStringLiteral("bin/tool"))).isExecutable());
    EXPECT_FALSE(QFileInfo(program.file(QStringLiteral("bin/tool.cfg"))).isExecutable());
    // No staging folder is left behind.
    EXPECT_TRUE(QDir(program.file(QStringLiteral("Temp")))
                    .entryList({QStringLiteral(".staging-*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
}

TEST_F(InstallerTest, RunningExecutableIsReplacedFromItsVerifiedDownloadAndNotStartedTwice)
{
    const QByteArray oldProgram = "#!/bin/sh\necho old\n";
    const QByteArray newProgram = "#!/bin/sh\necho new\n";
    program.write(QStringLiteral("torvane"), oldProgram);
    // The old program must be executable, and the new one has to be so afterwards. An HTTP
    // download carries no file mode, so the installer has to see to it.
    QFile::setPermissions(program.file(QStringLiteral("torvane")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Whatever lies in the temporary folder under the program's name is not what is installed.
    QDir().mkpath(program.file(QStringLiteral("Temp")));
    // This is the very name the download will use. It has no record beside it, so it must be
    // fetched anew and not continued.
    program.write(QStringLiteral("Temp/torvane.bin"), "planted");
    serve("torvane.bin", newProgram);
    setManifest(manifestXml({{QStringLiteral("torvane"),
                              url(QStringLiteral("/files/torvane.bin")),
                              test::md5Upper(newProgram),
                              {}}},
                            {QStringLiteral("torvane"), QStringLiteral("run.sh")}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("torvane")), newProgram);
    EXPECT_TRUE(QFileInfo(program.file(QStringLiteral("torvane"))).isExecutable());
    EXPECT_TRUE(installer->replacesExecutable());
    const QString script = installer->restartScriptPath();
    EXPECT_TRUE(QFileInfo(script).isFile());
    // The script lies in the installer's own Temp folder, below the program folder.
    EXPECT_TRUE(script.startsWith(program.file(QStringLiteral("Temp/"))));
    // The restart script starts the program; the start-up list does not start it as well.
    EXPECT_EQ(installer->programPathsToStart(),
              QStringList{program.file(QStringLiteral("run.sh"))});
}

TEST_F(InstallerTest, ReplacementThatCannotCopyIsNoSuccess)
{
    // The executable's place holds a folder with a file in it: nothing can be renamed there.
    QDir().mkpath(program.file(QStringLiteral("torvane/keep")));
    serve("torvane", "NEW");
    setManifest(manifestXml({{QStringLiteral("torvane"),
                              url(QStringLiteral("/files/torvane")),
                              test::md5Upper("NEW"),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_FALSE(downloadAndInstall());
    EXPECT_TRUE(ui.informations.isEmpty());
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_TRUE(ui.errors[0].startsWith(u("复制 ")));
    // After the failed replacement nothing may point to a restart: neither the flag nor a script
    // path is left set.
    EXPECT_FALSE(installer->replacesExecutable());
    EXPECT_TRUE(installer->restartScriptPath().isEmpty());
}

// The server decodes "%20" once and finds "a b.txt". Had the client encoded the address again,
// "%2520" would arrive, decode to "a%20b.txt" and end in a 404.
TEST_F(InstallerTest, PercentEncodedAddressIsNotEncodedAgain)
{
    serve("a b.txt", "spaced");
    setManifest(manifestXml({{QStringLiteral("ab.txt"),
                              url(QStringLiteral("/files/a%20b.txt")),
                              test::md5Upper("spaced"),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    ASSERT_TRUE(downloadAndInstall()) << said();
    EXPECT_EQ(program.read(QStringLiteral("ab.txt")), QByteArray("spaced"));
}

// ---- FTP ----

class FtpInstallerTest : public InstallerTest {
protected:
    TempDir ftpRoot;
    // 3 MiB, large enough for a transfer to be interrupted in the middle and for the 1 MiB limit
    // below to be exceeded.
    QByteArray content = test::patternBytes(3 * 1024 * 1024, 5);
    // Declared after ftpRoot, so the server is destroyed before the folder that it serves and logs
    // into.
    std::unique_ptr<test::LocalFtpServer> ftp;

    void SetUp() override
    {
        InstallerTest::SetUp();
        QDir().mkpath(ftpRoot.file(QStringLiteral("pub/up")));
        ftpRoot.write(QStringLiteral("pub/up/data.bin"), content);
        ftp = std::make_unique<test::LocalFtpServer>(ftpRoot.path(), QStringLiteral("bob"),
                                                     QStringLiteral("s3cret"),
                                                     ftpRoot.file(QStringLiteral("commands.log")));
        ASSERT_NE(ftp->port(), 0) << ftp->error().toStdString();
    }
    // The credentials go into the address as they are, so special characters must already be
    // percent-encoded. The second arg() replaces the lowest marker left: with "wr%40ng" that is
    // %2, because %40 counts as 40. An escape such as "%1A" would be read as marker 1 and receive
    // the port instead.
    QString ftpUrl(const QString &credentials) const
    {
        return QStringLiteral("ftp://%1@127.0.0.1:%2/pub/up/data.bin")
            .arg(credentials)
            .arg(ftp->port());
    }
};

// Calls ftpDownload() directly, without a manifest, to see its status and the temporary file
// between the two attempts. Address and digest are the same both times, so the second call may
// continue the first.
TEST_F(FtpInstallerTest, InterruptedDownloadResumesAtThePartialLength)
{
    const QString target = temp(QStringLiteral("data.bin"));
    const QString digest = test::md5Upper(content);
    // Give up as soon as the first bytes have arrived.
    ui.onProgress = [this](qint64 received) {
        if (received > 0)
            installer->abortTransfer();
    };
    EXPECT_EQ(installer->ftpDownload(ftpUrl(QStringLiteral("bob:s3cret")), digest, target),
              FetchStatus::Failed);
    const qint64 partial = QFileInfo(target).size();
    ASSERT_GT(partial, 0);
    // Without a partial strictly between nothing and everything, the second half of the test would
    // prove nothing about resuming.
    ASSERT_LT(partial, content.size());
    EXPECT_EQ(program.read(QStringLiteral("Temp/data.bin")), content.left(partial));

    // Both resets are needed: the callback would abort the second transfer as well, and the abort
    // flag stays set until it is cleared.
    ui.onProgress = nullptr;
    installer->clearAbort();
    ASSERT_EQ(installer->ftpDownload(ftpUrl(QStringLiteral("bob:s3cret")), digest, target),
              FetchStatus::Done);
    EXPECT_EQ(program.read(QStringLiteral("Temp/data.bin")), content);
    // The length of the whole file, 3145728, and not just the part that was missing.
    EXPECT_EQ(installer->bytesToTransfer(), quint32(content.size()));
    const QStringList commands = ftp->commands();
    EXPECT_TRUE(commands.contains(QStringLiteral("USER bob")));
    // REST tells the server where to start, so its argument has to be the size of the partial
    // file.
    EXPECT_TRUE(commands.contains(QStringLiteral("REST %1").arg(partial)))
        << commands.join(u',').toStdString();
}

// Over FTP the digest is what makes the file trustworthy: with it the file is installed,
// without it the file is fetched but refused.
class FtpEntryTest : public FtpInstallerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FtpEntryTest, IsInstalledOnlyWithADigest)
{
    const bool withDigest = GetParam();
    setManifest(manifestXml({{QStringLiteral("data.bin"),
                              ftpUrl(QStringLiteral("bob:s3cret")),
                              withDigest ? test::md5Upper(content) : QString(),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_EQ(downloadAndInstall(), withDigest) << said();
    EXPECT_EQ(QFileInfo::exists(program.file(QStringLiteral("data.bin"))), withDigest);
    if (withDigest)
        EXPECT_EQ(program.read(QStringLiteral("data.bin")), content);
    else
        EXPECT_EQ(ui.errors.size(), 1);
    // Gone in both cases: after the install, and also after the refusal, so that an unverified
    // file does not stay in Temp.
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("data.bin"))));
}

INSTANTIATE_TEST_SUITE_P(Digest, FtpEntryTest, ::testing::Bool());

TEST_F(FtpInstallerTest, UserWithoutPasswordLogsInWithAnEmptyOneAndNothingIsAsked)
{
    setManifest(manifestXml({{QStringLiteral("data.bin"),
                              ftpUrl(QStringLiteral("bob")),
                              test::md5Upper(content),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    // Called without ui.settle(), so the open question is still in the outcome instead of being
    // answered.
    const PassOutcome outcome = installer->downloadAndInstall();
    // The login fails, and the failure is shown like that of an HTTP transfer.
    EXPECT_EQ(outcome.question, UpdateQuestion::GoOnAfterError);
    EXPECT_FALSE(outcome.installed);
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("data.bin"))));
    const QStringList commands = ftp->commands();
    EXPECT_TRUE(commands.contains(QStringLiteral("USER bob")));
    // The log shows that a PASS command was sent, though the address names only the user.
    EXPECT_TRUE(commands.contains(QStringLiteral("PASS ***")));
}

TEST_F(FtpInstallerTest, FileOverTheLimitIsNotTransferred)
{
    installer->setLimits({1024 * 1024, AppSettings::kDefaultUpdateManifestLimit});
    EXPECT_EQ(installer->ftpDownload(ftpUrl(QStringLiteral("bob:s3cret")), test::md5Upper(content),
                                     temp(QStringLiteral("data.bin"))),
              FetchStatus::AskGoOn);
    EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("data.bin"))));
    // The size is known before the transfer starts, so the file is never requested.
    EXPECT_FALSE(ftp->commands().contains(QStringLiteral("RETR data.bin")));
}

// FTP failures are shown like HTTP failures, without the password.
TEST_F(FtpInstallerTest, WrongPasswordIsShownLikeAnHttpFailure)
{
    setManifest(manifestXml({{QStringLiteral("data.bin"),
                              ftpUrl(QStringLiteral("bob:wr%40ng")),
                              test::md5Upper(content),
                              {}}}));
    ASSERT_EQ(readManifest(false), 1);
    EXPECT_FALSE(downloadAndInstall());
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_TRUE(ui.questions[0].startsWith(u("升级过程中出现如下错误：")));
    EXPECT_FALSE(ui.questions[0].contains(QStringLiteral("wr%40ng")));
    EXPECT_TRUE(ui.informations.isEmpty());
    // Error.Log outlives the window, so the password must not reach it either. The next check
    // makes sure that the failure was logged at all, since an empty log would pass this one.
    EXPECT_FALSE(program.read(QStringLiteral("Error.Log")).contains("wr%40ng"));
    EXPECT_TRUE(program.read(QStringLiteral("Error.Log")).contains("FTP"));
}

} // namespace
} // namespace torvane::update
