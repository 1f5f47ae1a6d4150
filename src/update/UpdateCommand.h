// The update pass without a window, for torvane-cli: the same manifest, rules and installer as
// the update window, with every question answered by its safe choice.
#pragma once

#include "update/UpdateInstaller.h"

#include <QString>

#include <functional>

namespace torvane::update {

enum class UpdateCommandMode {
    Check,   // report what an update would change; installs nothing, stops nothing
    Install, // run the pass of the update window without questions
};

// Exit codes of `torvane-cli update`.
inline constexpr int kUpdateExitCurrent = 0;  // up to date, or every file installed
inline constexpr int kUpdateExitFailed = 1;   // an error; for --install: not every file installed
inline constexpr int kUpdateExitOffered = 10; // --check: an update is offered

struct UpdateCommandOutput {
    std::function<void(const QString &line)> out;   // the report (standard output)
    std::function<void(const QString &line)> error; // progress, warnings, errors (standard error)
};

// Runs `torvane-cli update --check` or `--install` for the program in `location`, with the
// update host, CA file and limits of app/app.ini under `workingDir`. Only the edition that
// updates itself updates; the others say so and fail. A program installed by the package
// manager (location.packageManaged) says that its updates come from there, changes nothing and
// succeeds.
int runUpdateCommand(UpdateCommandMode mode, const QString &workingDir,
                     const ProgramLocation &location, const UpdateCommandOutput &output);

} // namespace torvane::update
