// De-duplication index.
#include "collection/DedupIndex.h"

#include <QHash>

namespace torvane {

namespace {

// Each field is hashed on its own and chained, so ("ab", "c") and ("a", "bc") differ.
quint64 hashFields(std::initializer_list<const QString *> fields)
{
    size_t h = 0x9E3779B97F4A7C15ull;
    for (const QString *field : fields)
        h = qHash(QStringView(*field), h) ^ (h * 0x100000001B3ull) ^ size_t(field->size());
    return h;
}

} // namespace

void DedupIndex::add(const QString &title, const QString &address, const QString &mobile,
                     const QString &remainder)
{
    full_.insert(hashFields({&title, &address, &mobile, &remainder}));
    phonePairs_.insert(hashFields({&mobile, &remainder}));
    mobiles_.insert(hashFields({&mobile}));
    remainders_.insert(hashFields({&remainder}));
}

bool DedupIndex::contains(bool phoneMode, const QString &title, const QString &address,
                          const QString &mobile, const QString &remainder) const
{
    if (phoneMode && (!mobile.isEmpty() || !remainder.isEmpty())) {
        if (!mobile.isEmpty() && !remainder.isEmpty())
            return phonePairs_.contains(hashFields({&mobile, &remainder}));
        if (!remainder.isEmpty())
            return remainders_.contains(hashFields({&remainder}));
        return mobiles_.contains(hashFields({&mobile}));
    }
    return full_.contains(hashFields({&title, &address, &mobile, &remainder}));
}

void DedupIndex::clear()
{
    full_.clear();
    phonePairs_.clear();
    mobiles_.clear();
    remainders_.clear();
}

} // namespace torvane
