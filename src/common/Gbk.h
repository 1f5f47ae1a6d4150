// GBK text: the code page of the division list and of the store's text columns.
#pragma once

#include <QByteArray>
#include <QString>

namespace torvane {

// Encodes as GB18030, which gives the GBK bytes for every GBK character and still keeps any
// character outside GBK (as a four-byte sequence) instead of losing it.
QByteArray toGbk(const QString &text);

// Decodes GBK (read as GB18030). A byte sequence that is not valid becomes U+FFFD.
QString fromGbk(const QByteArray &bytes);

} // namespace torvane
