// The main window: creation, editions, buttons, and whole runs driven through the window (the
// collection session behind it collects from the local fake services).
#include "ui/MainWindow.h"
#include "ui/MergedPage.h"
#include "ui/RunReportPage.h"

#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "collection/RunController.h"
#include "common/Edition.h"
#include "regions/DivisionList.h"
#include "session/BusinessMerge.h"
#include "session/CollectionSession.h"
#include "session/SessionTestSeam.h"
#include "sources/SourceTable.h"
#include "store/RecordWriter.h"
#include "support/Controls.h"
#include "support/FakeMapServices.h"
#include "support/FaultVfs.h"
#include "support/TempDir.h"
#include "ui/CityDialog.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// The controls of a main window, found by their names.
class MainWindowPage {
public:
    explicit MainWindowPage(MainWindow &window) : window_(window) {}
    // EXPECT_TRUE is used because the ASSERT macros cannot appear in a function that returns a
    // value. A wrong name is therefore reported together with the name, but null still goes back
    // to the caller, and the next call through the pointer ends the test program.
    template <typename Widget> Widget *find(const QString &name) const
    {
        auto *widget = window_.findChild<Widget *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }
    QPushButton *button(const char *name) const { return find<QPushButton>(name); }
    QCheckBox *box(const char *name) const { return find<QCheckBox>(name); }
    QLabel *label(const char *name) const { return find<QLabel>(name); }
    QLineEdit *line(const char *name) const { return find<QLineEdit>(name); }
    // A source button's object name is a fixed prefix followed by the name the source table gives
    // for the number. The number must be one that findSource knows, since its result is
    // dereferenced directly.
    QRadioButton *source(int number) const
    {
        return find<QRadioButton>(QStringLiteral("sourceButton_") +
                                  QLatin1String(findSource(number)->name));
    }
    QPlainTextEdit *cities() const { return find<QPlainTextEdit>("cityEdit"); }
    QPlainTextEdit *keywords() const { return find<QPlainTextEdit>("keywordEdit"); }
    QTableView *results() const { return find<QTableView>("resultTable"); }
    QTabWidget *pages() const { return find<QTabWidget>("pages"); }

private:
    // Not owned. The window has to outlive this object, so create() makes a new page for each new
    // window, and a page kept from before must not be used.
    MainWindow &window_;
};

// Shared ground for the window tests: a temporary folder, fake services, hooks that take the place
// of message boxes, and create() to start or restart the program's objects. Calling create() a
// second time in a test acts as a restart, because the folder and its files stay while the
// session, window and dialogs are replaced.
class MainWindowTest : public ::testing::Test {
protected:
    // The hooks are static and capture this fixture, so the destructor has to clear them. Without
    // them a message box would wait for a user and block the run.
    MainWindowTest()
    {
        // Each box becomes one string, caption and text joined by a bar, so a test can compare
        // both at once, as in "提示|采集中不能清空".
        MessageBoxes::setHook([this](const QString &caption, const QString &text) {
            boxes.append(caption + u'|' + text);
        });
        // The returned number picks one of the offered choices. In the clear and close questions 0
        // goes ahead and 1 cancels; for an interrupted run 0 continues it and 1 starts again. Only
        // the question's text is recorded here, not its choices.
        MessageBoxes::setChoiceHook([this](const QString &text, const QStringList &) {
            questions.append(text);
            return answer;
        });
        services.start();
    }
    // The window holds a reference to the session and must go first. The hooks stay until both are
    // gone, so a box shown while they shut down still lands in the list. The edition override is
    // global and would otherwise leak into the next test.
    ~MainWindowTest() override
    {
        window.reset();
        session.reset();
        MessageBoxes::setHook({});
        MessageBoxes::setChoiceHook({});
        setEditionOverrideForTests(QString());
    }

    // Creates the session, the main window and the windows after it, as the program start does.
    void create(int screenHeight = 1080)
    {
        // Both steps come before the session is made, so that it finds its data folder and the
        // addresses of the fake services when it starts.
        QDir(dir.path()).mkpath("data");
        services.pointSettingsAt(dir.path());
        // The old window refers to the old session, so it is destroyed before the session is
        // replaced. The assignment below builds the new session first and then destroys the old
        // one, so the two exist together for a moment; the old one is gone by the time prepare()
        // runs.
        window.reset();
        session = std::make_unique<CollectionSession>(
            SessionPaths{dir.file("ziv.db"), dir.path(), dir.file("data")});
        window = std::make_unique<MainWindow>(*session);
        // Set before prepare(), so the window's height follows from the test's number and not from
        // the display of the machine running it.
        window->setScreenHeightForTests(screenHeight);
        // A failed ASSERT leaves only create(), not the test that called it. The dialogs and the
        // page object are then not renewed.
        ASSERT_TRUE(window->prepare());
        // On a second create() the old dialogs are destroyed here, after the window that pointed
        // to them is gone. The fixture owns the dialogs and the window receives plain pointers.
        settingsDialog = std::make_unique<SettingsDialog>(dir.path());
        cityDialog = std::make_unique<CityDialog>(dir.file("data"));
        // A plain widget is enough for the export window, since the tests only look at whether it
        // is shown.
        exportDialog = std::make_unique<QWidget>();
        window->setDialogs(cityDialog.get(), settingsDialog.get(), exportDialog.get());
        // With a damaged or blocked store the session stays closed and keeps its own interval. A
        // test that opens the store later has to set the interval itself before it starts a run.
        if (session->isOpen())
            session->setIntervalForTests(20);
        page = std::make_unique<MainWindowPage>(*window);
    }

    // Cities and keywords are given one to a line, separated by "\n". Without districts, the
    // number of tasks is cities times keywords times sources, so two cities and two keywords on
    // one source make four tasks.
    void typeRun(int source, const char *cities, const char *keywords)
    {
        page->source(source)->setChecked(true);
        page->cities()->setPlainText(u(cities));
        page->keywords()->setPlainText(u(keywords));
    }
    // A record with a phone number, which it needs to pass the contact filter that is ticked at
    // the start. The values are matched to the members of Record by position, so a change in their
    // order there has to be followed here.
    Record record(const char *title, const char *phone) const
    {
        return {u(title), phone, u("路"), u("北京市"), u("酒店 "), "", "", ""};
    }

    // Declared first and so destroyed last: the folder is still there while everything that keeps
    // files in it shuts down.
    TempDir dir;
    FakeMapServices services;
    // Everything shown through the message box hook, oldest first. A question appears here too, as
    // well as in `questions`, so a test that triggers one cannot expect this list to be empty.
    QStringList boxes;
    QStringList questions; // what the window asked, answered with `answer`
    int answer = 0;
    std::unique_ptr<CollectionSession> session;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SettingsDialog> settingsDialog;
    std::unique_ptr<CityDialog> cityDialog;
    std::unique_ptr<QWidget> exportDialog;
    std::unique_ptr<MainWindowPage> page;
};

TEST_F(MainWindowTest, StartsWithTheDesignedCaptionsAndStates)
{
    create();
    EXPECT_EQ(page->label("titleLabel")->text(), u("Torvane V5.0.0.2"));
    EXPECT_EQ(page->pages()->tabText(0), u("数据采集"));
    EXPECT_EQ(page->pages()->tabText(1), u("使用帮助"));
    EXPECT_EQ(page->pages()->currentIndex(), 0);
    EXPECT_EQ(page->button("startButton")->text(), u("开始采集"));
    EXPECT_TRUE(page->button("startButton")->isEnabled());
    EXPECT_EQ(page->button("stopButton")->text(), u("停止采集"));
    EXPECT_FALSE(page->button("stopButton")->isEnabled());
    EXPECT_EQ(page->button("exportButton")->text(), u("导出数据"));
    EXPECT_EQ(page->button("settingsButton")->text(), u("参数设置"));
    EXPECT_EQ(page->button("clearButton")->text(), u("清空数据"));
    EXPECT_EQ(page->box("noLandlineBox")->text(), u("不要座机 "));
    EXPECT_FALSE(page->box("noLandlineBox")->isChecked());
    EXPECT_EQ(page->box("requireContactBox")->text(), u("不要没有联系方式的数据"));
    EXPECT_TRUE(page->box("requireContactBox")->isChecked());
    EXPECT_EQ(page->box("countyLevelBox")->text(), u("采集到县级"));
    EXPECT_TRUE(page->box("countyLevelBox")->isChecked());
    EXPECT_EQ(page->label("acceptedCountLabel")->text(), "0");
    EXPECT_TRUE(page->cities()->toPlainText().isEmpty());
    EXPECT_TRUE(page->keywords()->toPlainText().isEmpty());
    // Ordered by source number: entry i belongs to source i + 1, so the first caption is source 1
    // and the last is source 7.
    const char *captions[] = {"高德地图", "360地图",  "百度地图", "搜狗地图",
                              "腾讯地图", "图吧地图", "天地图"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(page->source(i + 1)->text(), u(captions[i]));
    EXPECT_TRUE(page->source(kSourceAmap)->isChecked());
    EXPECT_EQ(page->label("helpLabel1")->text(), u("1.采集城市的指定"));
    EXPECT_EQ(page->label("helpLabel6")->text(),
              u("软件内的数据不会重复，去重算法有两种，用户可以在参数设置里边设置。"));
    // Column 10 is visible here because no edition is set by the test; the edition tests below
    // check the editions that hide it.
    EXPECT_TRUE(page->results()->isColumnHidden(0));
    EXPECT_FALSE(page->results()->isColumnHidden(10));
    EXPECT_EQ(page->results()->horizontalHeader()->sectionSize(2), 180);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(MainWindowTest, SmallScreensGetALowerWindow)
{
    // Two windows in one test: the second create() replaces the first. The checks fix only the
    // heights at 720 and 768, not the point between them where the rule changes.
    create(720);
    EXPECT_EQ(window->height(), 500);
    create(768);
    EXPECT_EQ(window->height(), 650);
}

// What one edition is expected to look like. The tag selects the edition and also names the test.
struct EditionCase {
    const char *tag;
    // Also decides the expected layout: without the Tencent button the other source buttons have
    // different positions and widths.
    bool tencentVisible;
    bool locationColumns;
    const char *amapCaption;
    // Only a part of the text of helpLabel2, which is searched for this string and not compared as
    // a whole.
    const char *helpAnswer1Part;
};
// GoogleTest finds this function by the argument's type and prints the tag in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const EditionCase &c, std::ostream *os)
{
    *os << c.tag;
}

// MainWindowTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MainWindowEditionTest : public MainWindowTest,
                              public ::testing::WithParamInterface<EditionCase> {};

TEST_P(MainWindowEditionTest, AdjustsButtonsGridAndHelp)
{
    const EditionCase &c = GetParam();
    // Has to come before create(), because the window takes its captions, columns and layout from
    // the edition while it is being set up.
    setEditionOverrideForTests(c.tag);
    create();
    // isVisible() is true only when the widget and all its parents are shown, so without this call
    // the Tencent check would fail for the editions that have the button.
    window->show();
    EXPECT_EQ(page->source(kSourceTencent)->isVisible(), c.tencentVisible);
    EXPECT_EQ(page->source(kSourceAmap)->text(), u(c.amapCaption));
    EXPECT_EQ(page->results()->isColumnHidden(10), !c.locationColumns);
    // The location columns leave two traces: column 10 of the table is hidden, and the model
    // returns an empty heading for column 9. Both must follow the same flag.
    EXPECT_EQ(session->resultModel().headerData(9, Qt::Horizontal).toString().isEmpty(),
              !c.locationColumns);
    EXPECT_TRUE(page->label("helpLabel2")->text().contains(u(c.helpAnswer1Part)));
    // Traced for two editions: "velsted" hides Tencent and expects Tianditu at x 88 and Mapbar at
    // x 408 with width 100; "quarnet" shows it and expects Tianditu at x 488 and Mapbar with width
    // 80.
    if (!c.tencentVisible) {
        EXPECT_EQ(page->source(kSourceTianditu)->x(), 88);
        EXPECT_EQ(page->source(kSourceMapbar)->width(), 100);
        EXPECT_EQ(page->source(kSourceMapbar)->x(), 408);
    } else {
        EXPECT_EQ(page->source(kSourceTianditu)->x(), 488);
        EXPECT_EQ(page->source(kSourceMapbar)->width(), 80);
    }
}

// The lambda turns the tag into the last part of the test's name. GoogleTest accepts only letters,
// digits and underscores there and needs each name to be unique, which a new tag has to respect.
INSTANTIATE_TEST_SUITE_P(
    Editions, MainWindowEditionTest,
    ::testing::Values(EditionCase{"quarnet", true, true, "高德地图", "腾讯和高德地图"},
                      EditionCase{"brindo", true, true, "高德地图", "腾讯和高德地图"},
                      EditionCase{"pellora", true, false, "数据源A", "数据源A和数据源E"},
                      EditionCase{"velsted", false, false, "数据源1", "腾讯和高德地图"},
                      EditionCase{"mirfane", false, false, "数据源1", "腾讯和高德地图"}),
    [](const auto &info) { return std::string(info.param.tag); });

TEST_F(MainWindowTest, DivisionListIsCopiedOnceAndAnEditedOneIsKept)
{
    create();
    const QString file = dir.file("data/cityarea.txt");
    ASSERT_TRUE(QFileInfo::exists(file));
    // The exact size in bytes of the division list as the program brings it along. Whoever changes
    // that list has to change this number too.
    EXPECT_EQ(QFileInfo(file).size(), 54727);
    // The content differs from the original in both length and text, so an overwrite by the second
    // create() could not go unnoticed. The line ending is compared as well.
    dir.write("data/cityarea.txt", "110000 edited\r\n");
    create();
    EXPECT_EQ(dir.read("data/cityarea.txt"), "110000 edited\r\n");
}

TEST_F(MainWindowTest, AStoreKeptOutsideTheWorkingDirectoryIsFound)
{
    // Started from another working directory (a launcher's, the home folder): the store is
    // where the program keeps it, and the window opens.
    TempDir elsewhere;
    // Built by hand instead of through create(), because the store has to lie in a different
    // folder from the other two paths. The declaration order matters: window, session and folder
    // are destroyed in the reverse order.
    CollectionSession started({elsewhere.file("ziv.db"), dir.path(), dir.path()});
    MainWindow startedWindow(started);
    startedWindow.setScreenHeightForTests(1080);
    EXPECT_TRUE(startedWindow.prepare());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(MainWindowTest, ASettingsFileThatCannotBeReadIsShownAndTheWindowOpens)
{
    // A folder with the name of the settings file cannot be opened as a file, whatever rights the
    // user has, which makes the read error reliable on any machine.
    QDir(dir.path()).mkpath("app/app.ini");
    create();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(u("提示|无法读取设置文件"))) << boxes[0].toStdString();
    EXPECT_TRUE(page->button("startButton")->isEnabled());
}

TEST_F(MainWindowTest, SettingsButtonFillsOnlyAnEmptyKey)
{
    create();
    // The key field is still empty at this point, so opening the dialog fills in the default key.
    window->openSettings();
    EXPECT_EQ(settingsDialog->keyText(), u("QM5XP-HJ2LN-C8WTE-RA6GD-V3KSU-9YZFQ"));
    EXPECT_TRUE(settingsDialog->isVisible());
    settingsDialog->hide();
    // Short, but not empty. Opening the dialog only asks whether there is a key at all; a key that
    // is too short is replaced when a Tencent run starts, as the next test shows.
    settingsDialog->setKeyText("abc");
    QTest::mouseClick(page->button("settingsButton"), Qt::LeftButton);
    EXPECT_EQ(settingsDialog->keyText(), "abc");
}

TEST_F(MainWindowTest, TencentWithAShortKeyShowsTheDefaultKeyTheRunUses)
{
    create();
    settingsDialog->setKeyText("short");
    typeRun(kSourceTencent, "北京市", "酒店");
    window->startRun();
    EXPECT_TRUE(session->isRunning());
    // The replacement is written back into the dialog, so the user sees the same key that the
    // controller, checked next, sends with its requests.
    EXPECT_EQ(settingsDialog->keyText(), u("QM5XP-HJ2LN-C8WTE-RA6GD-V3KSU-9YZFQ"));
    EXPECT_EQ(SessionTestSeam::controller(*session).tencentKey(),
              u("QM5XP-HJ2LN-C8WTE-RA6GD-V3KSU-9YZFQ"));
    // A key edited during the run is the one its next requests use.
    settingsDialog->setKeyText(" OTHER-KEY-0123 ");
    // The spaces around the typed key are cut off on its way to the controller.
    EXPECT_EQ(SessionTestSeam::controller(*session).tencentKey(), "OTHER-KEY-0123");
    window->stopRun();
}

TEST_F(MainWindowTest, OneButtonPausesAndContinuesARunAndTheBrowserNeedsPagesToShow)
{
    create();
    EXPECT_FALSE(page->button("pauseButton")->isEnabled());
    EXPECT_FALSE(page->button("browserButton")->isEnabled());
    typeRun(kSourceTianditu, "北京市", "酒店");
    QTest::mouseClick(page->button("startButton"), Qt::LeftButton);
    ASSERT_TRUE(page->button("pauseButton")->isEnabled());
    // A web source shows no page.
    EXPECT_FALSE(page->button("browserButton")->isEnabled());

    QTest::mouseClick(page->button("pauseButton"), Qt::LeftButton);
    EXPECT_TRUE(session->isPaused());
    // Pausing has to stop the controller's timer as well as change the caption; a timer left
    // running would go on sending requests.
    EXPECT_FALSE(SessionTestSeam::controller(*session).timerForTests().isActive());
    EXPECT_EQ(page->button("pauseButton")->text(), u("继续采集"));
    EXPECT_EQ(page->label("statusLabel")->text(), u("采集已暂停：点击“继续采集”接着采集"));
    QTest::mouseClick(page->button("pauseButton"), Qt::LeftButton);
    EXPECT_FALSE(session->isPaused());
    // Paused and continued before its tasks were queued, the run begins with them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->progress().tasksTotal > 0; }, 10000));
    // Checked only after the tasks are there: tasksTotal stays 0 until the queue is built, which
    // happens after the start has returned and the event loop has run.
    EXPECT_TRUE(SessionTestSeam::controller(*session).timerForTests().isActive());
    EXPECT_EQ(page->button("pauseButton")->text(), u("暂停采集"));

    // "停止采集" stops a paused run too, and leaves nothing to continue.
    QTest::mouseClick(page->button("pauseButton"), Qt::LeftButton);
    // Stopped straight from the paused state, with the button reading "继续采集". The checks below
    // make sure that the caption returns to "暂停采集" for the next run.
    QTest::mouseClick(page->button("stopButton"), Qt::LeftButton);
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(page->button("pauseButton")->isEnabled());
    EXPECT_EQ(page->button("pauseButton")->text(), u("暂停采集"));
    EXPECT_TRUE(page->button("startButton")->isEnabled());
}

TEST_F(MainWindowTest, ExportAndClearAreRefusedDuringARun)
{
    create();
    typeRun(kSourceTianditu, "北京市", "酒店");
    QTest::mouseClick(page->button("startButton"), Qt::LeftButton);
    ASSERT_TRUE(page->button("stopButton")->isEnabled());
    EXPECT_EQ(page->button("startButton")->text(), u("正在采集"));
    EXPECT_FALSE(page->button("startButton")->isEnabled());

    // Calls the method itself and not the button, so the refusal is tested in openExport()
    // whatever state the button is in. The same holds for clearRecords() below.
    window->openExport();
    EXPECT_EQ(boxes.last(), u("提示|正在采集不能导出数据！"));
    EXPECT_FALSE(exportDialog->isVisible());
    window->clearRecords();
    EXPECT_EQ(boxes.last(), u("提示|采集中不能清空"));

    QTest::mouseClick(page->button("stopButton"), Qt::LeftButton);
    EXPECT_EQ(page->button("startButton")->text(), u("开始采集"));
    EXPECT_TRUE(page->button("startButton")->isEnabled());
    EXPECT_EQ(page->label("statusLabel")->text(), u("已停止"));
    // The same call that was refused above now shows the window, so the refusal came from the run
    // and not from missing records.
    window->openExport();
    EXPECT_TRUE(exportDialog->isVisible());
}

TEST_F(MainWindowTest, ARefusedStartIsShownAndNothingRuns)
{
    create();
    // No city typed and none ticked in the city dialog. An empty city box alone is no reason to
    // refuse, since ticked cities are enough for a run.
    typeRun(kSourceTianditu, "", "酒店");
    window->startRun();
    // Comparing the whole list also proves that exactly one box was shown.
    EXPECT_EQ(boxes, QStringList{u("提示|请选择城市或者输入城市")});
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(page->button("startButton")->isEnabled());
}

TEST_F(MainWindowTest, ClearingEmptiesGridCounterAndStore)
{
    create();
    // Offered to the session's own intake, so the record passes the filters and reaches the grid,
    // the counter and the store without a run.
    SessionTestSeam::intake(*session).offer(record("店", "13800138000"));
    EXPECT_EQ(page->label("acceptedCountLabel")->text(), "1");
    // `answer` is still 0, which confirms the question that clearing asks first.
    window->clearRecords();
    EXPECT_EQ(session->resultModel().rowCount(), 0);
    EXPECT_EQ(page->label("acceptedCountLabel")->text(), "0");
    // The cleared labels hold two spaces and not an empty text.
    EXPECT_EQ(page->label("statusLabel")->text(), "  ");
    EXPECT_EQ(page->label("detailLabel")->text(), "  ");
    // A separate writer opened on the same file counts what is really stored there, independent of
    // anything the session keeps in memory.
    EXPECT_EQ(RecordWriter(dir.file("ziv.db")).storedCount(), 0);
}

TEST_F(MainWindowTest, ClearingAsksFirstAndACancelKeepsEverything)
{
    create();
    // The two records differ in title and phone, so neither can be dropped as a duplicate and the
    // question has to name 2 records.
    SessionTestSeam::intake(*session).offer(record("甲店", "13800138000"));
    SessionTestSeam::intake(*session).offer(record("乙店", "13900139000"));
    answer = 1;
    window->clearRecords();
    EXPECT_EQ(questions, QStringList{u("确定要清空全部 2 条数据吗？清空后不能恢复。")});
    EXPECT_EQ(session->resultModel().rowCount(), 2);
    EXPECT_EQ(SessionTestSeam::recordWriter(*session).storedCount(), 2);
    // The same window and the same two records with the other answer: the cancel before must not
    // have blocked a later clear.
    answer = 0;
    window->clearRecords();
    EXPECT_EQ(SessionTestSeam::recordWriter(*session).storedCount(), 0);
}

TEST_F(MainWindowTest, ClosingDuringARunAsksFirst)
{
    services.setDefaultCount(3);
    // Slow answers keep the run alive while the window is closed twice. With fast ones it could be
    // finished before the first close(), and no question would be asked.
    services.setSlowMs(300);
    services.setFailure(FakeMapServices::Failure::Slow);
    create();
    window->show();
    typeRun(kSourceTianditu, "北京市\n上海市", "酒店");
    window->startRun();
    answer = 1;
    // QWidget::close() returns false when the close event is ignored, which is how the window
    // stays open after a cancel.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.front().contains(u("下次启动后按“开始采集”可以继续剩下的任务")))
        << questions.front().toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(session->isRunning());
    answer = 0;
    // Closing again during the same run asks again, so the count of questions rises to two.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(questions.size(), 2);
    window->stopRun();
    // Not running: nothing to ask.
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(MainWindowTest, AStoppedRunIsOfferedToContinueInTheSameWindow)
{
    // Three cities with one keyword make three tasks of two records each, which gives the six
    // records expected at the end.
    services.setDefaultCount(2);
    services.setSlowMs(150);
    services.setFailure(FakeMapServices::Failure::Slow);
    create();
    typeRun(kSourceTianditu, "北京市\n上海市\n天津市", "酒店");
    window->startRun();
    // At least one task has to be finished and at least one left, or there would be nothing to
    // continue. The slow answers make room for the stop in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->progress().tasksDone >= 1; }, 30000));
    window->stopRun();
    EXPECT_EQ(page->label("statusLabel")->text(), u("已停止"));
    services.setFailure(FakeMapServices::Failure::None);
    answer = 0;
    window->startRun();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.front().contains(u("继续剩下的任务"))) << questions.front().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
    EXPECT_EQ(page->label("statusLabel")->text(), u("已完成"));
    // The continued run counts the tasks finished before the stop: with one done earlier, it works
    // the other two and still ends at three.
    EXPECT_EQ(session->progress().tasksDone, 3);
    // Six and not more: what was stored before the stop is not stored a second time.
    EXPECT_EQ(SessionTestSeam::recordWriter(*session).storedCount(), 6);
}

TEST_F(MainWindowTest, KeptRecordsAreAnnouncedAfterARestart)
{
    create();
    SessionTestSeam::intake(*session).offer(record("店", "13800138000"));
    window->close(); // commits
    create();
    // Records from an earlier session are not loaded into the grid and do not count as accepted.
    // They are only announced in the detail line, which names their number and the two buttons
    // that deal with them.
    EXPECT_EQ(session->resultModel().rowCount(), 0);
    EXPECT_EQ(page->label("acceptedCountLabel")->text(), "0");
    const QString detail = page->label("detailLabel")->text();
    EXPECT_TRUE(detail.contains("1")) << detail.toStdString();
    EXPECT_TRUE(detail.contains(u("导出数据")));
    EXPECT_TRUE(detail.contains(u("清空数据")));
}

TEST_F(MainWindowTest, ErrorsOfAButtonAreShownInsteadOfEndingTheProgram)
{
    create();
    typeRun(kSourceTianditu, "北京市", "酒店");
    // The store's file turns into a folder: every store call now fails.
    QFile::remove(dir.file("ziv.db"));
    QDir(dir.path()).mkdir("ziv.db");
    window->startRun();
    ASSERT_FALSE(boxes.isEmpty());
    // Only the beginning is compared, because the text after the colon is the reason for the
    // failure and can differ from system to system.
    EXPECT_TRUE(boxes.last().startsWith(u("提示|无法写入任务队列：")))
        << boxes.last().toStdString();
    // The queue is built before the run starts: the window stays idle.
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(page->button("startButton")->isEnabled());
    EXPECT_FALSE(page->button("stopButton")->isEnabled());
    EXPECT_EQ(page->button("startButton")->text(), u("开始采集"));
}

TEST_F(MainWindowTest, AnUnusableStoreOpensTheWindowWithABarAndANewStoreOnRequest)
{
    // Bytes that cannot be a store, so opening fails on the content while the file itself can be
    // read and moved.
    dir.write("ziv.db", QByteArray(6000, '#'));
    create();
    auto *bar = page->find<QFrame>("storeBar");
    // isHidden() is asked instead of isVisible() because this window is never shown: isVisible()
    // would be false for the bar either way.
    ASSERT_FALSE(bar->isHidden());
    const QString text = page->label("storeBarText")->text();
    EXPECT_TRUE(text.contains(u("已损坏"))) << text.toStdString();
    EXPECT_TRUE(text.contains(dir.file("ziv.db"))) << text.toStdString();
    EXPECT_EQ(page->button("storeBarButton")->text(), u("新建数据文件"));
    EXPECT_TRUE(boxes.isEmpty()) << "no box at start";

    typeRun(kSourceTianditu, "北京市", "酒店");
    window->startRun();
    // The damage is told by the bar at the start and by a box only when the user tries to start a
    // run.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.last().startsWith(u("提示|数据文件无法使用"))) << boxes.last().toStdString();
    EXPECT_FALSE(session->isRunning());

    QTest::mouseClick(page->button("storeBarButton"), Qt::LeftButton);
    EXPECT_TRUE(bar->isHidden());
    const QString moved = session->storeMovedTo();
    // The damaged file is moved aside and not deleted. Comparing all 6000 bytes shows that its
    // content was left as it was.
    EXPECT_EQ(dir.read(QFileInfo(moved).fileName()), QByteArray(6000, '#'));
    EXPECT_TRUE(page->label("detailLabel")->text().contains(QFileInfo(moved).fileName()));
    // create() skipped this because the session was closed then; now that a new store is open, it
    // has to be done here.
    session->setIntervalForTests(20);
    services.setDefaultCount(3);
    window->startRun();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
    EXPECT_EQ(page->label("acceptedCountLabel")->text(), "3");
    // Still the one box from the refused start: neither making the new store nor the run added
    // another.
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(MainWindowTest, AFolderInThePlaceOfTheStoreIsTriedAgainOnRequest)
{
    QDir(dir.path()).mkdir("ziv.db");
    create();
    ASSERT_FALSE(page->find<QFrame>("storeBar")->isHidden());
    // The caption depends on what is wrong: a damaged file gets "新建数据文件", while something that
    // blocks the place gets "重试", because the user has to remove it.
    EXPECT_EQ(page->button("storeBarButton")->text(), u("重试"));
    QTest::mouseClick(page->button("storeBarButton"), Qt::LeftButton);
    EXPECT_FALSE(page->find<QFrame>("storeBar")->isHidden()) << "still in the way";
    EXPECT_TRUE(QFileInfo(dir.file("ziv.db")).isDir()) << "a folder is never moved";
    // rmdir() removes only an empty folder, so the last click can succeed only if the earlier
    // attempts put nothing inside it.
    QDir(dir.path()).rmdir("ziv.db");
    QTest::mouseClick(page->button("storeBarButton"), Qt::LeftButton);
    EXPECT_TRUE(page->find<QFrame>("storeBar")->isHidden());
    EXPECT_TRUE(session->isOpen());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(MainWindowTest, ASecondProgramOnTheFolderSaysSoAndEnds)
{
    create();
    EXPECT_TRUE(page->find<QFrame>("storeBar")->isHidden());
    // The same three paths as the session from create(), which is still open and holds the store.
    CollectionSession secondSession({dir.file("ziv.db"), dir.path(), dir.file("data")});
    MainWindow secondWindow(secondSession);
    secondWindow.setScreenHeightForTests(1080);
    // False tells the caller to end the program. This differs from a damaged store, where
    // prepare() returns true and the window opens with its bar.
    EXPECT_FALSE(secondWindow.prepare());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().contains(u("已经在运行"))) << boxes.front().toStdString();
    EXPECT_FALSE(secondSession.isOpen());
    EXPECT_TRUE(session->isOpen());
}

TEST_F(MainWindowTest, ClearingThatFailsSaysWhyAndKeepsEverything)
{
    // Declared before create(), so that the store is opened with the fault layer already in place.
    FaultVfs faults;
    create();
    SessionTestSeam::intake(*session).offer(record("店", "13800138000"));
    // Puts the record into the file while writing still works, so that the count at the end is
    // about the failed clear and not about a record that never arrived.
    session->flush();
    // Zero writes are let through, so the very first write of the clear fails.
    faults.failWritesAfter(0);
    window->clearRecords();
    ASSERT_EQ(questions.size(), 1);
    ASSERT_EQ(boxes.size(), 2) << boxes.join('|').toStdString(); // the question, then why
    EXPECT_TRUE(boxes.last().startsWith(u("提示|清空数据失败，数据没有改动：")))
        << boxes.last().toStdString();
    EXPECT_EQ(session->resultModel().rowCount(), 1);
    EXPECT_EQ(page->label("acceptedCountLabel")->text(), "1");
    // Writing works again before the file is opened by a second writer and before the session
    // shuts down.
    faults.stopFailing();
    EXPECT_EQ(RecordWriter(dir.file("ziv.db")).storedCount(), 1);
    // `faults` is a local variable and is destroyed before the fixture's destructor runs. The
    // session has to close its store here, while the fault layer still exists.
    window.reset();
    session.reset();
}

TEST_F(MainWindowTest, TickedCitiesAndTheFiltersFeedTheRun)
{
    create();
    cityDialog->show();
    cityDialog->hide();
    QTreeWidget *tree = cityDialog->findChild<QTreeWidget *>("cityTree");
    ASSERT_TRUE(tree);
    QTreeWidgetItem *municipalities = tree->topLevelItem(0);
    // The group and each of its cities are ticked one by one, so the test does not depend on a
    // tick on the group passing down to its children.
    municipalities->setCheckState(0, Qt::Checked);
    for (int i = 0; i < municipalities->childCount(); ++i)
        municipalities->child(i)->setCheckState(0, Qt::Checked);
    // Confirmed: the main window shows what the run will search besides the city box.
    EXPECT_FALSE(page->label("tickedCitiesLabel")->isVisibleTo(window.get()));
    // Only accepting the dialog hands the ticks over; the check above finds the label still hidden
    // although the boxes are already ticked. isVisibleTo() is used because the window itself is
    // not shown.
    cityDialog->accept();
    EXPECT_TRUE(page->label("tickedCitiesLabel")->isVisibleTo(window.get()));
    EXPECT_EQ(page->label("tickedCitiesLabel")->text(),
              u("已选 4 个城市：北京市、天津市、上海市、重庆市"));
    typeRun(kSourceTianditu, "", "酒店");
    // runRequest() gathers the inputs without starting anything, so what the window would ask for
    // can be checked apart from what the controller then receives.
    const RunRequest request = window->runRequest();
    EXPECT_EQ(request.sources, QList<int>{kSourceTianditu});
    ASSERT_EQ(request.tickedCities.size(), 4);
    EXPECT_EQ(request.tickedCities[0].city, u("北京市"));
    window->startRun();
    // The session turns the four ticked cities into the run's city list, in the order of the tree.
    EXPECT_EQ(SessionTestSeam::controller(*session).input().cities,
              (QStringList{u("北京市"), u("天津市"), u("上海市"), u("重庆市")}));
    window->stopRun();

    // Not saved, and during a run too: the filters apply at once.
    settingsDialog->setDedupMode(DedupMode::Phone);
    EXPECT_EQ(SessionTestSeam::intake(*session).filters().dedup, DedupMode::Phone);
    // Both boxes are moved away from their starting state (not ticked and ticked), so the two
    // checks cannot pass unless the change reached the intake.
    page->box("noLandlineBox")->setChecked(true);
    page->box("requireContactBox")->setChecked(false);
    EXPECT_TRUE(SessionTestSeam::intake(*session).filters().noLandline);
    EXPECT_FALSE(SessionTestSeam::intake(*session).filters().requireContact);
}

TEST_F(MainWindowTest, AWholeRunThroughTheWindowEndsWithDone)
{
    services.setDefaultCount(3);
    create();
    window->show();
    typeRun(kSourceTianditu, "北京市\n上海市", "酒店\n餐饮");
    QTest::mouseClick(page->button("startButton"), Qt::LeftButton);
    ASSERT_TRUE(page->button("stopButton")->isEnabled());
    // The disabled stop button is taken as the end of the run, so the wait sees the same thing a
    // user would. qWaitFor() keeps the event loop going, which the run needs to advance.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->button("stopButton")->isEnabled(); }, 30000));
    EXPECT_EQ(page->label("statusLabel")->text(), u("已完成"));
    // Two cities times two keywords are four tasks, each with three records: 12 rows, and "4/4" in
    // the progress line.
    EXPECT_EQ(session->resultModel().rowCount(), 12);
    EXPECT_EQ(page->label("acceptedCountLabel")->text(), "12");
    EXPECT_TRUE(page->label("progressLabel")->text().contains("4/4"))
        << page->label("progressLabel")->text().toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// "多个地图一起采集" ticks the source buttons each on its own; the run works every source ticked,
// each record under its own source, and the progress line shows each one's tasks.
TEST_F(MainWindowTest, SeveralSourcesTickedCollectTogether)
{
    // Two cities, one keyword and two sources make four tasks of three records, so 12 rows are
    // expected if neither source's records are dropped as duplicates of the other's.
    services.setDefaultCount(3);
    create();
    window->show();
    typeRun(kSourceTianditu, "东莞市\n中山市", "酒店"); // cities without districts
    page->source(kSourceTencent)->click();
    EXPECT_FALSE(page->source(kSourceTianditu)->isChecked()) << "one source while unticked";
    // From here a click adds a source instead of replacing the one chosen before, so Tencent stays
    // ticked when Tianditu is clicked.
    page->box("multiSourceBox")->click();
    page->source(kSourceTianditu)->click();
    EXPECT_TRUE(page->source(kSourceTencent)->isChecked());
    EXPECT_EQ(window->runRequest().sources, (QList<int>{kSourceTencent, kSourceTianditu}));

    QTest::mouseClick(page->button("startButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->button("stopButton")->isEnabled(); }, 30000));
    EXPECT_EQ(page->label("statusLabel")->text(), u("已完成"));
    // The same places from both services: kept from each.
    EXPECT_EQ(session->resultModel().rowCount(), 12);
    const QString progress = page->label("progressLabel")->text();
    EXPECT_TRUE(progress.contains("4/4")) << progress.toStdString();
    // Each source has one task for each of the two cities, hence 2/2 for both, adding up to the
    // 4/4 above.
    EXPECT_TRUE(progress.contains(u("腾讯 2/2"))) << progress.toStdString();
    EXPECT_TRUE(progress.contains(u("天地图 2/2"))) << progress.toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

    // Unticked, the first source ticked stays the only one.
    page->box("multiSourceBox")->click();
    EXPECT_EQ(window->runRequest().sources, (QList<int>{kSourceTencent}));
}

TEST_F(MainWindowTest, AServiceProblemShowsInTheProgressLine)
{
    services.setFailure(FakeMapServices::Failure::WrongKey);
    create();
    // Long enough not to be replaced by the default key, so the error shown comes from the
    // service's answer to this key.
    settingsDialog->setKeyText("TESTKEY-0123456789");
    typeRun(kSourceTencent, "东莞市", "酒店");
    window->startRun();
    // A refused key does not leave the run hanging: it ends by itself, and the reason is still in
    // the progress line afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
    EXPECT_TRUE(page->label("progressLabel")->text().contains(u("key格式错误")))
        << page->label("progressLabel")->text().toStdString();
}

// Every key used up: the run pauses and says why; saving the settings with a key added goes on.
TEST_F(MainWindowTest, UsedUpKeysPauseTheRunUntilTheSettingsAddAKey)
{
    services.setDefaultCount(5);
    services.setKeysOutOfDailyQuota({"KEY-AAAAAAAAAA"});
    create();
    settingsDialog->setKeyText("KEY-AAAAAAAAAA");
    typeRun(kSourceTencent, "东莞市", "酒店");
    window->startRun();
    // Waits for the status text and not for the end of the run, because the run pauses here and
    // isRunning() stays true.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->label("statusLabel")->text() == u("腾讯地图的所有key今天都已用完"); },
        30000));
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(page->button("pauseButton")->text(), u("继续采集"));
    EXPECT_TRUE(page->button("stopButton")->isEnabled());

    // Several keys are separated by a bar. The used up key stays first, so the run has to move on
    // to the second one.
    settingsDialog->setKeyText("KEY-AAAAAAAAAA|KEY-BBBBBBBBBB");
    // Saving is what sets the paused run going again; the test never presses the continue button.
    settingsDialog->save();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
    EXPECT_EQ(page->label("statusLabel")->text(), u("已完成"));
    // All five places of the single task arrive: the request that met the used up key was not
    // lost.
    EXPECT_EQ(session->resultModel().rowCount(), 5);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// ---- an interrupted run ----

struct InterruptedCase {
    // Becomes the last part of the test's name, so it may hold only letters and digits, or
    // underscores.
    const char *name;
    int answer;         // 0: go on with the tasks left, 1: start again
    bool stoppedByUser; // else the window and its session went away during the run
};
void PrintTo(const InterruptedCase &c, std::ostream *os)
{
    *os << c.name;
}
class MainWindowInterruptedTest : public MainWindowTest,
                                  public ::testing::WithParamInterface<InterruptedCase> {};

TEST_P(MainWindowInterruptedTest, IsAnnouncedWithItsInputsAndContinuedOrStartedAgain)
{
    // Three cities times two keywords are six tasks with three records each, 18 records in all.
    // The slow answers leave time to interrupt the run after the second task.
    services.setDefaultCount(3);
    services.setSlowMs(150);
    services.setFailure(FakeMapServices::Failure::Slow);
    create();
    typeRun(kSourceTianditu, "北京市\n上海市\n天津市", "酒店\n餐饮");
    page->line("excludedTitleEdit")->setText(u("宾馆"));
    window->startRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->progress().tasksDone >= 2; }, 30000));
    // If all six tasks were already finished, there would be no interrupted run to test, so the
    // test stops here.
    ASSERT_TRUE(session->isRunning());
    if (GetParam().stoppedByUser) {
        window->stopRun();
    } else {
        // No stopRun() and no close(): the objects vanish in the middle of the run, and what the
        // next start knows can come only from what was already stored.
        window.reset();
        session.reset();
    }
    services.setFailure(FakeMapServices::Failure::None);

    // In the stopped case too, window and session are replaced here. The inputs checked below were
    // therefore restored from the folder and not left over in the widgets.
    create();
    EXPECT_TRUE(page->label("statusLabel")->text().contains(u("上次的采集没有完成")))
        << page->label("statusLabel")->text().toStdString();
    EXPECT_TRUE(page->source(kSourceTianditu)->isChecked());
    EXPECT_EQ(page->cities()->toPlainText(), u("北京市\n上海市\n天津市"));
    EXPECT_EQ(page->line("excludedTitleEdit")->text(), u("宾馆"));
    ASSERT_TRUE(window->interruptedRun());
    const int left = window->interruptedRun()->tasksLeft;
    EXPECT_GE(left, 1);
    // At least two of the six tasks were finished before the interruption, so at most four can be
    // left.
    EXPECT_LE(left, 4);

    answer = GetParam().answer;
    window->startRun();
    ASSERT_EQ(questions.size(), 1);
    ASSERT_TRUE(session->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->progress().tasksTotal > 0; }, 10000));
    // Read as soon as the tasks are queued, before the new run finishes one. With four tasks left,
    // going on starts at 6 - 4 = 2 done, and starting again starts at 0.
    EXPECT_EQ(session->progress().tasksDone, GetParam().answer == 0 ? 6 - left : 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
    EXPECT_EQ(session->progress().tasksDone, 6);
    // Every record of the six tasks is stored once, whichever way the run went on.
    EXPECT_EQ(SessionTestSeam::recordWriter(*session).storedCount(), 18);
    EXPECT_FALSE(window->interruptedRun());

    // The report page shows every task of the run, none left to do.
    page->pages()->setCurrentIndex(2);
    EXPECT_EQ(page->pages()->tabText(2), u("采集报告"));
    auto *report = window->findChild<RunReportPage *>("runReportPage");
    ASSERT_TRUE(report);
    // The report covers the whole run: tasks finished before the interruption are listed together
    // with those worked after it.
    ASSERT_EQ(report->model().tasks().size(), 6);
    for (const TaskReport &task : report->model().tasks())
        EXPECT_FALSE(taskLeftToDo(task.state)) << task.city.toStdString();

    // A changed input is a new run: nothing is asked.
    page->keywords()->setPlainText(u("酒店"));
    window->startRun();
    EXPECT_EQ(questions.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
}

INSTANTIATE_TEST_SUITE_P(Ways, MainWindowInterruptedTest,
                         ::testing::Values(InterruptedCase{"StoppedThenContinued", 0, true},
                                           InterruptedCase{"GoneThenContinued", 0, false},
                                           InterruptedCase{"StoppedThenStartedAgain", 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, TheReportPageSavesTheReportAsCsv)
{
    services.setDefaultCount(2);
    create();
    typeRun(kSourceTianditu, "北京市", "酒店\n餐饮");
    window->startRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 30000));
    auto *report = window->findChild<RunReportPage *>("runReportPage");
    ASSERT_TRUE(report);
    ASSERT_EQ(report->model().tasks().size(), 2);
    // Takes the place of the file dialog, which would wait for a user. The path points into the
    // test's folder.
    report->setFileChooser([&](QWidget *) { return dir.file("report.csv"); });
    report->saveCsv();
    const QList<QByteArray> lines = dir.read("report.csv").split('\n');
    // The file starts with the UTF-8 byte order mark, followed by the column names. value()
    // returns an empty array for a missing line, so a short file fails the check instead of
    // crashing.
    EXPECT_TRUE(lines.value(0).startsWith("\xEF\xBB\xBFtask,city,district,keyword"));
    // The district is empty because the city was searched as a whole, but its comma stays so the
    // later columns keep their places.
    EXPECT_TRUE(lines.value(1).startsWith(u("1,北京市,,酒店,tianditu,finished").toUtf8()))
        << lines.value(1).toStdString();
    EXPECT_TRUE(boxes.last().contains(u("采集报告已保存"))) << boxes.join('|').toStdString();
}

} // namespace

namespace {

TEST_F(MainWindowTest, TheMergedPageShowsBusinessesAndTakesTheUsersDecisions)
{
    create();
    BusinessMerge *merge = session->businessMerge();
    ASSERT_TRUE(merge);
    // The merge gets ready in the background. Records written before it is idle could be picked up
    // at an unpredictable moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return merge->isReady() && !merge->isBusy(); }, 10000));
    RecordWriter &writer = SessionTestSeam::recordWriter(*session);
    // Writes straight to the store and past the intake, so no filter or duplicate check can drop
    // one of these deliberately similar records.
    const auto stored = [&](const char *title, const char *mobile, const char *address,
                            const char *source, const char *x = "", const char *y = "") {
        StoredRecord r;
        r.title = u(title);
        r.mobile = mobile;
        r.address = u(address);
        r.city = u("北京市");
        r.keyword = u("酒店 ");
        r.datasource = u(source);
        r.x = x;
        r.y = y;
        writer.append(r);
    };
    stored("如家酒店", "13800001111", "建国路1号", "高德");
    // Shares mobile number and address with the record before and differs only in title and
    // source, so the two should become one business.
    stored("如家酒店(建国路店)", "13800001111", "建国路1号", "腾讯");
    stored("汉庭酒店", "13900002222", "长安街8号", "百度");
    // Close by, as AMap (GCJ-02) and Tianditu (WGS-84) give them.
    stored("朝阳宏发电器城商场", "", "中关村大街100号A座", "高德", "116.3162", "39.9841");
    // The raw coordinates of the two shops lie about 550 m apart, though they mean nearly the same
    // spot. They come close only when both are brought into one coordinate system. With no phone
    // number and slightly different titles, they are similar but not certain to be one.
    stored("朝阳宏发电器城商行", "", "中关村大街100号A座", "天地图", "116.3100", "39.9827");
    // The merge reads from the store, so the records have to be written out before it is told to
    // look.
    writer.flush();
    merge->lookNow();

    auto *merged = window->findChild<MergedPage *>("mergedPage");
    ASSERT_TRUE(merged);
    // Created before the page is opened, because opening it starts the refresh. wait() returns
    // only for a signal sent after it was called.
    QSignalSpy refreshed(merged, &MergedPage::refreshed);
    page->pages()->setCurrentWidget(merged);
    EXPECT_EQ(page->pages()->tabText(page->pages()->currentIndex()), u("合并结果"));
    ASSERT_TRUE(refreshed.wait(10000));
    const MergedBusinessModel &model = merged->model();
    // Five records become four businesses: the two 如家 records are joined, while 汉庭 and the two
    // shops stay separate.
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.business(0).title, u("如家酒店"));
    EXPECT_EQ(model.business(0).sources, uList({"高德", "腾讯"}));
    EXPECT_EQ(model.business(0).records, 2);

    namedChild<QComboBox>(*window, "mergedShownBox")->setCurrentIndex(1); // 只看多个地图都有的
    // Only the joined hotel comes from more than one map; the other three have one source each,
    // which is the count for the next choice.
    EXPECT_EQ(model.rowCount(), 1);
    namedChild<QComboBox>(*window, "mergedShownBox")->setCurrentIndex(2); // 只看一个地图有的
    EXPECT_EQ(model.rowCount(), 3);
    namedChild<QComboBox>(*window, "mergedShownBox")->setCurrentIndex(0);

    // The two shops alike are listed for the user, who says they are one.
    auto *pairs = namedChild<QTableWidget>(*window, "possiblePairs");
    ASSERT_EQ(pairs->rowCount(), 1);
    EXPECT_TRUE(pairs->item(0, 0)->text().contains(u("朝阳宏发电器城商场")));
    // The merge button works on the current row, so the pair has to be selected first.
    pairs->setCurrentCell(0, 0);
    namedChild<QPushButton>(*window, "mergePairButton")->click();
    ASSERT_TRUE(refreshed.wait(10000));
    // The two shops are now one business, so four become three, and the pair leaves the list
    // because it has been decided.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(pairs->rowCount(), 0);

    // The decision is kept: a new merge of everything keeps the two together.
    namedChild<QPushButton>(*window, "rebuildButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !merge->isBusy(); }, 10000));
    // The rebuild is finished at this point, but the page is asked to read the result again so
    // that the count below is surely from the new merge.
    merged->refresh();
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_EQ(model.rowCount(), 3);
}

} // namespace
