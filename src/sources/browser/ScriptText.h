// Values put into the scripts that the lanes run in map pages, and the script library.
#pragma once

#include <QString>

namespace torvane {

// The text as a double-quoted JavaScript string literal: quotes, backslashes, line breaks,
// control characters, U+2028/U+2029 and "</" escaped, so any text stays one string value.
QString jsString(const QString &text);

// The text itself when it is a plain decimal number ("116.47", "-3", "1e5"), else "NaN": a
// coordinate is written into a script as a number and never as code.
QString jsNumber(const QString &text);

// The script library the map pages get (a copy of jQuery): its lines joined without line
// breaks. Throws FileError when the file cannot be read.
QString readScriptLibrary(const QString &path);

} // namespace torvane
