// Drop-downs that filter by one value.
#include "ui/FilterBox.h"

#include <QComboBox>
#include <QSet>

namespace torvane {

QComboBox *makeFilterBox(const QString &name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItem(QStringLiteral("全部"));
    box->setMinimumWidth(110);
    return box;
}

QString chosenFilter(const QComboBox *box)
{
    return box->currentIndex() <= 0 ? QString() : box->currentText();
}

void offerFilterValues(QComboBox *box, const QStringList &values)
{
    // The values come a task or a record each, mostly the same few: each distinct one is
    // looked for in the box once.
    QSet<QString> seen;
    for (const QString &value : values) {
        if (value.isEmpty() || seen.contains(value))
            continue;
        seen.insert(value);
        if (box->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
            box->addItem(value);
    }
}

} // namespace torvane
