// The result grid's rows: a table model with fast appends, at most a few thousand rows.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <vector>

namespace torvane {

struct EditionTraits;

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 11;
    using Row = std::array<QString, kColumns>;

    explicit ResultModel(QObject *parent = nullptr);

    // Column headers and visibility for the edition (the editions that hide locations show no
    // coordinates and no source address).
    void applyEdition(const EditionTraits &edition);
    bool showsLocation() const { return showsLocation_; }
    // Column widths in pixels; 0 means hidden.
    int columnWidth(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void appendRow(const Row &row);
    void clear();
    const Row &row(int index) const { return rows_[size_t(index)]; }
    QString cell(int row, int column) const { return rows_[size_t(row)][size_t(column)]; }

private:
    std::vector<Row> rows_;
    std::array<QString, kColumns> headers_;
    std::array<int, kColumns> widths_{};
    bool showsLocation_ = true;
};

} // namespace torvane
