// The page "合并结果": one row a business, merged from what every map service (and every run)
// found of it, a filter by how many services found it, "重新合并", and the pairs that may be one
// business, for the user to merge or keep apart.
#pragma once

#include "common/BackgroundTask.h"
#include "merge/MergedBusiness.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTableWidget;

namespace torvane {

class CollectionSession;

class MergedBusinessModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Title,
        Sources,
        Mobiles,
        Landlines,
        Address,
        City,
        Keywords,
        Longitude,
        Latitude,
        Records,
        Columns
    };
    enum class Shown { All, SeveralSources, OneSource };

    using QAbstractTableModel::QAbstractTableModel;
    void setBusinesses(std::vector<MergedBusiness> businesses);
    void setShown(Shown shown);
    const MergedBusiness &business(int row) const { return all_[size_t(shown_[size_t(row)])]; }
    int total() const { return int(all_.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void pick();

    std::vector<MergedBusiness> all_;
    std::vector<int> shown_;
    Shown filter_ = Shown::All;
};

class MergedPage : public QWidget {
    Q_OBJECT
public:
    explicit MergedPage(CollectionSession &session, QWidget *parent = nullptr);
    ~MergedPage() override;

    // Reads the businesses (in the background) and the possible pairs anew; the window calls it
    // when the page is turned to. While it is shown, changes of the merge bring it anew.
    void refresh();
    const MergedBusinessModel &model() const { return model_; }

Q_SIGNALS:
    // The businesses read last are shown.
    void refreshed();

private:
    void show(std::vector<MergedBusiness> businesses);
    void showCount();
    void showPairs();
    void decideSelected(PairDecision decision);

    CollectionSession &session_;
    MergedBusinessModel model_;
    BackgroundTask reading_;
    QTimer refreshSoon_;
    QElapsedTimer readingClock_; // since the reading under way started
    bool readAgain_ = false;
    QComboBox *shownBox_ = nullptr;
    QLabel *countLabel_ = nullptr;
    QPushButton *rebuildButton_ = nullptr;
    QTableView *table_ = nullptr;
    QTableWidget *pairs_ = nullptr;
    QPushButton *mergeButton_ = nullptr;
    QPushButton *notSameButton_ = nullptr;
    std::vector<std::pair<qint64, qint64>> pairIds_;
};

} // namespace torvane
