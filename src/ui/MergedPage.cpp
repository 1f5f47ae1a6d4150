// The page "合并结果".
#include "ui/MergedPage.h"

#include "session/BusinessMerge.h"
#include "session/CollectionSession.h"
#include "ui/MessageBoxes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace torvane {

namespace {

// While a run goes on, the page reads again at the soonest this long after a change.
constexpr int kRefreshDelayMs = 2000;
// The pairs listed at once; deciding on some brings the next ones.
constexpr size_t kMostPairsShown = 500;

template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QString joined(const QStringList &items)
{
    return items.join(u'、');
}

} // namespace

void MergedBusinessModel::setBusinesses(std::vector<MergedBusiness> businesses)
{
    beginResetModel();
    all_ = std::move(businesses);
    pick();
    endResetModel();
}

void MergedBusinessModel::setShown(Shown shown)
{
    beginResetModel();
    filter_ = shown;
    pick();
    endResetModel();
}

void MergedBusinessModel::pick()
{
    shown_.clear();
    for (size_t i = 0; i < all_.size(); ++i) {
        const qsizetype sources = all_[i].sources.size();
        if (filter_ == Shown::All || (filter_ == Shown::SeveralSources && sources > 1) ||
            (filter_ == Shown::OneSource && sources <= 1))
            shown_.push_back(int(i));
    }
}

int MergedBusinessModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

int MergedBusinessModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant MergedBusinessModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const MergedBusiness &b = business(index.row());
    switch (index.column()) {
    case Title: return b.title;
    case Sources: return joined(b.sources);
    case Mobiles: return b.mobiles.join(u' ');
    case Landlines: return b.landlines.join(u' ');
    case Address: return b.address;
    case City: return b.city;
    case Keywords: return joined(b.keywords);
    case Longitude: return b.place ? coordinateText(b.place->lng) : QString();
    case Latitude: return b.place ? coordinateText(b.place->lat) : QString();
    case Records: return b.records;
    default: return {};
    }
}

QVariant MergedBusinessModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const kCaptions[Columns] = {
        "标题名称", "数据源", "手机",         "座机",         "地址",
        "城市",     "关键字", "经度(WGS-84)", "纬度(WGS-84)", "合并条数"};
    return section >= 0 && section < Columns ? QString::fromUtf8(kCaptions[section]) : QVariant();
}

MergedPage::MergedPage(CollectionSession &session, QWidget *parent)
    : QWidget(parent), session_(session)
{
    shownBox_ = named(new QComboBox(this), "mergedShownBox");
    shownBox_->addItems({QStringLiteral("全部"), QStringLiteral("只看多个地图都有的"),
                         QStringLiteral("只看一个地图有的")});
    countLabel_ = named(new QLabel(this), "mergedCountLabel");
    rebuildButton_ = named(new QPushButton(QStringLiteral("重新合并"), this), "rebuildButton");
    rebuildButton_->setToolTip(QStringLiteral("按规则把所有数据重新合并一遍（保留您对可能重复"
                                              "的决定）"));
    table_ = named(new QTableView(this), "mergedTable");
    table_->setModel(&model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->horizontalHeader()->setStretchLastSection(true);

    pairs_ = named(new QTableWidget(0, 4, this), "possiblePairs");
    pairs_->setHorizontalHeaderLabels({QStringLiteral("可能重复"), QStringLiteral("地址"),
                                       QStringLiteral("另一条"), QStringLiteral("地址")});
    pairs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pairs_->setSelectionBehavior(QAbstractItemView::SelectRows);
    pairs_->horizontalHeader()->setStretchLastSection(true);
    mergeButton_ = named(new QPushButton(QStringLiteral("合并"), this), "mergePairButton");
    notSameButton_ =
        named(new QPushButton(QStringLiteral("不是同一家"), this), "notSamePairButton");

    auto *top = new QHBoxLayout;
    top->addWidget(shownBox_);
    top->addWidget(countLabel_, 1);
    top->addWidget(rebuildButton_);
    auto *pairButtons = new QHBoxLayout;
    pairButtons->addStretch();
    pairButtons->addWidget(mergeButton_);
    pairButtons->addWidget(notSameButton_);
    auto *pairBox = new QWidget(this);
    auto *pairLayout = new QVBoxLayout(pairBox);
    pairLayout->setContentsMargins(0, 0, 0, 0);
    pairLayout->addWidget(pairs_);
    pairLayout->addLayout(pairButtons);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table_);
    split->addWidget(pairBox);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    refreshSoon_.setSingleShot(true);
    refreshSoon_.setInterval(kRefreshDelayMs);
    connect(&refreshSoon_, &QTimer::timeout, this, &MergedPage::refresh);
    connect(shownBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        model_.setShown(MergedBusinessModel::Shown(index));
        showCount();
    });
    connect(&session_, &CollectionSession::businessesChanged, this, [this] {
        if (isVisible() && !refreshSoon_.isActive())
            refreshSoon_.start();
    });
    connect(&session_, &CollectionSession::mergeBusyChanged, this, [this](bool busy) {
        rebuildButton_->setEnabled(!busy);
        rebuildButton_->setText(busy ? QStringLiteral("正在合并…") : QStringLiteral("重新合并"));
    });
    connect(rebuildButton_, &QPushButton::clicked, this, [this] {
        if (BusinessMerge *merge = session_.businessMerge())
            merge->rebuild();
    });
    connect(mergeButton_, &QPushButton::clicked, this,
            [this] { decideSelected(PairDecision::Merge); });
    connect(notSameButton_, &QPushButton::clicked, this,
            [this] { decideSelected(PairDecision::NotSame); });
    connect(&reading_, &BackgroundTask::finished, this, [this] {
        // A store of many businesses takes a while to read: while a run goes on the page reads
        // it again no sooner than five readings' time, so that it does not read all the time.
        refreshSoon_.setInterval(
            int(std::max<qint64>(kRefreshDelayMs, 5 * readingClock_.elapsed())));
        if (!reading_.error().isEmpty())
            countLabel_->setText(QStringLiteral("合并结果无法读取：") + reading_.error());
        if (std::exchange(readAgain_, false))
            refresh();
    });
}

// The reading task, a member, is joined before the page goes.
MergedPage::~MergedPage() = default;

void MergedPage::refresh()
{
    refreshSoon_.stop();
    showPairs();
    if (!session_.isOpen())
        return;
    if (reading_.isRunning()) {
        readAgain_ = true;
        return;
    }
    const StoredRecords records = session_.storedRecords();
    readingClock_.start();
    reading_.start([this, records](BackgroundTask &task, std::stop_token stop) {
        auto businesses = std::make_shared<std::vector<MergedBusiness>>();
        records.forEachMergedBusiness([&](const MergedBusiness &business) {
            if (!stop.stop_requested())
                businesses->push_back(business);
        });
        if (stop.stop_requested())
            return;
        task.post([this, businesses] { show(std::move(*businesses)); });
    });
}

void MergedPage::show(std::vector<MergedBusiness> businesses)
{
    model_.setBusinesses(std::move(businesses));
    showCount();
    Q_EMIT refreshed();
}

void MergedPage::showCount()
{
    countLabel_->setText(
        QStringLiteral("共 %1 家，显示 %2 家").arg(model_.total()).arg(model_.rowCount()));
}

void MergedPage::showPairs()
{
    BusinessMerge *merge = session_.businessMerge();
    std::vector<std::pair<qint64, qint64>> open =
        merge ? merge->possiblePairs() : std::vector<std::pair<qint64, qint64>>{};
    if (open.size() > kMostPairsShown)
        open.resize(kMostPairsShown);
    std::vector<qint64> ids;
    for (const auto &[a, b] : open)
        ids.insert(ids.end(), {a, b});
    QHash<qint64, StoredRecord> records;
    try {
        for (auto &[id, record] : session_.storedRecords().recordsWithIds(ids))
            records.insert(id, std::move(record));
    } catch (const std::exception &) {
        // The store cannot be read now: the list waits for the next look.
    }
    pairIds_.clear();
    pairs_->setRowCount(0);
    for (const auto &[a, b] : open) {
        if (!records.contains(a) || !records.contains(b))
            continue;
        const int row = pairs_->rowCount();
        pairs_->insertRow(row);
        const StoredRecord &x = records[a];
        const StoredRecord &y = records[b];
        const QString texts[] = {
            x.title + QStringLiteral("（") + x.datasource + QStringLiteral("）"), x.address,
            y.title + QStringLiteral("（") + y.datasource + QStringLiteral("）"), y.address};
        for (int column = 0; column < 4; ++column)
            pairs_->setItem(row, column, new QTableWidgetItem(texts[column]));
        pairIds_.emplace_back(a, b);
    }
    mergeButton_->setEnabled(!pairIds_.empty());
    notSameButton_->setEnabled(!pairIds_.empty());
}

void MergedPage::decideSelected(PairDecision decision)
{
    BusinessMerge *merge = session_.businessMerge();
    const int row = pairs_->currentRow();
    if (!merge || row < 0 || row >= int(pairIds_.size())) {
        showNotice(this, QStringLiteral("请先在“可能重复”里选中一行"));
        return;
    }
    merge->decide(pairIds_[size_t(row)].first, pairIds_[size_t(row)].second, decision);
    refresh();
}

} // namespace torvane
