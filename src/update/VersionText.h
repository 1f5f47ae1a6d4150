// Dotted version texts: comparison, and the version embedded in our executables.
#pragma once

#include <QString>

#include <optional>

namespace torvane::update {

// Compares two dotted versions part by part as numbers; a missing part counts as 0.
// Returns <0, 0 or >0, or nothing when a part of either text is not a number.
std::optional<int> compareVersionTexts(const QString &a, const QString &b);

// True only when `offered` is a valid version that is newer than `current`.
bool isNewerVersion(const QString &current, const QString &offered);

// The version embedded in the file (see VersionMarker.h) as four numbers joined by dots;
// "0.0.0.0" when the file has none or cannot be read.
QString fileVersionText(const QString &fileName);

} // namespace torvane::update
