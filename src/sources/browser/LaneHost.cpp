// The browser lanes.
#include "sources/browser/LaneHost.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace torvane {

// The page is a child of this widget, so Qt deletes it with the host; the profile is only borrowed
// and must outlive both.
LaneHost::LaneHost(QWebEngineProfile *profile, const QString &name, QWidget *parent)
    : QWidget(parent), page_(new QWebEnginePage(profile, this))
{
    setObjectName(name);
    page_->setUrl(QUrl(QStringLiteral("about:blank")));
    connect(page_, &QWebEnginePage::loadFinished, this, &LaneHost::loadFinished);
}

LaneHost::~LaneHost() = default;

void LaneHost::loadUrl(const QString &url)
{
    page_->load(QUrl(url));
}

void LaneHost::loadHtml(const QString &html, const QString &baseUrl)
{
    page_->setHtml(html, QUrl(baseUrl));
}

// The script's value is dropped, so a script reports back only through calls it makes itself.
void LaneHost::runScript(const QString &script)
{
    page_->runJavaScript(script);
}

} // namespace torvane
