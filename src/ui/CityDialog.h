// The city selection dialog: provinces and their prefecture-level cities as a check-box tree.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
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

class TForm3 : public QDialog {
    Q_OBJECT
public:
    // dataFolder: the folder that holds the division list file (cityarea.txt).
    explicit TForm3(const QString &dataFolder, QWidget *parent = nullptr);

    // Receives the error of a failed tree build on show; without one the error is logged.
    void setErrorHandler(std::function<void(const QString &)> handler);

    // Builds the tree while it is empty: the municipality group, then the provinces of the
    // division list. Throws std::runtime_error when the list cannot be read; the municipality
    // group stays, so the tree is not built again.
    void initCityTreeview();

    bool IsChecked(const QTreeWidgetItem *node) const;
    // Writes the node's check box without running the dialog's own logic.
    void SetChecked(QTreeWidgetItem *node, bool checked);
    // Carries the node's check state to its children and its parent.
    void tvToggleCheckbox(QTreeWidgetItem *node, bool isclick);

    // The checked cities in tree order. withSheng: "省份 城市" for provinces (the municipality
    // group always gives the bare name); otherwise bare city names.
    QStringList getSelectedCity(bool withSheng) const;

    CheckTreeWidget *treeView() const { return TreeView1; }
    QPushButton *confirmButton() const { return ConfirmBtn; }
    QPushButton *clearButton() const { return ClearBtn; }

public Q_SLOTS:
    void TreeView1Click(QTreeWidgetItem *node);
    void ClearBtnClick();
    void ConfirmBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &text);

    QString dataFolder_;
    std::function<void(const QString &)> errorHandler_;

    CheckTreeWidget *TreeView1 = nullptr;
    QPushButton *ConfirmBtn = nullptr;
    QPushButton *ClearBtn = nullptr;
    QLabel *noteLabel1 = nullptr;
    QLabel *noteLabel2 = nullptr;
};

} // namespace torvane
