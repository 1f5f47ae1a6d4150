// Reading the manifest, choosing the files to fetch, fetching them over HTTP or FTP, verifying
// and installing them. A pass runs on a background thread and never waits for the window: it
// reports hints and progress through UpdateProgress as it goes, and hands back, when it ends,
// the boxes to show and the question (if any) it needs answered to go on.
#pragma once

#include "common/AppSettings.h"
#include "common/HttpClient.h"
#include "update/Manifest.h"
#include "update/UpdateFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace torvane::update {

// The manifest's path on the update server ([Hosts] update).
inline constexpr const char *kUpdateManifestPath = "/update/torvane/s/UpdateInfo.xml";

// What the user is told when the manifest did not come over a checked https connection.
QString insecureManifestText();

// The largest transfers an update takes ([Update] in the settings).
struct TransferLimits {
    qint64 fileBytes = AppSettings::kDefaultUpdateFileLimit;
    qint64 manifestBytes = AppSettings::kDefaultUpdateManifestLimit;
    qint64 unpackedBytes = AppSettings::kDefaultUpdateUnpackLimit; // what an archive unpacks to
};

// One file selected for fetching.
struct UpdateEntry {
    ManifestFile file;     // as the manifest lists it
    QString installedPath; // where it belongs in the program folder
    QString downloadPath;  // where it is fetched to, in the temporary folder
    bool installed = false;
};

// What a pass shows while it runs. Called on the pass's thread; must not wait for the window.
class UpdateProgress {
public:
    virtual ~UpdateProgress() = default;
    virtual void setHint(const QString &text) = 0;
    virtual void setProgressMaximum(qint64 maximum) = 0;
    virtual void setProgress(qint64 position) = 0;
};

// A message box for the user, titled "系统提示".
struct UpdateMessage {
    enum class Kind { Information, Error };
    Kind kind;
    QString text;
    bool operator==(const UpdateMessage &) const = default;
};

// What a pass asks before it can go on.
enum class UpdateQuestion {
    None,
    // A yes/no box with the error icon (questionText): yes runs the whole check again a second
    // later, no gives the transfer up. Answered with answerGoOn().
    GoOnAfterError,
};

// How a pass, or the part of it since the last question, ended.
struct PassOutcome {
    int selected = -1;      // files selected; 0: all current; -1: the manifest failed
    bool installed = false; // every selected file was installed
    // The boxes to show, in the order they arose, before the question.
    QList<UpdateMessage> messages;
    UpdateQuestion question = UpdateQuestion::None;
    QString questionText;     // the text of GoOnAfterError
    bool retryLater = false;  // the user chose to go on: the check runs again a second later
    bool interrupted = false; // the transfer was given up: the window closes
};

// Where the program lives.
struct ProgramLocation {
    QString folder;     // the program folder
    QString executable; // the running executable, full path
    // Installed by the package manager, which alone updates the program: no pass runs.
    bool packageManaged = false;
};

// Which way one file's fetch ended.
enum class FetchStatus {
    Done,
    Failed,         // recorded in Error.Log or in the pass's errors; the pass goes on
    UnknownAddress, // neither http(s) nor ftp
    AskGoOn,        // failed; the pass stops at the GoOnAfterError question
};

class UpdateInstaller {
public:
    UpdateInstaller(UpdateProgress &progress, ProgramLocation location);

    // The address of the manifest (UpdateInfo.xml).
    void setManifestUrl(const QString &url) { manifestUrl_ = url; }
    QString manifestUrl() const { return manifestUrl_; }
    void setUserAgent(const QString &agent);
    // The certificate authorities the update server is checked against (see HttpClient).
    void setCaFile(const QString &path) { http_.setCaFile(path); }
    void setLimits(const TransferLimits &limits) { limits_ = limits; }
    // Takes the manifest address ([Hosts] update), the CA file and the limits from the settings.
    void applySettings(const AppSettings &settings);
    const ProgramLocation &location() const { return location_; }
    QString temporaryFolder() const;

    // A whole pass: readManifest(), then downloadAndInstall() when files were selected. A
    // manifest that did not come over https is refused with insecureManifestText() (selected
    // -1), whatever it lists.
    PassOutcome runPass(bool force);
    // Reads the manifest and selects the files to fetch (every file when forced); stops the
    // listed processes when the manifest came over https and stopProcesses is set.
    PassOutcome readManifest(bool force, bool stopProcesses = true);
    // The AppVersion of the last manifest read.
    QString manifestVersion() const { return manifestVersion_; }
    // Fetches, verifies and installs the selected files; installed only when every one of them
    // was installed. Installs nothing from a manifest that did not come over https.
    PassOutcome downloadAndInstall();
    // The answer to GoOnAfterError; ends the pass.
    PassOutcome answerGoOn(bool goOn);

    // Fetches one file into `target`, continuing a partial target only when its record (see
    // PartialDownload) matches the address, length, digest and validator. `secure` is set when
    // the file came over https.
    FetchStatus downloadFile(const ManifestFile &file, const QString &target, bool &secure);
    FetchStatus httpDownload(const QString &url, const QString &checkCode, const QString &target,
                             bool &secure);
    FetchStatus ftpDownload(const QString &url, const QString &checkCode, const QString &target);

    // Gives the transfer up: the running request and every later one fail at once, until
    // clearAbort(). Any thread.
    void abortTransfer() { http_.abort(); }
    bool isTransferAborted() const { return http_.isAborted(); }
    void clearAbort() { http_.clearAbort(); }

    const QList<UpdateEntry> &entries() const { return entries_; }
    // The StartUpList and KillTaskList entries of the last manifest.
    const QStringList &programsToStart() const { return programsToStart_; }
    const QStringList &processesToStop() const { return processesToStop_; }
    // Forgets the selection of the last manifest.
    void clearSelection();
    // The size of the last FTP file, as far as 32 bits hold it; 0 when unknown.
    quint32 bytesToTransfer() const { return bytesToTransfer_; }
    // Whether the last manifest came over https with the certificate checked, its address and
    // every redirect.
    bool manifestSecure() const { return manifestSecure_; }
    // The programsToStart() entries as full paths inside the program folder.
    QStringList programPathsToStart() const;
    // Set when the running executable has been replaced: the program is to end, and the
    // restart script (written when it was replaced) to be started.
    bool replacesExecutable() const { return replacesExecutable_; }
    QString restartScriptPath() const { return restartScript_; }
    // Hands the restart over: the script's path, and both are forgotten.
    QString takeRestartScript();
    // The process the restart script waits for (this one by default).
    void setProcessToAwait(qint64 pid) { processToAwait_ = pid; }

private:
    // Shows and logs a failure; the GoOnAfterError text, or nothing when the transfer has been
    // given up already.
    std::optional<QString> reportError(const QString &message);
    PassOutcome fetchRemaining();
    PassOutcome interrupted(PassOutcome outcome);
    PassOutcome refuseInsecureManifest();
    // Shows and logs a failed transfer like every other: AskGoOn, or Failed when the transfer
    // has been given up.
    FetchStatus transferFailed(const QString &message);
    void stopListedProcesses();
    // Whether the file of the manifest is to be fetched: an archive by the CheckCode of the
    // archive installed last for it, any other file by fileNeedsUpdate.
    bool entryNeedsUpdate(const ManifestFile &file, const QString &installedPath,
                          const QString &downloadPath) const;
    bool installEntry(const UpdateEntry &entry, QString &errors);
    QString transferError(const QString &error) const;
    bool preparePartial(const QString &target, const PartialDownload &wanted);
    QString fileTooLarge(qint64 length) const;

    UpdateProgress &progress_;
    ProgramLocation location_;
    HttpClient http_;
    TransferLimits limits_;
    QString manifestUrl_;
    bool manifestSecure_ = false;
    QString manifestVersion_;
    QList<UpdateEntry> entries_;
    QStringList programsToStart_;
    QStringList processesToStop_;
    std::atomic<quint32> bytesToTransfer_{0};
    std::atomic<bool> replacesExecutable_{false};
    QString restartScript_;
    qint64 processToAwait_ = 0;

    // Where a pass that stopped at a question goes on.
    struct PendingPass {
        int selected = -1;
        bool fetching = false;    // it stopped while fetching the files
        qsizetype nextEntry = 0;  // the entry to fetch next
        QList<qsizetype> fetched; // the entries fetched and verified
        QString errors;           // what went wrong so far, shown at the end
        QString questionText;     // the GoOnAfterError text of the failure
    };
    PendingPass pass_;
};

} // namespace torvane::update
