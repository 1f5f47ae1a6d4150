// A drop-down that filters by one value: "全部" first (no filter), then the values seen so far,
// in the order they were first seen. The report's table and the map filter with these.
#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

namespace torvane {

QComboBox *makeFilterBox(const QString &name, QWidget *parent);
// The value chosen; empty for "全部".
QString chosenFilter(const QComboBox *box);
// Adds the values the box does not offer yet (each once, none empty), keeping what is chosen.
void offerFilterValues(QComboBox *box, const QStringList &values);

} // namespace torvane
