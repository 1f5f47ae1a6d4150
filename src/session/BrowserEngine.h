// The browser engine the lanes run in: what it needs before the application object exists,
// and the program's own profile (its cache, the scheme "local" served from the program folder).
#pragma once

#include <QString>

#include <memory>

class QWebEngineProfile;

namespace torvane {

class LocalSchemeHandler;
struct ProgramPlaces;

// Registers the scheme "local" and sets the engine's flags; must run before the application
// object is created.
void prepareBrowserEngine();

class BrowserProfile {
public:
    explicit BrowserProfile(const ProgramPlaces &places);
    ~BrowserProfile();
    BrowserProfile(const BrowserProfile &) = delete;
    BrowserProfile &operator=(const BrowserProfile &) = delete;

    QWebEngineProfile *profile() const { return profile_.get(); }
    // The user agent the lanes' pages send.
    QString userAgent() const;

private:
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<LocalSchemeHandler> localFiles_;
};

} // namespace torvane
