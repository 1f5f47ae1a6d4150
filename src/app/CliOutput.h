// What torvane-cli writes to its terminal.
#pragma once

#include <QString>

#include <cstdio>

namespace torvane {

// The text with every control character but the line break written as an escape, so that
// nothing a user typed or a service sent can drive the terminal.
QString printable(const QString &text);

// One line to the stream (standard error by default), printable.
void say(const QString &text, FILE *stream = stderr);

} // namespace torvane
