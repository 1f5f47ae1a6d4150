// The browser engine the lanes run in.
#include "session/BrowserEngine.h"

#include "session/ProgramPlaces.h"
#include "sources/browser/BrowserLane.h"
#include "sources/browser/LocalScheme.h"

#include <QWebEngineProfile>

namespace torvane {

void prepareBrowserEngine()
{
    registerLocalScheme();
    prepareBrowserEngineFlags();
}

BrowserProfile::BrowserProfile(const ProgramPlaces &places)
    : profile_(std::make_unique<QWebEngineProfile>(QStringLiteral("torvane"))),
      localFiles_(std::make_unique<LocalSchemeHandler>(places.programFolder))
{
    profile_->setCachePath(places.cacheFolder);
    if (!places.profileFolder.isEmpty())
        profile_->setPersistentStoragePath(places.profileFolder);
    profile_->installUrlSchemeHandler(kLocalScheme, localFiles_.get());
}

// The handler goes after the profile that uses it.
BrowserProfile::~BrowserProfile()
{
    profile_.reset();
}

QString BrowserProfile::userAgent() const
{
    return profile_->httpUserAgent();
}

} // namespace torvane
