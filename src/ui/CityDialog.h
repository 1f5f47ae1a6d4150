// The city selection dialog: the city tree (provinces and their prefecture-level cities) as a
// check-box tree. The ticks live in a CityTree; the widget shows them.
#pragma once

#include "regions/CityTree.h"

#include <QDialog>
#include <QString>
#include <QTreeWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace torvane {

// A one-column tree with check boxes. The control carries no check state between parents and
// children by itself; it only reports when the user flipped a node's check box with the mouse.
class CheckTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit CheckTreeWidget(QWidget *parent = nullptr);

Q_SIGNALS:
    // The left mouse button was released on the node's check box and the box flipped.
    void checkBoxClicked(QTreeWidgetItem *node);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class CityDialog : public QDialog {
    Q_OBJECT
public:
    // dataFolder: the folder that holds the division list file (cityarea.txt).
    explicit CityDialog(const QString &dataFolder, QWidget *parent = nullptr);

    // Receives the error of a failed tree build on show; without one the error is logged.
    void setErrorHandler(std::function<void(const QString &)> handler);

    // Builds the tree once: the municipality group, then the provinces of the division list.
    // Throws FileError when the list cannot be read; the municipality group stays, so the tree
    // is not built again.
    void buildTree();

    // The ticked cities in tree order.
    QList<TickedCity> tickedCities() const { return tree_.tickedCities(); }

    // Unchecks every node ("清空").
    void clearTicks();
    // Ticks exactly these cities (an earlier run's); builds the tree first. Throws FileError
    // when the division list cannot be read.
    void setTickedCities(const QList<TickedCity> &cities);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &text);
    CityNode nodeOf(const QTreeWidgetItem *item) const;
    // Shows the ticks of the tree in the widget.
    void showTicks();

    QString dataFolder_;
    std::function<void(const QString &)> errorHandler_;
    CityTree tree_;
    bool built_ = false;

    CheckTreeWidget *treeView_ = nullptr;
};

} // namespace torvane
