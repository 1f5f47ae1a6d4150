// The window's part in a shared queue, against the same throw-away cluster: the page that joins
// the queue as a worker and shows the shared progress, the settings that keep the queue's
// address without its password, and the password file they write.
#include "collection/RunRequest.h"
#include "common/AppSettings.h"
#include "queue/PasswordFile.h"
#include "queue/SharedQueue.h"
#include "session/CollectionSession.h"
#include "sources/SourceTable.h"
#include "ui/RunReportPage.h"
#include "ui/SettingsDialog.h"
#include "ui/SharedQueuePage.h"

#include "QueueFixture.h"
#include "support/EventWait.h"
#include "support/FakeMapServices.h"
#include "support/StoreQueries.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace torvane {
namespace {

using test::u;

QString addressText(const QueueAddress &a)
{
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(a.user, a.host)
        .arg(a.port)
        .arg(a.database);
}

TEST(PasswordFileTest, KeepsOneLineAServerAndTheOthersAsTheyWere)
{
    test::TempDir dir;
    const QString file = dir.file("pgpass");
    dir.write("pgpass", "other:5432:db:someone:theirs\n");
    QString error;
    const auto address =
        QueueAddress::parse(u("postgresql://team@db.example:5433/torvane"), &error);
    ASSERT_TRUE(address);
    storePassword(*address, u("first"), file);
    storePassword(*address, u("a:b\\c"), file);
    const auto local = QueueAddress::parse(u("postgresql:///torvane"), &error);
    ASSERT_TRUE(local);
    storePassword(*local, u("local"), file);
    EXPECT_EQ(QString::fromUtf8(dir.read("pgpass")), u("other:5432:db:someone:theirs\n"
                                                       "db.example:5433:torvane:team:a\\:b\\\\c\n"
                                                       "localhost:5432:torvane:*:local\n"));
    // libpq reads the file only when nobody else may.
    EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

class SharedQueueWindowTest : public test::QueueFixture {
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        if (IsSkipped())
            return;
        services.setDefaultCount(6);
        services.start();
        services.pointSettingsAt(dir.path());
        QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
        ini.setValue("Pace/tianditu", 200);
        ini.setValue("Queue/address", addressText(address));
        ini.sync();
        session = std::make_unique<CollectionSession>(
            SessionPaths{dir.file("ziv.db"), dir.path(), dir.file("data")});
        ASSERT_FALSE(session->open());
    }
    // Plans a Tianditu run of two cities and one keyword; its id.
    qint64 plan()
    {
        RunRequest request;
        request.sources = {kSourceTianditu};
        request.cityText = u("东莞市\n中山市");
        request.keywordText = u("酒店");
        const auto tasks = session->plannedTasks(request);
        EXPECT_TRUE(std::holds_alternative<QList<PlannedTask>>(tasks));
        return queue->plan(runRequestToJson(request), std::get<QList<PlannedTask>>(tasks));
    }

    test::TempDir dir;
    test::FakeMapServices services;
    std::unique_ptr<CollectionSession> session;
};

TEST_F(SharedQueueWindowTest, ThePageJoinsTheQueueAndShowsItsProgressReportAndRecords)
{
    const qint64 run = plan();
    SharedQueuePage page(*session);
    page.setSourcesChooser([] { return QList<int>{kSourceTianditu}; });
    page.show();
    QSignalSpy working(&page, &SharedQueuePage::workingChanged);
    page.join();
    ASSERT_TRUE(test::waitUntil([&] { return working.size() >= 2; }, 60000))
        << page.workerText().toStdString() << page.problemText().toStdString();
    EXPECT_TRUE(page.workerText().contains(u("队列里没有任务了：本机完成了 2 个任务")))
        << page.workerText().toStdString();
    EXPECT_EQ(queue->status(run).tasks.value(0).done, 2);

    // The shared progress and report, as the queue's tables have them.
    QSignalSpy refreshed(&page, &SharedQueuePage::refreshed);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QTableWidget &t = page.progressTable();
            return t.rowCount() == 1 && t.item(0, 3) && t.item(0, 3)->text() == u("2");
        },
        10000));
    const QTableWidget &progress = page.progressTable();
    EXPECT_EQ(progress.item(0, 0)->text(), u("天地图"));
    EXPECT_EQ(progress.item(0, 1)->text(), u("0"));
    EXPECT_TRUE(page.summaryText().contains(u("共享数据 12 条")))
        << page.summaryText().toStdString();
    ASSERT_EQ(page.report().model().tasks().size(), 2);
    for (const TaskReport &task : page.report().model().tasks()) {
        EXPECT_EQ(task.state, TaskState::Finished);
        EXPECT_EQ(task.accepted, 6);
    }

    // Its export reads the shared records; the window's own store got none of them.
    page.setFileChooser([&](QWidget *) { return dir.file("shared.csv"); });
    QSignalSpy exported(&page, &SharedQueuePage::exported);
    page.exportShared();
    ASSERT_TRUE(test::waitUntil([&] { return !exported.isEmpty(); }, 20000));
    EXPECT_TRUE(exported.at(0).at(0).toBool()) << exported.at(0).at(1).toString().toStdString();
    const QStringList lines =
        QString::fromUtf8(dir.read("shared.csv")).split(u("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1 + 12);
    EXPECT_TRUE(test::storedBySource(dir.file("ziv.db")).empty());
}

TEST_F(SharedQueueWindowTest, APageThatCannotReachTheQueueSaysSoWithoutThePassword)
{
    QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
    ini.setValue("Queue/address", u("postgresql://team@127.0.0.1:1/torvane"));
    ini.sync();
    SharedQueuePage page(*session);
    page.join();
    ASSERT_TRUE(test::waitUntil([&] { return !page.isJoining(); }, 30000));
    EXPECT_FALSE(page.isWorking());
    EXPECT_TRUE(page.problemText().contains(u("连不上共享任务队列（127.0.0.1:1）")))
        << page.problemText().toStdString();
    EXPECT_EQ(page.workerText(), u("本机没有加入队列"));
}

TEST_F(SharedQueueWindowTest, SettingsKeepTheAddressWithoutItsPasswordAndTestTheConnection)
{
    const QString passwords = dir.file("pgpass");
    qputenv("PGPASSFILE", passwords.toLocal8Bit());
    SettingsDialog dialog(dir.path());
    auto *edit = dialog.findChild<QLineEdit *>("queueAddressEdit");
    ASSERT_TRUE(edit);
    // An address that is none is refused, and nothing is saved.
    edit->setText(u("mysql://team@host/db"));
    EXPECT_THROW(dialog.save(), SettingsError);
    EXPECT_EQ(AppSettings(dir.path()).queueAddress(), addressText(address));

    edit->setText(u("postgresql://team:s3cret@db.example:5433/torvane"));
    dialog.save();
    EXPECT_EQ(AppSettings(dir.path()).queueAddress(),
              u("postgresql://team@db.example:5433/torvane"));
    EXPECT_FALSE(QString::fromUtf8(dir.read("app/app.ini")).contains(u("s3cret")));
    EXPECT_EQ(QString::fromUtf8(dir.read("pgpass")), u("db.example:5433:torvane:team:s3cret\n"));
    EXPECT_EQ(edit->text(), u("postgresql://team@db.example:5433/torvane"));

    // "测试连接": the server of the tests answers, a closed port does not; neither result shows
    // a password.
    QSignalSpy tested(&dialog, &SettingsDialog::queueTested);
    edit->setText(addressText(address));
    dialog.testQueue();
    ASSERT_TRUE(test::waitUntil([&] { return tested.size() == 1; }, 20000));
    EXPECT_TRUE(dialog.queueTestText().startsWith(u("连接成功")))
        << dialog.queueTestText().toStdString();
    edit->setText(u("postgresql://team:s3cret@127.0.0.1:1/torvane"));
    dialog.testQueue();
    ASSERT_TRUE(test::waitUntil([&] { return tested.size() == 2; }, 20000));
    EXPECT_TRUE(dialog.queueTestText().startsWith(u("连接失败")))
        << dialog.queueTestText().toStdString();
    EXPECT_TRUE(dialog.queueTestText().contains(u("127.0.0.1:1")));
    EXPECT_FALSE(dialog.queueTestText().contains(u("s3cret")));
    qunsetenv("PGPASSFILE");
}

} // namespace
} // namespace torvane
