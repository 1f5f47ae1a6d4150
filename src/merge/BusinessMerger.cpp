// Incremental matching of records into businesses.
#include "merge/BusinessMerger.h"

#include <algorithm>
#include <cmath>

namespace torvane {

namespace {

// Groups records into businesses as they arrive, each record known by its index into vectors that
// grow together in append. add indexes the record, counts its numbers, rebuilds groups whose
// shared number has just become too common, then judges the record against candidates from the
// number, name and place indexes. restore stops after indexing and counting and takes the given
// business. A group goes by its lowest entry index, and just that entry's member list is filled.
constexpr double kNeverWithinMetres = 2500;
constexpr double kPhoneNearMetres = 500;
constexpr double kPhoneNearNames = 0.5;
constexpr double kPhoneFarNames = 0.7;
constexpr double kEqualNameMetres = 200;
constexpr double kEqualNameAddresses = 0.6;
constexpr double kSimilarNames = 0.9;
constexpr double kSimilarAddresses = 0.85;
constexpr double kSimilarMetres = 300;
constexpr double kPossible = 0.75;
// A number found under more names than this ties no records.
constexpr int kMostNamesOfANumber = 3;
// The place grid's cell, in degrees: wider than kSimilarMetres in longitude up to 53.5° north,
// so the cell of a place and its eight neighbours hold everything that close.
constexpr double kCellDegrees = 0.005;

std::pair<qint64, qint64> ordered(qint64 a, qint64 b)
{
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

} // namespace

// Packs a grid cell's column and row into one key, the column in the upper 32 bits. Longitude
// 113.327 and latitude 23.131 give column 22665 and row 4626. The cast to quint32 keeps the sign
// bits of a negative row out of the column's half.
quint64 BusinessMerger::cellOf(LngLat p, int dx, int dy)
{
    const auto x = qint64(std::floor(p.lng / kCellDegrees)) + dx;
    const auto y = qint64(std::floor(p.lat / kCellDegrees)) + dy;
    return (quint64(quint32(x)) << 32) | quint32(y);
}

void BusinessMerger::reserve(qsizetype records)
{
    entries_.reserve(size_t(records));
    group_.reserve(size_t(records));
    members_.reserve(size_t(records));
    seenStamp_.reserve(size_t(records));
    indexOf_.reserve(records);
    names_.reserve(records);
    numbers_.reserve(records);
    cells_.reserve(records);
}

int BusinessMerger::append(const MergeInput &record)
{
    Entry e;
    e.id = record.id;
    auto city = cities_.constFind(record.city);
    if (city == cities_.cend())
        city = cities_.insert(record.city, int(cities_.size()));
    e.city = *city;
    const BusinessName name = businessName(record.title, record.city);
    e.name = name.name;
    e.branch = name.branch;
    e.nameGrams = bigramsOf(e.name);
    e.addressGrams = bigramsOf(normalizedAddress(record.address, record.city));
    e.place = record.place;
    const int index = int(entries_.size());
    for (const PhoneNumber &number : phoneNumbers(record.mobile, record.phone)) {
        if (isSharedServiceNumber(number.digits))
            continue;
        e.numbers.push_back(number.digits);
    }
    entries_.push_back(std::move(e));
    indexOf_.insert(record.id, index);
    group_.push_back(index);
    members_.push_back({index});
    seenStamp_.push_back(0);
    const Entry &added = entries_.back();
    if (!added.name.isEmpty())
        names_[QString::number(added.city) + u'|' + added.name].push_back(index);
    if (added.place)
        cells_[cellOf(*added.place)].push_back(index);
    return index;
}

// The order counts: numbers are counted before candidates are sought, because both the lookup and
// the judging ask how many names a number has. Groups the new count unties are rebuilt before the
// record is linked, so it meets them in their current shape. A known id is ignored.
void BusinessMerger::add(const MergeInput &record)
{
    if (indexOf_.contains(record.id))
        return;
    const int index = append(record);
    for (const int group : countNumbers(index))
        rematchGroup(group);
    linkAll(index, candidatesOf(index));
    // The user's merges with records already there, whatever the rules say.
    for (auto other = mergedByUser_.constFind(record.id);
         other != mergedByUser_.cend() && other.key() == record.id; ++other) {
        if (const auto at = indexOf_.constFind(*other); at != indexOf_.cend())
            join(index, *at, true);
    }
    changed_.insert(record.id);
}

void BusinessMerger::restore(const MergeInput &record, qint64 business)
{
    if (indexOf_.contains(record.id))
        return;
    const int index = append(record);
    countNumbers(index); // kept businesses are not matched again
    const auto first = indexOf_.constFind(business);
    if (first == indexOf_.cend() || *first == index)
        return;
    // The named record may itself belong to a wider group, so group_ leads to the entry whose
    // member list is in use.
    const int group = group_[size_t(*first)];
    group_[size_t(index)] = group;
    members_[size_t(group)].push_back(index);
    members_[size_t(index)].clear();
}

// A number's set of names stops growing at four, so the step from three to four happens once and
// its groups are returned that one time. The entry's own group is among them, since the entry is
// listed first.
std::vector<int> BusinessMerger::countNumbers(int entry)
{
    std::vector<int> turnedWide;
    for (const QString &digits : entries_[size_t(entry)].numbers) {
        NumberUse &use = numbers_[digits];
        const bool wasFew = use.names.size() <= kMostNamesOfANumber;
        if (wasFew)
            use.names.insert(entries_[size_t(entry)].name);
        use.entries.push_back(entry);
        if (wasFew && use.names.size() > kMostNamesOfANumber) {
            for (const int other : use.entries)
                turnedWide.push_back(group_[size_t(other)]);
        }
    }
    std::sort(turnedWide.begin(), turnedWide.end());
    turnedWide.erase(std::unique(turnedWide.begin(), turnedWide.end()), turnedWide.end());
    return turnedWide;
}

bool BusinessMerger::widelyShared(const QString &digits) const
{
    const auto use = numbers_.constFind(digits);
    return use != numbers_.cend() && use->names.size() > kMostNamesOfANumber;
}

bool BusinessMerger::sharesFewNumber(const Entry &a, const Entry &b) const
{
    for (const QString &x : a.numbers) {
        for (const QString &y : b.numbers) {
            if (x == y && !widelyShared(x))
                return true;
        }
    }
    return false;
}

// The first rule that fits decides: a user's decision, then the rules that keep records apart,
// then those that make them one. Unless both places are known, metres stays empty; distance then
// separates nothing, and the rules that need nearness cannot apply.
BusinessMerger::Verdict BusinessMerger::judgeEntries(const Entry &a, const Entry &b) const
{
    if (const auto decided = decisions_.constFind(ordered(a.id, b.id));
        decided != decisions_.cend())
        return *decided == PairDecision::Merge ? Verdict::Same : Verdict::Different;
    if (a.city != b.city)
        return Verdict::Different;
    if (!a.branch.isEmpty() && !b.branch.isEmpty() && a.branch != b.branch)
        return Verdict::Different;
    std::optional<double> metres;
    if (a.place && b.place)
        metres = distanceMetres(*a.place, *b.place);
    if (metres && *metres > kNeverWithinMetres)
        return Verdict::Different;
    const bool equalNames = !a.name.isEmpty() && a.name == b.name;
    const double names = equalNames ? 1.0 : similarity(a.nameGrams, b.nameGrams);
    // Names abcd and abce share two of four distinct letter pairs, a similarity of 0.5. With a
    // shared number that is enough at 400 m, but not at 600 m or when a place is missing.
    if (sharesFewNumber(a, b) &&
        names >= (metres && *metres <= kPhoneNearMetres ? kPhoneNearNames : kPhoneFarNames))
        return Verdict::Same;
    if (equalNames && metres && *metres <= kEqualNameMetres)
        return Verdict::Same;
    if (names < std::min(kPossible, kSimilarNames))
        return Verdict::Different;
    const double addresses = similarity(a.addressGrams, b.addressGrams);
    if (equalNames && addresses >= kEqualNameAddresses)
        return Verdict::Same;
    if (names >= kSimilarNames && addresses >= kSimilarAddresses && metres &&
        *metres <= kSimilarMetres)
        return Verdict::Same;
    // Equal names with addresses this similar have already returned Same, so a possible pair has
    // names that differ.
    if (names >= kPossible && addresses >= kPossible)
        return Verdict::Possible;
    return Verdict::Different;
}

// An id not yet present gives Different even if the user has decided on the pair, because
// judgeEntries is not reached.
BusinessMerger::Verdict BusinessMerger::judge(qint64 first, qint64 second) const
{
    const auto a = indexOf_.constFind(first);
    const auto b = indexOf_.constFind(second);
    if (a == indexOf_.cend() || b == indexOf_.cend())
        return Verdict::Different;
    return judgeEntries(entries_[size_t(*a)], entries_[size_t(*b)]);
}

std::vector<int> BusinessMerger::candidatesOf(int entry)
{
    // An entry carrying the current stamp was already met in this call, so nothing needs clearing
    // between calls. When the counter wraps to 0, old stamps are wiped, or they could pass for
    // current ones.
    if (++stamp_ == 0) {
        std::fill(seenStamp_.begin(), seenStamp_.end(), 0);
        stamp_ = 1;
    }
    seenStamp_[size_t(entry)] = stamp_;
    std::vector<int> found;
    const auto take = [&](const std::vector<int> &list) {
        for (const int other : list) {
            if (seenStamp_[size_t(other)] == stamp_)
                continue;
            seenStamp_[size_t(other)] = stamp_;
            if (entries_[size_t(other)].city == entries_[size_t(entry)].city)
                found.push_back(other);
        }
    };
    const Entry &e = entries_[size_t(entry)];
    for (const QString &digits : e.numbers) {
        if (const auto use = numbers_.constFind(digits);
            use != numbers_.cend() && use->names.size() <= kMostNamesOfANumber)
            take(use->entries);
    }
    if (!e.name.isEmpty()) {
        if (const auto same = names_.constFind(QString::number(e.city) + u'|' + e.name);
            same != names_.cend())
            take(*same);
    }
    if (e.place) {
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (const auto cell = cells_.constFind(cellOf(*e.place, dx, dy));
                    cell != cells_.cend())
                    take(*cell);
            }
        }
    }
    // Older entries come first, whichever index found them. The order can affect the result,
    // because an early join may make separated refuse a later one.
    std::sort(found.begin(), found.end());
    return found;
}

void BusinessMerger::linkAll(int entry, const std::vector<int> &candidates)
{
    const Entry &e = entries_[size_t(entry)];
    for (const int other : candidates) {
        switch (judgeEntries(e, entries_[size_t(other)])) {
        case Verdict::Same:
            // Say entry 2 has no place and matches entries 0 and 1, which lie 3 km apart. It joins
            // 0; then the group of 0 and 2 is separated from 1, so the pair of 1 and 2 becomes a
            // question for the user.
            if (!join(entry, other, false))
                notePossible(entry, other);
            break;
        case Verdict::Possible: notePossible(entry, other); break;
        case Verdict::Different: break;
        }
    }
}

// Compares every record of one group with every record of the other, since a join would put them
// all together. A pair the user merged is not exempt from the branch and distance checks, so such
// a merge has to reach join with forced set.
bool BusinessMerger::separated(int groupA, int groupB) const
{
    for (const int a : members_[size_t(groupA)]) {
        const Entry &x = entries_[size_t(a)];
        for (const int b : members_[size_t(groupB)]) {
            const Entry &y = entries_[size_t(b)];
            if (!x.branch.isEmpty() && !y.branch.isEmpty() && x.branch != y.branch)
                return true;
            if (x.place && y.place && distanceMetres(*x.place, *y.place) > kNeverWithinMetres)
                return true;
            // An undecided pair reads as Merge here and so separates nothing.
            if (decisions_.value(ordered(x.id, y.id), PairDecision::Merge) == PairDecision::NotSame)
                return true;
        }
    }
    return false;
}

bool BusinessMerger::join(int a, int b, bool forced)
{
    int ga = group_[size_t(a)];
    int gb = group_[size_t(b)];
    if (ga == gb)
        return true;
    if (!forced && separated(ga, gb))
        return false;
    // The group keeps its first record's entry; the later group's records move into it.
    if (gb < ga)
        std::swap(ga, gb);
    for (const int moved : members_[size_t(gb)]) {
        group_[size_t(moved)] = ga;
        changed_.insert(entries_[size_t(moved)].id);
    }
    std::vector<int> &into = members_[size_t(ga)];
    into.insert(into.end(), members_[size_t(gb)].begin(), members_[size_t(gb)].end());
    members_[size_t(gb)].clear();
    return true;
}

// Splits the group into single records, then judges them pairwise and joins them anew, so links
// that rested on the number now ignored fall away. Four members make six comparisons. Other groups
// are not touched, so the rest of the list add walks stays valid.
void BusinessMerger::rematchGroup(int group)
{
    std::vector<int> members = std::move(members_[size_t(group)]);
    members_[size_t(group)].clear();
    if (members.size() < 2) {
        members_[size_t(group)] = std::move(members);
        return;
    }
    // join appends whole lists, so members can stand out of order, such as 2, 9, 4; sorting links
    // older records first.
    std::sort(members.begin(), members.end());
    for (const int m : members) {
        group_[size_t(m)] = m;
        members_[size_t(m)] = {m};
        changed_.insert(entries_[size_t(m)].id);
    }
    for (size_t i = 1; i < members.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const Entry &a = entries_[size_t(members[i])];
            const Entry &b = entries_[size_t(members[j])];
            const Verdict verdict = judgeEntries(a, b);
            // An undecided pair reads as NotSame here, the opposite default to separated, so just
            // an explicit Merge forces the join.
            const bool decidedMerge =
                decisions_.value(ordered(a.id, b.id), PairDecision::NotSame) == PairDecision::Merge;
            if (verdict == Verdict::Same && !join(members[i], members[j], decidedMerge))
                notePossible(members[i], members[j]);
        }
    }
}

void BusinessMerger::notePossible(int a, int b)
{
    const auto pair = ordered(entries_[size_t(a)].id, entries_[size_t(b)].id);
    if (!decisions_.contains(pair) && possible_.insert(pair).second)
        newPossible_.push_back(pair);
}

// The pair skips newPossible_, so takeNewPossible does not report it as a fresh find.
void BusinessMerger::keepPossible(qint64 first, qint64 second)
{
    const auto pair = ordered(first, second);
    if (!decisions_.contains(pair))
        possible_.insert(pair);
}

std::vector<std::pair<qint64, qint64>> BusinessMerger::takeNewPossible()
{
    return std::exchange(newPossible_, {});
}

// May run before the records are present: a Merge is remembered under both ids, and add joins the
// pair when the later record arrives.
void BusinessMerger::decide(qint64 first, qint64 second, PairDecision decision)
{
    const auto pair = ordered(first, second);
    decisions_.insert(pair, decision);
    possible_.erase(pair);
    if (decision != PairDecision::Merge)
        return;
    mergedByUser_.insert(first, second);
    mergedByUser_.insert(second, first);
    const auto a = indexOf_.constFind(first);
    const auto b = indexOf_.constFind(second);
    if (a != indexOf_.cend() && b != indexOf_.cend())
        join(*a, *b, true);
}

qint64 BusinessMerger::businessOf(qint64 record) const
{
    const auto found = indexOf_.constFind(record);
    if (found == indexOf_.cend())
        return record;
    return entries_[size_t(group_[size_t(*found)])].id;
}

// The business is looked up at the time of the call, so a record that moved several times appears
// once, with its final business.
std::vector<std::pair<qint64, qint64>> BusinessMerger::takeChanges()
{
    std::vector<std::pair<qint64, qint64>> changes;
    changes.reserve(changed_.size());
    for (const qint64 record : changed_)
        changes.emplace_back(record, businessOf(record));
    changed_.clear();
    return changes;
}

// Pairs are filtered, not erased: one whose records now share a business stays in possible_ and
// shows up again if rematchGroup parts them.
std::vector<std::pair<qint64, qint64>> BusinessMerger::possiblePairs() const
{
    std::vector<std::pair<qint64, qint64>> open;
    for (const auto &pair : possible_) {
        if (businessOf(pair.first) != businessOf(pair.second))
            open.push_back(pair);
    }
    return open;
}

} // namespace torvane
