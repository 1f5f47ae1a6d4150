// The update window and the background check, end to end against a local HTTP server.
#include "../update/UpdateTestSupport.h"

#include "common/AppSettings.h"
#include "common/Edition.h"
#include "support/Controls.h"
#include "support/LocalFtpServer.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"
#include "support/Utf8.h"
#include "ui/UpdateBoxes.h"
#include "ui/UpdateCheck.h"
#include "ui/UpdateWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace torvane {
namespace {

using test::TempDir;
using test::u;

// Processes events until the condition holds; false when it never did (generous limit: only a
// broken program reaches it).
bool waitUntil(const std::function<bool()> &condition)
{
    // The condition is asked before events are handled, so one that already holds returns at once.
    // It runs on the calling thread, between two rounds of events.
    QDeadlineTimer limit(60000);
    while (!condition()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending; without the pause the loop would
        // keep a processor busy while it waits for the server's threads.
        QThread::msleep(5);
    }
    return true;
}

// A failed ASSERT leaves this function but not the test that called it; the test is marked as
// failed and goes on.
void writeScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closed before anything can start it: the text has to be complete on disk, and Linux refuses
    // to execute a file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs two local servers whose handlers work on threads of their own. The manifest, the files, the
// counters and the hold flags are shared with them, so access to those goes through the mutex
// while the servers run. The two flags let a test stop an answer halfway, act while the request is
// pending, and let it go with release().
class UpdateWindowTest : public ::testing::Test {
protected:
    TempDir work;    // working directory with app/app.ini
    TempDir program; // program folder
    std::mutex mutex;
    QByteArray manifest;
    std::map<std::string, QByteArray> files;
    // Counts GET requests for files, from both servers and both routes, before a held one begins
    // to wait.
    int rangesSeen = 0;
    // Counted when the request arrives, not when it is answered, so a test can tell that a held
    // fetch is under way.
    int manifestRequests = 0;
    bool holdRanges = false;   // /slow/ answers only after release
    bool holdManifest = false; // the manifest likewise
    std::condition_variable released;
    // Filled by the hook in the order in which the boxes came up; some tests depend on that order.
    QList<BoxRecord> boxes;
    // Last, so that they stop, and their handlers end, before the data they use goes. The
    // update server speaks https; the plain one serves the same.
    test::LocalHttpServer server{test::Tls::On};
    test::LocalHttpServer plainServer;

    void SetUp() override
    {
        // Queued answers and the hook are static and outlast a test. An answer left over from the
        // test before would otherwise reply to the first question of this one.
        UpdateBoxes::clearAnswers();
        UpdateBoxes::setHook([this](const BoxRecord &box) { boxes.append(box); });
        // The https server needs the certificates, so a failure to make them is reported here with
        // its reason and not as a failed connection later.
        ASSERT_TRUE(test::testCertificates().error.isEmpty())
            << test::testCertificates().error.toStdString();
        // Routes are added before the servers start, so no request can meet a server without them.
        addRoutes(server.routes());
        addRoutes(plainServer.routes());
        const QString base = server.start();
        plainServer.start();
        QDir().mkpath(work.file(QStringLiteral("app")));
        // The background check finds its server through this file, and the CA file lets the client
        // accept the test's certificate. Both values go into one arg call, which replaces the
        // markers in a single pass, so a "%2" inside the first value wouldn't be taken for a
        // marker.
        work.write(QStringLiteral("app/app.ini"),
                   QStringLiteral("[Hosts]\nupdate=%1\n[Update]\ncaFile=%2\n")
                       .arg(base, test::testCertificates().caFile)
                       .toUtf8());
    }
    // Called for each server with the same handlers, so both give the same content and add to the
    // same counters.
    void addRoutes(httplib::Server &routes)
    {
        routes.Get("/update/torvane/s/UpdateInfo.xml",
                   [this](const httplib::Request &, httplib::Response &res) {
                       std::unique_lock lock(mutex);
                       ++manifestRequests;
                       // Waiting gives the mutex up, so the test can still read the counters and
                       // change the flags. The predicate covers a release that came before the
                       // wait as well as wake-ups without a reason.
                       released.wait(lock, [this] { return !holdManifest; });
                       res.set_content(manifest.toStdString(), "text/xml");
                   });
        routes.Get(R"(/(files|slow)/(.+))",
                   [this](const httplib::Request &req, httplib::Response &res) {
                       std::unique_lock lock(mutex);
                       // httplib sends HEAD requests to the handlers for GET too. Those are
                       // neither counted nor held, so a counted request is a real transfer.
                       if (req.method == "GET") {
                           ++rangesSeen;
                           if (req.matches[1] == "slow")
                               released.wait(lock, [this] { return !holdRanges; });
                       }
                       // Looked up after the wait, so a held request gets the content of the
                       // moment it is released. For "/slow/data.bin" the first group is "slow" and
                       // the second, "data.bin", is the name given to serve().
                       const auto it = files.find(req.matches[2]);
                       if (it == files.end()) {
                           res.status = 404;
                           return;
                       }
                       // Gives the whole content even if a range was asked for; httplib cuts out
                       // the requested part itself.
                       res.set_content(it->second.toStdString(), "application/octet-stream");
                   });
    }
    // The window as the background check hands it over: the settings, then the address.
    void useUpdateServer(UpdateWindow &window, const QString &serverBase = {})
    {
        window.applySettings(AppSettings(work.path()));
        window.setManifestUrl((serverBase.isEmpty() ? base() : serverBase) +
                              QStringLiteral("/update/torvane/s/UpdateInfo.xml"));
    }
    void TearDown() override
    {
        // First of all, so that a handler still held when a test failed early is let go; the
        // servers, destroyed after this, couldn't end while it waits.
        release();
        // The hook holds a pointer to this fixture and must not outlive it.
        UpdateBoxes::setHook({});
        UpdateBoxes::clearAnswers();
        setEditionOverrideForTests(QString());
    }
    // Clears both flags and wakes all waiting handlers, since those for the manifest and those for
    // files share one condition variable. The lock is given up before the notification, so a woken
    // handler can take it at once. Calling it with nothing held does no harm.
    void release()
    {
        {
            std::lock_guard lock(mutex);
            holdRanges = false;
            holdManifest = false;
        }
        released.notify_all();
    }
    QString base() const { return server.base(); }
    // filesXml and startUp go in as they are and must be well-formed XML pieces, for example
    // several results of fileXml joined together. The manifest may be replaced while the servers
    // run, and the next answer carries the new one.
    void setManifest(const QString &version, const QString &filesXml, const QString &startUp = {})
    {
        std::lock_guard lock(mutex);
        manifest = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><UpdateInfo>"
                                  "<AppVersion>%1</AppVersion><UpdateMsg>%2</UpdateMsg>"
                                  "<StartUpList>%3</StartUpList><KillTaskList/>"
                                  "<FileList>%4</FileList></UpdateInfo>")
                       .arg(version, u("新版本说明"), startUp, filesXml)
                       .toUtf8();
    }
    // A name used before gets the new content. Until a name is served, requests for it end with
    // 404, which some tests rely on.
    void serve(const std::string &name, const QByteArray &bytes)
    {
        std::lock_guard lock(mutex);
        files[name] = bytes;
    }
    // Describes one file of the manifest. With the route "slow" the address becomes
    // base()/slow/data.bin and its transfer can be held; "files" is answered at once. The check
    // code is the MD5 of the content passed here, which need not be served yet.
    QString fileXml(const QString &name, const QString &route, const QByteArray &content) const
    {
        return QStringLiteral("<File><FileName>%1</FileName><DownLoadUrl>%2/%3/%1</DownLoadUrl>"
                              "<CheckCode>%4</CheckCode></File>")
            .arg(name, base(), route, test::md5Upper(content));
    }
    QList<BoxRecord> boxesOf(BoxKind kind) const
    {
        QList<BoxRecord> found;
        for (const BoxRecord &box : boxes) {
            if (box.kind == kind)
                found.append(box);
        }
        return found;
    }
};

TEST_F(UpdateWindowTest, BrindoBuildOffersDownloadsInstallsAndRestarts)
{
    setEditionOverrideForTests(QStringLiteral("brindo"));
    // The installed program, and a program the update starts afterwards; both leave markers.
    const QString executable = program.file(QStringLiteral("torvane"));
    // Which program was restarted can be read from the marker: this one writes "old", its
    // replacement "new".
    writeScript(executable, "#!/bin/sh\necho old > \"$(dirname \"$0\")/restarted\"\n");
    writeScript(program.file(QStringLiteral("launch.sh")),
                "#!/bin/sh\necho launched > \"$(dirname \"$0\")/launched\"\n");
    const QByteArray newProgram = "#!/bin/sh\necho new > \"$(dirname \"$0\")/restarted\"\n";
    const QByteArray data = test::patternBytes(25000);
    serve("torvane", newProgram);
    serve("data.bin", data);
    // Both files differ from what is on disk: data.bin is missing and torvane has other content.
    setManifest(QStringLiteral("5.0.0.10"),
                fileXml(QStringLiteral("data.bin"), QStringLiteral("files"), data) +
                    fileXml(QStringLiteral("torvane"), QStringLiteral("files"), newProgram),
                QStringLiteral("<AppName>launch.sh</AppName>"));

    // Stands for this running program, which the replacement waits for.
    QProcess running;
    running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(running.waitForStarted());
    UpdateWindow window(nullptr, {program.path(), executable});
    window.setProcessToAwait(running.processId());
    bool exited = false;
    // Takes the place of ending the program, which here would end the test run. Killing the
    // sleeping process is what the waiting replacement takes for the program's exit.
    window.setExitAction([&] {
        exited = true;
        // Reaped here, so that the process has ended by the time the test is over.
        running.kill();
        running.waitForFinished();
    });
    QSignalSpy finished(&window, &UpdateWindow::checkFinished);

    // Queued before the check starts, as the offer is answered from this queue and not by a click.
    UpdateBoxes::pushAnswer(true); // "是" to the offer
    ASSERT_NE(startUpdateCheck(nullptr, &window, work.path()), nullptr);
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));

    const QList<BoxRecord> offers = boxesOf(BoxKind::Question);
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0].caption, u("服务器有新版软件,是否更新？"));
    EXPECT_EQ(offers[0].text, u("新版本说明"));
    // The test never set an address itself, so this one was put together from the server named in
    // app.ini.
    EXPECT_EQ(window.manifestUrl(), base() + QStringLiteral("/update/torvane/s/UpdateInfo.xml"));
    // The first value is the number of files to be replaced, here data.bin and torvane, and the
    // second tells whether the update succeeded.
    EXPECT_EQ(finished[0][0].toInt(), 2);
    EXPECT_TRUE(finished[0][1].toBool());
    const QList<BoxRecord> infos = boxesOf(BoxKind::Information);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].caption, u("系统提示"));
    EXPECT_EQ(infos[0].text, u("恭喜您，程序已经升级到最新版本！"));
    // This file is in place once the check has finished. The running program's own file is checked
    // further down, since its replacement waits for the process to end.
    EXPECT_EQ(program.read(QStringLiteral("data.bin")), data);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(exited);

    // The start-up program ran, and the replaced program was started in place of the old one.
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo::exists(program.file(QStringLiteral("launched"))); }));
    // The shell creates the marker before it writes into it: wait for its content.
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo::exists(program.file(QStringLiteral("restarted"))) &&
               !program.read(QStringLiteral("restarted")).isEmpty();
    }));
    // The content proves that the new program was started; the marker's existence alone would also
    // fit a restart of the old one.
    EXPECT_EQ(program.read(QStringLiteral("restarted")), QByteArray("new\n"));
    EXPECT_EQ(program.read(QStringLiteral("torvane")), newProgram);
    // A download brings bytes and no permissions, so the new file has to get its executable bit
    // during the replacement.
    EXPECT_TRUE(QFileInfo(executable).isExecutable());
}

// The version is what the manifest announces, and offered tells whether a question is expected for
// it.
struct BackgroundCase {
    const char *edition;
    const char *version;
    bool offered;
};

class BackgroundCheckTest : public UpdateWindowTest,
                            public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundCheckTest, OffersOnlyANewerVersionInTheUpdatingEdition)
{
    setEditionOverrideForTests(QString::fromLatin1(GetParam().edition));
    // The file list is empty, so the version number alone decides about the offer.
    setManifest(QString::fromLatin1(GetParam().version), QString());
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    UpdateBoxes::pushAnswer(false); // "否": nothing is shown
    UpdateCheck *check = startUpdateCheck(nullptr, &window, work.path());
    // In an edition without updates there is no check object at all, so there is nothing to wait
    // for.
    if (QString::fromLatin1(GetParam().edition) != QLatin1String("brindo")) {
        EXPECT_EQ(check, nullptr);
        return;
    }
    ASSERT_NE(check, nullptr);
    bool gone = false;
    // The check destroys itself when it is done, and its end is noticed through this signal. The
    // pointer must not be used after that.
    QObject::connect(check, &QObject::destroyed, [&] { gone = true; });
    ASSERT_TRUE(waitUntil([&] { return gone; }));
    EXPECT_EQ(boxesOf(BoxKind::Question).size(), GetParam().offered ? 1 : 0);
    EXPECT_FALSE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Versions, BackgroundCheckTest,
                         ::testing::Values(BackgroundCase{"brindo", "5.0.0.3", true},
                                           BackgroundCase{"brindo", "5.0.0.10", true},
                                           BackgroundCase{"brindo", "5.0.0.2", false},
                                           BackgroundCase{"brindo", "5.0.x.3", false},
                                           BackgroundCase{"quarnet", "5.0.0.3", false}));

TEST_F(UpdateWindowTest, CancelledBackgroundCheckEndsItsFetchAndOffersNothing)
{
    setEditionOverrideForTests(QStringLiteral("brindo"));
    setManifest(QStringLiteral("5.0.0.9"), QString());
    {
        std::lock_guard lock(mutex);
        // Holds the manifest back, so the check is certain to be waiting for it when it gets
        // cancelled.
        holdManifest = true;
    }
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    // An answer is ready although none should be needed: an offer made in spite of the cancelling
    // would be accepted and show up in the checks below.
    UpdateBoxes::pushAnswer(true);
    UpdateCheck *check = startUpdateCheck(nullptr, &window, work.path());
    ASSERT_NE(check, nullptr);
    bool gone = false;
    QObject::connect(check, &QObject::destroyed, [&] { gone = true; });
    ASSERT_TRUE(waitUntil([&] {
        // The handler counts the request before it waits and gives the mutex up while waiting, so
        // this lock can be taken although the answer is held.
        std::lock_guard lock(mutex);
        return manifestRequests > 0;
    }));
    check->cancel();
    // The fetch ends without the server answering.
    ASSERT_TRUE(waitUntil([&] { return gone; }));
    // Comes after the check has gone; released earlier, the manifest's arrival could have been
    // what ended it.
    release();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(window.isVisible());
}

// The package manager updates an installed program: the window says so, and neither it nor
// the background check asks the server or changes a file, although an update is offered.
TEST_F(UpdateWindowTest, APackageManagedProgramSaysWhereUpdatesComeFromAndChangesNothing)
{
    setEditionOverrideForTests(QStringLiteral("brindo"));
    const QByteArray data = "new";
    serve("data.bin", data);
    setManifest(QStringLiteral("5.0.0.9"),
                fileXml(QStringLiteral("data.bin"), QStringLiteral("files"), data));
    // The third member marks the program as managed by a package manager. Edition, version and
    // file list are chosen so that without it an update would be offered.
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane")), true});
    useUpdateServer(window);
    EXPECT_EQ(startUpdateCheck(nullptr, &window, work.path()), nullptr);
    window.show();
    // Both ways to start a check are tried, and neither may begin one.
    window.checkForUpdates(false);
    window.checkForUpdates(true);
    EXPECT_FALSE(window.isChecking());
    // Longer than the window waits before its own check.
    QTest::qWait(1500);
    EXPECT_FALSE(window.isChecking());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(test::namedChild<QLabel>(window, "hintLabel")->text(),
              UpdateWindow::packageManagedText());
    EXPECT_TRUE(UpdateWindow::packageManagedText().contains(u("软件包管理器")));
    EXPECT_FALSE(test::namedChild<QToolButton>(window, "settingsButton")->isVisible());
    {
        // Read under the mutex, as the handlers would change the counters on other threads. Zero
        // in both means the server wasn't asked at all.
        std::lock_guard lock(mutex);
        EXPECT_EQ(manifestRequests, 0);
        EXPECT_EQ(rangesSeen, 0);
    }
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("data.bin"))));
    // Qt keeps override cursors on a stack; null means that each one set has been taken back and
    // no busy cursor stays behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(UpdateWindowTest, AllFilesCurrentSaysSoAndCloses)
{
    const QByteArray data = "current";
    // The file on disk already has the content the manifest's check code stands for. It is not
    // served, so a needless download would fail with 404 and be noticed.
    program.write(QStringLiteral("data.bin"), data);
    setManifest(QStringLiteral("5.0.0.3"),
                fileXml(QStringLiteral("data.bin"), QStringLiteral("files"), data));
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    useUpdateServer(window);
    QSignalSpy finished(&window, &UpdateWindow::checkFinished);
    // Showing the window is enough: it begins a check by itself after a short wait.
    window.show();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    // No file had to be replaced. The window says so in its hint and in a box and then closes
    // itself.
    EXPECT_EQ(finished[0][0].toInt(), 0);
    EXPECT_EQ(test::namedChild<QLabel>(window, "hintLabel")->text(),
              u("当前系统及文件都是最新的，无需更新"));
    const QList<BoxRecord> infos = boxesOf(BoxKind::Information);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].text, u("当前系统及文件都是最新的，无需更新！"));
    EXPECT_FALSE(window.isVisible());
    // The button is enabled again after the check, so the window can be used when it is shown once
    // more.
    EXPECT_TRUE(test::namedChild<QPushButton>(window, "checkButton")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(UpdateWindowTest, ClosingDuringATransferAbortsIt)
{
    const QByteArray data = test::patternBytes(40000);
    serve("data.bin", data);
    // The file goes through the route "slow" and is held below, so the window can be closed in the
    // middle of the transfer.
    setManifest(QStringLiteral("5.0.0.3"),
                fileXml(QStringLiteral("data.bin"), QStringLiteral("slow"), data));
    {
        std::lock_guard lock(mutex);
        holdRanges = true;
    }
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    useUpdateServer(window);
    QSignalSpy finished(&window, &UpdateWindow::checkFinished);
    window.show();
    // Once the server has seen the request, the transfer is known to be running; closing earlier
    // might meet a check that hadn't got that far.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return rangesSeen > 0;
    }));
    EXPECT_TRUE(window.isChecking());
    window.close();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    // Follows the wait for checkFinished, which shows that the transfer ended through closing and
    // not because the server answered.
    release();
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_TRUE(window.installer().isTransferAborted());
    EXPECT_TRUE(boxesOf(BoxKind::ErrorQuestion).isEmpty()); // closing is the answer already
    EXPECT_TRUE(boxesOf(BoxKind::Information).isEmpty());
    // Nothing may appear under the final name, not even a part of the file.
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("data.bin"))));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(UpdateWindowTest, DestroyingTheWindowDuringATransferEndsIt)
{
    const QByteArray data = test::patternBytes(40000);
    serve("data.bin", data);
    setManifest(QStringLiteral("5.0.0.3"),
                fileXml(QStringLiteral("data.bin"), QStringLiteral("slow"), data));
    {
        std::lock_guard lock(mutex);
        holdRanges = true;
    }
    // Held by a pointer so that the window can be destroyed at a chosen moment, while the server
    // still keeps the answer back.
    auto window = std::make_unique<UpdateWindow>(
        nullptr, update::ProgramLocation{program.path(), program.file(QStringLiteral("torvane"))});
    useUpdateServer(*window);
    window->show();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return rangesSeen > 0;
    }));
    window.reset(); // returns once the pass has ended
    // The destructor had to return while the answer was still held, so it can't depend on the
    // server. What follows checks things that outlive the window: the cursor, the boxes and the
    // folder.
    release();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("data.bin"))));
}

// The questions a pass hands back are asked by the window, after the boxes that came before
// them; the answer decides how the check goes on.

TEST_F(UpdateWindowTest, GivingUpAfterAnErrorEndsTheTransferAndClosesTheWindow)
{
    // Two files that fail in different ways: an address scheme that isn't supported gives a plain
    // error box, and a file the server doesn't have gives HTTP 404 and the question whether to go
    // on.
    setManifest(QStringLiteral("5.0.0.3"),
                QStringLiteral("<File><FileName>a.txt</FileName><DownLoadUrl>gopher://127.0.0.1/"
                               "a.txt</DownLoadUrl><CheckCode>00</CheckCode></File>") +
                    fileXml(QStringLiteral("missing.bin"), QStringLiteral("files"), "M"));
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    useUpdateServer(window);
    QSignalSpy finished(&window, &UpdateWindow::checkFinished);
    // One answer is enough, because the error box before the question has nothing to decide.
    UpdateBoxes::pushAnswer(false); // "否"
    window.show();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));

    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes[0].text, u("不可识别的地址"));
    EXPECT_EQ(boxes[1].kind, BoxKind::ErrorQuestion);
    EXPECT_EQ(boxes[1].caption, u("系统提示"));
    EXPECT_TRUE(boxes[1].text.startsWith(u("升级过程中出现如下错误：\n\nHTTP 404")));
    EXPECT_TRUE(boxes[1].text.endsWith(u("\n\n是否继续下载？")));
    // Both files are counted although neither arrived: the number tells how many were to be
    // replaced, not how many were.
    EXPECT_EQ(finished[0][0].toInt(), 2);
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_TRUE(window.installer().isTransferAborted());
    EXPECT_EQ(test::namedChild<QLabel>(window, "hintLabel")->text(), u("下载已被用户中断"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isChecking());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(UpdateWindowTest, GoingOnAfterAnErrorRunsTheCheckAgain)
{
    const QByteArray data = test::patternBytes(12000);
    // The file is announced but not served yet, so the first pass is bound to end with 404.
    setManifest(QStringLiteral("5.0.0.3"),
                fileXml(QStringLiteral("data.bin"), QStringLiteral("files"), data));
    // The file is there once the user has been asked.
    UpdateBoxes::setHook([this, data](const BoxRecord &box) {
        // This hook replaces the one from SetUp and therefore has to record the boxes itself.
        // serve() takes the mutex, so the hook must not be run by code that holds it.
        boxes.append(box);
        if (box.kind == BoxKind::ErrorQuestion)
            serve("data.bin", data);
    });
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    useUpdateServer(window);
    QSignalSpy finished(&window, &UpdateWindow::checkFinished);
    UpdateBoxes::pushAnswer(true); // "是"
    window.show();
    // Each pass reports its own end, so the test waits for two: the failed one and the one started
    // by the answer.
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 1; }));

    EXPECT_EQ(finished[0][0].toInt(), 1);
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_TRUE(finished[1][1].toBool());
    // The second pass succeeded without another question and brought the single message of
    // success.
    EXPECT_EQ(boxesOf(BoxKind::ErrorQuestion).size(), 1);
    EXPECT_EQ(boxesOf(BoxKind::Information).size(), 1);
    EXPECT_EQ(program.read(QStringLiteral("data.bin")), data);
    // An error answered with going on doesn't count as an abort, unlike giving up or closing the
    // window.
    EXPECT_FALSE(window.installer().isTransferAborted());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(UpdateWindowTest, FtpUserWithoutPasswordIsNeverAskedForOne)
{
    TempDir ftpRoot;
    const QByteArray data = test::patternBytes(50000, 3);
    ftpRoot.write(QStringLiteral("data.bin"), data);
    // The server expects a password for this user, while the address in the manifest names the
    // user alone. The login must therefore fail, and the point is that it fails without an input
    // box.
    test::LocalFtpServer ftp(ftpRoot.path(), QStringLiteral("bob"), QStringLiteral("s3cret"),
                             ftpRoot.file(QStringLiteral("commands.log")));
    ASSERT_NE(ftp.port(), 0) << ftp.error().toStdString();
    setManifest(QStringLiteral("5.0.0.3"),
                QStringLiteral("<File><FileName>data.bin</FileName><DownLoadUrl>"
                               "ftp://bob@127.0.0.1:%1/data.bin</DownLoadUrl><CheckCode>%2"
                               "</CheckCode></File>")
                    .arg(ftp.port())
                    .arg(test::md5Upper(data)));
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    useUpdateServer(window);
    QSignalSpy finished(&window, &UpdateWindow::checkFinished);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));

    EXPECT_TRUE(boxesOf(BoxKind::Input).isEmpty());
    EXPECT_TRUE(boxesOf(BoxKind::Information).isEmpty());
    // The failed login is shown like a failed HTTP transfer.
    EXPECT_EQ(boxesOf(BoxKind::ErrorQuestion).size(), 1);
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("data.bin"))));
    // The log shows a PASS command, so the login was really tried and refused by the server, not
    // given up before it.
    EXPECT_TRUE(ftp.commands().contains(QStringLiteral("PASS ***")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(UpdateWindowTest, ManifestOverPlainHttpIsRefusedAndTheWindowStaysUsable)
{
    const QByteArray data = "new";
    serve("data.bin", data);
    setManifest(QStringLiteral("5.0.0.3"),
                fileXml(QStringLiteral("data.bin"), QStringLiteral("files"), data));
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    // The manifest is asked from the plain server, which has the same content and counters, so the
    // scheme is what makes the difference.
    useUpdateServer(window, plainServer.base());
    QSignalSpy finished(&window, &UpdateWindow::checkFinished);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));

    // -1 tells that no list of files was obtained; 0 would mean a list in which nothing needs
    // replacing.
    EXPECT_EQ(finished[0][0].toInt(), -1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes[0].text, update::insecureManifestText());
    EXPECT_EQ(test::namedChild<QLabel>(window, "hintLabel")->text(),
              update::insecureManifestText());
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("data.bin"))));
    // Unlike after a transfer that was given up, the window stays open, and with the button
    // enabled the check can be started again.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(test::namedChild<QPushButton>(window, "checkButton")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Texts from the manifest (a message, file names in errors) are shown as they are: markup in
// them is not interpreted.
class PlainTextBoxTest : public ::testing::TestWithParam<int> {};

TEST_P(PlainTextBoxTest, BoxesShowTheirTextAsPlainText)
{
    // Without the hook the boxes open as real modal message boxes, which the timer below can look
    // at.
    UpdateBoxes::setHook({});
    std::optional<Qt::TextFormat> format;
    // Has to be set up before the box opens, because the call that shows it returns only after it
    // is closed. The timer fires inside the event loop the box runs.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // With no box found the format stays unset, and the ASSERT at the end reports it.
        if (!box)
            return;
        format = box->textFormat();
        // Closes the box; without this the call below would wait for a click that doesn't come.
        box->done(QMessageBox::No);
    });
    // Contains tags that Qt's automatic detection would take for rich text, so the format has to
    // be set explicitly to pass.
    const QString text = QStringLiteral("<img src=\"http://127.0.0.1:1/x.png\"><b>新</b>");
    switch (GetParam()) {
    case 0: UpdateBoxes::information(nullptr, text); break;
    case 1: UpdateBoxes::error(nullptr, text); break;
    default: UpdateBoxes::question(nullptr, u("服务器有新版软件,是否更新？"), text); break;
    }
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(*format, Qt::PlainText);
}

// One value for each kind of box in the switch: 0 information, 1 error, and 2 the question, which
// is reached through default.
INSTANTIATE_TEST_SUITE_P(Kinds, PlainTextBoxTest, ::testing::Values(0, 1, 2));

TEST_F(UpdateWindowTest, ConfigButtonStoresTheTrimmedAddressAndTheChecksUseIt)
{
    UpdateWindow window(nullptr, {program.path(), program.file(QStringLiteral("torvane"))});
    // Starts with an address at which the fixture's servers don't listen. A request that reaches
    // them later must come from the address entered below.
    useUpdateServer(window, QStringLiteral("https://127.0.0.1:1"));
    const QString address = base() + QStringLiteral("/update/torvane/s/UpdateInfo.xml");
    UpdateBoxes::pushInput(QStringLiteral("  ") + address + QStringLiteral("  "));
    test::namedChild<QToolButton>(window, "settingsButton")->click();
    // The address is kept in an ini file in the program folder, apart from the app.ini of the
    // working directory.
    const QString ini = program.file(QStringLiteral("Update.ini"));
    EXPECT_EQ(
        QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Web/UpdateInfoUrl")).toString(),
        address);
    // Returns while the check is still running, hence the wait. The manifest is empty in this
    // test, which doesn't matter, as only the request is counted.
    window.checkForUpdates(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isChecking(); }, 20000));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(manifestRequests, 1) << "the entered address was asked";
    }
    UpdateBoxes::pushInput(std::nullopt); // cancelled: the stored value stays
    test::namedChild<QToolButton>(window, "settingsButton")->click();
    EXPECT_EQ(
        QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Web/UpdateInfoUrl")).toString(),
        address);
    const QList<BoxRecord> inputs = boxesOf(BoxKind::Input);
    // The cancelled input was asked as well, so the unchanged value isn't due to a click that did
    // nothing.
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(inputs[0].caption, u("请输入UpdateInfo.xml的下载路径"));
}

} // namespace
} // namespace torvane
