// Where the program keeps its files.
#include "session/ProgramPlaces.h"

#include "common/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace torvane {

namespace {

// Works out where the files of a program lie from its mode, its client and a few base folders.
// programPlacesAtStart() gathers those values from the running process and passes them to
// programPlaces(), which computes paths without creating anything. The result is either one folder
// for all written files or the portable layout, split between the program folder and the working
// directory. prepareDataFolder() then makes the single folder on disk, and does nothing for the
// portable layout.
const QString kStoreName = QStringLiteral("ziv.db");
const QString kSettingsFile = QStringLiteral("app/app.ini");
const QString kLibraryFile = QStringLiteral("libs/jqlite");
const QString kCacheFolder = QStringLiteral("cache");
const QString kProfileFolder = QStringLiteral("browser");

} // namespace

QString ProgramPlaces::settingsFile() const
{
    return QDir(session.workingDirectory).filePath(kSettingsFile);
}

QString ProgramPlaces::describe() const
{
    // All values go into one arg() call, so a percent sign with a digit inside a path is not taken
    // for a placeholder.
    return QStringLiteral("mode: %1, program folder %2, store %3, settings %4, data folder %5")
        .arg(programModeName(mode), programFolder, session.storePath, settingsFile(),
             session.dataFolder.isEmpty() ? QStringLiteral("(standard)") : session.dataFolder);
}

ProgramPlaces programPlaces(ProgramMode mode, ProgramClient client, const QString &programFolder,
                            const QString &workingDirectory, const QString &userData,
                            const QString &dataOverride)
{
    ProgramPlaces places;
    places.mode = mode;
    places.programFolder = QDir(programFolder).absolutePath();
    const QDir program(places.programFolder);
    const QDir working(workingDirectory);
    // The override wins in both modes. A relative one is resolved against the working directory:
    // out under /w puts the store at /w/out/ziv.db.
    if (!dataOverride.isEmpty() || mode == ProgramMode::Installed) {
        // One folder of the user's holds everything the program writes; the script library
        // stays in the program folder.
        const QString folder = QDir::cleanPath(
            working.absoluteFilePath(dataOverride.isEmpty() ? userData : dataOverride));
        // The folder serves as working directory and data folder alike; the log folder stays
        // empty, which makes the session log into the data folder.
        places.session = {QDir(folder).filePath(kStoreName), folder, folder,
                          program.filePath(kLibraryFile)};
        places.cacheFolder = QDir(folder).filePath(kCacheFolder);
        // --data keeps everything of the run in its folder, the pages' cookies too.
        if (!dataOverride.isEmpty())
            places.profileFolder = QDir(folder).filePath(kProfileFolder);
        return places;
    }
    // Only this layout depends on the client, and only for the store's place.
    const QString storeFolder =
        client == ProgramClient::Window ? program.path() : working.absolutePath();
    // A portable program keeps its log with its settings, not in the user's data folder.
    places.session = {QDir(storeFolder).filePath(kStoreName), working.absolutePath(), QString(),
                      QString(), working.absolutePath()};
    places.cacheFolder = working.absoluteFilePath(kCacheFolder);
    places.profileFolder = working.absoluteFilePath(kProfileFolder);
    return places;
}

ProgramPlaces programPlacesAtStart(ProgramClient client, const QString &dataOverride)
{
    return programPlaces(programMode(), client, QCoreApplication::applicationDirPath(),
                         QDir::currentPath(), userDataFolder(), dataOverride);
}

void prepareDataFolder(const ProgramPlaces &places)
{
    const QString folder = places.session.dataFolder;
    // An empty folder stands for the standard one, which CollectionSession::open() fills in.
    if (folder.isEmpty())
        return;
    // mkpath() creates missing parents and succeeds when the path exists, so one call makes both
    // folders and can be repeated.
    if (!QDir().mkpath(QDir(folder).filePath(QStringLiteral("app"))))
        throw FileError(QStringLiteral("cannot create the data folder %1").arg(folder));
}

} // namespace torvane
