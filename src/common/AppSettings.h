// The settings file app/app.ini: the one place that knows its sections, keys and defaults.
#pragma once

#include <QString>
#include <QStringList>

#include "common/Error.h"

#include <chrono>
#include <memory>

class QSettings;

namespace torvane {

// Raised when the settings file cannot be written.
class SettingsError : public Error {
public:
    using Error::Error;
};

// How the intake tells duplicates apart; the numbers are those of [A] quchongType.
enum class DedupMode {
    FullRecord = 1, // title, address and every phone text equal
    Phone = 2,      // the phone texts equal, while there are any
};

// The limits of the requests the map sources make, and of a task's wait for its answers
// ([Requests]). A missing, non-numeric or non-positive value reads as its default.
struct RequestLimits {
    int timeLimitSeconds = 30;   // timeLimitSeconds: the longest one request attempt may take
    int sizeLimitMegabytes = 32; // sizeLimitMegabytes: the largest answer an attempt takes in
    int taskLimitSeconds = 90;   // taskLimitSeconds: the longest a task waits for its answers
    int timeLimitMs() const { return timeLimitSeconds * 1000; }
    qint64 sizeLimitBytes() const { return qint64(sizeLimitMegabytes) * 1024 * 1024; }
    int taskLimitMs() const { return taskLimitSeconds * 1000; }
};

// How fast runs ask their services ([Pace] speed): every source's request gap times 2, 1 or ½.
enum class PaceSpeed { Safe, Standard, Fast };
// When the steps of a run's lanes move ([Pace] steps): as soon as what they wait for is there,
// their requests at most once a request gap (the default); or one step a request gap, as
// earlier builds did (for measuring the difference).
enum class StepSchedule { OnEvents, OnTicks };

// Services whose address is a setting ([Hosts], "scheme://host[:port]").
enum class Service { Tencent, Tianditu, AmapApi, AmapSite, Baidu, Sogou, Map360, Mapbar, Update };

class AppSettings {
public:
    // The file app/app.ini under the given folder (normally the working directory at start).
    explicit AppSettings(const QString &baseFolder);
    ~AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    // "<working directory>/app"; created (one level) when missing.
    static QString folderUnder(const QString &baseFolder);
    QString filePath() const { return filePath_; }

    // [A] quchongType: any number other than 1 reads as Phone; a missing or non-numeric value
    // reads as FullRecord.
    DedupMode dedupMode() const;
    void setDedupMode(DedupMode mode);

    // Tencent keys shorter than this (trimmed) are no keys.
    static constexpr int kMinTencentKeyLength = 10;
    // [B] qqKey, the Tencent web-service key; trimmed on reading and writing.
    QString tencentKey() const;
    void setTencentKey(const QString &key);

    // [B] qqDefaultKey: the key used when the key field is empty or too short.
    QString defaultTencentKey() const;
    // [C] amapJsKey: the AMap JavaScript API key of the AMap host page.
    QString amapJsApiKey() const;

    RequestLimits requestLimits() const;

    // The least time between two requests of a lane to a service.
    static constexpr std::chrono::milliseconds kShortestRequestGap{200};
    // A day: a gap longer than that is a typing error, and a timer takes it in an int.
    static constexpr std::chrono::milliseconds kLongestRequestGap{24 * 3600 * 1000};
    // [Pace] <source> (amap, 360, baidu, sogou, tencent, mapbar, tianditu): the source's request
    // gap in ms; `fallback` when missing or not a number, kShortestRequestGap when shorter.
    std::chrono::milliseconds requestGap(const QString &sourceName,
                                         std::chrono::milliseconds fallback) const;
    // [Pace] speed: "safe", "standard" or "fast"; anything else reads as Standard.
    PaceSpeed paceSpeed() const;
    void setPaceSpeed(PaceSpeed speed);
    // [Pace] steps: "ticks" reads as OnTicks, anything else as OnEvents.
    StepSchedule stepSchedule() const;
    // [Update] caFile: a PEM file of the certificate authorities the update server's
    // certificate is checked against instead of the system's; "" (the default): the system's.
    QString updateCaFile() const;
    // [Update] maxFileBytes: the largest file an update fetches (512 MiB when unset or not a
    // positive number); [Update] maxManifestBytes: the largest manifest (1 MiB likewise).
    qint64 updateFileLimit() const;
    qint64 updateManifestLimit() const;
    // [Update] maxUnpackedBytes: the most an archive of an update may unpack to (2 GiB when
    // unset or not a positive number).
    qint64 updateUnpackLimit() const;
    static constexpr qint64 kDefaultUpdateFileLimit = qint64(512) * 1024 * 1024;
    static constexpr qint64 kDefaultUpdateUnpackLimit = qint64(2) * 1024 * 1024 * 1024;
    static constexpr qint64 kDefaultUpdateManifestLimit = qint64(1024) * 1024;

    // [Verify] patterns: the texts that mark a map site's page as one that asks who is there
    // (a slider, a picture puzzle, "安全验证"), separated by '|' and matched anywhere in the
    // page's address, title or text, ignoring case. Without the key: defaultVerificationPatterns();
    // an empty value: none (only the count below tells).
    QStringList verificationPatterns() const;
    static const QStringList &defaultVerificationPatterns();
    // [Verify] emptyTasksInARow: this many tasks in a row ended by the watchdog without a record
    // count as a verification page too; 0 switches that off (3 when unset or not a number of
    // 0 or more).
    int emptyTasksInARow() const;
    static constexpr int kDefaultEmptyTasksInARow = 3;
    // [Run] maxBrowserLanes: the most browser pages a run may work with at once (each source
    // shown in the browser needs one, 360 and Sogou two); 7, what all sources together need,
    // when unset or not a number of 1 or more.
    int maxBrowserLanes() const;
    static constexpr int kDefaultMaxBrowserLanes = 7;
    // [Queue] leaseSeconds: how long a worker's hold of a shared task lasts without a renewal
    // (120 when unset or not a number of 1 or more); [Queue] attempts: how many times a task
    // is taken before it ends as failed (3 likewise).
    int queueLeaseSeconds() const;
    int queueAttempts() const;
    static constexpr int kDefaultQueueLeaseSeconds = 120;
    static constexpr int kDefaultQueueAttempts = 3;
    // [Map] tiles: the map page's tile address, a template with {z}, {x} and {y} (and {s} for
    // a server's letter); empty (the default): a plain background. [Map] datum: the datum the
    // tiles are drawn in, "wgs84" or "gcj02" (the default, the national maps' own).
    QString mapTiles() const;
    enum class MapDatum { Gcj02, Wgs84 };
    MapDatum mapDatum() const;
    // [Queue] address: the shared task queue the window joins ("postgresql://user@host/db"),
    // never with a password; empty: none.
    QString queueAddress() const;
    void setQueueAddress(const QString &address);

    // [Hosts]: the address of a service without a trailing slash.
    QString host(Service service) const;
    static QString hostKey(Service service);
    static QString defaultHost(Service service);

    // Why the file that is there could not be read; None when it was read or there is none.
    // Without it, every setting reads as its default, the public service hosts among them.
    enum class FileProblem {
        None,
        Folder,      // a folder in its place
        NotReadable, // no read access
        NotSettings, // its lines are no settings of an INI file
    };
    FileProblem fileProblem() const;
    // The window's text of the file's problem (the defaults are used); empty for none.
    QString readProblem() const;

    // Writes pending changes; throws SettingsError when the file cannot be written.
    void sync();

private:
    QString value(const QString &key, const QString &fallback) const;

    QString filePath_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace torvane
