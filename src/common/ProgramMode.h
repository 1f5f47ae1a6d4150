// How the program lives on this machine: portable (everything in the folder it was started
// from, as the build lays it out) or installed by the package manager (the program folder is
// read-only; each user's files live in that user's data folder).
#pragma once

#include <QString>

namespace torvane {

enum class ProgramMode {
    Portable,  // ziv.db beside the executable or in the working directory, app/ under it
    Installed, // the store, settings, cache, logs and division list in the user's data folder
};

// The file the package puts beside the executables; its presence marks the package's layout.
inline constexpr const char *kInstalledLayoutMarker = "installed-layout";

// The mode of a program whose executables lie in `programFolder`: installed when the package's
// marker file lies there or the folder is under /usr (but not in a source tree under /usr/src
// or /usr/local/src), otherwise portable. Write access decides nothing (root can write /usr).
ProgramMode programModeOf(const QString &programFolder);

// The mode of this process, decided from the executable's folder at the first call and fixed
// from then on. Needs the application object.
ProgramMode programMode();

// "portable" or "installed", for the run log.
QString programModeName(ProgramMode mode);

// The data folder of an installed program: "Torvane" under $XDG_DATA_HOME when that is an
// absolute path, otherwise under ~/.local/share. Not created here.
QString userDataFolder();

} // namespace torvane
