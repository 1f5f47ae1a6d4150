// A run's tasks from its request.
#include "collection/TaskPlanner.h"

#include "collection/RunRequest.h"
#include "collection/SourceProfile.h"
#include "collection/Task.h"
#include "common/Files.h"
#include "common/Text.h"
#include "regions/DivisionList.h"

#include <QCoreApplication>
#include <QHash>

namespace torvane {

namespace {

const QString kTaskSeparator = QStringLiteral("@@@");

// The memo text as pieces: line breaks and full-width commas separate like commas.
QStringList memoPieces(QString text)
{
    text.remove(u'\r');
    text.replace(u'\n', u',');
    text.replace(u'，', u',');
    return splitByDelimiter(text, QStringLiteral(","));
}

// The city a typed line stands for under the source's rule; empty when it names none.
QString typedCity(const QString &piece, const QString &trimmed, TypedCityRule rule)
{
    switch (rule) {
    case TypedCityRule::BlanksRemoved: {
        QString city = piece;
        city.remove(u' ');
        return city;
    }
    case TypedCityRule::CityNameOfLongEntry:
        return (trimmed.contains(u' ') || trimmed.size() >= 5) ? extractCityName(piece) : trimmed;
    case TypedCityRule::Trimmed: break;
    }
    return trimmed;
}

// The reason a run of these cities and keywords cannot be queued, or nothing.
std::optional<QString> separatorIn(const QStringList &cities, const QStringList &keywords)
{
    // A city or keyword holding the key's separator would split its task key wrongly.
    for (const QStringList *texts : {&cities, &keywords}) {
        for (const QString &text : *texts) {
            if (text.contains(kTaskSeparator))
                return QCoreApplication::translate("TaskPlanner", "城市和关键词中不能有“%1”：%2")
                    .arg(kTaskSeparator, text);
        }
    }
    return std::nullopt;
}

} // namespace

QString taskKey(const Task &task)
{
    return task.city + kTaskSeparator + task.district + kTaskSeparator + task.keyword;
}

int memoLineCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    int lines = int(text.count(u'\n')) + 1;
    if (text.endsWith(u'\n'))
        --lines;
    return lines;
}

QStringList exclusionWords(const QString &box)
{
    QStringList words;
    if (trimText(box).isEmpty())
        return words;
    for (const QString &word : splitCommaText(box))
        words.append(trimText(word));
    return words;
}

std::optional<QString> TaskPlanner::readCities(const RunRequest &request,
                                               const SourceProfile &source, QStringList &cities,
                                               QStringList &skipped)
{
    for (const TickedCity &ticked : request.tickedCities)
        cities.append(cityEntry(ticked, source.citiesWithProvince));
    if (memoLineCount(request.cityText) > kMaxInputLines)
        return QCoreApplication::translate("TaskPlanner", "输入太多城市");
    for (const QString &piece : memoPieces(request.cityText)) {
        const QString trimmed = trimText(piece);
        if (trimmed.isEmpty())
            continue;
        const QString city = typedCity(piece, trimmed, source.typedCity);
        // An entry that names no city would end the whole run when its task is taken.
        if (trimText(city).isEmpty()) {
            skipped.append(trimmed);
            continue;
        }
        cities.append(city);
    }
    return std::nullopt;
}

std::optional<QString> TaskPlanner::readKeywords(const RunRequest &request, QStringList &keywords)
{
    if (memoLineCount(request.keywordText) > kMaxInputLines)
        return QCoreApplication::translate("TaskPlanner", "输入太多关键词，超过了100个");
    for (const QString &piece : memoPieces(request.keywordText)) {
        const QString trimmed = trimText(piece);
        // Longer than the store keeps it, and than a map service takes in its address.
        if (trimmed.size() > kMaxKeywordLength)
            return QCoreApplication::translate("TaskPlanner", "关键词太长，最多%1个字：%2")
                .arg(kMaxKeywordLength)
                .arg(trimmed);
        if (!trimmed.isEmpty())
            keywords.append(trimmed);
    }
    return std::nullopt;
}

std::variant<TaskPlan, QString> TaskPlanner::plan(const SourceProfile &source,
                                                  const QStringList &cities,
                                                  const QStringList &keywords, bool countyLevel,
                                                  const QString &divisionFile)
{
    if (const std::optional<QString> problem = separatorIn(cities, keywords))
        return *problem;
    TaskPlan plan{source.number, source.districtTasks, countyLevel, cities, keywords, {}};
    if (source.districtTasks) {
        try {
            plan.divisionLines = readGbkLines(divisionFile);
        } catch (const std::exception &e) {
            // Without the list no district would be searched: the run would quietly cover the
            // whole cities only.
            return QCoreApplication::translate("TaskPlanner",
                                               "无法读取行政区划列表，不能按区县采集：%1")
                .arg(QString::fromStdString(e.what()));
        }
    }
    return plan;
}

QList<TaskReport> TaskPlan::tasks() const
{
    // Each city's districts once, looked up before the tasks are made so that the list is
    // allocated once.
    QHash<QString, QStringList> districtsOfCity;
    QList<QStringList> districts; // of each city, shared with the hash's
    qsizetype count = 0;
    for (const QString &city : cities) {
        const QString name = districtTasks ? extractCityName(city) : QString();
        auto found = districtsOfCity.constFind(name);
        if (found == districtsOfCity.constEnd())
            found = districtsOfCity.insert(
                name, name.isEmpty() ? QStringList()
                                     : getDistrictsOfCity(name, divisionLines, countyLevel));
        districts.append(*found);
        count += (1 + found->size()) * keywords.size();
    }
    QList<TaskReport> tasks;
    tasks.reserve(count);
    const auto add = [&](const QString &city, const QString &district, const QString &keyword) {
        TaskReport &task = tasks.emplace_back();
        task.id = TaskId(tasks.size() - 1);
        task.city = city;
        task.district = district;
        task.keyword = keyword;
        task.source = source;
    };
    for (qsizetype c = 0; c < cities.size(); ++c) {
        const QString &city = cities[c];
        for (const QString &rawKeyword : keywords) {
            const QString keyword = trimText(rawKeyword);
            // The first task is the city as given; the queue has always held the later ones
            // trimmed.
            add(tasks.isEmpty() ? city : trimText(city), QString(), keyword);
            for (const QString &district : districts[c])
                add(city, district, keyword);
        }
    }
    return tasks;
}

} // namespace torvane
