// The administrative-division list: the city tree of the city dialog and the district lookup.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace torvane {

// Name and type of the built-in division list resource, and the file it is copied to.
inline constexpr const char *kDivisionResourceName = "CITYAREA";
inline constexpr const char *kDivisionResourceType = "PRD";
inline constexpr const char *kDivisionFileName = "cityarea.txt";

// A level-0 node of the city tree with its level-1 nodes.
struct CityTreeGroup {
    QString name;
    QStringList cities;
    bool operator==(const CityTreeGroup &) const = default;
};

// The first group of the tree: "直辖市" with the four municipalities.
CityTreeGroup municipalityGroup();

// Appends the provinces and prefecture-level units of the division list lines to the tree,
// following the rules of the city dialog (autonomous-region names shortened, grouping rows
// dropped, municipality rows add nothing).
void appendDivisionRows(QList<CityTreeGroup> &tree, const QStringList &lines);

// The whole tree built from the lines: the municipality group, then every province.
QList<CityTreeGroup> buildCityTree(const QStringList &lines);

// Turns a city entry ("广东省 广州市", "广州", "广东广州市") into the name to look up.
QString extractCityName(const QString &entry);

// The districts (with countyLevel: all county-level units) of the city, in file order.
QStringList getDistrictsOfCity(const QString &city, const QStringList &lines, bool countyLevel);

} // namespace torvane
