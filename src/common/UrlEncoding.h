// Percent-encoding of request addresses.
#pragma once

#include <QString>

namespace torvane {

// Encodes an address part by part as UTF-8: in the query, blanks, control characters,
// characters above U+0080 and * < > # % " { } | \ ^ [ ] ` become %XX per byte; the path
// also encodes +. Everything else (& = ( ) , _ : / ? among them) stays.
QString encodeAddress(const QString &address);

// Like encodeAddress, for addresses that may already be percent-encoded: a '%' followed by two
// hexadecimal digits is an escape and stays as it is, so nothing is encoded twice.
QString encodeAddressOnce(const QString &address);

// Encodes a piece of a query by the same rule as encodeAddress does.
QString encodeQueryText(const QString &text);

// Encodes a value put into a query: everything but letters, digits and - . _ ~ becomes %XX
// per UTF-8 byte, so a value can hold & = + # and blanks without changing the query.
QString encodeQueryComponent(const QString &value);

// Encodes a value put into an address fragment of key=value pairs: ASCII characters other than
// letters, digits and - . _ ~ become %XX, so & = # % quotes and blanks cannot change the pairs;
// other characters stay as they are (the browser encodes them as UTF-8 when it navigates).
QString encodeFragmentValue(const QString &value);

} // namespace torvane
