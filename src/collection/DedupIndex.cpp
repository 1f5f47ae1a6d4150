// De-duplication index.
#include "collection/DedupIndex.h"

#include <QHash>

namespace torvane {

namespace {

enum Kind : size_t { Full = 1, PhonePair, Mobile, Remainder };

// Each field is hashed on its own and chained, so ("ab", "c") and ("a", "bc") differ.
quint64 hashFields(Kind kind, std::initializer_list<const QString *> fields)
{
    size_t h = 0x9E3779B97F4A7C15ull * kind;
    for (const QString *field : fields)
        h = qHash(QStringView(*field), h) ^ (h * 0x100000001B3ull) ^ size_t(field->size());
    return h;
}

} // namespace

void DedupIndex::add(const QString &title, const QString &address, const QString &mobile,
                     const QString &remainder)
{
    keys_.insert(hashFields(Full, {&title, &address, &mobile, &remainder}));
    keys_.insert(hashFields(PhonePair, {&mobile, &remainder}));
    keys_.insert(hashFields(Mobile, {&mobile}));
    keys_.insert(hashFields(Remainder, {&remainder}));
    ++records_;
}

bool DedupIndex::contains(bool phoneMode, const QString &title, const QString &address,
                          const QString &mobile, const QString &remainder) const
{
    if (phoneMode && (!mobile.isEmpty() || !remainder.isEmpty())) {
        if (!mobile.isEmpty() && !remainder.isEmpty())
            return keys_.contains(hashFields(PhonePair, {&mobile, &remainder}));
        if (!remainder.isEmpty())
            return keys_.contains(hashFields(Remainder, {&remainder}));
        return keys_.contains(hashFields(Mobile, {&mobile}));
    }
    return keys_.contains(hashFields(Full, {&title, &address, &mobile, &remainder}));
}

void DedupIndex::clear()
{
    keys_.clear();
    records_ = 0;
}

} // namespace torvane
