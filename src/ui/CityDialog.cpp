// The city selection dialog.
#include "ui/CityDialog.h"

#include "common/Files.h"
#include "regions/DivisionList.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include <exception>

namespace torvane {

namespace {

// Shows groups of cities as a tree of check boxes whose ticks are kept in tree_, while the
// widget's rows only mirror them. A changed box is written to tree_ through itemChanged; after a
// mouse click carryClick() works on tree_ as well, and showTicks() copies the result back to the
// boxes. The rows are built once, at the first showing or by setTickedCities(), whichever comes
// first. They must stand in the same order as in tree_, because a node is known by its row numbers
// alone.
constexpr int kClientWidth = 799;
constexpr int kClientHeight = 719;

// Selectable, enabled, user-checkable; no editing, no drag and drop, no automatic tristate.
constexpr Qt::ItemFlags kNodeFlags =
    Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;

} // namespace

CheckTreeWidget::CheckTreeWidget(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setIndentation(19);
}

void CheckTreeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The item delegate flips a check box only when the release lies on that box, so a flip
    // during this release is exactly a click on the node's check box.
    QTreeWidgetItem *node =
        event->button() == Qt::LeftButton ? itemAt(event->position().toPoint()) : nullptr;
    // Without a node the value is not used, as the comparison below tests the node first.
    const Qt::CheckState before = node ? node->checkState(0) : Qt::Unchecked;
    // The base class flips the box in this call and itemChanged goes out during it, so tree_ has
    // the new state before checkBoxClicked leads to carryClick().
    QTreeWidget::mouseReleaseEvent(event);
    if (node && node->checkState(0) != before)
        Q_EMIT checkBoxClicked(node);
}

CityDialog::CityDialog(const QString &dataFolder, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dataFolder_(dataFolder)
{
    setObjectName(QStringLiteral("cityDialog"));
    setWindowTitle(QStringLiteral("请选择采集的城市"));
    setFixedSize(kClientWidth, kClientHeight);

    treeView_ = new CheckTreeWidget(this);
    treeView_->setObjectName(QStringLiteral("cityTree"));
    treeView_->setGeometry(144, 2, 369, 717);

    auto *confirmButton = new QPushButton(QStringLiteral("确定"), this);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    confirmButton->setGeometry(540, 40, 100, 32);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them while the user is in the tree.
    confirmButton->setAutoDefault(false);

    auto *clearButton = new QPushButton(QStringLiteral("清空"), this);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setGeometry(660, 40, 100, 32);
    clearButton->setAutoDefault(false);

    QPalette red = palette();
    red.setColor(QPalette::WindowText, Qt::red);
    auto *note = new QLabel(QStringLiteral("注意：选中的城市无需添加到城市输入框，"), this);
    note->setObjectName(QStringLiteral("noteLabel"));
    note->setPalette(red);
    note->setGeometry(525, 100, 270, 22);
    auto *noteGoesOn = new QLabel(QStringLiteral("软件会自动从这里拿你选中的城市进行采集。"), this);
    noteGoesOn->setObjectName(QStringLiteral("noteLabel2"));
    noteGoesOn->setPalette(red);
    noteGoesOn->setGeometry(525, 124, 270, 22);

    // The centre of rect() is the offset from the dialog's corner to its middle, (399, 359) for
    // 799 by 719, so subtracting it gives the corner's place on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Every change of a box (the space bar too) is the tree's; a mouse click on a box also
    // carries over to the other boxes.
    connect(treeView_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        tree_.setChecked(nodeOf(item), item->checkState(0) == Qt::Checked);
    });
    connect(treeView_, &CheckTreeWidget::checkBoxClicked, this, [this](QTreeWidgetItem *item) {
        tree_.carryClick(nodeOf(item));
        showTicks();
    });
    connect(clearButton, &QPushButton::clicked, this, &CityDialog::clearTicks);
    connect(confirmButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Set this before the first showing, when the list is read; without a handler showEvent() writes
// the error to the log.
void CityDialog::setErrorHandler(std::function<void(const QString &)> handler)
{
    errorHandler_ = std::move(handler);
}

void CityDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Errors must not cross the event loop; the main window reports them.
    try {
        buildTree();
    } catch (const std::exception &e) {
        const QString message = QString::fromStdString(e.what());
        if (errorHandler_)
            errorHandler_(message);
        else
            qCritical("city list: %s", qUtf8Printable(message));
    }
}

// The box gets its state before the node joins the tree, so no itemChanged goes out for it. From
// then on the parent or the tree owns the node.
QTreeWidgetItem *CityDialog::addNode(QTreeWidgetItem *parent, const QString &text)
{
    auto *node = new QTreeWidgetItem(QStringList{text});
    node->setFlags(kNodeFlags);
    node->setCheckState(0, Qt::Unchecked);
    if (parent)
        parent->addChild(node);
    else
        treeView_->addTopLevelItem(node);
    return node;
}

// The second number is -1 for a group itself. The third city of the second group gives {1, 2}, and
// that group {1, -1}. The casts are there because Qt's search functions take non-const pointers;
// the items are not changed.
CityNode CityDialog::nodeOf(const QTreeWidgetItem *item) const
{
    if (const QTreeWidgetItem *parent = item->parent())
        return {treeView_->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(parent)),
                parent->indexOfChild(const_cast<QTreeWidgetItem *>(item))};
    return {treeView_->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)), -1};
}

void CityDialog::buildTree()
{
    if (built_)
        return;
    // Set before the first row is added, because reading the list may throw after the municipality
    // rows are in place, and a second build would add them again. After such a failure later calls
    // return at once.
    built_ = true;
    const QSignalBlocker blocker(treeView_);
    QTreeWidgetItem *municipalities = addNode(nullptr, tree_.group(0).name);
    for (const QString &city : tree_.group(0).cities)
        addNode(municipalities, city);
    // Marks where the rows added so far end, as the list may lengthen this group. With four cities
    // shown and two more from the list, the loop below adds those at 4 and 5, and the rows still
    // match tree_.
    const qsizetype shownMunicipalities = tree_.group(0).cities.size();

    // Throws when the list cannot be read; the municipality group stays.
    tree_.appendDivisionLines(
        readGbkLines(QDir(dataFolder_).filePath(QString::fromLatin1(kDivisionFileName))));

    // Prefecture rows ahead of any province row land in the municipality group.
    for (qsizetype i = shownMunicipalities; i < tree_.group(0).cities.size(); ++i)
        addNode(municipalities, tree_.group(0).cities.at(i));
    // Group 0 has its rows already. Adding the others in order makes the top-level row g stand for
    // group g, which nodeOf() and showTicks() rely on.
    for (int g = 1; g < tree_.groupCount(); ++g) {
        QTreeWidgetItem *province = addNode(nullptr, tree_.group(g).name);
        for (const QString &city : tree_.group(g).cities)
            addNode(province, city);
    }
}

void CityDialog::showTicks()
{
    const QSignalBlocker blocker(treeView_); // the tree has the ticks already
    // The loops go by the widget's rows, so before the tree is built there is nothing to do.
    for (int g = 0; g < treeView_->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = treeView_->topLevelItem(g);
        const auto state = [&](CityNode node) {
            return tree_.isChecked(node) ? Qt::Checked : Qt::Unchecked;
        };
        group->setCheckState(0, state({g, -1}));
        for (int c = 0; c < group->childCount(); ++c)
            group->child(c)->setCheckState(0, state({g, c}));
    }
    treeView_->viewport()->update();
}

void CityDialog::clearTicks()
{
    tree_.clear();
    showTicks();
}

void CityDialog::setTickedCities(const QList<TickedCity> &cities)
{
    // The rows and the cities of the list must exist before ticks can be set and shown. Unlike in
    // showEvent(), an error in reading the list goes on to the caller here, and no ticks are set.
    buildTree();
    tree_.setTickedCities(cities);
    showTicks();
}

} // namespace torvane
