// Reading the manifest, choosing the files to fetch, fetching them over HTTP or FTP, verifying
// and installing them. Runs on a worker thread; everything it shows or asks goes through
// UpdateUi, which the window implements by calls onto the main thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace torvane::update {

// One file selected for fetching.
struct TUpdateInfo {
    bool IsDone = false; // set once the file has been fetched, verified and installed
    QString FileName;
    QString InstallPath;
    QString Version;
    QString ModifyDate;
    QString CheckCode;
    QString UpdateMode;
    QString DownLoadUrl;
    QString FullName;
    QString TempFullName;
};

// What the installer shows and asks. Called on the installer's thread.
class UpdateUi {
public:
    virtual ~UpdateUi() = default;
    virtual void setHint(const QString &text) = 0;
    virtual void setProgressMaximum(qint64 maximum) = 0;
    virtual void setProgress(qint64 position) = 0;
    // A yes/no box titled "系统提示" with an error icon; true for yes.
    virtual bool askErrorYesNo(const QString &text) = 0;
    virtual void showInformation(const QString &text) = 0;
    virtual void showError(const QString &text) = 0;
    // The FTP password for an address with a user but none; nothing when cancelled.
    virtual std::optional<QString> askFtpPassword() = 0;
    // Runs the whole check again a second later.
    virtual void retryLater() = 0;
    virtual void closeWindow() = 0;
};

// Where the program lives.
struct ProgramLocation {
    QString folder;     // the program folder
    QString executable; // the running executable, full path
};

class UpdateInstaller {
public:
    UpdateInstaller(UpdateUi &ui, ProgramLocation location);

    void setUpdateInfoUrl(const QString &url) { mUpdateInfoUrl = url; }
    QString updateInfoUrl() const { return mUpdateInfoUrl; }
    void setUserAgent(const QString &agent) { userAgent_ = agent; }
    const ProgramLocation &location() const { return location_; }
    QString temporaryFolder() const;

    // Reads the manifest and selects the files to fetch (every file when forced); stops the
    // listed processes. The number of selected files, or -1 after an error.
    int loadUpdateInfo(bool force);
    // Fetches, verifies and installs the selected files; true only when every one of them was
    // installed.
    bool downloadAndInstall();
    // Fetches one file, continuing a partial target. `retry` is set when the user chose to run
    // the check again; `secure` when the file came over https.
    bool downloadFile(const QString &url, const QString &target, bool &retry, bool &secure);
    bool httpDownload(const QString &url, const QString &target, bool &retry, bool &secure);
    bool ftpDownload(const QString &url, const QString &target);

    std::atomic<bool> FAbortTransfer{false};
    std::atomic<quint32> FBytesToTransfer{0};
    QList<TUpdateInfo> FUpdateInfoArr;
    QStringList FStartUpArr;
    QStringList FKillTaskArr;
    std::atomic<bool> FUpdateMySelf{false};

    // Whether the last manifest came over https (after redirects).
    bool manifestSecure() const { return manifestSecure_; }
    // The StartUpList entries as full paths inside the program folder.
    QStringList startUpPaths() const;
    // The path the new executable waits at until the window closes.
    QString newExecutablePath() const;

private:
    void reportError(const QString &message, bool *retry);
    void stopListedProcesses();
    bool installEntry(const TUpdateInfo &entry, QString &errors);

    UpdateUi &ui_;
    ProgramLocation location_;
    QString mUpdateInfoUrl;
    QString userAgent_;
    bool manifestSecure_ = false;
};

} // namespace torvane::update
