// Percent-encoding of request addresses.
#pragma once

#include <QString>

namespace torvane {

// Encodes an address part by part as UTF-8: in the query, blanks, control characters,
// characters above U+0080 and * < > # % " { } | \ ^ [ ] ` become %XX per byte; the path
// also encodes +. Everything else (& = ( ) , _ : / ? among them) stays.
QString encodeAddress(const QString &address);

// Encodes a piece of a query by the same rule as encodeAddress does.
QString encodeQueryText(const QString &text);

// Encodes a value put into a query: everything but letters, digits and - . _ ~ becomes %XX
// per UTF-8 byte, so a value can hold & = + # and blanks without changing the query.
QString encodeQueryComponent(const QString &value);

} // namespace torvane
