// How the merge reads a record's name, phone numbers and address: normalised so that the
// spellings of different services compare equal, and the similarity of two texts.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace torvane {

// A title as the merge compares it: NFKC, lower case, without blanks, punctuation and symbols,
// without a company's legal form at its end (有限公司, ...) and its city's name at its start; a
// trailing part in brackets that names a branch ("（天河店）", "(北京路分店)", ...分公司,
// 营业部, 校区) is kept apart, normalised alike ("分店" reads as "店").
struct BusinessName {
    QString name;
    QString branch;
};
BusinessName businessName(const QString &title, const QString &city = {});

// NFKC (full-width letters, digits and brackets become their plain forms), lower case, without
// blanks, punctuation and symbols.
QString normalizedText(QStringView text);

// One phone number of a record: its digits (a mobile: 1[3-9] and nine digits; a landline with
// its area code as given, without "+86"/"0086" and without an extension) and the text it was
// written as.
struct PhoneNumber {
    QString digits;
    QString written;
    bool mobile = false;
};
// The numbers of a record's two phone columns (the mobiles separated by blanks, and the rest
// of its phone text), each once, in the order written. Parts that hold no number of at least
// five digits are left out.
std::vector<PhoneNumber> phoneNumbers(const QString &mobiles, const QString &otherPhones);
// 400 and 800 numbers, which whole companies share.
bool isSharedServiceNumber(QStringView digits);

// The address without the province, city and district its city puts before the street and
// without asides in brackets, normalised as normalizedText does.
QString normalizedAddress(const QString &address, const QString &city);

// The character pairs of a normalised text, sorted and each once (a text of one character is
// that character); what similarity() compares.
using Bigrams = std::vector<quint32>;
Bigrams bigramsOf(QStringView text);
// The Jaccard similarity of two bigram sets: 0 when either is empty, 1 when equal.
double similarity(const Bigrams &a, const Bigrams &b);

} // namespace torvane
