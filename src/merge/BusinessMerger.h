// Which stored records are one business: matched as they come, with rules a user can follow,
// and kept as groups (a business is a group of records).
//
// Two records are never one business when both name a branch and the branches differ, or
// when both have a place and lie more than 2.5 km apart. Otherwise, in the same city, they
// are one when
//   - they share a phone number that few share (not a 400/800 number, and not one found under
//     more than three different names) and their names are similar (0.5 within 500 m, else
//     0.7), or
//   - their names are equal (the branches equal or one missing) and they lie within 200 m or
//     their addresses are similar (0.6), or
//   - names 0.9 and addresses 0.85 similar within 300 m.
// Pairs that miss these but whose names and addresses are both 0.75 similar are possible
// duplicates, for the user to decide. Matching is transitive, except that a group never holds
// two records a never-rule separates, nor two the user said are not one: such a link becomes a
// possible duplicate instead. A
// record is compared only with records that share a number, an equal name or a nearby cell of
// the place grid, never with every record.
#pragma once

#include "merge/Datum.h"
#include "merge/MergeText.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace torvane {

// What the merge reads of one stored record.
struct MergeInput {
    qint64 id = 0;
    QString title;
    QString mobile; // the mobile numbers, separated by blanks
    QString phone;  // the rest of the phone text
    QString address;
    QString city;
    std::optional<LngLat> place; // WGS-84
};

// What a user decided about a pair of records.
enum class PairDecision { Merge, NotSame };

class BusinessMerger {
public:
    enum class Verdict { Different, Same, Possible };

    // Makes room for that many records at once: the tables then do not grow (and rehash) while
    // a run adds records one by one.
    void reserve(qsizetype records);
    // Matches the record with those already there. Records come in the order of their ids.
    void add(const MergeInput &record);
    // Takes the record into a business already found (a mapping kept from before), matching
    // nothing. Records of one business come after the record that names it.
    void restore(const MergeInput &record, qint64 business);
    // A user's decision; Merge joins the two businesses, whatever else separates them.
    void decide(qint64 first, qint64 second, PairDecision decision);
    const QHash<std::pair<qint64, qint64>, PairDecision> &decisions() const { return decisions_; }

    // The business of a record: the id of its first record; the record itself when it is
    // not (yet) known.
    qint64 businessOf(qint64 record) const;
    qint64 lastRecord() const { return entries_.empty() ? 0 : entries_.back().id; }
    size_t recordCount() const { return entries_.size(); }
    // Every record with its business, in the order of their ids.
    template <typename Visit> void forEachRecord(Visit visit) const
    {
        for (const Entry &e : entries_)
            visit(e.id, businessOf(e.id));
    }
    // The records whose business changed since the last call, with their business now.
    std::vector<std::pair<qint64, qint64>> takeChanges();
    // The possible duplicates still open: pairs of records (smaller id first) in different
    // businesses, about which the user decided nothing.
    std::vector<std::pair<qint64, qint64>> possiblePairs() const;

    // A possible duplicate kept from before.
    void keepPossible(qint64 first, qint64 second);
    // The possible duplicates found since the last call (smaller id first).
    std::vector<std::pair<qint64, qint64>> takeNewPossible();

    // The rules for two records, without their groups.
    Verdict judge(qint64 first, qint64 second) const;

private:
    struct Entry {
        qint64 id = 0;
        int city = 0;
        QString name;
        QString branch;
        Bigrams nameGrams;
        Bigrams addressGrams;
        std::vector<QString> numbers; // digits of the numbers that may tie it to others
        std::optional<LngLat> place;
    };
    struct NumberUse {
        QSet<QString> names; // the different names it is found under, up to four
        std::vector<int> entries;
    };

    int append(const MergeInput &record);
    // Counts the entry under each of its numbers; the groups tied by a number that has just
    // turned out to be under a fourth name, to be matched again.
    std::vector<int> countNumbers(int entry);
    Verdict judgeEntries(const Entry &a, const Entry &b) const;
    bool sharesFewNumber(const Entry &a, const Entry &b) const;
    bool widelyShared(const QString &digits) const;
    std::vector<int> candidatesOf(int entry);
    void linkAll(int entry, const std::vector<int> &candidates);
    // Joins the groups of the two unless a never-rule separates two of their records (forced:
    // a user's merge); false when it does not.
    bool join(int a, int b, bool forced);
    bool separated(int groupA, int groupB) const;
    // A number found under a fourth name no longer ties records: its groups are matched again.
    void rematchGroup(int group);
    void notePossible(int a, int b);
    static quint64 cellOf(LngLat p, int dx = 0, int dy = 0);

    std::vector<Entry> entries_;
    QHash<qint64, int> indexOf_;
    std::vector<int> group_;                // entry -> its group's first entry
    std::vector<std::vector<int>> members_; // first entry -> the group's entries
    QHash<QString, int> cities_;
    QHash<QString, NumberUse> numbers_;
    QHash<QString, std::vector<int>> names_; // city + name -> entries
    QHash<quint64, std::vector<int>> cells_;
    std::set<std::pair<qint64, qint64>> possible_;
    QHash<std::pair<qint64, qint64>, PairDecision> decisions_;
    QMultiHash<qint64, qint64> mergedByUser_; // both ways
    std::set<qint64> changed_;
    std::vector<std::pair<qint64, qint64>> newPossible_;
    std::vector<quint32> seenStamp_;
    quint32 stamp_ = 0;
};

} // namespace torvane
