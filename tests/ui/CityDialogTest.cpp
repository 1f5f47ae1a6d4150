// The city selection dialog: building the tree, check propagation, the selected cities.
#include "ui/CityDialog.h"

#include "common/Files.h"
#include "common/Gbk.h"
#include "regions/DivisionList.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace torvane;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using torvane::test::TempDir;
using torvane::test::u;
using torvane::test::uList;

namespace {

// Drives a real, shown city dialog by mouse and keyboard and compares the check marks and city
// lists that result. The helpers find tree nodes by caption and ask the style where a check box is
// drawn, so that clicks land on it. The fixture extracts the division list once for the whole
// suite, then opens a new dialog on it for each test and collects its error messages. The two
// tests at the end do without the fixture and call buildTree() themselves on a dialog that is not
// shown.
QTreeWidgetItem *topNode(const QTreeWidget *tree, const char *name)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == u(name))
            return tree->topLevelItem(i);
    }
    throw std::runtime_error(std::string("no level-0 node ") + name);
}

// Throws like topNode() rather than returning null, so a caption that is not in the tree ends the
// test with a message instead of a null dereference.
QTreeWidgetItem *childNode(const QTreeWidgetItem *parent, const char *name)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == u(name))
            return parent->child(i);
    }
    throw std::runtime_error(std::string("no level-1 node ") + name);
}

QStringList childNames(const QTreeWidgetItem *parent)
{
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i)
        names.append(parent->child(i)->text(0));
    return names;
}

// A partly checked box counts as unchecked, because the state must be exactly Qt::Checked.
bool checked(const QTreeWidgetItem *node)
{
    return node->checkState(0) == Qt::Checked;
}

int checkedChildren(const QTreeWidgetItem *parent)
{
    int count = 0;
    for (int i = 0; i < parent->childCount(); ++i)
        count += checked(parent->child(i)) ? 1 : 0;
    return count;
}

// Every checked node of both levels, as "name" or "province/name".
QStringList checkedNodes(const QTreeWidget *tree)
{
    QStringList nodes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = tree->topLevelItem(i);
        if (checked(top))
            nodes.append(top->text(0));
        // The cities are looked at whether or not their province is checked, so a mark on one
        // level without the other shows up in the result.
        for (int j = 0; j < top->childCount(); ++j) {
            if (checked(top->child(j)))
                nodes.append(top->text(0) + u'/' + top->child(j)->text(0));
        }
    }
    return nodes;
}

// Where the style draws the node's check box inside the viewport.
QRect checkBoxRect(QTreeWidget *tree, QTreeWidgetItem *node)
{
    // visualItemRect() is relative to the viewport and moves with scrolling, so the node has to be
    // in view before it is measured.
    tree->scrollToItem(node);
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(node);
    // Without HasCheckIndicator the style reserves no space for a box, and there would be no
    // rectangle to click.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = node->text(0);
    option.checkState = node->checkState(0);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.decorationSize = tree->iconSize();
    option.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    option.widget = tree;
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
}

void clickCheckBox(QTreeWidget *tree, QTreeWidgetItem *node)
{
    const QRect box = checkBoxRect(tree, node);
    // A failed ASSERT leaves this helper only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
}

void clickLabel(QTreeWidget *tree, QTreeWidgetItem *node)
{
    const QRect box = checkBoxRect(tree, node);
    const QRect row = tree->visualItemRect(node);
    // The point lies 20 pixels right of the box, at the middle height of the row, so the click
    // hits the node's row but not its check box.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(box.right() + 20, row.center().y()));
}

void pressSpace(QTreeWidget *tree, QTreeWidgetItem *node)
{
    // The key press acts on the tree's current item, so the node has to be made current first.
    tree->setCurrentItem(node);
    QTest::keyClick(tree, Qt::Key_Space);
}

// A shown dialog on a folder holding the shipped division list.
class CityDialogTest : public ::testing::Test {
protected:
    // Runs once for all tests of the fixture. They share this folder, so a test that needs a
    // different list or none must use a TempDir of its own.
    static void SetUpTestSuite()
    {
        shipped_ = new TempDir;
        ASSERT_TRUE(extractResourceToFile(kDivisionResourceName, kDivisionResourceType,
                                          shipped_->file(kDivisionFileName)));
    }
    static void TearDownTestSuite()
    {
        delete shipped_;
        shipped_ = nullptr;
    }

    void SetUp() override { open(shipped_->path()); }

    // A test may call this again with another folder: the old dialog is replaced and the errors
    // collected so far are dropped.
    void open(const QString &folder)
    {
        errors_.clear();
        dialog_ = std::make_unique<CityDialog>(folder);
        // The handler has to be in place before show(), because the first show builds the tree and
        // reports an unreadable list through it.
        dialog_->setErrorHandler([this](const QString &message) { errors_.append(message); });
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    QTreeWidget *tree() const { return dialog_->findChild<QTreeWidget *>("cityTree"); }
    QPushButton *confirmButton() const
    {
        return dialog_->findChild<QPushButton *>("confirmButton");
    }
    QPushButton *clearButton() const { return dialog_->findChild<QPushButton *>("clearButton"); }
    // The ticked cities as a run of a source with or without provinces gets them.
    QStringList selected(bool withProvince) const
    {
        QStringList cities;
        // cityEntry() makes the text: 广州市 under 广东省 gives "广东省 广州市" with the province and "广州市"
        // without, while 上海市 stays "上海市" in both cases.
        for (const TickedCity &ticked : dialog_->tickedCities())
            cities.append(cityEntry(ticked, withProvince));
        return cities;
    }
    QTreeWidgetItem *province(const char *name) const { return topNode(tree(), name); }
    QTreeWidgetItem *city(const char *provinceName, const char *name) const
    {
        return childNode(province(provinceName), name);
    }
    void expand(const char *provinceName) const { province(provinceName)->setExpanded(true); }

    int levelOneCount() const
    {
        int count = 0;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            count += tree()->topLevelItem(i)->childCount();
        return count;
    }

    // Static because SetUpTestSuite() runs without a fixture object; owned here, and deleted in
    // TearDownTestSuite().
    static TempDir *shipped_;
    std::unique_ptr<CityDialog> dialog_;
    QStringList errors_;
};
TempDir *CityDialogTest::shipped_ = nullptr;

TEST_F(CityDialogTest, WindowHasItsCaptionsAndLayout)
{
    EXPECT_EQ(dialog_->windowTitle(), u("请选择采集的城市"));
    EXPECT_EQ(dialog_->size(), QSize(799, 719));
    EXPECT_FALSE(dialog_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(tree()->geometry(), QRect(144, 2, 369, 717));
    EXPECT_EQ(tree()->indentation(), 19);
    EXPECT_EQ(tree()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(tree()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(confirmButton()->text(), u("确定"));
    EXPECT_EQ(clearButton()->text(), u("清空"));

    QStringList notes;
    for (const QLabel *label : dialog_->findChildren<QLabel *>()) {
        notes.append(label->text());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    }
    // The order of the labels does not matter, but their number does: a third label in the dialog
    // would fail here.
    EXPECT_THAT(notes,
                ::testing::UnorderedElementsAre(u("注意：选中的城市无需添加到城市输入框，"),
                                                u("软件会自动从这里拿你选中的城市进行采集。")));
}

TEST_F(CityDialogTest, ShippedListBuildsTheTreeOnceOnFirstShow)
{
    EXPECT_THAT(errors_, IsEmpty());
    // The municipality group comes first, followed by 27 provinces from the list.
    ASSERT_EQ(tree()->topLevelItemCount(), 28);
    // Four of these are the municipalities, which leaves 335 entries from the list.
    EXPECT_EQ(levelOneCount(), 339);
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), u("直辖市"));
    EXPECT_EQ(childNames(tree()->topLevelItem(0)), uList({"北京市", "天津市", "上海市", "重庆市"}));
    EXPECT_EQ(tree()->topLevelItem(1)->text(0), u("河北省"));
    EXPECT_EQ(tree()->topLevelItem(1)->childCount(), 11);
    // Autonomous regions stand in the tree under a short name, as the last test shows with
    // 宁夏回族自治区, which becomes 宁夏.
    EXPECT_EQ(province("广西")->childCount(), 14);
    EXPECT_EQ(childNames(province("新疆")).last(), u("自治区直辖县级行政区划"));
    EXPECT_THAT(checkedNodes(tree()), IsEmpty());

    // Neither a second show nor a direct call may add the nodes again; both counts must stay as
    // they were.
    dialog_->hide();
    dialog_->show();
    dialog_->buildTree();
    EXPECT_EQ(tree()->topLevelItemCount(), 28);
    EXPECT_EQ(levelOneCount(), 339);
}

TEST_F(CityDialogTest, ClickingAProvinceAndThenOneOfItsCities)
{
    QTreeWidgetItem *guangdong = province("广东省");
    clickCheckBox(tree(), guangdong);
    EXPECT_TRUE(checked(guangdong));
    EXPECT_EQ(checkedChildren(guangdong), 21);

    // Expanded so that the city has a row of its own to click.
    expand("广东省");
    clickCheckBox(tree(), city("广东省", "广州市"));
    // Unchecking one city takes the mark off its province but leaves the other 20 of the 21 cities
    // checked.
    EXPECT_FALSE(checked(guangdong));
    EXPECT_FALSE(checked(city("广东省", "广州市")));
    EXPECT_EQ(checkedChildren(guangdong), 20);

    // The expected names are taken from the tree itself, so they are in tree order, and the
    // comparison checks the order of the result as well.
    QStringList expectedBare = childNames(guangdong);
    expectedBare.removeOne(u("广州市"));
    EXPECT_EQ(selected(false), expectedBare);

    const QStringList withSheng = selected(true);
    ASSERT_THAT(withSheng, SizeIs(20));
    for (qsizetype i = 0; i < withSheng.size(); ++i)
        EXPECT_EQ(withSheng[i], u("广东省 ") + expectedBare[i]);
}

TEST_F(CityDialogTest, UncheckingAProvinceUnchecksAllItsCities)
{
    QTreeWidgetItem *hebei = province("河北省");
    clickCheckBox(tree(), hebei);
    // Makes sure there is something to undo; otherwise the second click could pass without having
    // unchecked anything.
    ASSERT_EQ(checkedChildren(hebei), 11);
    clickCheckBox(tree(), hebei);
    EXPECT_THAT(checkedNodes(tree()), IsEmpty());
}

TEST_F(CityDialogTest, CheckingTheLastUncheckedCityChecksItsProvince)
{
    QTreeWidgetItem *ningxia = province("宁夏");
    // With a single city the loop below would check nothing, and the click would not complete a
    // partly checked province.
    ASSERT_GT(ningxia->childCount(), 1);
    // Boxes written directly carry nothing over: all but the last city checked, the province
    // not.
    for (int i = 0; i + 1 < ningxia->childCount(); ++i)
        ningxia->child(i)->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(checked(ningxia));

    expand("宁夏");
    clickCheckBox(tree(), ningxia->child(ningxia->childCount() - 1));
    EXPECT_TRUE(checked(ningxia));
    EXPECT_EQ(checkedChildren(ningxia), ningxia->childCount());
    // The cities plus the province itself, so nothing elsewhere in the tree was checked.
    EXPECT_EQ(checkedNodes(tree()).size(), ningxia->childCount() + 1);
}

TEST_F(CityDialogTest, MunicipalitiesComeWithoutAProvincePart)
{
    // This node is a heading for the four cities and not a province, so its caption must not
    // appear in front of them even when provinces are asked for.
    clickCheckBox(tree(), province("直辖市"));
    EXPECT_EQ(selected(true), uList({"北京市", "天津市", "上海市", "重庆市"}));
    EXPECT_EQ(selected(false), uList({"北京市", "天津市", "上海市", "重庆市"}));
}

TEST_F(CityDialogTest, SelectedCitiesFollowTreeOrder)
{
    // Checked out of tree order; the list comes in tree order.
    for (const auto &[provinceName, cityName] :
         {std::pair{"广西", "南宁市"}, {"直辖市", "上海市"}, {"广东省", "广州市"}}) {
        expand(provinceName);
        clickCheckBox(tree(), city(provinceName, cityName));
    }
    // The clicks went 南宁市, 上海市, 广州市. The result starts with 上海市 because the municipality group is
    // the first node, and 广东省 stands before 广西.
    EXPECT_EQ(selected(true), uList({"上海市", "广东省 广州市", "广西 南宁市"}));
    EXPECT_EQ(selected(false), uList({"上海市", "广州市", "南宁市"}));
}

TEST_F(CityDialogTest, ClearUnchecksEveryNode)
{
    clickCheckBox(tree(), province("直辖市"));
    clickCheckBox(tree(), province("河北省"));
    expand("广西");
    clickCheckBox(tree(), city("广西", "南宁市"));
    // Four municipalities, eleven cities of 河北省 and one city of 广西 make 16; a checked province
    // adds no entry of its own.
    ASSERT_THAT(selected(true), SizeIs(4 + 11 + 1));

    // The marks to clear include checked provinces as well as a lone city under an unchecked one,
    // so both levels have to be reset.
    QTest::mouseClick(clearButton(), Qt::LeftButton);
    EXPECT_THAT(checkedNodes(tree()), IsEmpty());
    EXPECT_THAT(selected(true), IsEmpty());
    EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(CityDialogTest, ClickOnALabelChangesNoCheck)
{
    // Tried on a province and on a city, since a click on either label must neither toggle the
    // node nor carry a mark to the other level.
    clickLabel(tree(), province("广东省"));
    expand("广西");
    clickLabel(tree(), city("广西", "南宁市"));
    EXPECT_THAT(checkedNodes(tree()), IsEmpty());
}

// Carrying a mark up or down belongs to clicks on the box, not to a change of check state. If it
// were tied to every state change, this test would fail, and so would the direct setCheckState()
// calls in CheckingTheLastUncheckedCityChecksItsProvince.
TEST_F(CityDialogTest, SpaceBarTogglesOnlyThatNode)
{
    // On an unchecked province: its cities stay unchecked.
    pressSpace(tree(), province("河北省"));
    EXPECT_EQ(checkedNodes(tree()), uList({"河北省"}));
    pressSpace(tree(), province("河北省"));
    EXPECT_THAT(checkedNodes(tree()), IsEmpty());

    // On a city of a fully checked province: the province stays checked.
    clickCheckBox(tree(), province("广东省"));
    expand("广东省");
    pressSpace(tree(), city("广东省", "广州市"));
    EXPECT_FALSE(checked(city("广东省", "广州市")));
    EXPECT_TRUE(checked(province("广东省")));
    EXPECT_EQ(checkedChildren(province("广东省")), 20);
}

TEST_F(CityDialogTest, ClosingOnlyHidesAndKeepsTheChecks)
{
    clickCheckBox(tree(), province("直辖市"));
    const QStringList before = selected(true);

    // The confirm button hides the window just as closing it does; the marks live in the tree, so
    // the selection can still be read afterwards.
    QTest::mouseClick(confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(selected(true), before);

    dialog_->show();
    dialog_->close();
    EXPECT_FALSE(dialog_->isVisible());
    // Showing the dialog again must not rebuild the tree, or the marks would be lost.
    dialog_->show();
    EXPECT_EQ(selected(true), before);
    EXPECT_TRUE(checked(province("直辖市")));
}

TEST_F(CityDialogTest, UnreadableListLeavesOnlyTheMunicipalities)
{
    TempDir empty;
    // Replaces the dialog that SetUp() opened on the shipped list; the folder is empty, so the
    // first show fails to read the list and reports it once.
    open(empty.path());
    ASSERT_THAT(errors_, SizeIs(1));
    EXPECT_TRUE(errors_.first().contains(u("cityarea.txt"))) << errors_.first().toStdString();
    ASSERT_EQ(tree()->topLevelItemCount(), 1);
    EXPECT_EQ(childNames(province("直辖市")), uList({"北京市", "天津市", "上海市", "重庆市"}));

    // The list appearing later changes nothing until the next program start.
    ASSERT_TRUE(extractResourceToFile(kDivisionResourceName, kDivisionResourceType,
                                      empty.file(kDivisionFileName)));
    dialog_->hide();
    dialog_->show();
    EXPECT_EQ(tree()->topLevelItemCount(), 1);
    EXPECT_EQ(levelOneCount(), 4);
    // Still the one message from the first show: showing again neither reads the list nor reports
    // a second time.
    EXPECT_THAT(errors_, SizeIs(1));
}

TEST(CityDialog, BuildingWithoutAListThrowsAfterTheMunicipalityGroup)
{
    TempDir empty;
    CityDialog dialog(empty.path());
    // Called directly, buildTree() lets the FileError out; when the dialog is shown, the same
    // failure reaches the error handler as a message.
    EXPECT_THROW(dialog.buildTree(), FileError);
    const QTreeWidget *tree = dialog.findChild<QTreeWidget *>("cityTree");
    // The municipality group does not depend on the file and is already in the tree when reading
    // the list fails.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 4);
    // The list is still missing, yet the second call does not throw: after a failed attempt the
    // tree counts as built.
    EXPECT_NO_THROW(dialog.buildTree());
}

TEST(CityDialog, ReadsTheListFileItIsGiven)
{
    TempDir folder;
    // A city row ahead of any province row joins the municipality group.
    folder.write(kDivisionFileName, toGbk(u("130100 石家庄市\r\n"
                                            "130000 河北省\r\n"
                                            "130101 市辖区\r\n"
                                            "130200 唐山市\r\n"
                                            "640000 宁夏回族自治区\r\n"
                                            "640100 银川市\r\n")));
    CityDialog dialog(folder.path());
    dialog.buildTree();
    const QTreeWidget *tree = dialog.findChild<QTreeWidget *>("cityTree");
    // The municipality group and the two province rows, 130000 and 640000.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(childNames(tree->topLevelItem(0)),
              uList({"北京市", "天津市", "上海市", "重庆市", "石家庄市"}));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), u("河北省"));
    // 130101 is a district below city level and gets no node, which leaves 130200 as the single
    // city here.
    EXPECT_EQ(childNames(tree->topLevelItem(1)), uList({"唐山市"}));
    EXPECT_EQ(tree->topLevelItem(2)->text(0), u("宁夏"));
    EXPECT_EQ(childNames(tree->topLevelItem(2)), uList({"银川市"}));
}

} // namespace
