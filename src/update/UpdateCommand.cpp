// The update pass of torvane-cli.
#include "update/UpdateCommand.h"

#include "common/AppSettings.h"
#include "common/Edition.h"
#include "update/UpdateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace torvane::update {

namespace {

// Hints as lines, progress in steps of a tenth, all to standard error.
class CommandProgress : public UpdateProgress {
public:
    // Keeps a reference, so the output object must outlive this one.
    explicit CommandProgress(const UpdateCommandOutput &output) : output_(output) {}

    void setHint(const QString &text) override
    {
        // Repeating the same hint prints nothing, but a hint that returns after a different one is
        // printed again.
        if (text != lastHint_)
            output_.error(text);
        lastHint_ = text;
    }
    void setProgressMaximum(qint64 maximum) override
    {
        maximum_ = maximum;
        // -1 differs from every tenth, so a new transfer prints its first positive position even
        // when that falls in the tenth printed last.
        lastTenth_ = -1;
    }
    void setProgress(qint64 position) override
    {
        // Without a known maximum the division below would be by zero. The reset to 0 after an FTP
        // transfer also ends here without a line.
        if (maximum_ <= 0 || position <= 0)
            return;
        // With a maximum of 10000, position 2500 gives 2 and prints 20%; position 2900 gives 2
        // again and is dropped. qMin holds the step at 10 when more bytes arrive than announced.
        const int tenth = int(qMin<qint64>(10, position * 10 / maximum_));
        if (tenth == lastTenth_)
            return;
        lastTenth_ = tenth;
        output_.error(QCoreApplication::translate("UpdateCommand", "  %1% (%2 of %3 bytes)")
                          .arg(tenth * 10)
                          .arg(position)
                          .arg(maximum_));
    }

private:
    const UpdateCommandOutput &output_;
    QString lastHint_;
    qint64 maximum_ = 0;
    int lastTenth_ = -1;
};

// Prints the boxes of an outcome and answers its question as the safe choice ("否": give the
// transfer up), until the pass has ended.
PassOutcome settle(UpdateInstaller &installer, PassOutcome outcome,
                   const UpdateCommandOutput &output)
{
    // Answering no yields a new outcome that may carry messages of its own, so the loop prints
    // those before it returns.
    for (;;) {
        for (const UpdateMessage &message : std::as_const(outcome.messages))
            output.error(message.text);
        if (outcome.question != UpdateQuestion::GoOnAfterError)
            return outcome;
        output.error(outcome.questionText);
        output.error(QCoreApplication::translate("UpdateCommand", "-> 否（torvane-cli 不会重试）"));
        // The answer no aborts the transfer in the installer, so no further entry is fetched and
        // nothing fetched so far is installed.
        outcome = installer.answerGoOn(false);
    }
}

} // namespace

int runUpdateCommand(UpdateCommandMode mode, const QString &workingDir,
                     const ProgramLocation &location, const UpdateCommandOutput &output)
{
    // Comes before the edition test, so a packaged program succeeds with this hint whatever its
    // edition, and no request is sent.
    if (location.packageManaged) {
        output.out(QCoreApplication::translate(
            "UpdateCommand", "Torvane was installed by the package manager: its updates "
                             "come from there (apt). Nothing was changed."));
        return kUpdateExitCurrent;
    }
    if (!currentEdition().updatesItself) {
        output.error(QCoreApplication::translate(
                         "UpdateCommand", "torvane-cli: this edition (%1) has no updates: a newer "
                                          "version comes from where this one came from")
                         .arg(editionTag()));
        return kUpdateExitFailed;
    }
    const AppSettings settings(workingDir);
    CommandProgress progress(output);
    // The installer reports through progress, so progress is declared first and destroyed last.
    UpdateInstaller installer(progress, location);
    installer.applySettings(settings);
    output.error(QCoreApplication::translate("UpdateCommand", "update information: %1")
                     .arg(maskCredentials(installer.manifestUrl())));

    // A check stops no process; an install does, as the window does, from a secure manifest.
    const bool install = mode == UpdateCommandMode::Install;
    const PassOutcome selection = settle(installer, installer.readManifest(false, install), output);
    // A negative count means the manifest was not read; 0 means it was read and offers nothing.
    if (selection.selected < 0) {
        output.error(QCoreApplication::translate(
            "UpdateCommand", "torvane-cli: the update information could not be read"));
        return kUpdateExitFailed;
    }
    output.out(QCoreApplication::translate("UpdateCommand", "installed version: %1")
                   .arg(programVersion()));
    output.out(QCoreApplication::translate("UpdateCommand", "offered version: %1")
                   .arg(installer.manifestVersion()));
    for (const UpdateEntry &entry : installer.entries())
        output.out(QCoreApplication::translate("UpdateCommand", "would change: %1")
                       .arg(QDir(location.folder).relativeFilePath(entry.installedPath)));
    if (!installer.manifestSecure())
        output.error(QCoreApplication::translate(
                         "UpdateCommand",
                         "warning: %1 (the update information did not come over https with a "
                         "checked certificate; nothing can be installed from it)")
                         .arg(insecureManifestText()));

    // A check ends here: with two files to change it returns 10, with none 0, also when the
    // manifest was insecure.
    if (!install)
        return selection.selected > 0 ? kUpdateExitOffered : kUpdateExitCurrent;
    if (!installer.manifestSecure())
        return kUpdateExitFailed;
    if (selection.selected == 0) {
        output.out(QCoreApplication::translate("UpdateCommand", "up to date"));
        return kUpdateExitCurrent;
    }
    const PassOutcome result = settle(installer, installer.downloadAndInstall(), output);
    // Counted from the entries because the outcome only tells whether the whole update succeeded;
    // a partial install must still be shown as, say, 2 of 3.
    int installed = 0;
    for (const UpdateEntry &entry : installer.entries())
        installed += entry.installed ? 1 : 0;
    output.out(QCoreApplication::translate("UpdateCommand", "installed %1 of %2 files")
                   .arg(installed)
                   .arg(selection.selected));
    // takeRestartScript() clears the flag tested here, so the test has to come first. The script
    // was written by the install; removing it keeps it from staying behind in the temporary
    // folder.
    if (installer.replacesExecutable()) {
        // This program is not restarted: the new executable runs from its next start.
        QFile::remove(installer.takeRestartScript());
        output.out(QCoreApplication::translate(
                       "UpdateCommand", "%1 was replaced; the new version runs from its next start")
                       .arg(QDir(location.folder).relativeFilePath(location.executable)));
    }
    for (const QString &program : installer.programPathsToStart())
        output.out(QCoreApplication::translate("UpdateCommand",
                                               "not started (start it yourself if needed): %1")
                       .arg(QDir(location.folder).relativeFilePath(program)));
    return result.installed ? kUpdateExitCurrent : kUpdateExitFailed;
}

} // namespace torvane::update
