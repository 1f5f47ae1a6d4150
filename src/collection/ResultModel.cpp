// The result grid's rows.
#include "collection/ResultModel.h"

#include "common/Edition.h"

namespace torvane {

ResultModel::ResultModel(QObject *parent) : QAbstractTableModel(parent)
{
    applyEdition(currentEdition());
}

// Sets every column to the full layout first and then changes some for an edition that hides
// locations, so a switch works in both directions. The freed width goes to title, address and
// source: the total is 1084 pixels before and 1081 after.
void ResultModel::applyEdition(const EditionTraits &edition)
{
    static const char *const headers[kColumns] = {"",       "编号", "标题名称", "手机",
                                                  "座机",   "地址", "城市",     "关键字",
                                                  "数据源", "坐标", "来源网址"};
    static constexpr int widths[kColumns] = {0, 50, 180, 150, 150, 150, 90, 90, 50, 70, 104};
    for (int c = 0; c < kColumns; ++c) {
        headers_[size_t(c)] = QString::fromUtf8(headers[c]);
        widths_[size_t(c)] = widths[c];
    }
    showsLocation_ = !edition.hidesLocation;
    if (!showsLocation_) {
        headers_[9].clear();
        headers_[10].clear();
        widths_[9] = 1;
        widths_[10] = 0;
        widths_[2] = 220;
        widths_[5] = 250;
        widths_[8] = 80;
    }
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

int ResultModel::columnWidth(int column) const
{
    return widths_[size_t(column)];
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    // Only the row is checked against the data. The column relies on an index made by index(),
    // which gives an invalid one when it is out of range.
    if (!index.isValid() || role != Qt::DisplayRole || size_t(index.row()) >= rows_.size())
        return {};
    return rows_[size_t(index.row())][size_t(index.column())];
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < kColumns)
        return headers_[size_t(section)];
    return {};
}

void ResultModel::appendRow(const Row &row)
{
    const int at = int(rows_.size());
    // Views must be told before the vector changes and again after it; first and last are equal
    // because one row is added.
    beginInsertRows({}, at, at);
    rows_.push_back(row);
    endInsertRows();
}

void ResultModel::clear()
{
    // A reset makes the views drop every index and selection they hold, which suits rows that all
    // vanish at once.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

} // namespace torvane
