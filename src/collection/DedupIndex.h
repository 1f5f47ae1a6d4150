// Remembers every accepted record's title, address and phone texts for de-duplication, in
// hashes, so a check costs the same at 5 or 500,000 records.
#pragma once

#include <QString>

#include <vector>

namespace torvane {

class DedupIndex {
public:
    void add(const QString &title, const QString &address, const QString &mobile,
             const QString &remainder);
    // Phone mode compares the phone texts only while there are any; otherwise (and in full
    // mode) a duplicate has the same title, address, mobile numbers and remainder.
    bool contains(bool phoneMode, const QString &title, const QString &address,
                  const QString &mobile, const QString &remainder) const;
    void clear();
    qsizetype size() const { return records_; }

private:
    void insert(quint64 key);
    bool has(quint64 key) const;

    // One set for the four kinds of key; the kind is part of each hash. An open-addressing
    // table (0 marks a free slot), at most half full: a lookup mostly touches one slot.
    std::vector<quint64> slots_;
    qsizetype used_ = 0;
    qsizetype records_ = 0;
};

} // namespace torvane
