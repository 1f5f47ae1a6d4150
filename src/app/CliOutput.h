// What torvane-cli writes to its terminal, and the checks of the files it is to write.
#pragma once

#include <QString>

#include <cstdio>

namespace torvane {

// The text with every control character but the line break written as an escape, so that
// nothing a user typed or a service sent can drive the terminal.
QString printable(const QString &text);

// One line to the stream (standard error by default), printable.
void say(const QString &text, FILE *stream = stderr);

// Why no file can be written at `path`; empty when one can. A file is created there and
// removed again, so that what the permissions of a folder mean for this user is what counts.
QString outputProblem(const QString &path);

} // namespace torvane
