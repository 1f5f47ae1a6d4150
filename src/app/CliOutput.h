// What torvane-cli writes to its terminal.
#pragma once

#include <QString>

#include <cstdio>
#include <functional>

namespace torvane {

// The text with every control character but the line break written as an escape, so that
// nothing a user typed or a service sent can drive the terminal.
QString printable(const QString &text);

// Where the program's own lines for standard error go: standard error as the program found it,
// also once divertStandardError() has given the descriptor to the engine's lines.
FILE *terminalErrors();

// Keeps standard error's terminal for the program's own lines (terminalErrors()) and points the
// descriptor 2 at a pipe: what the browser engine and its processes write there comes, line by
// line, to `take`, on a thread of the pipe's own that lives until the program ends (so `take`
// must stay callable until then). False, and nothing changed, when it cannot be done.
bool divertStandardError(std::function<void(const QString &)> take);

// One line to the stream (the terminal's standard error by default), printable.
void say(const QString &text, FILE *stream = terminalErrors());

} // namespace torvane
