// The city tree and its ticking rules.
#include "regions/CityTree.h"

#include <algorithm>

namespace torvane {

// Keeps the check boxes of a two-level tree of groups and cities. groupChecked_ and cityChecked_
// run parallel to groups_ by index, so code that adds groups or cities must resize both. A click
// flips one box with setChecked, then carryClick reads that new state and spreads it. tickedCities
// reads the city boxes back as name pairs, which setTickedCities accepts and cityEntry turns into
// text such as "广东省 广州市".
QString cityEntry(const TickedCity &ticked, bool withProvince)
{
    static const QString municipalityGroupWord = QStringLiteral("直辖市");
    if (!withProvince || ticked.group.contains(municipalityGroupWord))
        return ticked.city;
    return ticked.group + u' ' + ticked.city;
}

CityTree::CityTree() : groups_{municipalityGroup()}
{
    groupChecked_.assign(1, false);
    cityChecked_.assign(1, std::vector<bool>(size_t(groups_.first().cities.size()), false));
}

void CityTree::appendDivisionLines(const QStringList &lines)
{
    // Rows are only appended, so indexes already in use keep their meaning and their boxes.
    appendDivisionRows(groups_, lines);
    // Rows may have joined groups that exist already (the municipality group): every group
    // keeps the boxes it had, and new cities and groups start unchecked.
    groupChecked_.resize(size_t(groups_.size()), false);
    cityChecked_.resize(size_t(groups_.size()));
    for (qsizetype g = 0; g < groups_.size(); ++g)
        cityChecked_[size_t(g)].resize(size_t(groups_.at(g).cities.size()), false);
}

bool CityTree::isChecked(CityNode node) const
{
    return node.isGroup() ? groupChecked_.at(size_t(node.group))
                          : cityChecked_.at(size_t(node.group)).at(size_t(node.city));
}

void CityTree::setChecked(CityNode node, bool checked)
{
    if (node.isGroup())
        groupChecked_.at(size_t(node.group)) = checked;
    else
        cityChecked_.at(size_t(node.group)).at(size_t(node.city)) = checked;
}

void CityTree::carryClick(CityNode node)
{
    std::vector<bool> &cities = cityChecked_.at(size_t(node.group));
    if (node.isGroup()) {
        cities.assign(cities.size(), bool(groupChecked_.at(size_t(node.group))));
        return;
    }
    // A proxy into groupChecked_, not a copy: assigning to it writes the group's box.
    std::vector<bool>::reference group = groupChecked_.at(size_t(node.group));
    if (cities.at(size_t(node.city))) {
        // With three of four cities checked, the fourth finds no false left and checks the group.
        if (!group)
            group = std::find(cities.begin(), cities.end(), false) == cities.end();
    } else {
        group = false;
    }
}

void CityTree::click(CityNode node)
{
    setChecked(node, !isChecked(node));
    carryClick(node);
}

void CityTree::clear()
{
    groupChecked_.assign(groupChecked_.size(), false);
    // Refilled at the same size, not emptied, to stay parallel to groups_.
    for (std::vector<bool> &cities : cityChecked_)
        cities.assign(cities.size(), false);
}

std::optional<CityNode> CityTree::find(const QString &name) const
{
    for (qsizetype g = 0; g < groups_.size(); ++g) {
        // Names must match exactly; "北京市" gives {0, 0}.
        if (groups_.at(g).name == name)
            return CityNode{int(g), -1};
        const qsizetype c = groups_.at(g).cities.indexOf(name);
        if (c >= 0)
            return CityNode{int(g), int(c)};
    }
    return std::nullopt;
}

QList<TickedCity> CityTree::tickedCities() const
{
    QList<TickedCity> ticked;
    for (qsizetype g = 0; g < groups_.size(); ++g) {
        const CityTreeGroup &group = groups_.at(g);
        for (qsizetype c = 0; c < group.cities.size(); ++c) {
            // Group boxes are not consulted, so a checked group without cities adds nothing.
            if (cityChecked_[size_t(g)][size_t(c)])
                ticked.append({group.name, group.cities.at(c)});
        }
    }
    return ticked;
}

void CityTree::setTickedCities(const QList<TickedCity> &cities)
{
    clear();
    for (const TickedCity &ticked : cities) {
        for (int g = 0; g < groupCount(); ++g) {
            if (groups_[g].name != ticked.group)
                continue;
            const int c = int(groups_[g].cities.indexOf(ticked.city));
            if (c >= 0) {
                // carryClick needs the box already written; the group becomes checked with its
                // last missing city.
                setChecked({g, c}, true);
                carryClick({g, c});
            }
        }
    }
}

} // namespace torvane
