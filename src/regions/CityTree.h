// The city tree as the city dialog shows it and the command line ticks it: the municipality
// group and the provinces with their prefecture-level cities, each with a check box, and the
// rules by which a click on one box carries over to the others. No widgets.
#pragma once

#include "regions/DivisionList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace torvane {

// A node of the tree: a group (city < 0) or one of its cities.
struct CityNode {
    int group = 0;
    int city = -1;
    bool isGroup() const { return city < 0; }
    bool operator==(const CityNode &) const = default;
};

// A ticked city with the name of its group (a province or "直辖市").
struct TickedCity {
    QString group;
    QString city;
    bool operator==(const TickedCity &) const = default;
};

// The city as a run searches it: "province city" when the source wants the province and the
// group is a province, else the bare city name.
QString cityEntry(const TickedCity &ticked, bool withProvince);

class CityTree {
public:
    // The municipality group alone.
    CityTree();

    // Appends the provinces and cities of the division list lines (see appendDivisionRows).
    void appendDivisionLines(const QStringList &lines);

    int groupCount() const { return int(groups_.size()); }
    const CityTreeGroup &group(int index) const { return groups_.at(index); }

    bool isChecked(CityNode node) const;
    // Writes one check box and nothing else.
    void setChecked(CityNode node, bool checked);
    // Carries the state of a box the user just clicked to the others: a group gives its state
    // to all its cities; a checked city checks its group once every city of the group is
    // checked, an unchecked one unchecks its group.
    void carryClick(CityNode node);
    // A click on the node's box: flips it and carries the change.
    void click(CityNode node);
    // Unchecks every node.
    void clear();

    // The group of that name, else the first city of that name in tree order.
    std::optional<CityNode> find(const QString &name) const;
    // The checked cities in tree order.
    QList<TickedCity> tickedCities() const;
    // Checks exactly these cities (a group once all its cities are); the ones the tree does
    // not hold are left out.
    void setTickedCities(const QList<TickedCity> &cities);

private:
    QList<CityTreeGroup> groups_;
    std::vector<bool> groupChecked_;
    std::vector<std::vector<bool>> cityChecked_;
};

} // namespace torvane
