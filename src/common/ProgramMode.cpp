// Portable or installed.
#include "common/ProgramMode.h"

#include "common/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace torvane {

// Tells a packaged copy from a portable one by the executable's folder alone, and names the data
// folder for the packaged case. programMode feeds the application's folder to programModeOf once
// and keeps the answer; userDataFolder works from the environment and doesn't consult the mode.
ProgramMode programModeOf(const QString &programFolder)
{
    const QDir folder(programFolder);
    if (QFileInfo(folder.filePath(QString::fromLatin1(kInstalledLayoutMarker))).isFile())
        return ProgramMode::Installed;
    // A build in a source tree kept under /usr is still a build.
    const QString path = QDir::cleanPath(folder.absolutePath()) + u'/';
    // The slash appended to the path lets /usr/src itself match, while a sibling such as
    // /usr/src-old does not and counts as installed.
    const bool sourceTree = path.startsWith(QLatin1String("/usr/src/")) ||
                            path.startsWith(QLatin1String("/usr/local/src/"));
    return path.startsWith(QLatin1String("/usr/")) && !sourceTree ? ProgramMode::Installed
                                                                  : ProgramMode::Portable;
}

ProgramMode programMode()
{
    static const ProgramMode mode = programModeOf(QCoreApplication::applicationDirPath());
    return mode;
}

QString programModeName(ProgramMode mode)
{
    return mode == ProgramMode::Installed ? QStringLiteral("installed")
                                          : QStringLiteral("portable");
}

QString userDataFolder()
{
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    QString root = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable reads as empty, so it takes the same fallback as a relative path.
    if (root.isEmpty() || QDir::isRelativePath(root))
        root = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(root).filePath(QString::fromLatin1(kProductName));
}

} // namespace torvane
