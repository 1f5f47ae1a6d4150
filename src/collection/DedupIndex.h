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
    qsizetype size() const { return full_.size(); }

private:
    QSet<quint64> full_;
    QSet<quint64> phonePairs_;
    QSet<quint64> mobiles_;
    QSet<quint64> remainders_;
};

} // namespace torvane
