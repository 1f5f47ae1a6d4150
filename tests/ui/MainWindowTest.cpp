// The main window: creation, editions, buttons, and a whole run driven through the window.
#include "ui/MainWindow.h"

#include "../collection/CollectionFakes.h"
#include "collection/ResultModel.h"
#include "common/Edition.h"
#include "regions/DivisionList.h"
#include "store/RecordWriter.h"
#include "support/TempDir.h"
#include "ui/CityDialog.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
    {
        MessageBoxes::setHook([this](const QString &caption, const QString &text) {
            boxes.append(caption + u'|' + text);
        });
    }
    ~MainWindowTest() override
    {
        MessageBoxes::setHook({});
        setEditionOverrideForTests(QString());
    }

    StartupPaths paths() const { return {dir.file("ziv.db"), dir.path(), dir.file("data")}; }

    // Creates the main window and the windows after it, as the program start does.
    void create(int screenHeight = 1080)
    {
        QDir(dir.path()).mkpath("data");
        form2 = std::make_unique<TForm2>(paths());
        form2->setScreenHeightForTests(screenHeight);
        ASSERT_TRUE(form2->FormCreate());
        form5 = std::make_unique<TForm5>(dir.path());
        form3 = std::make_unique<TForm3>(dir.file("data"));
        exportDialog = std::make_unique<QWidget>();
        form2->attachWindows(laneA, laneB, form3.get(), form5.get(), exportDialog.get());
        for (int s = 1; s <= 7; ++s)
            form2->registerDriver(s, &driver);
    }

    void typeRun(int source, const char *cities, const char *keywords)
    {
        form2->sourceButtons[size_t(source - 1)]->setChecked(true);
        form2->cityMemo->setPlainText(u(cities));
        form2->keywordMemo->setPlainText(u(keywords));
    }

    TempDir dir;
    QStringList boxes;
    RecordingLane laneA, laneB;
    ScriptedDriver driver;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<QWidget> exportDialog;
};

TEST_F(MainWindowTest, StartsWithTheDesignedCaptionsAndStates)
{
    create();
    EXPECT_EQ(form2->MlSkinNCLabel1->text(), u("Torvane V5.0.0.2"));
    EXPECT_EQ(form2->pages()->tabText(0), u("数据采集"));
    EXPECT_EQ(form2->pages()->tabText(1), u("使用帮助"));
    EXPECT_EQ(form2->pages()->currentIndex(), 0);
    EXPECT_EQ(form2->caiji->text(), u("开始采集"));
    EXPECT_TRUE(form2->caiji->isEnabled());
    EXPECT_EQ(form2->stopBtn->text(), u("停止采集"));
    EXPECT_FALSE(form2->stopBtn->isEnabled());
    EXPECT_EQ(form2->ToExportBtn->text(), u("导出数据"));
    EXPECT_EQ(form2->SettingsBtn->text(), u("参数设置"));
    EXPECT_EQ(form2->clearBtn->text(), u("清空数据"));
    EXPECT_EQ(form2->CheckBox1->text(), u("不要座机 "));
    EXPECT_FALSE(form2->CheckBox1->isChecked());
    EXPECT_EQ(form2->CheckBox2->text(), u("不要没有联系方式的数据"));
    EXPECT_TRUE(form2->CheckBox2->isChecked());
    EXPECT_EQ(form2->CheckBox3->text(), u("采集到县级"));
    EXPECT_TRUE(form2->CheckBox3->isChecked());
    EXPECT_EQ(form2->dataCountLabel->text(), "0");
    EXPECT_TRUE(form2->cityMemo->toPlainText().isEmpty());
    EXPECT_TRUE(form2->keywordMemo->toPlainText().isEmpty());
    const char *captions[] = {"高德地图", "360地图",  "百度地图", "搜狗地图",
                              "腾讯地图", "图吧地图", "天地图"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(form2->sourceButtons[size_t(i)]->text(), u(captions[i]));
    EXPECT_TRUE(form2->sourceButtons[0]->isChecked());
    EXPECT_EQ(form2->helpLabels[0]->text(), u("1.采集城市的指定"));
    EXPECT_EQ(form2->helpLabels[5]->text(),
              u("软件内的数据不会重复，去重算法有两种，用户可以在参数设置里边设置。"));
    EXPECT_TRUE(form2->StringGrid1->isColumnHidden(0));
    EXPECT_FALSE(form2->StringGrid1->isColumnHidden(10));
    EXPECT_EQ(form2->StringGrid1->horizontalHeader()->sectionSize(2), 180);
    EXPECT_EQ(form2->libraryFolderName(), "libs");
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(MainWindowTest, SmallScreensGetALowerWindow)
{
    create(720);
    EXPECT_EQ(form2->height(), 500);
    form2.reset();
    create(768);
    EXPECT_EQ(form2->height(), 650);
}

struct EditionCase {
    const char *tag;
    bool tencentVisible;
    bool locationColumns;
    const char *amapCaption;
    const char *helpAnswer1Part;
};
void PrintTo(const EditionCase &c, std::ostream *os)
{
    *os << c.tag;
}

class MainWindowEditionTest : public MainWindowTest,
                              public ::testing::WithParamInterface<EditionCase> {};

TEST_P(MainWindowEditionTest, AdjustsButtonsGridAndHelp)
{
    const EditionCase &c = GetParam();
    setEditionOverrideForTests(c.tag);
    create();
    form2->show();
    EXPECT_EQ(form2->sourceButtons[kSourceTencent - 1]->isVisible(), c.tencentVisible);
    EXPECT_EQ(form2->sourceButtons[0]->text(), u(c.amapCaption));
    EXPECT_EQ(form2->StringGrid1->isColumnHidden(10), !c.locationColumns);
    EXPECT_EQ(form2->grid().headerData(9, Qt::Horizontal).toString().isEmpty(), !c.locationColumns);
    EXPECT_TRUE(form2->helpLabels[1]->text().contains(u(c.helpAnswer1Part)));
    if (!c.tencentVisible) {
        EXPECT_EQ(form2->sourceButtons[kSourceTianditu - 1]->x(), 88);
        EXPECT_EQ(form2->sourceButtons[kSourceMapbar - 1]->width(), 100);
        EXPECT_EQ(form2->sourceButtons[kSourceMapbar - 1]->x(), 408);
    }
}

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
    EXPECT_EQ(QFileInfo(file).size(), 54727);
    form2.reset();
    dir.write("data/cityarea.txt", "110000 edited\r\n");
    create();
    EXPECT_EQ(dir.read("data/cityarea.txt"), "110000 edited\r\n");
}

TEST_F(MainWindowTest, StoreOutsideTheWorkingDirectoryEndsTheProgram)
{
    TempDir elsewhere;
    TForm2 window({elsewhere.file("ziv.db"), dir.path(), dir.path()});
    window.setScreenHeightForTests(1080);
    EXPECT_FALSE(window.FormCreate());
    EXPECT_EQ(boxes, QStringList{u("提示|不要在压缩包里运行，请正确解压软件到文件夹")});
}

TEST_F(MainWindowTest, SettingsButtonFillsOnlyAnEmptyKey)
{
    create();
    form2->SettingsBtnClick();
    EXPECT_EQ(form5->keyText(), u("QM5XP-HJ2LN-C8WTE-RA6GD-V3KSU-9YZFQ"));
    EXPECT_TRUE(form5->isVisible());
    form5->hide();
    form5->setKeyText("abc");
    QTest::mouseClick(form2->SettingsBtn, Qt::LeftButton);
    EXPECT_EQ(form5->keyText(), "abc");
}

TEST_F(MainWindowTest, ExportAndClearAreRefusedDuringARun)
{
    create();
    typeRun(kSourceTianditu, "北京市", "酒店");
    QTest::mouseClick(form2->caiji, Qt::LeftButton);
    ASSERT_TRUE(form2->stopBtn->isEnabled());
    EXPECT_EQ(form2->caiji->text(), u("正在采集"));
    EXPECT_FALSE(form2->caiji->isEnabled());

    form2->ToExportBtnClick();
    EXPECT_EQ(boxes.last(), u("提示|正在采集不能导出数据！"));
    EXPECT_FALSE(exportDialog->isVisible());
    form2->clearBtnClick();
    EXPECT_EQ(boxes.last(), u("提示|采集中不能清空"));

    QTest::mouseClick(form2->stopBtn, Qt::LeftButton);
    EXPECT_EQ(form2->caiji->text(), u("开始采集"));
    EXPECT_TRUE(form2->caiji->isEnabled());
    EXPECT_EQ(form2->statusLabel->text(), u("已完成"));
    form2->ToExportBtnClick();
    EXPECT_TRUE(exportDialog->isVisible());
}

TEST_F(MainWindowTest, ClearingEmptiesGridCounterAndStore)
{
    create();
    form2->runState().sourceLabel = u("高德");
    form2->intake().addRowToTable(
        {u("店"), "13800138000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    EXPECT_EQ(form2->dataCountLabel->text(), "1");
    form2->clearBtnClick();
    EXPECT_EQ(form2->grid().rowCount(), 0);
    EXPECT_EQ(form2->dataCountLabel->text(), "0");
    EXPECT_EQ(form2->statusLabel->text(), "  ");
    EXPECT_EQ(form2->statusLabel2->text(), "  ");
    EXPECT_EQ(RecordWriter(dir.file("ziv.db")).storedCount(), 0);
}

TEST_F(MainWindowTest, KeptRecordsAreAnnouncedAfterARestart)
{
    create();
    form2->intake().addRowToTable(
        {u("店"), "13800138000", u("路"), u("北京市"), u("酒店 "), "", "", ""});
    form2->close(); // commits
    form2.reset();
    create();
    EXPECT_EQ(form2->grid().rowCount(), 0);
    EXPECT_EQ(form2->dataCountLabel->text(), "0");
    EXPECT_TRUE(form2->statusLabel2->text().contains("1"))
        << form2->statusLabel2->text().toStdString();
    EXPECT_TRUE(form2->statusLabel2->text().contains(u("导出数据")));
    EXPECT_TRUE(form2->statusLabel2->text().contains(u("清空数据")));
}

TEST_F(MainWindowTest, ErrorsOfAButtonAreShownInsteadOfEndingTheProgram)
{
    create();
    typeRun(kSourceTianditu, "北京市", "酒店");
    // The store's file turns into a folder: every store call now fails.
    QFile::remove(dir.file("ziv.db"));
    QDir(dir.path()).mkdir("ziv.db");
    form2->caijiClick();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith(u("提示|"))) << boxes.last().toStdString();
}

TEST_F(MainWindowTest, TickedCitiesAndTheSettingsDialogFeedTheRun)
{
    create();
    form3->show();
    form3->hide();
    QTreeWidgetItem *municipalities = form3->treeView()->topLevelItem(0);
    form3->SetChecked(municipalities, true);
    form3->tvToggleCheckbox(municipalities, true);
    typeRun(kSourceTianditu, "", "酒店");
    form2->caijiClick();
    EXPECT_EQ(form2->runState().cityList,
              (QStringList{u("北京市"), u("天津市"), u("上海市"), u("重庆市")}));
    form2->stopBtnClick();

    form5->radioButton4()->setChecked(true); // not saved: applies at once
    EXPECT_TRUE(form2->dedupByPhone());
}

TEST_F(MainWindowTest, AWholeRunThroughTheWindowEndsWithDone)
{
    create();
    form2->show();
    RunState &state = form2->runState();
    int fed = 0;
    driver.onTickA = [&] {
        if (state.stepA == 1 || state.stepA == -2) {
            state.stepA = 2;
            for (int i = 0; i < 3; ++i) {
                const QString title = state.currentCity + state.currentKeyword + QString::number(i);
                form2->intake().addRowToTable(
                    {title, QString("1390013%1").arg(fed++, 4, 10, QChar('0')), u("路"),
                     state.currentCity, state.currentKeyword + u' ', "1", "2", ""});
                state.lastTitleA = title;
            }
            return;
        }
        form2->controller()->commonDetectDead(4);
    };
    typeRun(kSourceTianditu, "北京市\n上海市", "酒店\n餐饮");
    QTest::mouseClick(form2->caiji, Qt::LeftButton);
    ASSERT_TRUE(form2->stopBtn->isEnabled());
    form2->controller()->timer1().setInterval(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form2->stopBtn->isEnabled(); }, 20000));
    EXPECT_EQ(form2->statusLabel->text(), u("已完成"));
    EXPECT_EQ(form2->grid().rowCount(), 12);
    EXPECT_EQ(form2->dataCountLabel->text(), "12");
    EXPECT_TRUE(form2->progressLabel->text().contains("4/4"))
        << form2->progressLabel->text().toStdString();
    EXPECT_EQ(laneA.calls.last(), "url about:blank");
    EXPECT_TRUE(boxes.isEmpty());
}

} // namespace
