// What torvane-cli writes to its terminal.
#include "app/CliOutput.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace torvane {

namespace {

FILE *g_terminalErrors = nullptr;

// Reads the pipe until its end, handing over each line.
void readLines(int fd, const std::function<void(const QString &)> &take)
{
    constexpr qsizetype kLongestLine = 64 * 1024;
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            take(QString::fromLocal8Bit(pending.left(end)));
        if (pending.size() > kLongestLine)
            take(QString::fromLocal8Bit(std::exchange(pending, {})));
    }
    if (!pending.isEmpty())
        take(QString::fromLocal8Bit(pending));
    close(fd);
}

} // namespace

FILE *terminalErrors()
{
    return g_terminalErrors ? g_terminalErrors : stderr;
}

bool divertStandardError(std::function<void(const QString &)> take)
{
    int ends[2];
    if (g_terminalErrors || pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const int terminal = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE *stream = terminal >= 0 ? fdopen(terminal, "w") : nullptr;
    std::fflush(stderr);
    // dup2 leaves the new descriptor 2 inheritable: the engine's processes write into the pipe.
    if (!stream || dup2(ends[1], STDERR_FILENO) < 0) {
        if (stream)
            std::fclose(stream);
        else if (terminal >= 0)
            close(terminal);
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    close(ends[1]);
    g_terminalErrors = stream;
    std::thread(readLines, ends[0], std::move(take)).detach();
    return true;
}

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != u'\n')
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

void say(const QString &text, FILE *stream)
{
    std::fprintf(stream, "%s\n", printable(text).toLocal8Bit().constData());
    // Flushed at once, so a line shows while the run goes on.
    std::fflush(stream);
}

} // namespace torvane
