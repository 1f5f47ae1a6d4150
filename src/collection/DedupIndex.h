// Remembers every accepted record's title, address and phone texts for de-duplication, in
// hashes, so a check costs the same at 5 or 500,000 records.
#pragma once

#include <QSet>
#include <QString>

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
    // One set for the four kinds of key; the kind is part of each hash.
    QSet<quint64> keys_;
    qsizetype records_ = 0;
};

} // namespace torvane
