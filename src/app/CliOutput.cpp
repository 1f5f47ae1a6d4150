// What torvane-cli writes to its terminal.
#include "app/CliOutput.h"

namespace torvane {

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
