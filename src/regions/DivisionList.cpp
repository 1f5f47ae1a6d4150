// The administrative-division list: city tree and district lookup.
#include "regions/DivisionList.h"

#include "common/Text.h"

#include <QRegularExpression>

namespace torvane {

namespace {

// Turns text lines of a six-digit code and a name into the groups of the city tree, and finds the
// districts of one city in the same lines. The level of a row is read from where the zeros stand
// in its code, so tree building expects the code at the start of the line. Line order matters too:
// a city row joins the latest group, and a city's districts must follow its own row.
const QStringList kMunicipalities = {QStringLiteral("北京市"), QStringLiteral("天津市"),
                                     QStringLiteral("上海市"), QStringLiteral("重庆市")};

QString firstCode(const QString &line)
{
    static const QRegularExpression sixDigits(QStringLiteral("\\d{6}"));
    return sixDigits.match(line).captured();
}

// The line without its code: every occurrence of the first six-digit number removed, trimmed.
QString rowName(const QString &line)
{
    const QString code = firstCode(line);
    QString name = line;
    if (!code.isEmpty())
        name.remove(code);
    return trimText(name);
}

// Takes the name with or without 市. An empty result tells getDistrictsOfCity to look the code up
// in the lines instead, where a row such as 110000 would be passed over for its 0000.
QString municipalityPrefix(const QString &city)
{
    static const QList<QPair<QString, QString>> prefixes = {
        {QStringLiteral("北京"), QStringLiteral("1101")},
        {QStringLiteral("天津"), QStringLiteral("1201")},
        {QStringLiteral("重庆"), QStringLiteral("5001")},
        {QStringLiteral("上海"), QStringLiteral("3101")},
    };
    for (const auto &[name, prefix] : prefixes) {
        if (city == name || city == name + u'市')
            return prefix;
    }
    return {};
}

} // namespace

CityTreeGroup municipalityGroup()
{
    return {QStringLiteral("直辖市"), kMunicipalities};
}

void appendDivisionRows(QList<CityTreeGroup> &tree, const QStringList &lines)
{
    static const QStringList regionWords = {QStringLiteral("自治区"), QStringLiteral("壮族"),
                                            QStringLiteral("维吾尔"), QStringLiteral("回族")};
    // The current province node; "直辖市" while no province row was seen.
    qsizetype current = tree.isEmpty() ? -1 : tree.size() - 1;
    for (const QString &line : lines) {
        if (line.contains(QStringLiteral("0000"))) {
            QString name = rowName(line);
            // These four are already cities of the municipality group; current stays where it was.
            if (kMunicipalities.contains(name))
                continue;
            // For example, 广西壮族自治区 becomes 广西.
            for (const QString &word : regionWords)
                name.remove(word);
            tree.append({name, {}});
            current = tree.size() - 1;
        } else if (line.indexOf(QStringLiteral("00")) == 4 ||
                   line.indexOf(QStringLiteral("000")) == 3) {
            // Reached by codes such as 440100 (first 00 at index 4) or 429000 (000 at index 3);
            // 440103 fits neither test.
            const QString name = rowName(line);
            if (name == QStringLiteral("市辖区") || name == QStringLiteral("省直辖县级行政区划"))
                continue;
            // Starting from an empty tree, city rows ahead of the first province row are dropped.
            if (current >= 0)
                tree[current].cities.append(name);
        }
    }
}

QList<CityTreeGroup> buildCityTree(const QStringList &lines)
{
    QList<CityTreeGroup> tree{municipalityGroup()};
    appendDivisionRows(tree, lines);
    return tree;
}

QString extractCityName(const QString &entry)
{
    const QString text = trimText(entry);
    const qsizetype blank = text.indexOf(u' ');
    QString result;
    if (blank >= 0) {
        result = text.mid(blank);
    } else {
        // Without a blank, the length decides: four or five characters lose the first two as the
        // province, so 广东广州市 gives 广州市. One character, or more than five, gives an empty result.
        switch (text.size()) {
        case 2:
        case 3: result = text; break;
        case 4: result = text.mid(2, 2); break;
        case 5: result = text.mid(2, 3); break;
        default: break;
        }
    }
    return trimText(result);
}

QStringList getDistrictsOfCity(const QString &city, const QStringList &lines, bool countyLevel)
{
    static const QRegularExpression anyName(QStringLiteral("\\s{1}\\S+"));
    static const QRegularExpression districtName(QStringLiteral("\\s{1}\\S+区"));
    const QRegularExpression &pattern = countyLevel ? anyName : districtName;

    QStringList result;
    auto accept = [&](const QString &line) {
        // Trimming first makes the blank after the code the one that the pattern finds.
        const QRegularExpressionMatch match = pattern.match(trimText(line));
        if (!match.hasMatch())
            return;
        const QString name = trimText(match.captured());
        if (!name.contains(QStringLiteral("市辖区")))
            result.append(name);
    };

    QString prefix = municipalityPrefix(city);
    if (!prefix.isEmpty()) {
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                accept(line);
        }
    }
    // Works in two phases: search until prefix is set, then collect until a line lacks it. For
    // 广州市, row 440100 sets 4401, 440103 is collected and 440200 ends the loop.
    for (const QString &line : lines) {
        if (prefix.isEmpty()) {
            // Leaving out 0000 keeps 吉林 from matching the province row 220000 吉林省 ahead of 220200
            // 吉林市.
            if (line.contains(QStringLiteral("00")) && line.contains(city) &&
                !line.contains(QStringLiteral("0000"))) {
                const QString code = firstCode(line);
                if (!code.isEmpty())
                    prefix = code.left(4);
            }
            // The city's own row only sets the prefix and is never collected.
            continue;
        }
        if (!line.contains(prefix))
            break;
        accept(line);
    }
    return result;
}

} // namespace torvane
