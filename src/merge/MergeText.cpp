// Normalisation of names, phone numbers and addresses for the merge.
#include "merge/MergeText.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace torvane {

namespace {

bool dropped(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol() || c.category() == QChar::Other_Format;
}

// What a bracketed part must end with to name a branch.
bool namesBranch(QStringView inner)
{
    for (const char16_t *end : {u"店", u"分公司", u"营业部", u"校区"}) {
        if (inner.endsWith(QStringView(end)))
            return true;
    }
    return false;
}

// The digits of one written number, without a country prefix and an extension; empty when
// what is left is no number.
QString numberDigits(QStringView item)
{
    QString text = item.toString().normalized(QString::NormalizationForm_KC).trimmed();
    // An extension: "转801", "分机801", "ext801", "#801", "x801" after the number.
    static const QRegularExpression extension(QStringLiteral("(转|分机|ext\\.?|#|x).*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    text.remove(extension);
    if (text.startsWith(u'+'))
        text.remove(0, 1);
    QString digits;
    QStringList groups; // runs of digits, for an extension after a dash
    QString group;
    for (const QChar c : std::as_const(text)) {
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
            group += c;
        } else if (!group.isEmpty()) {
            groups << group;
            group.clear();
        }
    }
    if (!group.isEmpty())
        groups << group;
    // Written with the country code, a landline drops the 0 of its area code.
    bool international = false;
    if (digits.startsWith(QStringLiteral("0086"))) {
        digits.remove(0, 4);
        international = true;
    } else if (digits.startsWith(QStringLiteral("86")) && digits.size() >= 12) {
        digits.remove(0, 2);
        international = true;
    }
    if (international && !digits.startsWith(u'1') && !digits.startsWith(u'0'))
        digits.prepend(u'0');
    // "020-12345678-801": an area code, the number, then an extension.
    if (groups.size() >= 3 && groups.first().startsWith(u'0') && groups.first().size() <= 4 &&
        groups.at(1).size() >= 7)
        digits = groups.first() + groups.at(1);
    // A mobile written with its prefix of 0 ("013812345678").
    static const QRegularExpression mobile(QStringLiteral("^0?(1[3-9]\\d{9})$"));
    if (const QRegularExpressionMatch m = mobile.match(digits); m.hasMatch())
        return m.captured(1);
    return digits.size() >= 5 ? digits : QString();
}

// Splits a phone text into the items written between separators; brackets of an area code
// stay with their number ("(020)12345678").
QStringList phoneItems(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,，;；|/、]+"));
    QStringList items = text.split(separators, Qt::SkipEmptyParts);
    // A country or area code written apart from its number ("+86 20 12345678",
    // "(020) 12345678", "020 12345678") goes with it.
    static const QRegularExpression code(
        QStringLiteral("^(\\+?86|0086)?([(（]?0?\\d{2,3}[)）]?)?$"));
    static const QRegularExpression digitsOnly(QStringLiteral("^\\d{2,8}$"));
    for (qsizetype i = 0; i + 1 < items.size();) {
        if (!items.at(i).isEmpty() && code.match(items.at(i)).hasMatch() &&
            digitsOnly.match(items.at(i + 1)).hasMatch()) {
            items[i] += items.at(i + 1);
            items.removeAt(i + 1);
        } else {
            ++i;
        }
    }
    return items;
}

} // namespace

namespace {

// A text already in NFKC, lower case and without what normalizedText drops.
QString foldedText(QStringView nfkc)
{
    QString out;
    out.reserve(nfkc.size());
    for (const QChar c : nfkc) {
        if (!dropped(c))
            out += c.toLower();
    }
    return out;
}

} // namespace

QString normalizedText(QStringView text)
{
    return foldedText(text.toString().normalized(QString::NormalizationForm_KC));
}

namespace {

// A province's name at the start of a text.
const QRegularExpression &provincePrefix()
{
    static const QRegularExpression province(
        QStringLiteral("^(内蒙古自治区|广西壮族自治区|西藏自治区|宁夏回族自治区|新疆维吾尔自治区|"
                       "香港特别行政区|澳门特别行政区|[^省市区县]{2,3}省)"));
    return province;
}

// The forms of a city's name that may stand before a name or an address: as the task names it
// (possibly after its province), and without the word that says it is a city.
QStringList cityFormsOf(const QString &city)
{
    static const QRegularExpression cityWord(QStringLiteral("(市|地区|盟|自治州)$"));
    QString own = normalizedText(city);
    own.remove(provincePrefix());
    QStringList forms;
    if (!own.isEmpty())
        forms << own;
    if (QString bare = QString(own).remove(cityWord); bare.size() >= 2 && bare != own)
        forms << bare;
    return forms;
}

// The same, for the city of the record before: records come city by city, and each thread
// that merges keeps its own.
const QStringList &cityForms(const QString &city)
{
    thread_local QString last;
    thread_local QStringList forms;
    if (city != last || forms.isEmpty()) {
        last = city;
        forms = cityFormsOf(city);
    }
    return forms;
}

// The text without the first of the forms it starts with, when something is left after it.
void removeLeading(QString &text, const QStringList &forms)
{
    for (const QString &form : forms) {
        if (text.size() > form.size() && text.startsWith(form)) {
            text.remove(0, form.size());
            return;
        }
    }
}

} // namespace

BusinessName businessName(const QString &title, const QString &city)
{
    QString text = title.normalized(QString::NormalizationForm_KC).trimmed();
    BusinessName result;
    if (text.endsWith(u')')) {
        // The bracket that opens the last part, counting brackets nested in it.
        int depth = 0;
        qsizetype open = -1;
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            if (text.at(i) == u')')
                ++depth;
            else if (text.at(i) == u'(' && --depth == 0) {
                open = i;
                break;
            }
        }
        if (open > 0) {
            QString inner = foldedText(QStringView(text).mid(open + 1).chopped(1));
            if (namesBranch(inner)) {
                // "天河分店" and "天河店" are one branch.
                if (inner.endsWith(u"分店"))
                    inner.remove(inner.size() - 2, 1);
                result.branch = inner;
                text.truncate(open);
            }
        }
    }
    result.name = foldedText(text);
    // A company's legal form after its name, and its city before it, say nothing of which
    // business it is.
    static const QRegularExpression legalForm(
        QStringLiteral("(股份有限公司|有限责任公司|有限公司)$"));
    if (const QString bare = QString(result.name).remove(legalForm); bare.size() >= 2)
        result.name = bare;
    removeLeading(result.name, cityForms(city));
    return result;
}

std::vector<PhoneNumber> phoneNumbers(const QString &mobiles, const QString &otherPhones)
{
    std::vector<PhoneNumber> numbers;
    QSet<QString> seen;
    for (const QString *column : {&mobiles, &otherPhones}) {
        for (const QString &item : phoneItems(*column)) {
            QString digits = numberDigits(item);
            if (digits.isEmpty() || seen.contains(digits))
                continue;
            seen.insert(digits);
            const bool mobile = digits.size() == 11 && digits.at(0) == u'1' &&
                                digits.at(1) >= u'3' && digits.at(1) <= u'9';
            numbers.push_back({std::move(digits), item, mobile});
        }
    }
    return numbers;
}

bool isSharedServiceNumber(QStringView digits)
{
    return digits.size() == 10 && (digits.startsWith(u"400") || digits.startsWith(u"800"));
}

QString normalizedAddress(const QString &address, const QString &city)
{
    // Asides in brackets ("(近地铁站)", "（太古汇对面）") say where it is near, not where it is.
    static const QRegularExpression aside(QStringLiteral("[(（][^)）]*[)）]"));
    QString text = foldedText(address.normalized(QString::NormalizationForm_KC).remove(aside));
    text.remove(provincePrefix());
    removeLeading(text, cityForms(city));
    static const QRegularExpression district(QStringLiteral("^[^\\d路街道号巷]{1,6}?(区|县|旗)"));
    text.remove(district);
    return text;
}

Bigrams bigramsOf(QStringView text)
{
    Bigrams grams;
    if (text.size() == 1) {
        grams.push_back(text.at(0).unicode());
        return grams;
    }
    grams.reserve(size_t(std::max<qsizetype>(0, text.size() - 1)));
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        grams.push_back((quint32(text.at(i).unicode()) << 16) | text.at(i + 1).unicode());
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

double similarity(const Bigrams &a, const Bigrams &b)
{
    if (a.empty() || b.empty())
        return 0;
    size_t shared = 0;
    auto i = a.begin(), j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return double(shared) / double(a.size() + b.size() - shared);
}

} // namespace torvane
