// The city selection dialog.
#include "ui/CityDialog.h"

#include "common/Files.h"
#include "regions/DivisionList.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include <exception>

namespace torvane {

namespace {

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
    const Qt::CheckState before = node ? node->checkState(0) : Qt::Unchecked;
    QTreeWidget::mouseReleaseEvent(event);
    if (node && node->checkState(0) != before)
        Q_EMIT checkBoxClicked(node);
}

TForm3::TForm3(const QString &dataFolder, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dataFolder_(dataFolder)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("请选择采集的城市"));
    setFixedSize(kClientWidth, kClientHeight);

    TreeView1 = new CheckTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setGeometry(144, 2, 369, 717);

    ConfirmBtn = new QPushButton(QStringLiteral("确定"), this);
    ConfirmBtn->setObjectName(QStringLiteral("ConfirmBtn"));
    ConfirmBtn->setGeometry(540, 40, 100, 32);
    ConfirmBtn->setAutoDefault(false);

    ClearBtn = new QPushButton(QStringLiteral("清空"), this);
    ClearBtn->setObjectName(QStringLiteral("ClearBtn"));
    ClearBtn->setGeometry(660, 40, 100, 32);
    ClearBtn->setAutoDefault(false);

    QPalette red = palette();
    red.setColor(QPalette::WindowText, Qt::red);
    noteLabel1 = new QLabel(QStringLiteral("注意：选中的城市无需添加到城市输入框，"), this);
    noteLabel1->setObjectName(QStringLiteral("noteLabel1"));
    noteLabel1->setPalette(red);
    noteLabel1->setGeometry(525, 100, 270, 22);
    noteLabel2 = new QLabel(QStringLiteral("软件会自动从这里拿你选中的城市进行采集。"), this);
    noteLabel2->setObjectName(QStringLiteral("noteLabel2"));
    noteLabel2->setPalette(red);
    noteLabel2->setGeometry(525, 124, 270, 22);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(TreeView1, &CheckTreeWidget::checkBoxClicked, this, &TForm3::TreeView1Click);
    connect(ClearBtn, &QPushButton::clicked, this, &TForm3::ClearBtnClick);
    connect(ConfirmBtn, &QPushButton::clicked, this, &TForm3::ConfirmBtnClick);
}

void TForm3::setErrorHandler(std::function<void(const QString &)> handler)
{
    errorHandler_ = std::move(handler);
}

void TForm3::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm3::FormShow()
{
    // Errors must not cross the event loop; the main window reports them.
    try {
        initCityTreeview();
    } catch (const std::exception &e) {
        const QString message = QString::fromStdString(e.what());
        if (errorHandler_)
            errorHandler_(message);
        else
            qCritical("city list: %s", qUtf8Printable(message));
    }
}

QTreeWidgetItem *TForm3::addNode(QTreeWidgetItem *parent, const QString &text)
{
    auto *node = new QTreeWidgetItem(QStringList{text});
    node->setFlags(kNodeFlags);
    node->setCheckState(0, Qt::Unchecked);
    if (parent)
        parent->addChild(node);
    else
        TreeView1->addTopLevelItem(node);
    return node;
}

void TForm3::initCityTreeview()
{
    if (TreeView1->topLevelItemCount() > 0)
        return;

    const QSignalBlocker blocker(TreeView1);
    QList<CityTreeGroup> groups{municipalityGroup()};
    QTreeWidgetItem *municipalities = addNode(nullptr, groups.first().name);
    for (const QString &city : groups.first().cities)
        addNode(municipalities, city);
    const qsizetype shownMunicipalities = groups.first().cities.size();

    // Throws when the list cannot be read; the municipality group stays.
    const QStringList lines =
        readGbkLines(QDir(dataFolder_).filePath(QString::fromLatin1(kDivisionFileName)));
    appendDivisionRows(groups, lines);

    // Prefecture rows ahead of any province row land in the municipality group.
    for (qsizetype i = shownMunicipalities; i < groups.first().cities.size(); ++i)
        addNode(municipalities, groups.first().cities.at(i));
    for (qsizetype g = 1; g < groups.size(); ++g) {
        QTreeWidgetItem *province = addNode(nullptr, groups.at(g).name);
        for (const QString &city : groups.at(g).cities)
            addNode(province, city);
    }
}

bool TForm3::IsChecked(const QTreeWidgetItem *node) const
{
    return node->checkState(0) == Qt::Checked;
}

void TForm3::SetChecked(QTreeWidgetItem *node, bool checked)
{
    const QSignalBlocker blocker(TreeView1);
    node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TForm3::tvToggleCheckbox(QTreeWidgetItem *node, bool isclick)
{
    if (!node)
        return;
    QTreeWidgetItem *parent = node->parent();
    if (IsChecked(node)) {
        for (int i = 0; i < node->childCount(); ++i) {
            QTreeWidgetItem *child = node->child(i);
            SetChecked(child, true);
            tvToggleCheckbox(child, true);
        }
        if (!parent || IsChecked(parent))
            return;
        bool allChecked = true;
        for (int i = 0; i < parent->childCount() && allChecked; ++i)
            allChecked = IsChecked(parent->child(i));
        SetChecked(parent, allChecked);
        tvToggleCheckbox(parent, false);
    } else {
        if (parent && IsChecked(parent)) {
            SetChecked(parent, false);
            tvToggleCheckbox(parent, false);
        }
        if (isclick) {
            for (int i = 0; i < node->childCount(); ++i) {
                QTreeWidgetItem *child = node->child(i);
                SetChecked(child, false);
                tvToggleCheckbox(child, true);
            }
        }
    }
}

void TForm3::TreeView1Click(QTreeWidgetItem *node)
{
    tvToggleCheckbox(node, true);
}

void TForm3::ClearBtnClick()
{
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *province = TreeView1->topLevelItem(i);
        SetChecked(province, false);
        for (int j = 0; j < province->childCount(); ++j)
            SetChecked(province->child(j), false);
    }
}

void TForm3::ConfirmBtnClick()
{
    hide();
}

QStringList TForm3::getSelectedCity(bool withSheng) const
{
    static const QString municipalityGroupWord = QStringLiteral("直辖市");
    QStringList cities;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *province = TreeView1->topLevelItem(i);
        const QString sheng = province->text(0);
        const bool bare = !withSheng || sheng.contains(municipalityGroupWord);
        for (int j = 0; j < province->childCount(); ++j) {
            const QTreeWidgetItem *city = province->child(j);
            if (!IsChecked(city))
                continue;
            cities.append(bare ? city->text(0) : sheng + u' ' + city->text(0));
        }
    }
    return cities;
}

} // namespace torvane
