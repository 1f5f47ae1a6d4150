// The settings file app/app.ini: the one place that knows its sections, keys and defaults.
#pragma once

#include <QString>

#include "common/Error.h"
#include <memory>

class QSettings;

namespace torvane {

// Raised when the settings file cannot be written.
class SettingsError : public Error {
public:
    using Error::Error;
};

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

    // [A] quchongType: 1 = title, address and phones equal; 2 = phones equal. Any number other
    // than 1 reads as 2; a missing or non-numeric value reads as 1.
    int quchongType() const;
    void setQuchongType(int mode);

    // [B] qqKey, the Tencent web-service key; trimmed on reading and writing.
    QString qqKey() const;
    void setQqKey(const QString &key);

    // [B] qqDefaultKey: the key put into an empty or too short key field.
    QString qqDefaultKey() const;
    // [C] amapJsKey: the AMap JavaScript API key of the AMap host page.
    QString amapJsKey() const;

    // [Hosts]: the address of a service without a trailing slash.
    QString host(Service service) const;
    static QString hostKey(Service service);
    static QString defaultHost(Service service);

    // Writes pending changes; throws SettingsError when the file cannot be written.
    void sync();

private:
    QString value(const QString &key, const QString &fallback) const;

    QString filePath_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace torvane
