// A run's tasks from its request: the city and keyword boxes read under the source's rules,
// and one task per city (and district) and keyword, in the order the queue takes them.
#pragma once

#include "store/TaskReport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace torvane {

struct RunRequest;
struct SourceProfile;

// Lines of a memo box as the box counts them (a final line break starts no line).
int memoLineCount(const QString &text);

// The words of an exclusion box (separated by blanks or commas), each trimmed.
QStringList exclusionWords(const QString &box);

// What a run's tasks are made from. Making them takes a while for a nation-wide run (hundreds of
// thousands of tasks), so a plan is a value that can be handed to another thread.
struct TaskPlan {
    int source = 0;
    bool districtTasks = false; // the source searches each district of a city too
    bool countyLevel = false;
    QStringList cities;
    QStringList keywords;
    QStringList divisionLines; // the division list, when the source searches districts

    // Every task of the run in queue order, each a report entry not reached yet whose id is
    // its place from 0: for every city and within it every keyword, the whole city, then (for
    // a source that searches districts) each district of the division list.
    QList<TaskReport> tasks() const;
};

class TaskPlanner {
public:
    static constexpr int kMaxInputLines = 100;
    // The most characters of a keyword: the store's column holds no more.
    static constexpr int kMaxKeywordLength = 60;

    // The cities of the request: the ticked ones, then the typed ones as the source reads them.
    // Typed lines that name no city are left out and listed in `skipped`. The message when the
    // box cannot be used.
    static std::optional<QString> readCities(const RunRequest &request, const SourceProfile &source,
                                             QStringList &cities, QStringList &skipped);
    static std::optional<QString> readKeywords(const RunRequest &request, QStringList &keywords);

    // The plan of the run's tasks: the cities and keywords checked and the division list read.
    // The message when there is no such plan: a city or keyword that holds the queue's
    // separator, or a division list that cannot be read.
    static std::variant<TaskPlan, QString> plan(const SourceProfile &source,
                                                const QStringList &cities,
                                                const QStringList &keywords, bool countyLevel,
                                                const QString &divisionFile);
};

} // namespace torvane
