// De-duplication index.
#include "collection/DedupIndex.h"

#include <QHash>

#include <algorithm>

namespace torvane {

namespace {

// Turns each record into four hash keys, one per kind, and keeps them in a single linear-probing
// table. Adding stores all four whatever the mode, so a later check can use either mode with one
// lookup. The texts themselves are not kept: two records count as equal when their 64-bit keys are
// equal.
enum Kind : size_t { Full = 1, PhonePair, Mobile, Remainder };

// Each field is hashed on its own and chained, so ("ab", "c") and ("a", "bc") differ. Never 0,
// the free slot's mark.
quint64 hashFields(Kind kind, std::initializer_list<const QString *> fields)
{
    size_t h = 0x9E3779B97F4A7C15ull * kind;
    for (const QString *field : fields)
        h = qHash(QStringView(*field), h) ^ (h * 0x100000001B3ull) ^ size_t(field->size());
    return h == 0 ? 1 : h;
}

// The slot a key's search starts at: the key's bits mixed once more, as qHash of a text can
// leave its low bits alike.
size_t startSlot(quint64 key, size_t mask)
{
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return size_t(key) & mask;
}

constexpr size_t kFirstCapacity = 1024;

} // namespace

void DedupIndex::add(const QString &title, const QString &address, const QString &mobile,
                     const QString &remainder)
{
    insert(hashFields(Full, {&title, &address, &mobile, &remainder}));
    insert(hashFields(PhonePair, {&mobile, &remainder}));
    // An empty number is stored too, but does no harm: contains looks up a lone number only when
    // it is not empty.
    insert(hashFields(Mobile, {&mobile}));
    insert(hashFields(Remainder, {&remainder}));
    ++records_;
}

void DedupIndex::insert(quint64 key)
{
    // With 1024 slots and 512 used, 513 * 2 exceeds 1024, so the table doubles to 2048. Sizes stay
    // powers of two, as the mask requires, and the keys put back cannot trigger another growth.
    if (size_t(used_ + 1) * 2 > slots_.size()) {
        std::vector<quint64> old(std::max(kFirstCapacity, slots_.size() * 2), 0);
        old.swap(slots_);
        used_ = 0;
        for (const quint64 k : old) {
            if (k != 0)
                insert(k);
        }
    }
    const size_t mask = slots_.size() - 1;
    // Ends because at least half of the slots are free.
    for (size_t i = startSlot(key, mask);; i = (i + 1) & mask) {
        if (slots_[i] == key)
            return;
        if (slots_[i] == 0) {
            slots_[i] = key;
            ++used_;
            return;
        }
    }
}

bool DedupIndex::has(quint64 key) const
{
    // An empty table would give a mask of all ones and an index outside it.
    if (slots_.empty())
        return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = startSlot(key, mask);; i = (i + 1) & mask) {
        if (slots_[i] == key)
            return true;
        if (slots_[i] == 0)
            return false;
    }
}

bool DedupIndex::contains(bool phoneMode, const QString &title, const QString &address,
                          const QString &mobile, const QString &remainder) const
{
    if (phoneMode && (!mobile.isEmpty() || !remainder.isEmpty())) {
        // With both texts given, both must match one record. With one given, a record that also
        // had the other still matches: mobile "138" alone finds an accepted "138" with remainder
        // "021".
        if (!mobile.isEmpty() && !remainder.isEmpty())
            return has(hashFields(PhonePair, {&mobile, &remainder}));
        if (!remainder.isEmpty())
            return has(hashFields(Remainder, {&remainder}));
        return has(hashFields(Mobile, {&mobile}));
    }
    return has(hashFields(Full, {&title, &address, &mobile, &remainder}));
}

void DedupIndex::clear()
{
    slots_.clear();
    slots_.shrink_to_fit();
    used_ = 0;
    records_ = 0;
}

} // namespace torvane
