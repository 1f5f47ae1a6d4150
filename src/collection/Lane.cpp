// What a driver and the controller need of a lane.
#include "collection/Lane.h"

namespace torvane {

QString verificationPatternIn(const QString &text, const QStringList &patterns)
{
    for (const QString &pattern : patterns) {
        if (!pattern.isEmpty() && text.contains(pattern, Qt::CaseInsensitive))
            return pattern;
    }
    return QString();
}

QString VerificationLook::patternIn(QString text) const
{
    for (const QString &word : runWords)
        text.remove(word, Qt::CaseInsensitive);
    return verificationPatternIn(text, patterns);
}

} // namespace torvane
