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

// For the pages that take the script library as $j: takes it, and gives the page back its own $
// (kept in aaa at load end); a page that has not got the library is left as it is.
extern const QString kTakeLibraryScript;
// Then asks for the library (step 20) while the page has none.
extern const QString kAskForLibraryScript;
// The script, run only once the page has $j: without the library it would only fail there.
QString withLibrary(const QString &script);

// The script library the map pages get (a copy of jQuery): its lines joined without line
// breaks. Throws FileError when the file cannot be read.
QString readScriptLibrary(const QString &path);

} // namespace torvane
