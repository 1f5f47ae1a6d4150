// Where the program and torvane-cli keep their files, by the program's mode: portable (the
// program folder and the working directory, as the build lays them out) or installed (the
// user's data folder; the program folder is read-only).
#pragma once

#include "common/ProgramMode.h"
#include "session/CollectionSession.h"

#include <QString>

namespace torvane {

enum class ProgramClient {
    Window,      // torvane: a portable store lies beside the executable
    CommandLine, // torvane-cli: a portable store lies in the working directory
};

struct ProgramPlaces {
    ProgramMode mode = ProgramMode::Portable;
    QString programFolder; // the executables, libs/jqlite; never written when installed
    SessionPaths session;  // the store, app/app.ini, the division list and logs, the library
    QString cacheFolder;   // the browser engine's cache
    // The browser engine's cookies and storage; empty: the engine's own place in the user's
    // data (an installed program's).
    QString profileFolder;
    // app/app.ini of these places.
    QString settingsFile() const;
    // The line the run log gets at start: the mode and the folders.
    QString describe() const;
};

// The places for a program in `mode` run by `client` from `programFolder` with the working
// directory `workingDirectory`. An installed program keeps everything in `userData`; a
// non-empty `dataOverride` (torvane-cli --data) names that folder instead, in either mode.
ProgramPlaces programPlaces(ProgramMode mode, ProgramClient client, const QString &programFolder,
                            const QString &workingDirectory, const QString &userData,
                            const QString &dataOverride = {});

// The places of this process: its mode, its executable's folder, the current directory and
// userDataFolder().
ProgramPlaces programPlacesAtStart(ProgramClient client, const QString &dataOverride = {});

// Makes the data folder of places that keep everything in one (installed, or --data) and its
// app/ folder when they are missing. Throws FileError when it cannot.
void prepareDataFolder(const ProgramPlaces &places);

} // namespace torvane
