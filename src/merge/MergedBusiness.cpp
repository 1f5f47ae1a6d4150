// What a business's records say together.
#include "merge/MergedBusiness.h"

namespace torvane {

// An empty sources function is allowed: the record's x and y are then read with a default
// SourceCoordinates. MergedBusinessBuilder::take falls back the same way, so both read a record's
// coordinates alike.
MergeInput mergeInputOf(qint64 id, const StoredRecord &record, const CoordinatesOfSource &sources)
{
    const SourceCoordinates coordinates =
        sources ? sources(record.datasource) : SourceCoordinates{};
    return {id,
            record.title,
            record.mobile,
            record.phone,
            record.address,
            record.city,
            recordPlace(record.x, record.y, coordinates.datum, coordinates.latitudeFirst)};
}

// Fixed notation keeps an exponent out of the text, and six decimals are about 0.1 m of latitude:
// 116.4 becomes "116.400000".
QString coordinateText(double degrees)
{
    return QString::number(degrees, 'f', 6);
}

StoredRecord exportRowOf(const MergedBusiness &business)
{
    StoredRecord row;
    row.title = business.title;
    row.mobile = business.mobiles.join(u' ');
    row.phone = business.landlines.join(u' ');
    row.address = business.address;
    row.url = business.url;
    row.city = business.city;
    row.keyword = business.keywords.join(u'、');
    row.datasource = business.sources.join(u'、');
    // Without a place both columns stay empty, so no row claims the coordinates 0, 0.
    if (business.place) {
        row.x = coordinateText(business.place->lng);
        row.y = coordinateText(business.place->lat);
    }
    return row;
}

MergedBusinessBuilder::MergedBusinessBuilder(CoordinatesOfSource sources,
                                             std::function<void(const MergedBusiness &)> done)
    : sources_(std::move(sources)), done_(std::move(done))
{
}

// A new id is the only sign that the business before it is complete, so records must come grouped
// by business: ids 4, 4, 9, 4 would hand on business 4 twice.
void MergedBusinessBuilder::take(qint64 business, const StoredRecord &record)
{
    if (current_.records > 0 && business != current_.business)
        finish();
    MergedBusiness &b = current_;
    if (b.records++ == 0) {
        b.business = business;
        b.title = record.title;
        b.city = record.city;
    }
    if (!record.datasource.isEmpty() && !b.sources.contains(record.datasource))
        b.sources << record.datasource;
    // Landlines are compared by their digits but listed as written, so of two spellings with the
    // same digits only the first is shown. Mobiles are listed as bare digits.
    for (const PhoneNumber &number : phoneNumbers(record.mobile, record.phone)) {
        if (number.mobile) {
            if (!b.mobiles.contains(number.digits))
                b.mobiles << number.digits;
        } else if (!landlineDigits_.contains(number.digits)) {
            landlineDigits_ << number.digits;
            b.landlines << number.written;
        }
    }
    if (record.address.size() > b.address.size())
        b.address = record.address;
    if (const QString keyword = record.keyword.trimmed();
        !keyword.isEmpty() && !b.keywords.contains(keyword))
        b.keywords << keyword;
    if (b.url.isEmpty())
        b.url = record.url;
    // Each record is tried until one yields a place; later records never move it.
    if (!b.place) {
        const SourceCoordinates coordinates =
            sources_ ? sources_(record.datasource) : SourceCoordinates{};
        b.place = recordPlace(record.x, record.y, coordinates.datum, coordinates.latitudeFirst);
    }
}

// Clearing the state makes a second call harmless, and with no record taken nothing is handed on.
void MergedBusinessBuilder::finish()
{
    if (current_.records > 0 && done_)
        done_(current_);
    current_ = MergedBusiness{};
    landlineDigits_.clear();
}

} // namespace torvane
